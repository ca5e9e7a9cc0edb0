/*
 * Wraps the process's standard input and output and the scheduler and sysconf queries. Reads and
 * writes loop past EINTR and short transfers. Every write failure is returned to its caller, and
 * the first one is also kept in a mutex-guarded global so that standardOutputResult can report it
 * once at the end.
 */
#include "platform/Streams.h"

#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

namespace platform {

FileResult readStandardInput(std::pmr::string& bytes) {
    bytes.clear();
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        // A read of zero means end of input and is the only successful exit. On a read error,
        // bytes keeps what came before it.
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileResult::failed(errno);
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

namespace {
std::mutex g_outputMutex;
// Starts as success and is replaced only by the first failure (see the check in
// writeStandardOutput).
FileResult g_outputResult;
}  // namespace

FileResult writeStandardOutput(std::string_view bytes) {
    // A reader that went away (| head) must not end the process before it reports.
    static std::once_flag ignorePipe;
    std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    while (!bytes.empty()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const FileResult failed = FileResult::failed(errno);
            std::lock_guard lock(g_outputMutex);
            // The stored result is still success only until a failure lands, so later failures
            // leave the first one in place.
            if (g_outputResult) g_outputResult = failed;
            return failed;
        }
        // A short write leaves the rest in bytes for the next round.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

FileResult standardOutputResult() {
    std::lock_guard lock(g_outputMutex);
    return g_outputResult;
}

bool standardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

unsigned processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask comes first, so a process pinned to some processors counts only those. The
    // online count is the fallback, and 1 is used when even that is unknown.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

size_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    // Gives 0 when either count is unknown. For example, 4,194,304 pages of 4096 bytes give
    // 17,179,869,184 bytes.
    return pages > 0 && size > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(size) : 0;
}

}  // namespace platform
