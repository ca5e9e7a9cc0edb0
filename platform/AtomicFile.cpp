#include "platform/AtomicFile.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

namespace platform {
namespace {

// Named temporary files that a terminating signal removes before the process goes.
constexpr size_t kSlots = 64;
std::array<std::atomic<char*>, kSlots> g_temporaries{};
constexpr std::array kCleanupSignals = {SIGTERM, SIGINT, SIGHUP, SIGXFSZ};
std::array<struct sigaction, kCleanupSignals.size()> g_previous{};

// Set once the process is ending; threads that are making a temporary file meanwhile.
std::atomic<bool> g_ending{false};
std::atomic<int> g_making{0};

void removeTemporaries(int sig) {
    size_t i = 0;
    while (kCleanupSignals[i] != sig)
        ++i;
    const struct sigaction& before = g_previous[i];
    // A handler of the program's own decides what happens; it ends the process itself, and
    // every AtomicFile then goes with its file.
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        if (before.sa_flags & SA_SIGINFO) {
            before.sa_sigaction(sig, nullptr, nullptr);
        } else {
            before.sa_handler(sig);
        }
        return;
    }
    // Past a file-size limit the process goes on: the write fails with EFBIG and is reported
    // as such, and the other writes keep their files.
    if (sig == SIGXFSZ) return;
    // The process ends, and every temporary file goes; one that another thread is making just
    // now removes itself (see makeTemporary).
    g_ending = true;
    const timespec pause{0, 1'000'000};
    for (int waited = 0; g_making.load() > 0 && waited < 200; ++waited)
        nanosleep(&pause, nullptr);
    for (auto& slot : g_temporaries) {
        if (const char* path = slot.load()) ::unlink(path);
    }
    signal(sig, SIG_DFL);
    raise(sig);  // delivered, with the default action, when this handler returns
}

void installCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (size_t i = 0; i < kCleanupSignals.size(); ++i) {
            struct sigaction action {};
            action.sa_handler = removeTemporaries;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(kCleanupSignals[i], &action, &g_previous[i]);
            if (g_previous[i].sa_handler == SIG_IGN && kCleanupSignals[i] != SIGXFSZ) {
                sigaction(kCleanupSignals[i], &g_previous[i], nullptr);  // stays ignored
            }
        }
    });
}

int remember(const std::string& path);

// Makes a temporary file of that name through make() (an fd or 0, or -1 with errno), so that no
// terminating signal misses it: the name is remembered before the file exists, a file made while
// the process begins to end is removed at once, and none is made once it ends (the handler
// waits for those being made). slot: where it is remembered.
template <class Make>
int makeTemporary(const std::string& name, int& slot, Make make) {
    ++g_making;
    if (g_ending) {
        --g_making;
        slot = -1;
        errno = EINTR;
        return -1;
    }
    slot = remember(name);
    const int made = make();
    const int error = errno;
    if (made >= 0 && g_ending) ::unlink(name.c_str());
    --g_making;
    errno = error;
    return made;
}

int remember(const std::string& path) {
    installCleanup();
    char* copy = strdup(path.c_str());
    for (size_t i = 0; i < kSlots; ++i) {
        char* empty = nullptr;
        if (g_temporaries[i].compare_exchange_strong(empty, copy)) return static_cast<int>(i);
    }
    free(copy);
    return -1;
}

void forget(int slot) {
    if (slot >= 0) free(g_temporaries[static_cast<size_t>(slot)].exchange(nullptr));
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

mode_t currentUmask() {
    const mode_t m = umask(0);
    umask(m);
    return m;
}

bool writeAll(int fd, std::string_view bytes, off_t at = -1) {
    while (!bytes.empty()) {
        const ssize_t n = at < 0 ? ::write(fd, bytes.data(), bytes.size())
                                 : ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        if (at >= 0) at += n;
    }
    return true;
}

// Copies what from holds, from its start, to to at offset 0; errno tells a failure.
bool copyContent(int from, int to) {
    char buf[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(to, std::string_view(buf, static_cast<size_t>(n)), at)) return false;
        at += n;
    }
}

std::string randomName(const std::string& folder) {
    // One generator per thread: pages may be written from several at once.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
    return folder + ".vmk-write-" + suffix;
}

bool noHardLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ||
           error == EXDEV;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    forget(tempSlot_);
}

FileResult AtomicFile::fail(int error) {
    if (failure_) failure_ = FileResult::failed(error);
    return failure_;
}

void AtomicFile::stampTime(int fd) const {
    if (!modificationTime_) return;
    const timespec times[2] = {{0, UTIME_OMIT}, *modificationTime_};
    futimens(fd, times);
}

void AtomicFile::forgetTemporary() {
    tempPath_.clear();
    forget(tempSlot_);
    tempSlot_ = -1;
}

// An unnamed file in folder where the file system has them; else a named one, kept on the
// list of files a terminating signal removes.
FileResult AtomicFile::openStaging(const std::string& folder, bool unnamed) {
    if (unnamed) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) return {};
    }
    // Remembered before it exists, so that no moment is left in which a signal would miss it.
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = randomName(folder);
        int slot = -1;
        fd_ = makeTemporary(name, slot, [&name] {
            return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        });
        if (fd_ >= 0) {
            tempPath_ = name;
            tempSlot_ = slot;
            return {};
        }
        const int error = errno;
        forget(slot);
        if (error != EEXIST) return FileResult::failed(error);
    }
    return FileResult::failed(EEXIST);
}

FileResult AtomicFile::open() {
    if (!failure_) return failure_;
    installCleanup();  // also turns a file-size limit into a write that fails with EFBIG
    target_ = followLinks(path_);
    struct stat st {};
    const bool existed = ::stat(target_.c_str(), &st) == 0;
    if (!existed && errno != ENOENT) return fail(errno);
    if (existed) {
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0) return fail(errno);
            way_ = Way::Through;
            return {};
        }
        // Refused exactly where a plain write would be refused.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return fail(errno);
        ::close(probe);
        if (st.st_nlink > 1) way_ = Way::InPlace;
    }
    mode_ = existed ? (st.st_mode & 07777) : newFileMode_.value_or(0666 & ~currentUmask());

    if (way_ == Way::Replace) {
        const FileResult staged = openStaging(folderOf(target_), true);
        if (staged) {
            if (existed && fchown(fd_, st.st_uid, st.st_gid) != 0) fchown(fd_, -1, st.st_gid);
            fchmod(fd_, mode_);
            return {};
        }
        const int error = staged.error();
        // A writable file in a folder the user may not write is written in place.
        if (!existed || (error != EACCES && error != EPERM && error != EROFS)) return fail(error);
        way_ = Way::InPlace;
    }
    // The new content waits in memory-backed file until the commit.
    fd_ = memfd_create("veilmark-write", MFD_CLOEXEC);
    return fd_ < 0 ? fail(errno) : FileResult();
}

FileResult AtomicFile::write(std::string_view bytes) {
    if (!failure_) return failure_;
    if (fd_ < 0) return fail(EBADF);
    if (bytes.empty()) return {};
    if (!writeAll(fd_, bytes)) return fail(errno);
    return written(bytes.size());
}

FileResult AtomicFile::copyFrom(int from, off_t size) {
    if (!failure_) return failure_;
    if (fd_ < 0) return fail(EBADF);
    const off_t base = lseek(fd_, 0, SEEK_CUR);
    if (base < 0 && way_ != Way::Through) return fail(errno);
    constexpr size_t kPiece = 8 * 1024 * 1024;
    std::vector<char> buffer;  // only where the kernel cannot copy by itself
    for (off_t at = 0; at < size;) {
        // Only the data is copied; a hole is left for the final size to make (not through a
        // FIFO, which needs every byte).
        off_t data = way_ == Way::Through ? at : lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // nothing but a hole to the end
        if (data < 0) data = at;                // no hole finding here: all is data
        if (data >= size) break;
        off_t hole = way_ == Way::Through ? size : lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        at = data;
        while (at < hole) {
            const size_t want = static_cast<size_t>(std::min<off_t>(hole - at, kPiece));
            ssize_t n = -1;
            if (buffer.empty()) {
                off_t in = at, out = base + at;
                n = copy_file_range(from, &in, fd_, way_ == Way::Through ? nullptr : &out, want, 0);
                if (n < 0 && errno != EINTR) buffer.resize(1024 * 1024);
            }
            if (!buffer.empty()) {
                n = pread(from, buffer.data(), std::min(want, buffer.size()), at);
                if (n > 0 && !writeAll(fd_, std::string_view(buffer.data(), static_cast<size_t>(n)),
                                       way_ == Way::Through ? -1 : base + at))
                    return fail(errno);
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(errno);
            if (n == 0) {  // the file is shorter than it said: cut meanwhile
                if (failure_) failure_ = FileResult::changedWhileRead();
                return failure_;
            }
            at += n;
            if (const FileResult paced = written(static_cast<size_t>(n)); !paced) return paced;
        }
    }
    if (way_ != Way::Through) {
        if (ftruncate(fd_, base + size) != 0 || lseek(fd_, base + size, SEEK_SET) < 0)
            return fail(errno);
    }
    return {};
}

// The disk starts on what is written while the rest is still being made, and its cache is
// flushed every few megabytes: the flush of commit()'s fsync takes as long as the data it still
// holds, so it then waits only for the last part. Each start costs a call to the device: one a
// megabyte is enough.
FileResult AtomicFile::written(size_t bytes) {
    unstarted_ += bytes;
    unsynced_ += bytes;
    if (unsynced_ >= kSyncEvery) {
        unsynced_ = unstarted_ = 0;
        if (fdatasync(fd_) != 0) return fail(errno);  // reported once: a later fsync may not
    } else if (unstarted_ >= kStartEvery) {
        unstarted_ = 0;
        sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return {};
}

// Gives an unnamed temporary file a name beside the target; where the file system cannot
// link, its content goes into a named temporary file instead.
FileResult AtomicFile::nameStaging() {
    const std::string folder = folderOf(target_);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = randomName(folder);
        if (makeTemporary(name, tempSlot_, [&] {
                return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            }) == 0) {
            tempPath_ = name;
            return {};
        }
        const int error = errno;
        forget(tempSlot_);
        tempSlot_ = -1;
        if (error == EEXIST) continue;
        if (!noHardLinks(error) && error != ENOENT) return FileResult::failed(error);
        break;
    }
    const int unnamed = fd_;
    fd_ = -1;
    FileResult result = openStaging(folder, false);
    if (result && !copyContent(unnamed, fd_)) result = FileResult::failed(errno);
    if (result) {
        fchmod(fd_, mode_);
        stampTime(fd_);
    }
    ::close(unnamed);
    return result;
}

FileResult AtomicFile::commit(bool replaceExisting) {
    if (!failure_) return failure_;
    if (fd_ < 0) return fail(EBADF);
    if (way_ == Way::Through) {
        const int closed = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return closed != 0 ? fail(closed) : FileResult();
    }
    if (way_ == Way::InPlace) return commitInPlace();
    stampTime(fd_);
    if (fsync(fd_) != 0) return fail(errno);
    if (tempPath_.empty()) {
        // A new file gets its own name at once: no temporary name that a kill could leave.
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            const int closed = ::close(fd_) == 0 ? 0 : errno;
            fd_ = -1;
            return closed != 0 ? fail(closed) : FileResult();
        }
        if (errno == EEXIST && !replaceExisting) return fail(EEXIST);
        if (const FileResult named = nameStaging(); !named) return fail(named.error());
    }
    const int closed = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (closed != 0) return fail(closed);
    if (!replaceExisting) return commitWithoutReplacing();
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) return fail(errno);
    forgetTemporary();
    return {};
}

// The commit of a copy that must not replace anything: an atomic rename that refuses an
// existing target, else a hard link. Where the file system has neither (FAT, exFAT on an old
// kernel), the name is looked at first and the whole copy then renamed: the name never shows a
// part of the copy, which a kill could leave there for good.
FileResult AtomicFile::commitWithoutReplacing() {
    if (renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
        forgetTemporary();
        return {};
    }
    if (!noHardLinks(errno)) return fail(errno);
    if (::link(tempPath_.c_str(), target_.c_str()) == 0) {
        ::unlink(tempPath_.c_str());
        forgetTemporary();
        return {};
    }
    if (!noHardLinks(errno)) return fail(errno);
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0) return fail(EEXIST);
    if (errno != ENOENT) return fail(errno);
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) return fail(errno);
    forgetTemporary();
    return {};
}

// The new content goes over the old one. The old content is first kept in a copy on disk,
// beside the file (else in the temporary folder): should the writing fail half-way it is put
// back, and should the process be killed meanwhile it stays there as NAME.vmk-old-XXXXXX. Once
// the new content is whole the copy goes.
FileResult AtomicFile::commitInPlace() {
    const int out = ::open(target_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out < 0) return fail(errno);
    std::string keepPath = target_ + ".vmk-old-XXXXXX";
    int keep = mkostemp(keepPath.data(), O_CLOEXEC);
    if (keep < 0) {
        const size_t slash = target_.rfind('/');
        keepPath = tempFolder() + target_.substr(slash + 1) + ".vmk-old-XXXXXX";
        keep = mkostemp(keepPath.data(), O_CLOEXEC);
    }
    int error = 0;
    bool keepStays = false;  // where the old content could not be put back
    if (keep < 0 || !copyContent(out, keep) || fsync(keep) != 0) {
        error = errno;
    } else {
        const off_t size = lseek(fd_, 0, SEEK_END);
        if (size < 0 || !copyContent(fd_, out) || ftruncate(out, size) != 0 || fsync(out) != 0) {
            error = errno;
            const off_t oldSize = lseek(keep, 0, SEEK_END);
            keepStays = !(oldSize >= 0 && copyContent(keep, out) && ftruncate(out, oldSize) == 0 &&
                          fsync(out) == 0);
        } else {
            stampTime(out);
        }
    }
    if (keep >= 0) {
        ::close(keep);
        if (!keepStays) ::unlink(keepPath.c_str());
    }
    ::close(out);
    ::close(fd_);
    fd_ = -1;
    if (error != 0 || keep < 0) return fail(error == 0 ? EIO : error);
    return keepStays ? fail(EIO) : FileResult();
}

}  // namespace platform
