#include "platform/AtomicFile.h"

#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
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
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <utility>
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

constexpr std::string_view kTemporaryPrefix = ".vmk-write-";

// When the process started, in clock ticks after the boot (field 22 of /proc/PID/stat); with
// the process id it names one process for as long as the machine runs.
std::optional<unsigned long long> startOf(pid_t pid) {
    std::string stat;
    if (!readFile("/proc/" + std::to_string(pid) + "/stat", stat)) return std::nullopt;
    const size_t close = stat.rfind(')');  // the name before it may hold anything
    if (close == std::string::npos) return std::nullopt;
    const char* at = stat.c_str() + close + 1;
    for (int field = 3; field < 22 && at; ++field) {
        at = std::strchr(at + 1, ' ');
    }
    if (!at) return std::nullopt;
    return std::strtoull(at + 1, nullptr, 10);
}

std::string randomName() {
    // One generator per thread: pages may be written from several at once.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
    return std::string(kTemporaryPrefix) + processTag() + suffix;
}

// Whether a named temporary file's writer is gone: its process has ended (or its id now
// belongs to another process), or the machine was started again since the file was written.
// A name without its writer (made by an older version) counts as gone once it lay unchanged
// for an hour. The change time tells, which no writer sets back (a copy's modification time
// is its source's).
bool writerGone(std::string_view name, const struct stat& st) {
    name.remove_prefix(kTemporaryPrefix.size());
    return taggedProcessGone(name, st.st_ctim.tv_sec);
}

// Removes, once per folder and process, the named temporary files that writers killed before
// they could remove them left there.
void removeLeftovers(int folder) {
    // A folder is known by its birth too: a removed folder's number is soon another's.
    struct statx self {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &self) != 0) return;
    const bool born = (self.stx_mask & STATX_BTIME) != 0;
    static std::mutex mutex;
    static std::set<std::tuple<unsigned, unsigned, uint64_t, int64_t, uint32_t>> done;
    {
        std::lock_guard lock(mutex);
        if (!done.insert({self.stx_dev_major, self.stx_dev_minor, self.stx_ino,
                          born ? self.stx_btime.tv_sec : 0, born ? self.stx_btime.tv_nsec : 0})
                 .second)
            return;
    }
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        if (own >= 0) ::close(own);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        struct stat st {};
        if (name.starts_with(kTemporaryPrefix) &&
            ::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            writerGone(name, st))
            ::unlinkat(folder, e->d_name, 0);
    }
    ::closedir(dir);
}

void (*g_readerWait)(const std::string&) = nullptr;

// While it lives, a reader of a pipe that goes away makes a write of this thread fail with
// EPIPE, and the SIGPIPE that would end the process is taken back, unseen.
class NoPipeSignal final {
  public:
    NoPipeSignal() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        ownSignal_ = sigismember(&pending, SIGPIPE) == 0;  // else one of another sender
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    NoPipeSignal(const NoPipeSignal&) = delete;
    NoPipeSignal& operator=(const NoPipeSignal&) = delete;
    ~NoPipeSignal() {
        const int error = errno;
        const timespec now{0, 0};
        if (ownSignal_) sigtimedwait(&pipe_, nullptr, &now);
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        errno = error;
    }

  private:
    sigset_t pipe_{}, before_{};
    bool ownSignal_ = false;
};

bool noHardLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ||
           error == EXDEV;
}

}  // namespace

std::string processTag() {
    // Per thread, and made again in a forked child, whose id differs.
    static thread_local pid_t taggedFor = 0;
    static thread_local std::string tag;
    const pid_t self = ::getpid();
    if (self != taggedFor) {
        taggedFor = self;
        tag = std::to_string(self) + "-" + std::to_string(startOf(self).value_or(0)) + "-";
    }
    return tag;
}

bool taggedProcessGone(std::string_view tagged, time_t changed) {
    unsigned long long pid = 0, start = 0;
    int used = 0;
    const std::string rest(tagged);
    if (std::sscanf(rest.c_str(), "%llu-%llu-%n", &pid, &start, &used) != 2 || used == 0) {
        return std::time(nullptr) - changed > 3600;
    }
    static const long long bootTime = [] {
        std::string stat;
        readFile("/proc/stat", stat);
        const size_t at = stat.find("\nbtime ");
        return at == std::string::npos ? 0LL : std::atoll(stat.c_str() + at + 7);
    }();
    if (changed < bootTime) return true;
    const auto now = startOf(static_cast<pid_t>(pid));
    return !now || *now != start;
}

void setReaderWaitNotice(void (*notice)(const std::string& path)) {
    g_readerWait = notice;
}

bool isTemporaryName(std::string_view name) {
    return name.starts_with(kTemporaryPrefix) || name.starts_with(".vmk-case-");
}

bool isKeptOldContent(std::string_view name) {
    constexpr std::string_view kOld = ".vmk-old-";
    const size_t at = name.rfind(kOld);
    return at != std::string_view::npos && at > 0 && name.size() == at + kOld.size() + 6;
}

AtomicFile::AtomicFile(std::string path, Reach reach) : path_(std::move(path)), reach_(reach) {}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tempName_.empty()) ::unlinkat(folder_, tempName_.c_str(), 0);
    forget(tempSlot_);
    if (folder_ >= 0) ::close(folder_);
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
    tempName_.clear();
    forget(tempSlot_);
    tempSlot_ = -1;
}

bool AtomicFile::linkStandsThere() const {
    struct stat st {};
    return reach_ == Reach::InFolder &&
           ::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// An unnamed file in the folder where the file system has them; else a named one, kept on the
// list of files a terminating signal removes.
FileResult AtomicFile::openStaging(bool unnamed) {
    if (unnamed) {
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) return {};
    }
    // Remembered before it exists, so that no moment is left in which a signal would miss it.
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = randomName();
        const std::string path = folderPath_ + name;
        int slot = -1;
        fd_ = makeTemporary(path, slot, [this, &name] {
            return ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                            0600);
        });
        if (fd_ >= 0) {
            tempPath_ = path;
            tempName_ = name;
            tempSlot_ = slot;
            return {};
        }
        const int error = errno;
        forget(slot);
        if (error != EEXIST) return FileResult::failed(error);
    }
    return FileResult::failed(EEXIST);
}

// A FIFO, a device or standard output: the bytes go straight to it, and nothing is synced, as
// nothing there is kept. A FIFO without a reader is waited on, as by any writer of one.
FileResult AtomicFile::openThrough(const std::string& path, bool fifo) {
    way_ = Way::Through;
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    fd_ = ::open(path.c_str(), kFlags | O_NONBLOCK);
    if (fd_ >= 0) {
        // Blocking again: a full pipe waits for its reader rather than taking part of a write.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        return {};
    }
    if (errno != ENXIO || !fifo) return fail(errno);
    if (g_readerWait) g_readerWait(path);
    // A terminating signal meanwhile ends the process (see removeTemporaries).
    do {
        fd_ = ::open(path.c_str(), kFlags);
    } while (fd_ < 0 && errno == EINTR);
    return fd_ < 0 ? fail(errno) : FileResult();
}

FileResult AtomicFile::open() {
    if (!failure_) return failure_;
    installCleanup();  // also turns a file-size limit into a write that fails with EFBIG
    struct stat st {};
    // Looked at through every link, those of /proc included (/dev/stdout).
    if (reach_ == Reach::Follow && ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode))
        return openThrough(path_, S_ISFIFO(st.st_mode));
    target_ = reach_ == Reach::Follow ? followLinks(path_) : path_;
    const size_t slash = target_.rfind('/');
    folderPath_ = slash == std::string::npos ? std::string("./") : target_.substr(0, slash + 1);
    name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") return fail(EISDIR);
    folder_ = ::open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return fail(errno);
    bool existed = ::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existed && errno != ENOENT) return fail(errno);
    if (existed && S_ISLNK(st.st_mode)) {
        // Follow: a chain of links too long to follow. InFolder: the link goes, the file comes.
        if (reach_ == Reach::Follow) return fail(ELOOP);
        existed = false;
    }
    if (existed) {
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            if (reach_ == Reach::Follow) return openThrough(target_, S_ISFIFO(st.st_mode));
            if (failure_) failure_ = FileResult::notRegularFile();  // never opened
            return failure_;
        }
        // Refused exactly where a plain write would be refused.
        const int probe = ::openat(folder_, name_.c_str(),
                                   O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
        if (probe < 0) return fail(errno);
        ::close(probe);
        if (st.st_nlink > 1 && reach_ == Reach::Follow) way_ = Way::InPlace;
    }
    removeLeftovers(folder_);
    mode_ = existed ? (st.st_mode & 07777) : newFileMode_.value_or(0666 & ~currentUmask());

    if (way_ == Way::Replace) {
        const FileResult staged = openStaging(true);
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
    std::optional<NoPipeSignal> pipeSignal;
    if (way_ == Way::Through) pipeSignal.emplace();
    if (!writeAll(fd_, bytes)) return fail(errno);
    return written(bytes.size());
}

FileResult AtomicFile::copyFrom(int from, off_t size) {
    if (!failure_) return failure_;
    if (fd_ < 0) return fail(EBADF);
    const off_t base = lseek(fd_, 0, SEEK_CUR);
    if (base < 0 && way_ != Way::Through) return fail(errno);
    std::optional<NoPipeSignal> pipeSignal;
    if (way_ == Way::Through) pipeSignal.emplace();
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
// megabyte is enough. What goes through to a FIFO or a device has no disk to wait for.
FileResult AtomicFile::written(size_t bytes) {
    if (way_ == Way::Through) return {};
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
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = randomName();
        const std::string path = folderPath_ + name;
        if (makeTemporary(path, tempSlot_, [&] {
                return linkat(AT_FDCWD, proc.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
            }) == 0) {
            tempPath_ = path;
            tempName_ = name;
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
    FileResult result = openStaging(false);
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
    if (tempName_.empty()) {
        // A new file gets its own name at once: no temporary name that a kill could leave.
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        if (linkat(AT_FDCWD, proc.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            const int closed = ::close(fd_) == 0 ? 0 : errno;
            fd_ = -1;
            return closed != 0 ? fail(closed) : FileResult();
        }
        if (errno == EEXIST && !replaceExisting && !linkStandsThere()) return fail(EEXIST);
        if (const FileResult named = nameStaging(); !named) return fail(named.error());
    }
    const int closed = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (closed != 0) return fail(closed);
    if (!replaceExisting) return commitWithoutReplacing();
    if (::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0) return fail(errno);
    forgetTemporary();
    return {};
}

// The commit of a copy that must not replace anything (but a link, where the write stays in
// the folder): an atomic rename that refuses an existing target, else a hard link. Where the
// file system has neither (FAT, exFAT on an old kernel), the name is looked at first and the
// whole copy then renamed: the name never shows a part of the copy, which a kill could leave
// there for good.
FileResult AtomicFile::commitWithoutReplacing() {
    const auto renamed = [this] {
        if (::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0) return fail(errno);
        forgetTemporary();
        return FileResult();
    };
    if (renameat2(folder_, tempName_.c_str(), folder_, name_.c_str(), RENAME_NOREPLACE) == 0) {
        forgetTemporary();
        return {};
    }
    if (errno == EEXIST && linkStandsThere()) return renamed();
    if (!noHardLinks(errno)) return fail(errno);
    if (::linkat(folder_, tempName_.c_str(), folder_, name_.c_str(), 0) == 0) {
        ::unlinkat(folder_, tempName_.c_str(), 0);
        forgetTemporary();
        return {};
    }
    if (errno == EEXIST && linkStandsThere()) return renamed();
    if (!noHardLinks(errno)) return fail(errno);
    struct stat st {};
    if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (reach_ != Reach::InFolder || !S_ISLNK(st.st_mode)) return fail(EEXIST);
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    return renamed();
}

// The new content goes over the old one. The old content is first kept in a copy on disk,
// beside the file (else in the temporary folder): should the writing fail half-way it is put
// back, and should the process be killed meanwhile it stays there as NAME.vmk-old-XXXXXX. Once
// the new content is whole the copy goes.
FileResult AtomicFile::commitInPlace() {
    const int out =
        ::openat(folder_, name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (out < 0) return fail(errno);
    struct stat st {};
    if (fstat(out, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(out);
        if (failure_) failure_ = FileResult::notRegularFile();
        return failure_;
    }
    std::string keepPath = folderPath_ + name_ + ".vmk-old-XXXXXX";
    int keep = mkostemp(keepPath.data(), O_CLOEXEC);
    if (keep < 0) {
        keepPath = tempFolder() + name_ + ".vmk-old-XXXXXX";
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
