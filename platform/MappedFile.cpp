#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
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
    if (info) *info = st;
    return std::unique_ptr<MappedFile>(new MappedFile(fd, static_cast<const char*>(data), size));
}

MappedFile::~MappedFile() {
    munmap(const_cast<char*>(data_), size_);
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
    releaseLeaseSignal();
}

}  // namespace platform
