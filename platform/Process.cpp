#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

struct Argv {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    Argv(const std::string& program, const std::vector<std::string>& arguments) {
        storage.push_back(program);
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        for (std::string& s : storage)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

// In the child: change folder, run the program; on failure report errno through the pipe.
[[noreturn]] void execChild(const Argv& argv, const std::string& folder, int errorPipe) {
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        const int e = errno;
        (void)!::write(errorPipe, &e, sizeof e);
        _exit(127);
    }
    execv(argv.storage[0].c_str(), argv.pointers.data());
    const int e = errno;
    (void)!::write(errorPipe, &e, sizeof e);
    _exit(127);
}

// Reads the exec result from the pipe: nothing (closed on exec) means the program runs.
bool execSucceeded(int readEnd) {
    int e = 0;
    ssize_t n;
    do {
        n = ::read(readEnd, &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    ::close(readEnd);
    return n == 0;
}

void reap(pid_t child) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<pid_t> startProcess(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& folder) {
    // posix_spawn shares the parent's memory until the exec (vfork semantics): a process with
    // Qt loaded would otherwise copy its page tables for every page a batch run converts.
    Argv argv(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The child starts with no blocked signals and default handlers, as after a fork and exec
    // from a plain shell.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    // glibc reports a failed exec (or chdir) as the result, so a child that runs is a program.
    const int error = posix_spawn(&child, argv.storage[0].c_str(), &actions, &attributes,
                                  argv.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return std::nullopt;
    return child;
}

bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder) {
    // A middle process starts the program and ends at once, so the program belongs to init.
    const Argv argv(program, arguments);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t middle = fork();
    if (middle < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (middle == 0) {
        setsid();
        const pid_t child = fork();
        if (child == 0) execChild(argv, folder, fds[1]);
        if (child < 0) {
            const int e = errno;
            (void)!::write(fds[1], &e, sizeof e);
        }
        _exit(0);
    }
    ::close(fds[1]);
    reap(middle);
    return execSucceeded(fds[0]);
}

std::optional<int> waitForProcess(pid_t child, const std::function<void()>& pump,
                                  const std::function<bool()>& stopRequested) {
    // A pidfd wakes the wait the moment the child ends; without one, plain 100 ms sleeps.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    std::optional<int> code;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) {
            code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            break;
        }
        if (r < 0 && errno != EINTR) break;
        if (pump) pump();
        if (stopRequested && stopRequested()) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, 100);
        } else {
            usleep(100 * 1000);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return code;
}

std::optional<std::string> findInPath(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return name;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string_view rest(path ? path : "/usr/bin:/bin");
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

namespace {

int g_terminationPipe[2] = {-1, -1};
std::atomic<bool> g_terminationCaught{false};

void onTermination(int) {
    const int saved = errno;
    g_terminationCaught = true;
    const char byte = 1;
    (void)!::write(g_terminationPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

int catchTermination() {
    if (g_terminationPipe[0] < 0 && ::pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = onTermination;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
    return g_terminationPipe[0];
}

bool terminationCaught() {
    return g_terminationCaught;
}

}  // namespace platform
