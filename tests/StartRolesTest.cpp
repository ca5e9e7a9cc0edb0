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

using testing_support::onPath;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::VirtualDisplay;
using testing_support::writeBytes;

namespace {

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
    if (!testing_support::windowsBuilt()) GTEST_SKIP() << "built without windows";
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

// The log-out of a keyboard user's session: a question open over the tag wizard, or a page
// being encoded, keeps nothing waiting, and the page's destination stays as it was.
TEST(StartRoles, ALogOutEndsTheProgramWhateverIsOpen) {
    if (!testing_support::windowsBuilt()) GTEST_SKIP() << "built without windows";
    const TempDir runtime;
    const testing_support::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path());
    const VirtualDisplay display;
    if (display.name().empty() || !onPath("xwininfo") || !onPath("xdotool"))
        GTEST_SKIP() << "no X display, xwininfo or xdotool (scripts/test.sh installs them)";
    const TempDir folder;
    testing_support::installProgram(folder.path(), "Veilmark");
    testing_support::installProgram(folder.path(), "VeilmarkWindows.so");
    const std::string errFile = folder.file(".stderr");
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + folder.path(),
                                 "DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb",
                                 "XDG_RUNTIME_DIR=" + runtime.path()};
    // The sanitizers' options (the system libraries' leaks they pass over) and the locale.
    for (const char* name : {"LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(name + ("=" + std::string(value)));
    }
    const auto start = [&] {
        const pid_t pid =
            testing_support::startProgram(folder.file("Veilmark"), {}, env, folder.path(), errFile);
        EXPECT_TRUE(testing_support::waitFor([&] { return display.windowsTitled("Veilmark"); }));
        return pid;
    };
    // Alt+F, then the item's key once the menu shows. A window that shows before it takes keys
    // (a slow start under the sanitizers) gets Alt+F again.
    const auto fileMenuItem = [&](const char* key) {
        const auto menuShown = [&] { return display.shownWindows("Veilmark") == 2; };
        for (int tries = 0; tries < 3 && !menuShown(); ++tries) {
            ASSERT_TRUE(display.typeInto("Veilmark", {"key alt+f"}));
            testing_support::waitFor(menuShown, std::chrono::seconds(10));
        }
        ASSERT_TRUE(menuShown()) << display.windows();
        ASSERT_TRUE(display.keys(key));
    };
    const std::string wizard = "メール送信タグの作成";

    // The main window's File menu, the tag wizard, Esc: the question whether to stop.
    pid_t pid = start();
    fileMenuItem("m");
    ASSERT_TRUE(testing_support::waitFor([&] { return display.windowsTitled(wizard) == 1; }));
    ASSERT_TRUE(display.typeInto(wizard, {"key Escape"}));
    ASSERT_TRUE(testing_support::waitFor([&] { return display.windowsTitled(wizard) == 2; }))
        << display.windows();
    testing_support::endsOnSigterm(pid, errFile);
    EXPECT_TRUE(std::filesystem::exists(folder.file("Veilmark.ini")));  // settings written

    // A large page being encoded: the run stops, and no destination or part of one is left.
    std::string page;
    for (int i = 0; i < 2'000'000; ++i)
        page += "<p>Mail info" + std::to_string(i) + "@example.jp</p>\n";
    writeBytes(folder.file("big.htm"), page);
    // What the folder holds but what the program itself keeps up to date.
    const auto files = [&] {
        auto all = testing_support::filesUnder(folder.path());
        std::erase_if(all, [](const auto& file) {
            return file.first == "Veilmark.ini" || file.first == ".stderr" ||
                   file.first.starts_with(".dbus");
        });
        return all;
    };
    const auto before = files();
    pid = start();
    const std::string encoder = "ページ全体の符号化";
    fileMenuItem("p");
    ASSERT_TRUE(testing_support::waitFor([&] { return display.windowsTitled(encoder) == 1; }));
    // The source box has the focus; Tab twice reaches the destination box; Alt+T starts.
    ASSERT_TRUE(display.typeInto(encoder, {"type " + folder.file("big.htm"), "key Tab Tab",
                                           "type " + folder.file("coded.htm"), "key alt+t"}));
    // The run maps the page while it codes it.
    const auto mapsPage = [&] {
        return readBytes("/proc/" + std::to_string(pid) + "/maps").find("big.htm") !=
               std::string::npos;
    };
    ASSERT_TRUE(testing_support::waitFor(mapsPage)) << "no run started";
    testing_support::endsOnSigterm(pid, errFile);
    EXPECT_TRUE(files() == before) << "a destination, a part of one or a changed page is left";
}
