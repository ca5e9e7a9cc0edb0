// Veilmark's start-up roles on a virtual display: the real program on the test's own X server
// (Xvfb), its first window found by its title.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "RunProgram.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "platform/InstanceLock.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::VirtualDisplay;
using testing_support::writeBytes;

namespace {

bool onPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct Outcome {
    bool reached = false;  // the window showed, or the role was ready
    std::string shown;     // the window list once the expected window was there
    int exitCode = -1;
    std::string err;
};

// Runs Veilmark from folder on display until a window titled title shows, or ready() holds (or
// it ends), then ends it as a log-off would.
Outcome run(const TempDir& folder, const VirtualDisplay& display,
            const std::vector<std::string>& args, const std::string& title,
            const std::function<bool()>& ready = {}) {
    const std::string program = folder.file("Veilmark");
    const std::string errFile = folder.file(".stderr");
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + folder.path(),
                                 "DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"};
    // The test's own runtime folder, where the agent's lock can be seen.
    for (const char* name :
         {"XDG_RUNTIME_DIR", "LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(name + ("=" + std::string(value)));
    }
    const pid_t pid = testing_support::startProgram(program, args, env, folder.path(), errFile);
    Outcome outcome;
    int status = 0;
    const bool ended = testing_support::waitFor([&] {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        outcome.shown = display.windows();
        outcome.reached =
            ready ? ready() : outcome.shown.find("\"" + title + "\"") != std::string::npos;
        return outcome.reached;
    });
    EXPECT_TRUE(ended) << "neither a window " << title << " nor an end";
    if (waitpid(pid, &status, WNOHANG) == 0) {
        EXPECT_TRUE(
            testing_support::waitFor([pid] { return testing_support::takesSignal(pid, SIGTERM); }));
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
    // The agent's lock in a runtime folder of this case's: no agent of another case holds it.
    const TempDir runtime;
    const testing_support::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path());
    const VirtualDisplay display;
    if (display.name().empty() || !onPath("xwininfo"))
        GTEST_SKIP() << "no X display or no xwininfo (scripts/test.sh installs Xvfb and x11-utils)";

    const TempDir folder;
    testing_support::installProgram(folder.path(), "Veilmark");
    testing_support::installProgram(folder.path(), "VeilmarkWindows.so");
    const std::string ini = folder.file("Veilmark.ini");
    const std::string menu = "Choice of work to carry out";

    // No settings file: the main window.
    Outcome o = run(folder, display, {}, "Veilmark");
    EXPECT_TRUE(o.reached) << o.err;
    EXPECT_EQ(o.shown.find(menu), std::string::npos) << o.shown;
    EXPECT_EQ(o.exitCode, 0) << o.err;

    // NoShowMenu 0: the task menu, in the stored language; it writes its settings at close.
    writeBytes(ini, "[Setting.Main]\r\nLanguage=1\r\n[Setting.Menu]\r\nNoShowMenu=0\r\n");
    o = run(folder, display, {}, menu);
    EXPECT_TRUE(o.reached) << o.err;
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(readBytes(ini).find("NoShowMenu=0"), std::string::npos);

    // NoShowMenu 1, or a value that is no number: the main window.
    for (const char* value : {"1", "many"}) {
        writeBytes(ini,
                   std::string("[Setting.Main]\r\nLanguage=1\r\n[Setting.Menu]\r\nNoShowMenu=") +
                       value + "\r\n");
        o = run(folder, display, {}, "Veilmark");
        EXPECT_TRUE(o.reached) << value << o.err;
        EXPECT_EQ(o.shown.find(menu), std::string::npos) << value;
        EXPECT_EQ(o.exitCode, 0) << o.err;
    }

    // An existing page: the risk checker (its file box is tested with the window itself).
    writeBytes(folder.file("page.htm"), "<p>x@y</p>");
    o = run(folder, display, {folder.file("page.htm")}, "HTML リスク チェッカー");
    EXPECT_TRUE(o.reached) << o.err;
    EXPECT_EQ(o.exitCode, 0) << o.err;

    // /B: the clipboard agent, which holds the agents' lock; no main window, no menu.
    o = run(folder, display, {"/B"}, {},
            [] { return platform::InstanceLock("Veilmark.FrmAgent").busy(); });
    EXPECT_TRUE(o.reached) << o.err;
    EXPECT_EQ(o.shown.find(menu), std::string::npos) << o.shown;
    EXPECT_EQ(o.exitCode, 0) << o.err;
}
