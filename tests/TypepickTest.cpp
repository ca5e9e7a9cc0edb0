/*
 * Tests the font settings tool. StartTypepick looks in a folder for the Veilmark and VeilmarkPro
 * programs, asks through DlgSelect which edition to use when both are present, and opens DlgMain
 * on that edition's ini file. DlgMain loads ForcedUseSystemFont and UseFontName, writes them when
 * Cmd(0) is pressed, and writes nothing on Cmd(1). Message boxes get their answers queued ahead
 * through MessageBoxes, and WhenShown answers the chooser while it is up. The last test checks
 * that FrmMain picks up the font written here.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "common/ModuleMain.h"
#include "common/cIniControl.h"
#include "gui/MessageBoxes.h"
#include "gui/mGetSystemFontName.h"
#include "typepick/DlgMain.h"
#include "typepick/DlgSelect.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/start/VeilmarkTexts.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::WhenShown;
using testing_support::writeBytes;

namespace {

// Answers the edition chooser as soon as it shows: option index, or -1 for Cancel.
void answerChooser(DlgSelect* chooser, int option) {
    if (option < 0) {
        chooser->findChild<QPushButton*>("Cmd(1)")->click();
        return;
    }
    // The radio buttons are named Option1(n); one must be selected before Cmd(0) accepts.
    chooser->findChild<QRadioButton*>(QStringLiteral("Option1(%1)").arg(option))->click();
    chooser->findChild<QPushButton*>("Cmd(0)")->click();
}

std::u16string folderOf(const TempDir& dir) {
    // The folder is passed with a trailing separator.
    return u16(dir.path() + "/");
}

}  // namespace

TEST(Typepick, EditionCheck) {
    const TempDir dir;
    // With neither program in the folder, a message says it is missing and StartTypepick returns
    // nothing; its answer is queued before the call.
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    EXPECT_FALSE(StartTypepick(folderOf(dir)));
    EXPECT_TRUE(MessageBoxes::LastText().contains(QString::fromUtf8("が見つかりません")));

    // Only the Pro edition: no chooser, its settings file.
    writeBytes(dir.file("VeilmarkPro"), "");
    auto window = StartTypepick(folderOf(dir));
    ASSERT_TRUE(window);
    // With no ini file the box starts unchecked, so this click turns it on and Cmd(0) writes True
    // to VeilmarkPro.ini.
    window->findChild<QCheckBox*>("Chk")->click();
    window->findChild<QPushButton*>("Cmd(0)")->click();
    EXPECT_NE(readBytes(dir.file("VeilmarkPro.ini")).find("ForcedUseSystemFont=True"),
              std::string::npos);

    // Both: the chooser decides; cancelling it ends the program without writing.
    writeBytes(dir.file("Veilmark"), "");
    {
        // done() confirms the chooser was actually shown and answered, not skipped.
        const WhenShown<DlgSelect> cancel([](DlgSelect* d) { answerChooser(d, -1); });
        EXPECT_FALSE(StartTypepick(folderOf(dir)));
        EXPECT_TRUE(cancel.done());
        EXPECT_FALSE(std::filesystem::exists(dir.file("Veilmark.ini")));
    }
    {
        const WhenShown<DlgSelect> choose([](DlgSelect* d) { answerChooser(d, 0); });
        window = StartTypepick(folderOf(dir));
        EXPECT_TRUE(choose.done());
    }
    ASSERT_TRUE(window);
    // Option 0 led to Veilmark.ini; with the box left unchecked, the typed name is stored
    // alongside False.
    window->findChild<QLineEdit*>("TxtFont")->setText("MS UI Gothic");
    window->findChild<QPushButton*>("Cmd(0)")->click();
    const std::string ini = readBytes(dir.file("Veilmark.ini"));
    EXPECT_NE(ini.find("ForcedUseSystemFont=False"), std::string::npos);
    EXPECT_NE(ini.find("UseFontName=MS UI Gothic"), std::string::npos);
}

TEST(Typepick, CheckBoxRuleAndMessages) {
    const TempDir dir;
    writeBytes(dir.file("Veilmark.ini"),
               "[Setting.Main]\r\nForcedUseSystemFont=1\r\nUseFontName=Meiryo\r\n");
    // ForcedUseSystemFont=1 reads as checked, which disables the font field and its label while
    // keeping the stored name.
    DlgMain window(u16(dir.file("Veilmark.ini")));
    auto* forced = window.findChild<QCheckBox*>("Chk");
    auto* font = window.findChild<QLineEdit*>("TxtFont");
    EXPECT_TRUE(forced->isChecked());
    EXPECT_FALSE(font->isEnabled());
    EXPECT_FALSE(window.findChild<QLabel*>("Lbl(1)")->isEnabled());
    EXPECT_EQ(font->text(), "Meiryo");
    forced->click();
    EXPECT_TRUE(font->isEnabled());

    // No name while the system font is not forced: a message, and the window stays.
    font->clear();
    // The window is shown so the test can check that a refused Cmd(0) keeps it open.
    window.show();
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    window.findChild<QPushButton*>("Cmd(0)")->click();
    EXPECT_EQ(MessageBoxes::LastText(),
              QString::fromUtf8("使用するフォントが設定されていません。"));
    EXPECT_TRUE(window.isVisible());

    // A value that is neither Boolean nor number reads as False; cancel writes nothing.
    writeBytes(dir.file("Veilmark.ini"), "[Setting.Main]\r\nForcedUseSystemFont=maybe\r\n");
    // With UseFontName absent the field is empty, and Cmd(1) leaves the file byte for byte as it
    // was.
    DlgMain other(u16(dir.file("Veilmark.ini")));
    EXPECT_FALSE(other.findChild<QCheckBox*>("Chk")->isChecked());
    EXPECT_EQ(other.findChild<QLineEdit*>("TxtFont")->text(), "");
    other.findChild<QPushButton*>("Cmd(1)")->click();
    EXPECT_EQ(readBytes(dir.file("Veilmark.ini")),
              "[Setting.Main]\r\nForcedUseSystemFont=maybe\r\n");
}

TEST(Typepick, AFailedWriteIsReported) {
    const TempDir dir;
    // The ini path lies in a folder that does not exist, so the write on Cmd(0) fails; the error
    // message is shown and the window stays open.
    DlgMain window(u16(dir.file("no/such/folder/Veilmark.ini")));
    window.show();
    window.findChild<QLineEdit*>("TxtFont")->setText("Meiryo");
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    window.findChild<QPushButton*>("Cmd(0)")->click();
    EXPECT_TRUE(MessageBoxes::LastText().startsWith(
        QString::fromUtf8("設定ファイルに書き込めませんでした。")));
    EXPECT_TRUE(window.isVisible());
}

TEST(Typepick, VeilmarksWindowsFollowWhatItWrote) {
    const TempDir dir;
    writeBytes(dir.file("Veilmark"), "");
    auto window = StartTypepick(folderOf(dir));
    ASSERT_TRUE(window);
    window->findChild<QLineEdit*>("TxtFont")->setText("Noto Sans CJK JP");
    window->findChild<QPushButton*>("Cmd(0)")->click();

    ModuleMain::UseTextTable(VeilmarkTexts());
    cIniControl settings(u16(dir.file("Veilmark.ini")));
    // Reset before and after, so font state left by other tests does not decide the result and
    // this test leaves none behind.
    mGetSystemFontName::ResetForTests();
    FrmMain main(settings);
    // Both the text field and the check box take the family that Typepick wrote.
    EXPECT_EQ(main.findChild<QWidget*>("Text1")->font().family(), "Noto Sans CJK JP");
    EXPECT_EQ(main.findChild<QWidget*>("Check(0)")->font().family(), "Noto Sans CJK JP");
    mGetSystemFontName::ResetForTests();
}
