#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/CodePage.h"

namespace testing_support {

// A private folder under the test's TMPDIR (or under parent), removed with everything in it.
class TempDir {
  public:
    TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}
    explicit TempDir(const std::string& parent) {
        path_ = parent + "/vmtest-XXXXXX";
        made_ = mkdtemp(path_.data()) != nullptr;
        if (!made_)
            ADD_FAILURE() << "cannot make a folder in " << parent << ": " << std::strerror(errno);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        if (made_) std::filesystem::remove_all(path_, ec);
        // Folders deeper than the path limit are gone only through open folders.
        if (made_ && std::filesystem::exists(path_, ec)) {
            removeAllAt(AT_FDCWD, path_.c_str());
            rmdir(path_.c_str());
        }
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Empties the folder name in folder, however deep it goes.
    static void removeAllAt(int folder, const char* name) {
        const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
        if (!dir) return;
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        }
        for (const std::string& n : names) {
            if (unlinkat(dirfd(dir), n.c_str(), 0) == 0) continue;
            removeAllAt(dirfd(dir), n.c_str());
            unlinkat(dirfd(dir), n.c_str(), AT_REMOVEDIR);
        }
        closedir(dir);
    }

  private:
    std::string path_;
    bool made_ = false;
};

// Folders nested deeper than the system's path limit (PATH_MAX), made and read relative to
// open folders, as no full path reaches their bottom.
struct DeepFolders {
    static constexpr int kLevels = 24;  // names of 200 bytes: 4,824 bytes in all
    static std::string name() { return std::string(200, 'd'); }
    // The bottom's full path under root.
    static std::string path(const std::string& root) {
        std::string p = root;
        for (int i = 0; i < kLevels; ++i)
            p += "/" + name();
        return p;
    }
    // The bottom folder under root, open (-1 where a level is missing); made where asked.
    static int open(const std::string& root, bool make) {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < kLevels && fd >= 0; ++i) {
            if (make) mkdirat(fd, name().c_str(), 0777);
            const int next = openat(fd, name().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        return fd;
    }
    static void write(int folder, const std::string& file, const std::string& bytes) {
        const int fd = openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    // The file's bytes; nothing where it cannot be read.
    static std::optional<std::string> read(int folder, const std::string& file) {
        const int fd = openat(folder, file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<size_t>(n));
        close(fd);
        return bytes;
    }
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file under folder, by relative path, with its bytes; nothing when it does not exist.
// When a process started, as /proc gives it (field 22 of its stat).
inline std::string processStart(pid_t pid) {
    std::string stat = readBytes("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return field;
}

// The name of a temporary file as a writer would have left it: ".vmk-write-" with its process
// id and start time. Without pid, a writer that has ended since.
inline std::string writersTemporaryName(pid_t pid = 0) {
    std::string start;
    if (pid == 0) {
        pid = fork();
        if (pid == 0) _exit(0);
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // /proc still has it
        start = processStart(pid);
        waitpid(pid, nullptr, 0);
    } else {
        start = processStart(pid);
    }
    return ".vmk-write-" + std::to_string(pid) + "-" + start + "-0a0b0c0d0e0f";
}

inline std::map<std::string, std::string> filesUnder(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), folder).string()] = readBytes(e.path());
    }
    return files;
}

inline std::u16string u16(std::string_view utf8) {
    return platform::codepage::decodeUtf8(utf8);
}
inline std::string u8(std::u16string_view s) {
    return platform::codepage::encodeUtf8(s);
}

// The questions a window's logic asked, answered from a queue; a question nobody queued an
// answer for fails the test and is answered no.
struct QueuedAnswers {
    std::vector<std::u16string> questions;
    std::deque<bool> answers;

    bool ask(std::u16string_view text) {
        questions.emplace_back(text);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << u8(text);
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
};

// A program of the build put into folder (a hard link, else a copy), so that it finds its
// settings and siblings there; gives its path. The runtime library comes along, as installed:
// the programs find it beside themselves, also where the build folder is out of reach.
inline std::string installProgram(const std::string& folder, const std::string& name) {
    const auto put = [&](const std::string& file) {
        const std::string source = std::string(std::getenv("VEILMARK_BIN")) + "/" + file;
        const std::string target = folder + "/" + file;
        std::error_code ec;
        if (std::filesystem::exists(target, ec)) return target;
        std::filesystem::create_hard_link(source, target, ec);
        if (ec) std::filesystem::copy_file(source, target, ec);
        return target;
    };
    put("libveilmark_runtime.so");
    return put(name);
}

// Pins the code page for one test and restores UTF-8 afterwards.
class PinCodePage {
  public:
    explicit PinCodePage(const std::string& name) { platform::codepage::use(name); }
    PinCodePage(const PinCodePage&) = delete;
    PinCodePage& operator=(const PinCodePage&) = delete;
    ~PinCodePage() { platform::codepage::use("UTF-8"); }
};

// Sets an environment variable (nullopt: removes it) for one scope and puts back what was
// there, also when a failed assertion ends the test early.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set(old_); }

  private:
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    std::string name_;
    std::optional<std::string> old_;
};

// Changes the current folder for one scope.
class ScopedCwd {
  public:
    explicit ScopedCwd(const std::string& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;
    ~ScopedCwd() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }

  private:
    std::filesystem::path old_;
};

// What a shell command printed on standard output.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Polls until the condition holds, for what another process does; false if it never did.
// The limit only keeps a broken test from hanging: CTest's own limit stays the last resort.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testing_support
