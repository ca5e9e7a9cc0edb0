// Veilmark's windows driven by keys alone, as a keyboard user drives them: the real program on
// the test's own X server (Xvfb, no window manager), keys typed through xdotool, each window
// found by its title.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"

using testing_support::onPath;
using testing_support::TempDir;
using testing_support::waitFor;
using testing_support::writeBytes;

namespace {

const std::string kMenu = "実行する作業の選択";
const std::string kWizard = "メール送信タグの作成";
const std::string kSettings = "設定";
const std::string kTutorial = "このソフトについて";
const std::string kAbout = "バージョン情報";

class KeyboardUse : public testing::Test {
  protected:
    void SetUp() override {
        if (!testing_support::windowsBuilt()) GTEST_SKIP() << "built without windows";
        if (display.name().empty() || !onPath("xwininfo") || !onPath("xdotool"))
            GTEST_SKIP() << "no X display, xwininfo or xdotool (scripts/test.sh installs them)";
        testing_support::installProgram(folder.path(), "Veilmark");
        testing_support::installProgram(folder.path(), "VeilmarkWindows.so");
    }
    void TearDown() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    // Veilmark with this settings file, once its first window titled title is there.
    void start(const std::string& ini, const std::string& title) {
        if (!ini.empty()) writeBytes(folder.file("Veilmark.ini"), ini);
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + folder.path(),
                                     "DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb",
                                     "XDG_RUNTIME_DIR=" + runtime.path()};
        for (const char* name : {"LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                env.push_back(name + ("=" + std::string(value)));
        }
        pid_ = testing_support::startProgram(folder.file("Veilmark"), {}, env, folder.path(),
                                             folder.file(".stderr"));
        ASSERT_TRUE(waitFor([&] { return display.windowsTitled(title) > 0; })) << display.windows();
    }
    size_t count(const std::string& title) const { return display.windowsTitled(title); }
    // The first of the windows listed that shows.
    std::string firstOf(const std::vector<std::string>& titles) const {
        std::string shown;
        waitFor([&] {
            for (const std::string& title : titles) {
                if (count(title) > 0) shown = title;
            }
            return !shown.empty();
        });
        return shown;
    }
    // The main window's File menu, typed into its window. A window that has just shown may
    // not take keys yet (as under the sanitizers): Alt+F again while no menu shows.
    bool openFileMenu() const {
        const auto menuShown = [&] { return display.shownWindows("Veilmark") == 2; };
        for (int tries = 0; tries < 3 && !menuShown(); ++tries) {
            if (!display.typeInto("Veilmark", {"key alt+f"})) return false;
            waitFor(menuShown, std::chrono::seconds(10));
        }
        return menuShown();
    }
    // The main window's File menu, opened by keys typed wherever the focus is: it shows only
    // when the main window has the keyboard.
    bool fileMenuOpensByKeys() const {
        return display.keys("alt+f") &&
               waitFor([&] { return display.shownWindows("Veilmark") == 2; });
    }

    const TempDir runtime;
    const testing_support::VirtualDisplay display;
    const TempDir folder;
    pid_t pid_ = -1;
};

const char* const kMenuAtStart = "[Setting.Menu]\r\nNoShowMenu=0\r\n";

}  // namespace

// The first task is chosen when the menu opens: Enter opens it.
TEST_F(KeyboardUse, EnterInTheNewTaskMenuOpensItsFirstTask) {
    start(kMenuAtStart, kMenu);
    ASSERT_TRUE(display.typeInto(kMenu, {"key Return"}));
    EXPECT_EQ(firstOf({kWizard, kTutorial, kAbout}), kWizard);
    EXPECT_TRUE(waitFor([&] { return count(kMenu) == 0; })) << "the menu stays";
}

// Down over every item opens none of them: Enter opens the last, the settings, and the menu has
// the keyboard again once that window is closed; Space opens an item as Enter does.
TEST_F(KeyboardUse, ArrowsWalkTheTaskMenuWithoutOpeningItsItems) {
    start(kMenuAtStart, kMenu);
    ASSERT_TRUE(display.typeInto(kMenu, {"key Down Down Down Down Down Down Down", "key Return"}));
    ASSERT_EQ(firstOf({kSettings, kTutorial, kAbout}), kSettings);
    EXPECT_EQ(count(kTutorial) + count(kAbout), 0u);
    ASSERT_TRUE(display.keys("Escape"));
    ASSERT_TRUE(waitFor([&] { return count(kSettings) == 0; }));
    ASSERT_TRUE(display.keys("Up space"));
    EXPECT_EQ(firstOf({kAbout, kTutorial}), kAbout);
    ASSERT_TRUE(display.keys("Return"));  // OK
    EXPECT_TRUE(waitFor([&] { return count(kAbout) == 0; }));
    EXPECT_EQ(count(kMenu), 1u);
}

// The tag wizard from the main window: closed through its question (Esc, Enter on Yes), then
// walked by Enter to its last page, where Enter finishes (asking, as nothing was copied). Each
// time the main window has the keyboard again.
TEST_F(KeyboardUse, TheTagWizardClosesByKeysAndGivesTheKeyboardBack) {
    start({}, "Veilmark");
    ASSERT_TRUE(openFileMenu()) << display.windows();
    ASSERT_TRUE(display.keys("m"));
    ASSERT_TRUE(waitFor([&] { return count(kWizard) == 1; }));
    ASSERT_TRUE(display.typeInto(kWizard, {"key Escape"}));
    ASSERT_TRUE(waitFor([&] { return count(kWizard) == 2; })) << "no question";
    ASSERT_TRUE(display.keys("Return"));
    ASSERT_TRUE(waitFor([&] { return count(kWizard) == 0; }));
    ASSERT_TRUE(fileMenuOpensByKeys()) << "the main window lost the keyboard";

    ASSERT_TRUE(display.keys("m"));
    ASSERT_TRUE(waitFor([&] { return count(kWizard) == 1; }));
    // Welcome, show only, the address, the output type, the style, ready: the last page.
    ASSERT_TRUE(display.typeInto(kWizard, {"key Return Return", "type a@example.jp",
                                           "key Return Return Return Return", "key Return"}));
    ASSERT_TRUE(waitFor([&] { return count(kWizard) == 2; })) << "Enter did not finish";
    ASSERT_TRUE(display.keys("Return"));
    ASSERT_TRUE(waitFor([&] { return count(kWizard) == 0; }));
    EXPECT_TRUE(fileMenuOpensByKeys()) << "the main window lost the keyboard";
}

// The risk checker from the main window: before a scan Esc closes it without a question, and the
// main window has the keyboard again.
TEST_F(KeyboardUse, TheRiskCheckerClosesBeforeAScanWithoutAQuestion) {
    const std::string checker = "HTML リスク チェッカー";
    start({}, "Veilmark");
    ASSERT_TRUE(openFileMenu()) << display.windows();
    ASSERT_TRUE(display.keys("h"));
    ASSERT_TRUE(waitFor([&] { return count(checker) == 1; }));
    ASSERT_TRUE(display.typeInto(checker, {"key Return", "key Escape"}));  // the file page
    EXPECT_TRUE(waitFor([&] { return count(checker) == 0; })) << "a question stays";
    EXPECT_TRUE(fileMenuOpensByKeys()) << "the main window lost the keyboard";
}
