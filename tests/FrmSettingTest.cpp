#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <filesystem>

#include "GuiTestSupport.h"
#include "RunProgram.h"
#include "TestSupport.h"
#include "common/ModuleMain.h"
#include "common/cIniControl.h"
#include "gui/MessageBoxes.h"
#include "veilmark/filemodes/FileModes.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/settings/FrmSetting.h"
#include "veilmark/settings/SettingOptions.h"
#include "veilmark/settings/cShellLink.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::WhenShown;
using testing_support::writeBytes;

namespace {

struct Fixture {
    TempDir dir;
    // The start-up entry goes into this case's own configuration folder: a folder or an entry
    // another case left in the shared one would change what this one sees.
    testing_support::ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config")};
    cIniControl settings{u16(dir.file("Veilmark.ini"))};
    std::string entry = cShellLink::StartupEntryPath();

    // The dialog run modal as the menus run it; step acts on it while it is up.
    void run(const std::function<void(FrmSetting*)>& step, const std::string& folder = {}) {
        FrmSetting window(settings, nullptr, folder.empty() ? u16(dir.path() + "/") : u16(folder));
        const WhenShown<FrmSetting> when(step);
        window.exec();
        ASSERT_TRUE(when.done());
    }
};

QPushButton* button(QWidget* w, const char* name) {
    return w->findChild<QPushButton*>(name);
}

}  // namespace

TEST(FrmSetting, ShowsTheDefaultsAndOkWritesBothKeys) {
    Fixture f;
    f.run([](FrmSetting* w) {
        EXPECT_TRUE(w->isModal());
        EXPECT_EQ(w->findChild<QComboBox*>("Combo")->currentIndex(), 2);
        EXPECT_EQ(w->findChild<QComboBox*>("CboCode")->currentIndex(), 0);
        EXPECT_FALSE(w->findChild<QCheckBox*>("Chk(0)")->isChecked());
        button(w, "Cmd(0)")->click();
    });
    EXPECT_EQ(readBytes(f.dir.file("Veilmark.ini")),
              "[Setting.Main]\r\nEncodeType=2\r\nUseHexCode=0\r\n");
    EXPECT_FALSE(std::filesystem::exists(f.entry));

    // A value off the list shows the default line.
    writeBytes(f.dir.file("Veilmark.ini"), "[Setting.Main]\r\nEncodeType=9\r\nUseHexCode=3\r\n");
    f.run([](FrmSetting* w) {
        EXPECT_EQ(w->findChild<QComboBox*>("Combo")->currentIndex(), 2);
        EXPECT_EQ(w->findChild<QComboBox*>("CboCode")->currentIndex(), 3);
        w->findChild<QComboBox*>("Combo")->setCurrentIndex(4);
        button(w, "Cmd(0)")->click();
    });
    EXPECT_EQ(readBytes(f.dir.file("Veilmark.ini")),
              "[Setting.Main]\r\nEncodeType=4\r\nUseHexCode=3\r\n");
}

TEST(FrmSetting, CancelWritesNothing) {
    Fixture f;
    const std::string before = "[Setting.Main]\r\nEncodeType=1\r\n";
    writeBytes(f.dir.file("Veilmark.ini"), before);
    f.run([](FrmSetting* w) {
        w->findChild<QComboBox*>("Combo")->setCurrentIndex(3);
        w->findChild<QComboBox*>("CboCode")->setCurrentIndex(2);
        w->findChild<QCheckBox*>("Chk(0)")->setChecked(true);
        button(w, "Cmd(1)")->click();
    });
    EXPECT_EQ(readBytes(f.dir.file("Veilmark.ini")), before);
    EXPECT_FALSE(std::filesystem::exists(f.entry));
}

// The entry's existence is the setting: written with a quoted Exec, shown at the next opening,
// deleted when unticked.
TEST(FrmSetting, StartupEntryFollowsTheTick) {
    Fixture f;
    const std::string folder = f.dir.file("my programs/");
    f.run(
        [](FrmSetting* w) {
            w->findChild<QCheckBox*>("Chk(0)")->setChecked(true);
            button(w, "Cmd(0)")->click();
        },
        folder);
    const std::string entry = readBytes(f.entry);
    EXPECT_NE(entry.find("\nExec=\"" + folder + "Trayboot\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" + folder + "veilmark.svg\n"), std::string::npos) << entry;

    f.run([](FrmSetting* w) {
        EXPECT_TRUE(w->findChild<QCheckBox*>("Chk(0)")->isChecked());
        w->findChild<QCheckBox*>("Chk(0)")->setChecked(false);
        button(w, "Cmd(0)")->click();
    });
    EXPECT_FALSE(std::filesystem::exists(f.entry));
    f.run([](FrmSetting* w) {
        EXPECT_FALSE(w->findChild<QCheckBox*>("Chk(0)")->isChecked());
        button(w, "Cmd(1)")->click();
    });
}

// The start button runs Veilmark /B beside the program, detached, and the window stays.
TEST(FrmSetting, StartButtonStartsTheAgentBesideTheProgram) {
    Fixture f;
    writeBytes(f.dir.file("Veilmark"),
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
               "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
    std::filesystem::permissions(f.dir.file("Veilmark"), std::filesystem::perms::owner_all);
    f.run([&f](FrmSetting* w) {
        button(w, "Cmd(2)")->click();
        EXPECT_TRUE(QTest::qWaitFor([&f] { return std::filesystem::exists(f.dir.file("args")); }));
        EXPECT_TRUE(w->isVisible());
        button(w, "Cmd(1)")->click();
    });
    EXPECT_EQ(readBytes(f.dir.file("args")), "/B\n");
}

TEST(FrmSetting, MainWindowSettingsItemOpensItModal) {
    Fixture f;
    FrmMain main(f.settings);
    main.show();
    auto* item = main.findChild<QAction*>("MConfigSub(0)");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    const WhenShown<FrmSetting> when([&main](FrmSetting* w) {
        EXPECT_TRUE(w->isModal());
        EXPECT_EQ(w->parentWidget(), &main);
        button(w, "Cmd(1)")->click();
    });
    item->trigger();
    EXPECT_TRUE(when.done());
    main.close();
}

// An entry that cannot be written is reported with the system's reason; the output settings
// are written all the same.
TEST(FrmSetting, UnwritableStartupEntryIsReported) {
    Fixture f;
    const std::string folder = f.entry.substr(0, f.entry.rfind('/'));
    std::filesystem::create_directories(folder.substr(0, folder.rfind('/')));
    writeBytes(folder, "not a folder");
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    f.run([](FrmSetting* w) {
        w->findChild<QCheckBox*>("Chk(0)")->setChecked(true);
        button(w, "Cmd(0)")->click();
    });
    EXPECT_TRUE(MessageBoxes::LastText().contains(QString::fromStdString(f.entry)))
        << MessageBoxes::LastText().toStdString();
    EXPECT_TRUE(MessageBoxes::LastText().contains(QString::fromLocal8Bit(std::strerror(EEXIST))))
        << MessageBoxes::LastText().toStdString();
    EXPECT_EQ(readBytes(folder), "not a folder");
    EXPECT_NE(readBytes(f.dir.file("Veilmark.ini")).find("EncodeType=2"), std::string::npos);
}

// Unticking an entry that cannot be removed is reported as a failed write is: the agent would
// still start at every log-in. (A folder in the entry's place fails even for root.)
TEST(FrmSetting, AStartupEntryThatCannotBeRemovedIsReported) {
    Fixture f;
    std::filesystem::create_directories(f.entry);
    writeBytes(f.entry + "/kept", "");
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    f.run([](FrmSetting* w) {
        QCheckBox* tick = w->findChild<QCheckBox*>("Chk(0)");
        EXPECT_TRUE(tick->isChecked());
        tick->setChecked(false);
        button(w, "Cmd(0)")->click();
    });
    EXPECT_TRUE(MessageBoxes::LastText().contains(QString::fromStdString(f.entry)))
        << MessageBoxes::LastText().toStdString();
    EXPECT_TRUE(MessageBoxes::LastText().contains(QString::fromLocal8Bit(std::strerror(EISDIR))))
        << MessageBoxes::LastText().toStdString();
    EXPECT_TRUE(std::filesystem::exists(f.entry + "/kept"));
}

// The windows do not offer the script-free form: a stored 6 shows as one more entry of their
// lists and stays when they save, so /E and the command go on using it.
TEST(FrmSetting, AStoredScriptFreeFormServesEAndTheCommandAndStays) {
    Fixture f;
    const std::string ini = "[Setting.Main]\r\nEncodeType=6\r\nUseHexCode=0\r\n";
    writeBytes(f.dir.file("Veilmark.ini"), ini);
    writeBytes(f.dir.file("page.htm"), "<p>info@example.jp</p>\n");
    constexpr auto npos = std::string::npos;

    ASSERT_TRUE(
        ProtectMailFile(u16(f.dir.file("page.htm")), u16(f.dir.file("e.htm")), f.settings).ok);
    EXPECT_NE(readBytes(f.dir.file("e.htm")).find("data-veilmark"), npos);
    const std::string program = testing_support::installProgram(f.dir.path(), "veilmark");
    // A page on standard output names where the site serves its decoder.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"protect", "--decoder-url", "/js/veilmark-decode.js"},
          std::vector<std::string>{"encode"}}) {
        std::vector<std::string> line = args;
        line.push_back(f.dir.file("page.htm"));
        const std::string& subcommand = args.front();
        const testing_support::ProgramRun r = testing_support::runProgram(
            program, line, {.env = {"PATH=/usr/bin:/bin", "HOME=" + f.dir.path()}}, f.dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("data-veilmark"), npos) << subcommand << ": " << r.out;
    }

    const QString shown = QString::fromStdU16String(ModuleMain::LoadText(187));
    f.run([&shown](FrmSetting* w) {
        const auto* combo = w->findChild<QComboBox*>("Combo");
        EXPECT_EQ(combo->count(), SettingOptions::kEncodeTypes + 1);
        EXPECT_EQ(combo->currentText(), shown);
        button(w, "Cmd(0)")->click();
    });
    EXPECT_EQ(readBytes(f.dir.file("Veilmark.ini")), ini);
    {
        FrmMain main(f.settings);
        main.show();
        EXPECT_EQ(main.findChild<QComboBox*>("Combo")->currentText(), shown);
        main.close();
    }
    EXPECT_NE(readBytes(f.dir.file("Veilmark.ini")).find("EncodeType=6\r\n"), npos);
}
