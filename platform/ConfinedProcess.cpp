/*
 * Starts a program in a forked child that confines itself step by step and reports back over a
 * socket pair before it execs. StartConfined builds a Plan entirely before the fork (argv and envp
 * pointers, id maps, tmpfs options, the program opened by O_PATH), so runChild only makes system
 * calls: it unshares namespaces, mounts /tmp, brings up loopback, opens the listener, drops root
 * and sets the memory limit, in that order. It then sends one Report, with the listener attached
 * as SCM_RIGHTS. On a failed step the child sends that step with errno and exits 126; the parent
 * reads one Report, keeps the listener on Ready, and otherwise kills and reaps the child and turns
 * the step into a message.
 */
#include "platform/ConfinedProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <tuple>

// Walked to copy this process's environment into envp, less the variables the confinement sets
// itself.
extern char** environ;

namespace platform {
namespace {

// What the child tells before it runs the program: ready, or the step that failed.
enum class Step : int { Ready, Namespaces, Mounts, Loopback, Listener, User, Limit };

// One message on the socket pair; the parent accepts only a message of exactly this size.
struct Report {
    Step step;
    int error;
};

// Everything the child needs, made before the fork: after it, only calls that are safe in a
// child of a process with threads.
struct Plan {
    // Compared with getppid() in the child, to catch a parent that died before PR_SET_PDEATHSIG
    // took effect.
    pid_t parent = -1;
    // Effective uid 0: decides whether a user namespace is made and whether the child changes
    // user.
    bool root = false;
    uid_t uid = 0;
    gid_t gid = 0;
    // An O_PATH descriptor run through execveat, so the path is not looked up again after the
    // fork.
    int program = -1;
    // Pointers into strings owned by StartConfined's locals and into environ; the child gets its
    // own copy of them at the fork.
    std::vector<char*> argv, envp;
    // uidMap and gidMap map the user to itself inside a new user namespace, e.g. uid 1000 gives
    // "1000 1000 1".
    std::string uidMap, gidMap, tmpOptions;
    const Confinement* confinement = nullptr;
};

// True only when a single write takes the whole text; the /proc id-map files are written this way,
// in one write.
bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole;
}

// Sends the Report as one seqpacket message; with fd >= 0 the descriptor travels as SCM_RIGHTS, so
// the parent receives its own copy. EINTR is retried, other errors are dropped, and MSG_NOSIGNAL
// keeps a parent that is gone from raising SIGPIPE.
void tell(int report, Step step, int error, int fd = -1) {
    const Report r{step, error};
    iovec part{const_cast<Report*>(&r), sizeof r};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    while (::sendmsg(report, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Exit status 126 follows a reported step; the child's other exits (127) send no Report.
[[noreturn]] void fail(int report, Step step) {
    tell(report, step, errno);
    ::_exit(126);
}

// A new network namespace starts with lo down; its flags are read and set again with IFF_UP and
// IFF_RUNNING through an ordinary datagram socket.
bool loopbackUp() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq request{};
    // "lo" with its terminating zero, three bytes.
    std::memcpy(request.ifr_name, "lo", 3);
    bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return up;
}

int listenOn(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0)
        return -1;
    return fd;
}

// Order matters: the mounts and the listener come after unshare so they land in the new
// namespaces, the listener is opened before the user changes, and Ready is sent only after the
// limit is set.
[[noreturn]] void runChild(const Plan& plan, int report) {
    const Confinement& c = *plan.confinement;
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between fork and prctl, in which case no death signal would ever
    // come.
    if (::getppid() != plan.parent) ::_exit(127);
    int listener = -1;
    if (c.isolate) {
        // Root has the right to make namespaces; anyone else makes them in a user namespace of
        // its own, where it stays the user it is.
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS | (plan.root ? 0 : CLONE_NEWUSER)) != 0)
            fail(report, Step::Namespaces);
        // An unprivileged process may write gid_map only after setgroups is denied.
        if (!plan.root && (!writeFile("/proc/self/setgroups", "deny") ||
                           !writeFile("/proc/self/uid_map", plan.uidMap) ||
                           !writeFile("/proc/self/gid_map", plan.gidMap)))
            fail(report, Step::Namespaces);
        // Propagation is made private first, so the tmpfs over /tmp is not seen in the mount
        // namespace of this process.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, plan.tmpOptions.c_str()) != 0)
            fail(report, Step::Mounts);
        if (!loopbackUp()) fail(report, Step::Loopback);
        if (c.loopbackPort > 0 && (listener = listenOn(c.loopbackPort)) < 0)
            fail(report, Step::Listener);
    }
    // Groups, then gid, then uid: once the uid is dropped the groups could no longer be changed.
    if (plan.root && c.dropRoot) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(plan.gid) != 0 || ::setuid(plan.uid) != 0)
            fail(report, Step::User);
        // A change of user clears the parent-death signal.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != plan.parent) ::_exit(127);
    }
    if (c.memoryBytes > 0) {
        // Soft and hard limits both, so the program cannot raise its own.
        const rlimit limit{c.memoryBytes, c.memoryBytes};
        if (::setrlimit(RLIMIT_DATA, &limit) != 0) fail(report, Step::Limit);
    }
    // The kernel gives the parent its own descriptor, so the child closes this one.
    tell(report, Step::Ready, 0, listener);
    if (listener >= 0) ::close(listener);
    // The descriptors to hand over first go out of the way of 3, 4, …, then to their places.
    constexpr int kOutOfTheWay = 100;
    // At most 16 descriptors are handed over; entries of c.fds beyond that are ignored. Copies at
    // 100 and up keep dup2 onto 3 + i from overwriting a source still to be moved, e.g. fds {4, 3}
    // would otherwise lose 4 when it is duped onto 3 before 3 is read.
    std::array<int, 16> moved{};
    const size_t count = std::min(c.fds.size(), moved.size());
    for (size_t i = 0; i < count; ++i)
        moved[i] = ::fcntl(c.fds[i], F_DUPFD_CLOEXEC, kOutOfTheWay);
    // The program's descriptor may also sit among 3, 4, … and is moved out of the way as well.
    const int program = ::fcntl(plan.program, F_DUPFD_CLOEXEC, kOutOfTheWay);
    for (size_t i = 0; i < count; ++i)
        if (moved[i] < 0 || ::dup2(moved[i], 3 + static_cast<int>(i)) < 0) ::_exit(127);
    // A script is run by its interpreter through /dev/fd/N, which must stay open for it.
    const int executable = ::fcntl(program, F_DUPFD, 3 + static_cast<int>(count));
    // The /dev/null descriptor is CLOEXEC, so only its copies on 0, 1 and 2 survive the exec.
    const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (quiet < 0 || executable < 0) ::_exit(127);
    for (int fd = 0; fd < 3; ++fd)
        ::dup2(quiet, fd);
    ::execveat(executable, "", plan.argv.data(), plan.envp.data(), AT_EMPTY_PATH);
    ::_exit(127);
}

// Only failure steps reach here; Ready has no text.
const char* stepName(Step step) {
    switch (step) {
        case Step::Namespaces:
            return "no namespaces could be made";
        case Step::Mounts:
            return "no /tmp of its own could be mounted";
        case Step::Loopback:
            return "its loopback could not be brought up";
        case Step::Listener:
            return "no port on its loopback";
        case Step::User:
            return "it could not be made to run as nobody";
        case Step::Limit:
            return "its memory limit could not be set";
        case Step::Ready:
            break;
    }
    return "";
}

}  // namespace

// Looked up with a 4096-byte buffer; none when the lookup fails or finds no entry.
std::optional<std::pair<uid_t, gid_t>> unprivilegedUser() {
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    if (::getpwnam_r("nobody", &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return std::nullopt;
    return std::pair{found->pw_uid, found->pw_gid};
}

ConfinedProcess StartConfined(const std::string& program, const std::vector<std::string>& args,
                              const Confinement& confinement) {
    ConfinedProcess result;
    Plan plan;
    plan.confinement = &confinement;
    plan.parent = ::getpid();
    // Effective ids; without a drop of root they are the ids the child keeps.
    plan.root = ::geteuid() == 0;
    plan.uid = ::geteuid();
    plan.gid = ::getegid();
    if (plan.root && confinement.dropRoot) {
        const auto user = unprivilegedUser();
        if (!user) {
            result.problem = "there is no user nobody to run it as";
            return result;
        }
        std::tie(plan.uid, plan.gid) = *user;
    }
    result.uid = plan.uid;
    plan.uidMap = std::to_string(plan.uid) + " " + std::to_string(plan.uid) + " 1";
    plan.gidMap = std::to_string(plan.gid) + " " + std::to_string(plan.gid) + " 1";
    // A 256 MiB tmpfs, owned by the user the program runs as, readable by it alone.
    plan.tmpOptions =
        "mode=0700,size=256m,uid=" + std::to_string(plan.uid) + ",gid=" + std::to_string(plan.gid);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    for (std::string& a : argStrings)
        plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    std::vector<std::string> envStrings = confinement.environment;
    // Appended after the caller's variables; the override check below treats it like them.
    if (confinement.isolate) envStrings.emplace_back("TMPDIR=/tmp");
    // An inherited entry is dropped when envStrings sets the same name, compared up to and
    // including '='; e.g. "PATH=/bin" gives way to "PATH=/usr/bin" while "PATHX=1" stays. An entry
    // without '=' is always kept.
    const auto overridden = [&envStrings](const char* entry) {
        const char* equals = std::strchr(entry, '=');
        const size_t length = equals ? static_cast<size_t>(equals - entry + 1) : 0;
        for (const std::string& e : envStrings)
            if (length && e.compare(0, length, entry, length) == 0) return true;
        return false;
    };
    for (char** e = environ; e && *e; ++e)
        if (!overridden(*e)) plan.envp.push_back(*e);
    for (std::string& e : envStrings)
        plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);

    // O_PATH needs no read permission; a bad path is reported before anything is forked.
    plan.program = ::open(program.c_str(), O_PATH | O_CLOEXEC);
    if (plan.program < 0) {
        result.problem = "cannot open " + program + ": " + std::strerror(errno);
        return result;
    }
    int ends[2];
    // SOCK_SEQPACKET keeps the Report as one message; CLOEXEC keeps both ends from reaching the
    // program.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        result.problem = std::string("no socket to the child: ") + std::strerror(errno);
        ::close(plan.program);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        runChild(plan, ends[1]);
    }
    // Saved before the closes below can change errno.
    const int forkError = errno;
    ::close(ends[1]);
    ::close(plan.program);
    if (pid < 0) {
        ::close(ends[0]);
        result.problem = std::string("cannot start ") + program + ": " + std::strerror(forkError);
        return result;
    }
    ::setpgid(pid, pid);

    Report report{Step::Ready, 0};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{&report, sizeof report};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = -1;
    pollfd in{ends[0], POLLIN, 0};
    // The child's steps are system calls alone; the wait only guards against a hung kernel.
    for (int ready; (ready = ::poll(&in, 1, 30000)) != 0;) {
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) got = ::recvmsg(ends[0], &message, MSG_CMSG_CLOEXEC);
        if (!(got < 0 && errno == EINTR)) break;
    }
    ::close(ends[0]);
    if (got == static_cast<ssize_t>(sizeof report) && report.step == Step::Ready) {
        // MSG_CMSG_CLOEXEC keeps the received listener out of later children of this process.
        for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h))
            if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS)
                std::memcpy(&result.listener, CMSG_DATA(h), sizeof(int));
        result.pid = pid;
        return result;
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The child exited without a Report (a 127 exit) or did not answer within the wait.
    if (got != static_cast<ssize_t>(sizeof report)) {
        result.problem = "the child that starts " + program + " ended before it";
        return result;
    }
    // Namespaces or Mounts marks a machine that refuses namespaces rather than a failure of this
    // program.
    result.namespacesRefused = report.step == Step::Namespaces || report.step == Step::Mounts;
    result.problem = std::string(stepName(report.step)) + ": " + std::strerror(report.error);
    return result;
}

}  // namespace platform
