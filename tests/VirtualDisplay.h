#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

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

  private:
    std::string name_;
    pid_t holder_ = -1;
};

}  // namespace testing_support
