/*
 * Reads a page's exposure, running its scripts in a forked child process so a crash, runaway or
 * memory blowup there cannot take down the caller. The parent does all script-free reading first,
 * forks, and the child runs the scripts under an address-space limit. The child then sends its
 * report back through a pipe as a flat record stream, which Writer and Reader define and which
 * serialized and parsed produce and consume in matching field order. The parent reads the pipe
 * until the page deadline and kills the child if time runs out. It merges the child's readings
 * only on a clean exit whose bytes parse completely, and otherwise adds a note saying what ended
 * the child.
 */
#include "cli/CheckSandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli/QtScriptRunner.h"
#include "common/Text.h"

namespace {

// The report crosses the pipe as plain records: numbers in host order, texts as their length
// and UTF-16 units, addresses as their length and UTF-8 bytes.
class Writer {
  public:
    template <typename T>
    void number(T n) {
        // Copies the value's raw bytes in host order, which only works because both ends of the
        // pipe are the same program on the same machine.
        bytes_.append(reinterpret_cast<const char*>(&n), sizeof n);
    }
    void text(std::u16string_view s) {
        // The length prefix counts UTF-16 units, not bytes; Reader::text multiplies back by two.
        number<uint32_t>(static_cast<uint32_t>(s.size()));
        bytes_.append(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t));
    }
    void text(std::string_view s) {
        number<uint32_t>(static_cast<uint32_t>(s.size()));
        bytes_.append(s);
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    std::optional<T> number() {
        // Written as bytes left rather than at_ + sizeof(T) so it cannot overflow, since at_ never
        // passes the end; with 3 bytes left, a uint32_t read yields nullopt.
        if (bytes_.size() - at_ < sizeof(T)) return std::nullopt;
        T n;
        std::memcpy(&n, bytes_.data() + at_, sizeof n);
        at_ += sizeof n;
        return n;
    }
    std::optional<std::string_view> utf8() {
        const auto size = number<uint32_t>();
        // The returned view points into the input bytes and lives only as long as they do.
        if (!size || bytes_.size() - at_ < *size) return std::nullopt;
        at_ += *size;
        return bytes_.substr(at_ - *size, *size);
    }
    std::optional<std::u16string> text() {
        const auto size = number<uint32_t>();
        // The remaining bytes are divided by two, so an odd trailing byte is ignored: 5 bytes left
        // can hold at most 2 units.
        if (!size || (bytes_.size() - at_) / sizeof(char16_t) < *size) return std::nullopt;
        std::u16string s(*size, u'\0');
        std::memcpy(s.data(), bytes_.data() + at_, *size * sizeof(char16_t));
        at_ += *size * sizeof(char16_t);
        return s;
    }
    bool done() const { return at_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    size_t at_ = 0;
};

// The field order here is the wire format: count, then each address's text, line, place, form and
// tier, then note count, then each note's line, timed-out flag and problem; parsed must read the
// same order.
std::string serialized(const PageExposure& report) {
    Writer w;
    w.number<uint32_t>(static_cast<uint32_t>(report.addresses.size()));
    for (const AddressView a : report.addresses) {
        w.text(a.address);
        w.number<uint64_t>(a.line);
        w.number<uint8_t>(static_cast<uint8_t>(a.place));
        w.number<uint8_t>(static_cast<uint8_t>(a.form));
        w.number<uint8_t>(static_cast<uint8_t>(a.tier));
    }
    w.number<uint32_t>(static_cast<uint32_t>(report.scripts.size()));
    for (const ScriptNote& n : report.scripts) {
        w.number<uint64_t>(n.line);
        w.number<uint8_t>(n.timedOut ? 1 : 0);
        w.text(n.problem);
    }
    return w.bytes();
}

std::optional<PageExposure> parsed(std::string_view bytes) {
    Reader r(bytes);
    PageExposure report;
    const auto addresses = r.number<uint32_t>();
    // A missing count skips the loop and is rejected by the check after the note count.
    for (uint32_t i = 0; addresses && i < *addresses; ++i) {
        const auto address = r.utf8();
        const auto line = r.number<uint64_t>();
        const auto place = r.number<uint8_t>();
        const auto form = r.number<uint8_t>();
        const auto tier = r.number<uint8_t>();
        if (!address || !line || !place || !form || !tier) return std::nullopt;
        report.addresses.push_back({*address, *line, static_cast<AddressPlace>(*place),
                                    static_cast<AddressForm>(*form), *tier});
    }
    const auto notes = r.number<uint32_t>();
    if (!addresses || !notes) return std::nullopt;
    for (uint32_t i = 0; i < *notes; ++i) {
        const auto line = r.number<uint64_t>();
        const auto timedOut = r.number<uint8_t>();
        const auto problem = r.text();
        if (!line || !timedOut || !problem) return std::nullopt;
        report.scripts.push_back({*line, *timedOut != 0, *problem});
    }
    // Leftover bytes mean the two sides disagree on the format, so the whole report is refused.
    if (!r.done()) return std::nullopt;
    return report;
}

// Repeats the write until every byte is out, since a pipe may take only part of it, and retries
// calls interrupted by signals; a zero-byte write counts as failure.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The address space the process holds now, in bytes.
[[maybe_unused]] size_t addressSpace() {
    // The first field of statm is the total program size in pages; if it can't be read, the limit
    // falls back to memoryBytes alone.
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Ends with _exit so the parent's atexit handlers and unflushed stdio buffers, copied by fork,
// never run here; the exit status is 0 only if the whole report was written.
[[noreturn]] void runChild(int out, const PageCheck& check, const SandboxLimits& limits) {
#if !defined(__SANITIZE_ADDRESS__)
    // The page and what was read of it came along; the scripts get the limit on top. A
    // sanitizer reserves far more address space than any limit would leave it.
    const rlim_t most = addressSpace() + limits.memoryBytes;
    // Soft and hard limits are equal, so the child cannot raise its own limit; for example 200 MB
    // already held plus a 512 MB limit caps it at 712 MB.
    const rlimit memory{most, most};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    bool sent = false;
    try {
        int argc = 1;
        char name[] = "veilmark";
        char* argv[] = {name, nullptr};
        // The script engine is Qt's; it needs a core application, never a display.
        QCoreApplication app(argc, argv);
        QtScriptRunner runner(limits.scriptMilliseconds);
        // Scripts run inside ScriptReadings, so nothing is written until all of them have
        // finished.
        sent = writeAll(out, serialized(check.ScriptReadings(runner)));
    } catch (...) {
        // No memory left, most likely: the parent tells the page as unreadable. Nothing of the
        // parent's (its buffers, its exit handlers) may run here.
    }
    ::_exit(sent ? 0 : 1);
}

// What ended the child, for the page's note.
std::u16string endedBy(int status, bool timedOut, const SandboxLimits& limits) {
    // The memory limit is shown in whole megabytes, so 512 << 20 bytes reads as 512 MB.
    std::string why;
    if (timedOut) {
        why =
            "ran past the page's time limit of " + std::to_string(limits.pageMilliseconds) + " ms";
    } else if (WIFSIGNALED(status)) {
        why = "the script engine ended by signal " + std::to_string(WTERMSIG(status)) +
              " (a crash, or past its memory limit of " + std::to_string(limits.memoryBytes >> 20) +
              " MB)";
    } else {
        why = "the script engine ended with status " + std::to_string(WEXITSTATUS(status));
    }
    return text::fromBytes(why);
}

}  // namespace

PageExposure CheckPageInSandbox(std::u16string_view page, std::u16string_view folder,
                                const SandboxLimits& limits, bool* scripted) {
    // What needs no script is read here; only the scripts go to the child.
    PageCheck check(page, folder, limits.readingBytes);
    // A page too large to read gets an empty report flagged pastMemory, with no scripts counted.
    if (check.OverMemory()) {
        if (scripted) *scripted = false;
        PageExposure nothing;
        nothing.pastMemory = true;
        return nothing;
    }
    if (scripted) *scripted = check.HasScripts();
    if (!check.HasScripts() || !limits.runScripts) return check.Report();
    int ends[2] = {-1, -1};
    // If pipe2 fails, fork is never called and child is -1, the same path as a failed fork.
    const pid_t child = ::pipe2(ends, O_CLOEXEC) == 0 ? ::fork() : -1;
    // Saved at once, before later calls can overwrite errno.
    const int forkError = errno;
    if (child == 0) {
        ::close(ends[0]);
        runChild(ends[1], check, limits);
    }
    std::string bytes;
    bool timedOut = false;
    int status = 0;
    // The parent has closed its copy of the write end, so read reports end of file once the child
    // exits or dies.
    if (child > 0) {
        ::close(ends[1]);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.pageMilliseconds);
        char buffer[65536];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd in{ends[0], POLLIN, 0};
            // When the deadline has already passed, poll is skipped and this counts as a timeout.
            const int ready = left > 0 ? ::poll(&in, 1, static_cast<int>(left)) : 0;
            if (ready < 0 && errno == EINTR) continue;
            // A poll error other than an interruption also kills the child, but is not reported as
            // a timeout.
            if (ready <= 0) {
                timedOut = ready == 0;
                ::kill(child, SIGKILL);
                break;
            }
            const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the child closed its end, normally by exiting after writing everything.
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        ::close(ends[0]);
        // Reaps the child to collect its status and avoid leaving a zombie, retrying if a signal
        // interrupts the wait.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        for (const int end : ends)
            if (end >= 0) ::close(end);
    }
    // A kill, crash, nonzero exit or malformed bytes all fall through to the script-free report.
    if (child > 0 && !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (std::optional<PageExposure> readings = parsed(bytes))
            return check.Report(std::move(*readings));
    }
    // The scripts could not be read to their end.
    PageExposure report = check.Report();
    report.scripts.push_back({0, false,
                              child < 0
                                  ? text::fromBytes(std::string("no process for the scripts: ") +
                                                    std::strerror(forkError))
                                  : endedBy(status, timedOut, limits)});
    return report;
}
