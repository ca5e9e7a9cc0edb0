// The risk checker as the real program on a virtual display, driven by keys from the X server
// (xdotool): a termination signal while it repairs a big page ends it at once, the page as it
// was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "RunProgram.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"

using testing_support::onPath;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::VirtualDisplay;
using testing_support::writeBytes;

namespace {

// Whether a thread of the process carries the name (the risk checker's worker).
bool hasThread(pid_t pid, const std::string& name) {
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

// The scan or the repair the last keys started, run to its end: the worker thread comes (if
// it was not already gone) and goes.
void waitForWork(pid_t pid) {
    testing_support::waitFor([pid] { return hasThread(pid, "risk-work"); },
                             std::chrono::seconds(2));
    EXPECT_TRUE(testing_support::waitFor([pid] { return !hasThread(pid, "risk-work"); }));
}

}  // namespace

TEST(RiskCheckProgram, ATerminationSignalDuringTheRepairEndsItWithThePageUnchanged) {
    if (!testing_support::windowsBuilt()) GTEST_SKIP() << "built without windows";
    const VirtualDisplay display;
    if (display.name().empty() || !onPath("xdotool"))
        GTEST_SKIP() << "no X display or no xdotool (scripts/test.sh installs Xvfb and xdotool)";
    const TempDir folder;
    testing_support::installProgram(folder.path(), "Veilmark");
    testing_support::installProgram(folder.path(), "VeilmarkWindows.so");
    std::string page;
    for (int i = 0; page.size() < (32u << 20); ++i)
        page += "<p>Text of the page and user" + std::to_string(i % 3000) + "@example.jp.</p>\n";
    const std::string source = folder.file("page.htm");
    writeBytes(source, page);

    std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + folder.path(),
                                 "DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"};
    for (const char* name : {"LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(name + ("=" + std::string(value)));
    }
    const std::string errFile = folder.file(".stderr");
    const pid_t pid = testing_support::startProgram(folder.file("Veilmark"), {source}, env,
                                                    folder.path(), errFile);
    const std::string title = "HTML リスク チェッカー";
    const auto keys = [&](const std::string& names) {
        ASSERT_TRUE(display.typeInto(title, {"key --delay 20 " + names})) << readBytes(errFile);
    };
    // Welcome, the file page with the path given, the scan.
    keys("Return Return");
    waitForWork(pid);
    // The results, the save page: to the overwrite box and on to the repair.
    keys("Return Tab Tab Tab space Return Return Return");
    ASSERT_TRUE(testing_support::waitFor([pid] { return hasThread(pid, "risk-work"); }))
        << "the repair did not start";
    testing_support::endsOnSigterm(pid, errFile);
    EXPECT_TRUE(readBytes(source) == page) << "the page was changed";
}
