// Veilmark's start-up roles on a virtual display: the real program on its own X server (Xvfb),
// its first window found by its title.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

namespace {

bool onPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// An X server of its own for the test, gone with it.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, STDERR_FILENO);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // Xvfb writes its display number and a line end once it takes connections.
        std::string number;
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

    // The titles of the windows on it, as xwininfo lists them.
    std::string windows() const {
        std::string list;
        const std::string command = "xwininfo -root -tree -display " + name_ + " 2>/dev/null";
        if (FILE* out = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;)
                list.append(buffer, n);
            pclose(out);
        }
        return list;
    }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

struct Outcome {
    bool sawWindow = false;
    std::string shown;  // the window list once the expected window was there
    int exitCode = -1;
    std::string err;
};

// Runs Veilmark from folder on display until a window titled title shows (or it ends), then
// ends it as a log-off would.
Outcome run(const TempDir& folder, const VirtualDisplay& display,
            const std::vector<std::string>& args, const std::string& title) {
    const std::string program = folder.file("Veilmark");
    const std::string errFile = folder.file(".stderr");
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + folder.path(),
                                 "XDG_RUNTIME_DIR=" + folder.path(), "DISPLAY=" + display.name(),
                                 "QT_QPA_PLATFORM=xcb"};
    for (const char* name : {"LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(name + ("=" + std::string(value)));
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.path().c_str()) != 0) _exit(127);
        freopen(errFile.c_str(), "w", stderr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    Outcome outcome;
    int status = 0;
    const bool ended = testing_support::waitFor([&] {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        outcome.shown = display.windows();
        outcome.sawWindow = outcome.shown.find("\"" + title + "\"") != std::string::npos;
        return outcome.sawWindow;
    });
    EXPECT_TRUE(ended) << "neither a window " << title << " nor an end";
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = readBytes(errFile);
    return outcome;
}

}  // namespace

TEST(StartRoles, TheSettingsAndTheCommandLineChooseTheFirstWindow) {
    const char* bin = std::getenv("VEILMARK_BIN");
    if (!bin || !std::filesystem::exists(std::string(bin) + "/VeilmarkWindows.so"))
        GTEST_SKIP() << "built without windows";
    if (!onPath("Xvfb") || !onPath("xwininfo")) GTEST_SKIP() << "no Xvfb or xwininfo";
    const VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

    const TempDir folder;
    testing_support::installProgram(folder.path(), "Veilmark");
    testing_support::installProgram(folder.path(), "VeilmarkWindows.so");
    const std::string ini = folder.file("Veilmark.ini");
    const std::string menu = "Choice of work to carry out";

    // No settings file: the main window.
    Outcome o = run(folder, display, {}, "Veilmark");
    EXPECT_TRUE(o.sawWindow) << o.err;
    EXPECT_EQ(o.shown.find(menu), std::string::npos) << o.shown;
    EXPECT_EQ(o.exitCode, 0) << o.err;

    // NoShowMenu 0: the task menu, in the stored language; it writes its settings at close.
    writeBytes(ini, "[Setting.Main]\r\nLanguage=1\r\n[Setting.Menu]\r\nNoShowMenu=0\r\n");
    o = run(folder, display, {}, menu);
    EXPECT_TRUE(o.sawWindow) << o.err;
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(readBytes(ini).find("NoShowMenu=0"), std::string::npos);

    // NoShowMenu 1, or a value that is no number: the main window.
    for (const char* value : {"1", "many"}) {
        writeBytes(ini,
                   std::string("[Setting.Main]\r\nLanguage=1\r\n[Setting.Menu]\r\nNoShowMenu=") +
                       value + "\r\n");
        o = run(folder, display, {}, "Veilmark");
        EXPECT_TRUE(o.sawWindow) << value << o.err;
        EXPECT_EQ(o.shown.find(menu), std::string::npos) << value;
        EXPECT_EQ(o.exitCode, 0) << o.err;
    }

    // An existing file names the risk checker with its path; /B the agent. Until their
    // windows are part of this build, the program says which role it was asked for.
    writeBytes(folder.file("page.htm"), "<p>x@y</p>");
    o = run(folder, display, {folder.file("page.htm")}, "(none)");
    EXPECT_NE(o.err.find("risk checker on " + folder.file("page.htm")), std::string::npos) << o.err;
    o = run(folder, display, {"/B"}, "(none)");
    EXPECT_NE(o.err.find("clipboard agent"), std::string::npos) << o.err;
}
