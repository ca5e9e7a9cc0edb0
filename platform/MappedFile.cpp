#include "platform/MappedFile.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace platform {
namespace {

// Smaller files read as fast as they map; larger ones could outlast the lease-break time.
constexpr off_t kMapFrom = 1024 * 1024;
constexpr off_t kMapUpTo = 1024 * 1024 * 1024;

// A lease break is told with SIGIO, whose default action ends the process: while leases are
// held it is ignored, unless the process has its own use for it. Whoever breaks the lease then
// simply waits for the mapping to end.
std::mutex g_leaseMutex;
int g_leases = 0;
bool g_ignoringIo = false;

void holdLeaseSignal() {
    std::lock_guard lock(g_leaseMutex);
    if (g_leases++ > 0) return;
    struct sigaction current {};
    if (sigaction(SIGIO, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_DFL) {
        signal(SIGIO, SIG_IGN);
        g_ignoringIo = true;
    }
}

void releaseLeaseSignal() {
    std::lock_guard lock(g_leaseMutex);
    if (--g_leases > 0 || !g_ignoringIo) return;
    signal(SIGIO, SIG_DFL);
    g_ignoringIo = false;
}

// A source can still be cut under its mapping: after the lease-break time, or on a file system
// that grants leases it cannot keep (FUSE). A read there raises SIGBUS, which would end the
// process. The handler puts zero pages where the file's pages were and marks the mapping as
// cut; the reader goes on, and whoever asks check() learns that the bytes are not the file's.
struct Guarded {
    std::atomic<uintptr_t> begin{0};  // 0: a free slot
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
constexpr int kGuardedSlots = 64;
Guarded g_guarded[kGuardedSlots];
struct sigaction g_previousBusHandler {};
uintptr_t g_pageSize = 4096;

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Guarded& g : g_guarded) {
        const uintptr_t begin = g.begin.load(), end = g.end.load();
        if (begin == 0 || at < begin || at >= end) continue;
        const uintptr_t page = at & ~(g_pageSize - 1);
        // The raw call: a sanitizer's mmap wrapper is no place for a signal handler.
        const auto zeros = syscall(SYS_mmap, page, end - page, PROT_READ,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != -1) {
            g.cut = true;
            return;
        }
    }
    // Not a mapping of ours: as if this handler had never been there.
    const struct sigaction& previous = g_previousBusHandler;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &fallback, nullptr);  // the fault comes again and ends the process
    }
}

void installBusHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction handler {};
        handler.sa_sigaction = onBusError;
        handler.sa_flags = SA_SIGINFO;
        sigemptyset(&handler.sa_mask);
        sigaction(SIGBUS, &handler, &g_previousBusHandler);
    });
}

// A slot for the mapping, or -1 when all are taken (the file is read instead).
int guard(const void* data, size_t size) {
    installBusHandler();
    std::lock_guard lock(g_leaseMutex);
    for (int slot = 0; slot < kGuardedSlots; ++slot) {
        Guarded& g = g_guarded[slot];
        if (g.begin.load() != 0) continue;
        const auto begin = reinterpret_cast<uintptr_t>(data);
        g.cut = false;
        g.end = begin + (size + g_pageSize - 1) / g_pageSize * g_pageSize;
        g.begin = begin;
        return slot;
    }
    return -1;
}

void unguard(int slot) {
    std::lock_guard lock(g_leaseMutex);
    g_guarded[slot].begin = 0;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::open(const std::string& path, struct stat* info) {
    const auto worthMapping = [](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_size >= kMapFrom && st.st_size <= kMapUpTo;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !worthMapping(st)) {
        ::close(fd);
        return nullptr;
    }
    holdLeaseSignal();
    if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        releaseLeaseSignal();
        ::close(fd);
        return nullptr;
    }
    const auto drop = [fd] {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        ::close(fd);
        releaseLeaseSignal();
    };
    // Taken again under the lease: from now on nobody can change the file.
    if (fstat(fd, &st) != 0 || !worthMapping(st)) {
        drop();
        return nullptr;
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) {
        drop();
        return nullptr;
    }
    const int slot = guard(data, size);
    if (slot < 0) {
        munmap(data, size);
        drop();
        return nullptr;
    }
    if (info) *info = st;
    return std::unique_ptr<MappedFile>(
        new MappedFile(fd, static_cast<const char*>(data), size, st, slot));
}

FileResult MappedFile::check() const {
    if (g_guarded[slot_].cut || !unchangedSince(fd_, opened_))
        return FileResult::changedWhileRead();
    return {};
}

MappedFile::~MappedFile() {
    unguard(slot_);
    munmap(const_cast<char*>(data_), size_);
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
    releaseLeaseSignal();
}

}  // namespace platform
