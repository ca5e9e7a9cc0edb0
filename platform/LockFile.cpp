#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/Process.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

bool ours(const struct stat& st) {
    return st.st_uid == ::geteuid();
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A new lock file put in place of what stands at path; -1 with errno.
int replaceLockFile(const std::string& path) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return -1;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The lock file at path, opened or made; -1 with errno, untrusted set when what stands there
// may not be used nor replaced.
int openLockFile(const std::string& path, bool& untrusted) {
    // Not blocking, so a FIFO planted at the name is refused, not waited on.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600);
    struct stat st {};
    if (fd >= 0) {
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ours(st)) {
            // One made before files were kept private.
            if ((st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
            return fd;
        }
        ::close(fd);
    } else if (const int error = errno;
               error != ELOOP &&
               !(error == EACCES && ::lstat(path.c_str(), &st) == 0 && !ours(st))) {
        errno = error;
        return -1;
    }
    struct stat folder {};
    if (::stat(folderOf(path).c_str(), &folder) != 0 || !ours(folder)) {
        untrusted = true;
        errno = EPERM;
        return -1;
    }
    fd = replaceLockFile(path);
    untrusted = fd < 0;
    return fd;
}

LockState lockUntil(int fd, Clock::time_point until) {
    // Polled rather than waited for in the kernel, where a handled signal restarts the wait;
    // in steps from 1 ms (a write holds it about that long) up to 16 ms.
    for (long step = 1'000'000;; step = std::min(step * 2, 16'000'000L)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockState::held;
        if (errno != EWOULDBLOCK && errno != EINTR) return LockState::failed;
        if (terminationCaught()) return LockState::ending;
        if (Clock::now() >= until) return LockState::busy;
        const timespec pause{0, step};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

LockState lockOpenFile(int fd, std::chrono::milliseconds wait) {
    return lockUntil(fd, Clock::now() + wait);
}

LockFile takeLockFile(const std::string& path, std::chrono::milliseconds wait) {
    const Clock::time_point until = Clock::now() + wait;
    for (int tries = 0; tries < 8; ++tries) {
        bool untrusted = false;
        const int fd = openLockFile(path, untrusted);
        if (fd < 0) {
            return untrusted ? LockFile{LockState::untrusted, -1, errno}
                             : LockFile{LockState::failed, -1, errno};
        }
        const LockState state = lockUntil(fd, until);
        if (state != LockState::held) {
            const int error = errno;
            ::close(fd);
            return {state, -1, error};
        }
        // The name may have been given to a new file while this one was waited for: the lock
        // is that file's then.
        struct stat mine {
        }, named{};
        if (::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            return {LockState::held, fd, 0};
        ::close(fd);
    }
    return {LockState::busy, -1, 0};
}

}  // namespace platform
