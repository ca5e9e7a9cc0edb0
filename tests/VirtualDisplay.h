#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TestSupport.h"

namespace testing_support {

// The X display the test runner gave this test (isolated-run.sh --display).
class VirtualDisplay {
  public:
    VirtualDisplay() {
        if (const char* display = std::getenv("DISPLAY")) name_ = display;
        if (name_.empty()) return;
        // Xvfb resets when its last client leaves, and a program starting during the reset
        // finds no display: one client stays for the whole test.
        holder_ = fork();
        if (holder_ == 0) {
            freopen("/dev/null", "w", stdout);
            execlp("xprop", "xprop", "-root", "-spy", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~VirtualDisplay() {
        if (holder_ <= 0) return;
        kill(holder_, SIGTERM);
        waitpid(holder_, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

    // The titles of the windows on it, as xwininfo lists them.
    std::string windows() const {
        return testing_support::commandOutput("xwininfo -root -tree -display " + name_ +
                                              " 2>/dev/null");
    }

    // How many windows carry the title.
    size_t windowsTitled(const std::string& title) const {
        const std::string list = windows(), quoted = "\"" + title + "\"";
        size_t n = 0;
        for (size_t at = list.find(quoted); at != std::string::npos; at = list.find(quoted, at + 1))
            ++n;
        return n;
    }

    // How many of the program windows titled title show (a menu is a window of its own).
    size_t shownWindows(const std::string& title) const {
        const std::string list = windows(), key = "\"" + title + "\": (\"";
        size_t n = 0;
        for (size_t at = list.find(key); at != std::string::npos; at = list.find(key, at + 1)) {
            const size_t id = list.find("0x", list.rfind('\n', at) + 1);
            const std::string info =
                commandOutput("xwininfo -display " + name_ + " -id " +
                              list.substr(id, list.find(' ', id) - id) + " 2>/dev/null");
            n += info.find("IsViewable") != std::string::npos;
        }
        return n;
    }

    // Keys typed where the focus is (a menu that shows has it).
    bool keys(const std::string& names) const {
        return std::system(("DISPLAY=" + name_ + " xdotool key " + names).c_str()) == 0;
    }

    // Keys typed into the window titled title once it shows, as a keyboard user types them
    // (xdotool steps such as "key Return" or "type text", through the X server's test
    // extension); false when no such window took the focus.
    bool typeInto(const std::string& title, const std::vector<std::string>& steps) const {
        const std::string xdotool = "DISPLAY=" + name_ + " xdotool ";
        // Listed before it is mapped: it takes the focus once it shows.
        const bool focused = waitFor([&] {
            const std::string window = programWindow(title);
            const std::string focus = xdotool + "windowfocus --sync " + window + " 2>/dev/null";
            return !window.empty() && std::system(focus.c_str()) == 0;
        });
        if (!focused) return false;
        std::string command = "true";
        for (const std::string& step : steps)
            command += " && " + xdotool + step;
        return std::system(command.c_str()) == 0;
    }

  private:
    // The window titled title that has a class (a program's own, not Qt's helper), or "".
    std::string programWindow(const std::string& title) const {
        const std::string list = windows();
        const size_t at = list.find("\"" + title + "\": (\"");
        if (at == std::string::npos) return {};
        const size_t line = list.rfind('\n', at) + 1;
        const size_t id = list.find("0x", line);
        return id < at ? list.substr(id, list.find(' ', id) - id) : std::string();
    }

    std::string name_;
    pid_t holder_ = -1;
};

// The build has windows (VeilmarkWindows.so beside the programs).
inline bool windowsBuilt() {
    const char* bin = std::getenv("VEILMARK_BIN");
    return bin && std::filesystem::exists(std::string(bin) + "/VeilmarkWindows.so");
}

inline bool onPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A log-out's SIGTERM to a program: it must end within 2 s (it is killed after that), with
// exit status 0; false, after a test failure, when it did not.
inline bool endsOnSigterm(pid_t pid, const std::string& errFile) {
    EXPECT_TRUE(waitFor([pid] { return takesSignal(pid, SIGTERM); }));
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended =
        waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(2));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "still running 2 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readBytes(errFile);
    return ended;
}

}  // namespace testing_support
