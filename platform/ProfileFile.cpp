#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/Files.h"
#include "platform/LockFile.h"

namespace platform {
namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A line ends at CR LF, LF or a lone CR. Calls take(line) for each; take returns false to stop.
template <typename Take>
void forEachLine(std::string_view text, Take take) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        if (!take(text.substr(start, i - start))) return;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) take(text.substr(start));
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    forEachLine(text, [&lines](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

// A settings file is a few kilobytes; past this a file is not one, and reading on would only
// make every start slow.
constexpr size_t kReadLimit = 1 << 20;

// A value, name or section holding one of these would start a line of its own.
bool breaksLines(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::optional<std::string_view> sectionName(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    return trim(line.substr(0, line.find(']')));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> keyLine(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyLine{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Holds an exclusive lock for its lifetime on "<real path>.lock"; where the folder takes no lock
// file, on the settings file itself. Every name of one file takes the same lock: a symbolic link
// is followed, and a file with several hard links (written in place, so its inode stays) is
// locked itself. A lock that cannot be trusted (another user's) or that is held far longer than
// a write takes is written without, with a note: nobody else can stop the settings from being
// written. A termination signal ends the wait, and the write is not made.
class ProfileLock final {
  public:
    explicit ProfileLock(const std::string& path) {
        struct stat st {};
        const bool hardLinked =
            ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
        std::string lockPath = resolvePath(followLinks(path)) + ".lock";
        LockFile lock;
        if (!hardLinked) lock = takeLockFile(lockPath, kPatience);
        if (hardLinked || (lock.state == LockState::failed &&
                           (lock.error == EACCES || lock.error == EPERM || lock.error == EROFS))) {
            lockPath = path;
            lock = lockItself(path);
        }
        fd_ = lock.fd;
        writable_ = lock.state != LockState::ending && lock.state != LockState::failed;
        if (lock.state == LockState::busy || lock.state == LockState::untrusted) {
            std::fprintf(stderr, "%s: %s; the settings are written without it.\n", lockPath.c_str(),
                         lock.state == LockState::busy
                             ? "the lock was held too long by another process"
                             : "another user's lock or a link stands there");
        }
    }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    ~ProfileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    bool writable() const { return writable_; }

  private:
    // A write takes milliseconds; a holder that takes this long is stuck.
    static constexpr std::chrono::seconds kPatience{10};

    // The settings file as its own lock; only the user's own file, which a reader of another
    // user's could hold otherwise.
    static LockFile lockItself(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return {LockState::failed, -1, errno};
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
            ::close(fd);
            return {LockState::untrusted, -1, 0};
        }
        const LockState state = lockOpenFile(fd, kPatience);
        if (state == LockState::held) return {state, fd, 0};
        ::close(fd);
        return {state, -1, 0};
    }

    int fd_ = -1;
    bool writable_ = false;
};

}  // namespace

std::string getProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view defaultValue) {
    std::string text;
    if (!readFile(path, text, nullptr, kReadLimit)) return std::string(defaultValue);
    bool inSection = false;
    std::optional<std::string> found;
    forEachLine(text, [&](std::string_view line) {
        if (auto name = sectionName(line)) {
            inSection = sameName(*name, section);
        } else if (auto kv = keyLine(line); inSection && kv && sameName(kv->key, key)) {
            found = std::string(unquote(kv->value));
            return false;
        }
        return true;
    });
    return found ? *found : std::string(defaultValue);
}

bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (breaksLines(section) || breaksLines(key) || breaksLines(value)) return false;
    const ProfileLock lock(path);
    if (!lock.writable()) return false;
    std::string old;
    // Only a missing file counts as empty; one that cannot be read is not overwritten.
    if (const FileResult read = readFile(path, old); !read && read.error() != ENOENT) return false;
    std::vector<std::string_view> lines = splitLines(old);
    const std::string newLine = std::string(key) + "=" + std::string(value);

    size_t sectionAt = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i]); name && sameName(*name, section)) {
            sectionAt = i;
            break;
        }
    }
    std::optional<size_t> replaceAt;
    size_t insertAt = lines.size();
    if (sectionAt < lines.size()) {
        size_t lastFilled = sectionAt;
        for (size_t i = sectionAt + 1; i < lines.size() && !sectionName(lines[i]); ++i) {
            if (auto kv = keyLine(lines[i]); kv && sameName(kv->key, key)) {
                replaceAt = i;
                break;
            }
            if (!trim(lines[i]).empty()) lastFilled = i;
        }
        insertAt = lastFilled + 1;
    }

    const std::string header = "[" + std::string(section) + "]";
    std::string out;
    out.reserve(old.size() + newLine.size() + header.size() + 8);
    for (size_t i = 0; i <= lines.size(); ++i) {
        if (!replaceAt && sectionAt < lines.size() && i == insertAt) out += newLine + "\r\n";
        if (i == lines.size()) break;
        out += replaceAt && i == *replaceAt ? std::string_view(newLine) : lines[i];
        out += "\r\n";
    }
    if (sectionAt == lines.size()) out += header + "\r\n" + newLine + "\r\n";
    return static_cast<bool>(writeFileAtomic(path, out));
}

}  // namespace platform
