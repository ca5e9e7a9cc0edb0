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
#include <set>

#include "RunProgram.h"
#include "TestSupport.h"
#include "platform/InstanceLock.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

namespace {

bool onPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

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

namespace {

// The window titled title that has a class (a program's own window, not Qt's helper), or "".
std::string shownWindow(const VirtualDisplay& display, const std::string& title) {
    const std::string list = display.windows();
    const size_t at = list.find("\"" + title + "\": (\"");
    if (at == std::string::npos) return {};
    const size_t line = list.rfind('\n', at) + 1;
    const size_t id = list.find("0x", line);
    return id < at ? list.substr(id, list.find(' ', id) - id) : std::string();
}

// Keys typed into the window titled title once it shows, as a keyboard user types them
// (xdotool, through the X server's test extension).
bool typeInto(const VirtualDisplay& display, const std::string& title,
              const std::vector<std::string>& steps) {
    const std::string xdotool = "DISPLAY=" + display.name() + " xdotool ";
    // Listed before it is mapped: it takes the focus once it shows.
    const bool focused = testing_support::waitFor([&] {
        const std::string window = shownWindow(display, title);
        const std::string focus = xdotool + "windowfocus --sync " + window + " 2>/dev/null";
        return !window.empty() && std::system(focus.c_str()) == 0;
    });
    if (!focused) return false;
    std::string command = "true";
    for (const std::string& step : steps)
        command += " && " + xdotool + step;
    return std::system(command.c_str()) == 0;
}

size_t windowsTitled(const VirtualDisplay& display, const std::string& title) {
    const std::string list = display.windows();
    size_t n = 0;
    for (size_t at = list.find("\"" + title + "\""); at != std::string::npos;
         at = list.find("\"" + title + "\"", at + 1))
        ++n;
    return n;
}

// A log-out's SIGTERM: the process ends within 2 s, whatever it has open.
void endsAtLogOut(pid_t pid, const std::string& errFile) {
    ASSERT_TRUE(
        testing_support::waitFor([pid] { return testing_support::takesSignal(pid, SIGTERM); }));
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = testing_support::waitFor(
        [&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(2));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "still running 2 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readBytes(errFile);
}

}  // namespace

// The log-out of a keyboard user's session: a question open over the tag wizard, or a page
// being encoded, keeps nothing waiting, and the page's destination stays as it was.
TEST(StartRoles, ALogOutEndsTheProgramWhateverIsOpen) {
    const char* bin = std::getenv("VEILMARK_BIN");
    if (!bin || !std::filesystem::exists(std::string(bin) + "/VeilmarkWindows.so"))
        GTEST_SKIP() << "built without windows";
    const TempDir runtime;
    const testing_support::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path());
    const VirtualDisplay display;
    if (display.name().empty() || !onPath("xwininfo") || !onPath("xdotool"))
        GTEST_SKIP() << "no X display, xwininfo or xdotool (scripts/test.sh installs them)";
    const TempDir folder;
    testing_support::installProgram(folder.path(), "Veilmark");
    testing_support::installProgram(folder.path(), "VeilmarkWindows.so");
    const std::string errFile = folder.file(".stderr");
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + folder.path(),
                                       "DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb",
                                       "XDG_RUNTIME_DIR=" + runtime.path()};
    const auto start = [&] {
        const pid_t pid =
            testing_support::startProgram(folder.file("Veilmark"), {}, env, folder.path(), errFile);
        EXPECT_TRUE(testing_support::waitFor([&] { return windowsTitled(display, "Veilmark"); }));
        return pid;
    };
    const std::string wizard = "メール送信タグの作成";

    // The main window's File menu, the tag wizard, Esc: the question whether to stop.
    pid_t pid = start();
    ASSERT_TRUE(typeInto(display, "Veilmark", {"key alt+f", "key m"}));
    ASSERT_TRUE(testing_support::waitFor([&] { return windowsTitled(display, wizard) == 1; }));
    ASSERT_TRUE(typeInto(display, wizard, {"key Escape"}));
    ASSERT_TRUE(testing_support::waitFor([&] { return windowsTitled(display, wizard) == 2; }))
        << display.windows();
    endsAtLogOut(pid, errFile);
    EXPECT_TRUE(std::filesystem::exists(folder.file("Veilmark.ini")));  // settings written

    // A large page being encoded: the run stops, and no destination or part of one is left.
    std::string page;
    for (int i = 0; i < 2'000'000; ++i)
        page += "<p>Mail info" + std::to_string(i) + "@example.jp</p>\n";
    writeBytes(folder.file("big.htm"), page);
    const auto names = [&] {
        std::set<std::string> seen;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            seen.insert(entry.path().filename().string());
        return seen;
    };
    const std::set<std::string> before = names();
    pid = start();
    const std::string encoder = "ページ全体の符号化";
    ASSERT_TRUE(typeInto(display, "Veilmark", {"key alt+f", "key p"})) << display.windows();
    ASSERT_TRUE(testing_support::waitFor([&] { return windowsTitled(display, encoder) == 1; }));
    // The source box has the focus; Tab twice reaches the destination box; Alt+T starts.
    ASSERT_TRUE(typeInto(display, encoder,
                         {"type " + folder.file("big.htm"), "key Tab Tab",
                          "type " + folder.file("coded.htm"), "key alt+t"}));
    // The run maps the page while it codes it.
    const auto mapsPage = [&] {
        return readBytes("/proc/" + std::to_string(pid) + "/maps").find("big.htm") !=
               std::string::npos;
    };
    ASSERT_TRUE(testing_support::waitFor(mapsPage)) << "no run started";
    endsAtLogOut(pid, errFile);
    std::set<std::string> after = names();
    after.erase("Veilmark.ini");
    std::set<std::string> expected = before;
    expected.erase("Veilmark.ini");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(readBytes(folder.file("big.htm")), page);
}
