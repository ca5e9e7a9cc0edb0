/*
 * File reading, copying and path helpers over POSIX calls, each failure carried as a FileResult
 * with its errno. Reads accept only regular files (keepRegular), read into the string at the size
 * fstat gave, and afterwards compare size and times so that a file changed during the read is
 * refused instead of half-taken. openBeneath resolves a relative path with openat2 and
 * RESOLVE_BENEATH, or by a name-by-name walk on kernels without it; writes and copies go through
 * AtomicFile's open, write or copyFrom, and commit. The remaining functions find the program's,
 * current, temporary, desktop and settings folders from /proc, the environment and the XDG files.
 */
#include "platform/Files.h"

#include "platform/Memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// An empty string becomes "/".
std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

// "a/b" gives "a/", and a bare "b" gives "./".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

// The two values above every errno get fixed texts; anything else goes to strerror_r.
std::string FileResult::reason() const {
    if (error_ == kNotRegularFile) return "not a regular file";
    if (error_ == kChangedWhileRead) return "changed while read";
    char buffer[256];
    // The GNU strerror_r gives its text, in buffer or static.
    return strerror_r(error_, buffer, sizeof buffer);
}

namespace {

// Not blocking on the open, so a FIFO is refused instead of waiting for a writer.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// fd (from an open for reading) when it is a regular file, with its status; else closed, -1
// and why not.
int keepRegular(int fd, struct stat& st, FileResult& failure) {
    // A failed open leaves errno as the reason.
    if (fd < 0) {
        failure = FileResult::failed(errno);
        return -1;
    }
    // Callers pass a zeroed stat, so a failed fstat leaves st_mode 0 and the errno is reported; a
    // FIFO or device has a nonzero mode and becomes notRegularFile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (S_ISDIR(st.st_mode)) {
            failure = FileResult::failed(EISDIR);
        } else {
            failure = st.st_mode != 0 ? FileResult::notRegularFile() : FileResult::failed(error);
        }
        return -1;
    }
    return fd;
}

// A regular file opened for reading, with its status; -1 and why not.
int openRegular(const std::string& path, struct stat& st, FileResult& failure) {
    return keepRegular(::open(path.c_str(), kReadFlags), st, failure);
}

// The whole of fd, a regular file of status st, which it closes.
template <typename String>
FileResult readOpen(int fd, const struct stat& st, String& data, struct stat* info, size_t limit) {
    // With limit below the file's size only limit bytes are read, and the size check below is
    // skipped.
    data.clear();
    if (info) *info = st;
    // Read straight into the string at the size the file had: a second copy of a large page
    // costs as much as the read. A file that grew meanwhile is read on to its end (or limit),
    // and then refused as changed.
    const size_t expected = std::min(static_cast<size_t>(st.st_size), limit);
    data.reserve(expected);
    adviseLargeBuffer(data.data(), expected);
    data.resize(expected);
    size_t got = 0;
    const auto readSome = [fd](char* into, size_t room) {
        for (;;) {
            const ssize_t n = ::read(fd, into, room);
            if (n >= 0 || errno != EINTR) return n;
        }
    };
    // Starts at 1 so that the second loop runs when the first never read, e.g. a /proc file of
    // size 0 is read in 64 KiB pieces to its end. A 10-byte file grown to 12 gets 10 bytes here, 2
    // more below, and is then refused as changed.
    ssize_t n = 1;
    while (got < expected && (n = readSome(data.data() + got, expected - got)) > 0)
        got += static_cast<size_t>(n);
    data.resize(got);
    char buf[65536];
    while (n > 0 && data.size() < limit &&
           (n = readSome(buf, std::min(sizeof buf, limit - data.size()))) > 0)
        data.append(buf, static_cast<size_t>(n));
    // A read error discards what was read.
    if (n < 0) {
        const int error = errno;
        ::close(fd);
        data.clear();
        return FileResult::failed(error);
    }
    // Cut, grown or written while read: the bytes are neither the old nor the new file. (Files
    // of /proc and /sys tell no size: they are taken as read.)
    const bool sized = st.st_size > 0;
    const bool changed =
        !unchangedSince(fd, st) ||
        (sized && data.size() < limit && data.size() != static_cast<size_t>(st.st_size));
    ::close(fd);
    if (changed) {
        data.clear();
        return FileResult::changedWhileRead();
    }
    return {};
}

// One body for std::string and std::pmr::string.
template <typename String>
FileResult readInto(const std::string& path, String& data, struct stat* info, size_t limit) {
    data.clear();
    struct stat st {};
    FileResult failure;
    const int fd = openRegular(path, st, failure);
    if (fd < 0) return failure;
    return readOpen(fd, st, data, info, limit);
}

// The path's names, last first, so that the walk takes them from the back.
void pushNames(std::string_view path, std::vector<std::string>& pending) {
    for (size_t end = path.size(); end > 0;) {
        const size_t slash = path.rfind('/', end - 1);
        const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > begin) pending.emplace_back(path.substr(begin, end - begin));
        end = slash == std::string_view::npos ? 0 : slash;
    }
}

}  // namespace

int openFolder(const std::string& path) {
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Refuses an absolute path with EXDEV and an empty one with ENOENT. Each name but the last is
// opened with O_PATH and O_NOFOLLOW beneath the folder walked so far; ".." drops the last folder
// walked and is refused at the starting folder, so the walk never leaves it. The descriptor
// returned is checked for a regular file by the caller.
int openBeneathByWalk(int folder, const std::string& relative) {
    if (relative.empty() || relative.starts_with('/')) {
        errno = relative.empty() ? ENOENT : EXDEV;
        return -1;
    }
    std::vector<std::string> pending;
    pushNames(relative, pending);
    std::vector<int> walked;  // the folders gone into, each beneath the one before
    const auto fail = [&walked](int error) {
        for (const int fd : walked)
            ::close(fd);
        errno = error;
        return -1;
    };
    const auto here = [&] { return walked.empty() ? folder : walked.back(); };
    int links = 0;
    // A link's text takes its place in the path, read from the folder it lies in.
    const auto followLink = [&](int at, const char* name) {
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(at, name, target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return n < 0 ? errno : ENAMETOOLONG;
        if (++links > 40) return ELOOP;
        if (target[0] == '/') return EXDEV;
        // The link's names go on top and are walked first: at "a/l/x" with l pointing to "b/c",
        // pending becomes x, c, b, taken from l's folder.
        pushNames(std::string_view(target, static_cast<size_t>(n)), pending);
        return 0;
    };
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            if (walked.empty()) return fail(EXDEV);
            ::close(walked.back());
            walked.pop_back();
            continue;
        }
        // ELOOP from O_NOFOLLOW marks a link; its text is walked in its place, so the file is
        // still reached only beneath the folder.
        if (pending.empty()) {
            // The last name is opened as the file, never through a link.
            const int fd = ::openat(here(), name.c_str(), kReadFlags | O_NOFOLLOW);
            if (fd >= 0) {
                // Closes the folders walked and keeps fd open.
                fail(0);
                return fd;
            }
            if (errno != ELOOP) return fail(errno);
            if (const int error = followLink(here(), name.c_str())) return fail(error);
            continue;
        }
        const int fd = ::openat(here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            return fail(error);
        }
        if (S_ISDIR(st.st_mode)) {
            walked.push_back(fd);
            continue;
        }
        // Neither a folder nor a link in the middle of a path: ENOTDIR.
        const int error = S_ISLNK(st.st_mode) ? followLink(fd, "") : ENOTDIR;
        ::close(fd);
        if (error) return fail(error);
    }
    // The path ends at a folder ("a/.."): the folder itself, refused as no regular file.
    const int fd = ::openat(here(), ".", kReadFlags);
    const int error = errno;
    fail(error);
    return fd;
}

// RESOLVE_NO_MAGICLINKS refuses links such as those of /proc/self/fd. EINTR and EAGAIN are tried
// again up to 16 times; ENOSYS, a kernel without openat2, falls back to the walk.
int openBeneath(int folder, const std::string& relative, struct stat& info, FileResult& failure) {
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    // EAGAIN: a rename elsewhere in the folder raced the kernel's walk; it is walked again.
    for (int tries = 0; tries < 16; ++tries) {
        fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
    if (fd < 0 && errno == ENOSYS) fd = openBeneathByWalk(folder, relative);
    return keepRegular(static_cast<int>(fd), info, failure);
}

// The folder's descriptor is closed once the file is open; reading needs only the file's.
FileResult readFileBeneath(const std::string& folder, const std::string& relative,
                           std::string& bytes, struct stat* info, size_t limit) {
    bytes.clear();
    const int at = openFolder(folder);
    if (at < 0) return FileResult::failed(errno);
    struct stat st {};
    FileResult failure;
    const int fd = openBeneath(at, relative, st, failure);
    ::close(at);
    if (fd < 0) return failure;
    return readOpen(fd, st, bytes, info, limit);
}

// Size, modification and change times, to the nanosecond; the change time also moves when a write
// is followed by resetting the modification time. A failed fstat counts as changed.
bool unchangedSince(int fd, const struct stat& seen) {
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    struct stat now {};
    return fstat(fd, &now) == 0 && now.st_size == seen.st_size && same(now.st_mtim, seen.st_mtim) &&
           same(now.st_ctim, seen.st_ctim);
}

FileResult readFile(const std::string& path, std::string& bytes, struct stat* info, size_t limit) {
    return readInto(path, bytes, info, limit);
}

FileResult readFile(const std::string& path, std::pmr::string& bytes, struct stat* info,
                    size_t limit) {
    return readInto(path, bytes, info, limit);
}

// Each step runs only after the one before succeeded, so commit follows only a complete write.
FileResult writeFileAtomic(const std::string& path, std::string_view bytes, Reach reach) {
    AtomicFile file(path, reach);
    FileResult result = file.open();
    if (result) result = file.write(bytes);
    if (result) result = file.commit();
    return result;
}

namespace {

// copyFile's work; fromSource tells a failure to read the source.
FileResult copyFileOnce(const std::string& source, const std::string& destination,
                        bool replaceExisting, Reach reach, bool& fromSource) {
    // With Reach::InFolder the destination is looked at with lstat, otherwise through stat, which
    // follows links.
    struct stat there {};
    if (reach == Reach::InFolder) {
        // Looked at, not through: a link is replaced, a FIFO or a device refused unopened.
        if (::lstat(destination.c_str(), &there) == 0 && !S_ISLNK(there.st_mode)) {
            if (!S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode))
                return FileResult::notRegularFile();
            if (!replaceExisting) return FileResult::failed(EEXIST);
        }
    } else {
        // Copying a file onto itself does nothing: success when replacing is allowed, EEXIST
        // otherwise.
        if (sameFile(source, destination))
            return replaceExisting ? FileResult() : FileResult::failed(EEXIST);
        if (!replaceExisting && exists(destination)) return FileResult::failed(EEXIST);
    }
    struct stat st {};
    FileResult result;
    const int in = openRegular(source, st, result);
    // Only a failure to open the source counts as the source's until the copy below.
    fromSource = in < 0;
    if (in < 0) return result;
    // Streamed: a file of any size is copied in little memory, and its holes stay holes.
    if (reach == Reach::InFolder && there.st_dev == st.st_dev && there.st_ino == st.st_ino &&
        S_ISREG(there.st_mode)) {
        ::close(in);
        return {};  // onto itself: a hard link of the source
    }
    // The copy keeps the source's permission bits and modification time.
    AtomicFile file(destination, reach);
    file.useNewFileMode(st.st_mode & 07777);
    file.useModificationTime(st.st_mtim);
    result = file.open();
    if (result) result = file.copyFrom(in, st.st_size);
    // A source changed during the copy is refused, and the failure is the source's; commit is then
    // skipped.
    if (result && !unchangedSince(in, st)) {
        result = FileResult::changedWhileRead();
        fromSource = true;
    }
    ::close(in);
    if (result) result = file.commit(replaceExisting);
    return result;
}

}  // namespace

// sourceFailed is set true only when the copy failed and the failure came from the source.
FileResult copyFile(const std::string& source, const std::string& destination, bool replaceExisting,
                    Reach reach, bool* sourceFailed) {
    bool fromSource = false;
    FileResult result = copyFileOnce(source, destination, replaceExisting, reach, fromSource);
    if (sourceFailed) *sourceFailed = !result && fromSource;
    return result;
}

// Removes name beneath folder, a folder with everything in it. Links are removed, never followed,
// and a name already gone counts as removed. A folder on another device than its parent is refused
// with EXDEV, so the removal never crosses a mount. The names are collected before any removal,
// and the first failure stops the rest.
FileResult removeBeneath(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? FileResult() : FileResult::failed(errno);
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT
                   ? FileResult()
                   : FileResult::failed(errno);
    struct stat parent {};
    if (::fstat(folder, &parent) != 0) return FileResult::failed(errno);
    if (parent.st_dev != st.st_dev) return FileResult::failed(EXDEV);
    const int inner =
        ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) return FileResult::failed(errno);
    DIR* dir = ::fdopendir(inner);
    if (!dir) {
        const int error = errno;
        ::close(inner);
        return FileResult::failed(error);
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    FileResult result;
    for (const std::string& n : names) {
        if (result) result = removeBeneath(::dirfd(dir), n);
    }
    ::closedir(dir);
    if (result && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        result = FileResult::failed(errno);
    return result;
}
// sourceIntact runs after the bytes are written and before commit; when it fails, commit is not
// called.
FileResult writeCopy(const std::string& destination, std::string_view bytes, unsigned mode,
                     const timespec& modified, bool replaceExisting,
                     const std::function<FileResult()>& sourceIntact, Reach reach) {
    AtomicFile file(destination, reach);
    file.useNewFileMode(mode);
    file.useModificationTime(modified);
    FileResult result = file.open();
    if (result) result = file.write(bytes);
    if (result && sourceIntact) result = sourceIntact();
    if (result) result = file.commit(replaceExisting);
    return result;
}

// Follows links; false when either path does not exist.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// At most 40 hops; a relative link text is taken from the link's folder, e.g. "/a/l" pointing to
// "x" becomes "/a/x". Stops at the first name that is no link or cannot be read; the result is not
// made canonical.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        // One byte more than the link's length tells a truncated read; links that report size 0,
        // as in /proc, get 255.
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<size_t>(n) >= buf.size()) break;
        const std::string to(buf.data(), static_cast<size_t>(n));
        path = to.front() == '/' ? to : folderOf(path) + to;
    }
    return path;
}

// Makes the longest existing prefix canonical with realpath and appends the rest that does not
// exist yet: "/home/u/new/f" with only /home/u present gives realpath("/home/u") + "/new/f". A
// name with no slash goes on from the current folder; trailing slashes are dropped from the
// result.
std::string resolvePath(const std::string& path) {
    std::string existing = path;
    std::string rest;
    while (!existing.empty()) {
        if (char* real = realpath(existing.c_str(), nullptr)) {
            std::string resolved = real;
            free(real);
            if (!rest.empty()) resolved = withSlash(resolved) + rest;
            while (resolved.size() > 1 && resolved.back() == '/')
                resolved.pop_back();
            return resolved;
        }
        while (existing.size() > 1 && existing.back() == '/')
            existing.pop_back();
        const size_t slash = existing.rfind('/');
        const std::string name = existing.substr(slash == std::string::npos ? 0 : slash + 1);
        rest = rest.empty() ? name : name + "/" + rest;
        if (slash == std::string::npos) {
            existing = currentFolder();
        } else {
            existing = slash == 0 ? "/" : existing.substr(0, slash);
        }
    }
    return path;
}

// Follows links: a link to nothing does not exist.
bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Permission, set-id and sticky bits only, not the file type.
std::optional<unsigned> fileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mode & 07777;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// True also when the folder was already there.
bool makeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isDirectory(path));
}

// A name with a slash is checked as given. Otherwise the program's folder, the current folder and
// each PATH entry are tried in that order, the first hit winning; empty PATH entries are skipped
// rather than read as the current folder.
std::optional<std::string> searchFile(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (exists(name)) return name;
        return std::nullopt;
    }
    std::vector<std::string> folders{programFolder(), currentFolder()};
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            if (!dir.empty()) folders.push_back(withSlash(std::string(dir)));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const std::string candidate = folder + name;
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string tempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return withSlash(dir && *dir ? dir : "/tmp");
}

// The file mkstemp created stays on disk, empty, for the caller; the result is empty when it
// cannot be made.
std::string makeTempFile() {
    std::string templ = tempFolder() + "vmkXXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) return {};
    ::close(fd);
    return buf.data();
}

// readlink truncates without saying so; a result that fills the buffer is read again with twice
// the room.
std::string programFile() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string programFolder() {
    const std::string self = programFile();
    return self.empty() ? currentFolder() : folderOf(self);
}

// "/" on any error other than a buffer too small.
std::string currentFolder() {
    std::vector<char> buf(PATH_MAX);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    return withSlash(buf.data());
}

std::string desktopFolder() {
    const char* homeEnv = std::getenv("HOME");
    const std::string home = homeEnv && *homeEnv ? homeEnv : "/";
    // user-dirs.dirs holds lines such as XDG_DESKTOP_DIR="$HOME/Desktop".
    if (std::string dirs; readFile(configHome() + "/user-dirs.dirs", dirs)) {
        // Accepted only at the start of a line.
        size_t at = dirs.find("XDG_DESKTOP_DIR=\"");
        if (at != std::string::npos && (at == 0 || dirs[at - 1] == '\n')) {
            // Past the 17 characters of the prefix searched for; without a closing quote the value
            // runs to the end of the file.
            at += 17;
            std::string value = dirs.substr(at, dirs.find('"', at) - at);
            if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
            if (!value.empty() && value.front() == '/' && isDirectory(value))
                return withSlash(value);
        }
    }
    // Otherwise ~/Desktop when it exists, else the home folder.
    if (isDirectory(home + "/Desktop")) return withSlash(home + "/Desktop");
    return withSlash(home);
}

// XDG_CONFIG_HOME counts only when it is an absolute path.
std::string configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config";
}

// Beside the program when its folder is writable, or when the file is already there and writable,
// but never under /usr/. Otherwise in a folder of the program's own under configHome(), created
// when needed.
std::string settingsFilePath(const std::string& programFolder, const std::string& fileName) {
    const std::string folder = withSlash(programFolder);
    const std::string beside = folder + fileName;
    // An installed program never writes into the system's folders, even run by root.
    const bool system = folder.starts_with("/usr/");
    if (!system && (::access(folder.c_str(), W_OK) == 0 ||
                    (exists(beside) && ::access(beside.c_str(), W_OK) == 0))) {
        return beside;
    }
    const std::string config = configHome();
    makeDirectory(config);
    makeDirectory(config + "/veilmark");
    return config + "/veilmark/" + fileName;
}

}  // namespace platform
