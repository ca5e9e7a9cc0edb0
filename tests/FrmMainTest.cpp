/*
 * Tests drive the main window and the mail-tag dialog through their widgets, found by object name,
 * with settings kept in an INI file inside a temporary directory. The fixture chooses the text
 * table and language before each test, and open() writes optional INI contents before building and
 * showing a fresh window, so stored settings must be in place before open() runs. File dialogs,
 * message boxes and input boxes are answered ahead of time with SetNextFileName, SetNextAnswer and
 * SetNextInput, before the action that raises them. Preview and help are checked through a script
 * named xdg-open, put first on PATH, that records the path it is given.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "common/ModuleMain.h"
#include "common/cIniControl.h"
#include "gui/MessageBoxes.h"
#include "gui/cCommonDlg.h"
#include "veilmark/mailtag/FrmMailAddr.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/start/VeilmarkTexts.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::writeBytes;

namespace {

// Members are destroyed in reverse order, so the window goes first, then the settings, and the
// temporary directory it writes into goes last.
class MainWindowTest : public testing::Test {
  protected:
    // The text table and language are set before any window builds its captions. The INI name is
    // set here so that every window in the test reads and writes the file in the temporary
    // directory.
    void SetUp() override {
        ModuleMain::UseTextTable(VeilmarkTexts());
        ModuleMain::SetJapanese(true);
        settings.setINIFilename(u16(dir.file("Veilmark.ini")));
    }

    // The INI is written only when text is given, so a bare open() reads whatever an earlier
    // window left in the file. Assigning the new window destroys the previous one.
    FrmMain& open(const std::string& ini = {}) {
        if (!ini.empty()) writeBytes(dir.file("Veilmark.ini"), ini);
        window = std::make_unique<FrmMain>(settings);
        window->show();
        return *window;
    }

    // A missing widget counts as a test failure that names it, and a null pointer is returned.
    template <typename W = QWidget>
    W* get(const char* name) {
        W* w = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QAction* act(const char* name) { return get<QAction>(name); }
    // Builds indexed names, e.g. i = 2 gives "Check(2)".
    QCheckBox* check(int i) {
        return get<QCheckBox>(QStringLiteral("Check(%1)").arg(i).toLatin1());
    }
    QPushButton* cmd(int i) {
        return get<QPushButton>(QStringLiteral("Cmd(%1)").arg(i).toLatin1());
    }
    QPlainTextEdit* box(const char* name) { return get<QPlainTextEdit>(name); }
    // The status line is the label named "lbl(3)".
    QString status() { return get<QLabel>("lbl(3)")->text(); }

    TempDir dir;
    cIniControl settings;
    std::unique_ptr<FrmMain> window;
};

// The system's text for an error, in the language of the test's locale.
QString systemReason(int error) {
    // Uses the local 8-bit encoding, so it matches the message box text under the test's locale.
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

// With no option keys, only option 3 is checked and the type combo shows index 2. Option 1 is
// disabled because option 0 is off, and the no-script button is disabled because the type is not
// index 3.
TEST_F(MainWindowTest, SettingsWithoutTheKeys) {
    open("[Setting.Main]\r\nLanguage=0\r\n");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(check(i)->isChecked(), i == 3) << i;
    EXPECT_EQ(get<QComboBox>("Combo")->currentIndex(), 2);
    EXPECT_EQ(get<QComboBox>("Combo")->currentText(), QString::fromUtf8("混合コード"));
    EXPECT_EQ(get<QComboBox>("CboCode")->currentIndex(), 0);
    EXPECT_TRUE(act("MHtmlSub(3)")->isChecked());
    EXPECT_FALSE(check(1)->isEnabled());
    EXPECT_FALSE(get("CmdNoScript")->isEnabled());
    EXPECT_FALSE(cmd(0)->isEnabled());
    EXPECT_TRUE(cmd(1)->isEnabled());
    EXPECT_FALSE(cmd(2)->isEnabled());
    EXPECT_TRUE(act("CEdit(2)")->isEnabled());
}

// UseHexCode=2 selects CboCode index 2, and ConvertTwoByteWord=0 leaves option 3 unchecked. Option
// 1 is enabled because option 0 is checked.
TEST_F(MainWindowTest, StoredSettingsGoThroughTheRules) {
    open(
        "[Setting.Main]\r\nNoConvertHTMLTag=1\r\nConvertINQuotes=1\r\nEncodeType=3\r\nUseHexCode="
        "2\r\n"
        "ConvertTwoByteWord=0\r\nRealTimeEncoding=1\r\nMakeTag.AutoEncoding=False\r\n");
    EXPECT_TRUE(check(0)->isChecked());
    EXPECT_TRUE(check(1)->isChecked());
    EXPECT_TRUE(check(1)->isEnabled());
    EXPECT_FALSE(check(3)->isChecked());
    EXPECT_TRUE(check(4)->isChecked());
    EXPECT_TRUE(get("CmdNoScript")->isEnabled());
    EXPECT_EQ(get<QComboBox>("CboCode")->currentIndex(), 2);
    EXPECT_FALSE(act("MHtmlSub(3)")->isChecked());

    // What the window shows is written back when it closes; an index it lacks reads as default.
    check(2)->click();
    get<QComboBox>("Combo")->setCurrentIndex(1);
    window->close();
    const std::string ini = readBytes(dir.file("Veilmark.ini"));
    // The click on option 2 shows up as InsertBRTag=1, and combo index 1 as EncodeType=1.
    for (const char* line :
         {"NoConvertHTMLTag=1", "ConvertINQuotes=1", "InsertBRTag=1", "ConvertTwoByteWord=0",
          "EncodeType=1", "UseHexCode=2", "RealTimeEncoding=1", "MakeTag.AutoEncoding=False"}) {
        EXPECT_NE(ini.find(line), std::string::npos) << line;
    }
    // An out-of-range EncodeType and a non-numeric UseHexCode fall back to index 2 and index 0.
    open("[Setting.Main]\r\nEncodeType=7\r\nUseHexCode=x\r\n");
    EXPECT_EQ(get<QComboBox>("Combo")->currentIndex(), 2);
    EXPECT_EQ(get<QComboBox>("CboCode")->currentIndex(), 0);
}

TEST_F(MainWindowTest, QuotedTextOptionAndScriptTypes) {
    open();
    // Option 0 gates option 1: turning option 0 off unchecks option 1 as well as disabling it.
    check(0)->click();
    EXPECT_FALSE(check(1)->isChecked());
    EXPECT_TRUE(check(1)->isEnabled());
    check(1)->click();
    check(0)->click();
    EXPECT_FALSE(check(1)->isChecked());
    EXPECT_FALSE(check(1)->isEnabled());

    auto* combo = get<QComboBox>("Combo");
    auto* button = get<QPushButton>("CmdNoScript");
    // Only type index 3 enables the no-script button.
    combo->setCurrentIndex(3);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_TRUE(get("NoScriptFrame")->isVisible());
    box("txtNoScript")->setPlainText("no script");
    // Leaving the script type hides the frame and disables the button, but keeps the no-script
    // text.
    combo->setCurrentIndex(1);
    EXPECT_FALSE(get("NoScriptFrame")->isVisible());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(box("txtNoScript")->toPlainText(), "no script");
}

TEST_F(MainWindowTest, RunsOnRequestAndWhileTyping) {
    open("[Setting.Main]\r\nEncodeType=0\r\n");
    box("Text1")->setPlainText("a@b");
    EXPECT_TRUE(cmd(0)->isEnabled());
    EXPECT_TRUE(act("CEdit(0)")->isEnabled());
    cmd(0)->click();
    // Type 0 codes every character as a decimal reference: 'a' is 97, '@' is 64, 'b' is 98.
    EXPECT_EQ(window->ConvertedText(), "&#97;&#64;&#98;");
    for (const char* name : {"CFile(3)", "CEdit(4)"})
        EXPECT_TRUE(act(name)->isEnabled()) << name;
    EXPECT_TRUE(cmd(2)->isEnabled());
    EXPECT_TRUE(cmd(3)->isEnabled());

    // Script type with a no-script text: the script element, then the noscript element, whose
    // text this type converts as it converts the source (only the "@").
    get<QComboBox>("Combo")->setCurrentIndex(3);
    box("txtNoScript")->setPlainText("mail x@y");
    cmd(0)->click();
    EXPECT_TRUE(window->ConvertedText().startsWith("<script type=\"text/javascript\">"));
    EXPECT_TRUE(
        window->ConvertedText().endsWith("</script>\r\n<noscript>\r\nmail x&#64;y\r\n</noscript>"))
        << window->ConvertedText().toStdString();

    // Real time: every change converts, without the no-script part; an empty source empties.
    check(4)->click();
    // With real time on, each typed key converts at once.
    QTest::keyClicks(box("Text1"), "x");
    EXPECT_TRUE(window->ConvertedText().endsWith("</script>"));
    box("Text1")->clear();
    EXPECT_EQ(window->ConvertedText(), "");
    EXPECT_FALSE(cmd(2)->isEnabled());

    // Real time off: the converted text stays when the source empties; options wait for a change.
    box("Text1")->setPlainText("a");
    // This click turns real time off again.
    check(4)->click();
    // An option change alone does not convert, so the result captured next is still the earlier
    // conversion.
    get<QComboBox>("CboCode")->setCurrentIndex(2);
    const QString before = window->ConvertedText();
    box("Text1")->clear();
    EXPECT_EQ(window->ConvertedText(), before);
    EXPECT_TRUE(cmd(2)->isEnabled());

    // Clear empties the no-script box as well as both text boxes.
    cmd(1)->click();  // clear
    EXPECT_EQ(box("Text1")->toPlainText(), "");
    EXPECT_EQ(window->ConvertedText(), "");
    EXPECT_EQ(box("txtNoScript")->toPlainText(), "");
}

TEST_F(MainWindowTest, LineBreaksReachTheEngineAsCrLf) {
    open("[Setting.Main]\r\nEncodeType=0\r\nInsertBRTag=1\r\n");
    box("Text1")->setPlainText("a\r\nb");
    cmd(0)->click();
    // The break itself stays uncoded, and InsertBRTag puts "<br />" after it.
    EXPECT_EQ(window->ConvertedText(), "&#97;\r\n<br />&#98;");
}

TEST_F(MainWindowTest, CopyPasteAndTheirShortcuts) {
    open("[Setting.Main]\r\nEncodeType=0\r\n");
    box("Text1")->setPlainText("a");
    cmd(0)->click();
    // Button 2 copies the converted text and reports it on the status line.
    cmd(2)->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "&#97;");
    EXPECT_EQ(status(), QString::fromUtf8("変換後の文字列はクリップボードにコピーされました。"));
    // Typing in the source clears the status line.
    QTest::keyClicks(box("Text1"), "b");
    EXPECT_EQ(status(), "");

    // Ctrl+C in the source box copies the whole converted text; Ctrl+V replaces the source.
    QApplication::clipboard()->clear();
    // Shortcuts reach the box only in the active window, so the test waits for activation before
    // sending keys.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    box("Text1")->setFocus();
    QTest::keyClick(box("Text1"), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), window->ConvertedText());
    QApplication::clipboard()->setText("pasted");
    QTest::keyClick(box("Text1"), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box("Text1")->toPlainText(), "pasted");

    // The Edit menu sets the paste item's state when it opens.
    auto* image = new QMimeData;
    // With only an image on the clipboard, the paste item must turn off.
    image->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QApplication::clipboard()->setMimeData(image);
    // Emitting the signal runs the menu's update without opening the menu.
    emit get<QMenu>("MEdit")->aboutToShow();
    EXPECT_FALSE(act("CEdit(1)")->isEnabled());
    QApplication::clipboard()->setText("t");
    emit get<QMenu>("MEdit")->aboutToShow();
    EXPECT_TRUE(act("CEdit(1)")->isEnabled());

    // English status text.
    window.reset();
    // The language is switched after the old window is gone, so the new window builds English
    // captions.
    ModuleMain::SetJapanese(false);
    open();
    box("Text1")->setPlainText("a");
    cmd(0)->click();
    cmd(2)->click();
    EXPECT_EQ(status(), "The character string after conversion was copied to a clipboard.");
    EXPECT_EQ(cmd(0)->text(), "Converting &Start");
    EXPECT_EQ(get<QMenu>("MFile")->title(), "&File");
    // The wizard item keeps its Japanese caption in English mode.
    EXPECT_EQ(act("CFile(5)")->text(), QString::fromUtf8("メール送信タグの作成ウィザード(&M)..."));
}

TEST_F(MainWindowTest, OpenAndSaveFiles) {
    open("[Setting.Main]\r\nEncodeType=0\r\n");
    // Leading blank lines and the final break are dropped, while the blank line between the two
    // texts stays.
    writeBytes(dir.file("in.txt"), "\r\n\r\nabc\r\n\r\ndef\r\n");
    cCommonDlg::SetNextFileName(QString::fromStdString(dir.file("in.txt")));
    act("CFile(2)")->trigger();
    EXPECT_EQ(window->SourceText(), "abc\r\n\r\ndef");

    // Commas and quotes are read as they stand.
    writeBytes(dir.file("q.txt"), "a,\"b\"");
    cCommonDlg::SetNextFileName(QString::fromStdString(dir.file("q.txt")));
    act("CFile(2)")->trigger();
    EXPECT_EQ(window->SourceText(), "a,\"b\"");

    // A file that cannot be read: the system's reason, and nothing changes.
    cCommonDlg::SetNextFileName(QString::fromStdString(dir.file("missing.txt")));
    // The answer is queued before the error box appears.
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    act("CFile(2)")->trigger();
    EXPECT_EQ(MessageBoxes::LastText(), systemReason(ENOENT));
    EXPECT_EQ(window->SourceText(), "a,\"b\"");
    // An empty name acts as a cancelled dialog.
    cCommonDlg::SetNextFileName("");  // cancel
    act("CFile(2)")->trigger();
    EXPECT_EQ(window->SourceText(), "a,\"b\"");

    box("Text1")->setPlainText("A");
    get<QComboBox>("Combo")->setCurrentIndex(3);
    get<QComboBox>("Combo")->setCurrentIndex(0);
    cmd(0)->click();
    // "&#65;" is five characters long.
    ASSERT_EQ(window->ConvertedText().size(), 5);  // "&#65;"
    cCommonDlg::SetNextFileName(QString::fromStdString(dir.file("out.txt")));
    act("CFile(3)")->trigger();
    // Saving adds a CRLF after the text.
    EXPECT_EQ(readBytes(dir.file("out.txt")), "&#65;\r\n");
    // A missing directory fails with ENOENT, and the system's reason is shown.
    cCommonDlg::SetNextFileName(QString::fromStdString(dir.file("no/such/out.txt")));
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    act("CFile(3)")->trigger();
    EXPECT_EQ(MessageBoxes::LastText(), systemReason(ENOENT));
}

TEST_F(MainWindowTest, SendMailTags) {
    open("[Setting.Main]\r\nEncodeType=0\r\n");
    // The input box answers "x@y". The tag replaces the source, turns on options 0 and 1, and
    // converts at once.
    MessageBoxes::SetNextInput(QStringLiteral("x@y"));
    act("MHtmlSub(0)")->trigger();
    EXPECT_EQ(window->SourceText(), "<a href=\"mailto:x@y\">x@y</a>");
    EXPECT_TRUE(check(0)->isChecked());
    EXPECT_TRUE(check(1)->isChecked());
    // "mailto" starts coded: m=109, a=97, i=105, l=108.
    EXPECT_TRUE(window->ConvertedText().startsWith("<a href=\"&#109;&#97;&#105;&#108;"));
    // A cancelled input and an empty input both leave the source as it was.
    MessageBoxes::SetNextInput(std::nullopt);  // cancel
    act("MHtmlSub(0)")->trigger();
    MessageBoxes::SetNextInput(QString());
    act("MHtmlSub(0)")->trigger();
    EXPECT_EQ(window->SourceText(), "<a href=\"mailto:x@y\">x@y</a>");

    // Real time on, automatic conversion off: the converted box stays empty.
    act("MHtmlSub(3)")->trigger();
    check(4)->click();
    window->PlaceMailTag("<a href=\"mailto:q@r\">q@r</a>");
    EXPECT_EQ(window->ConvertedText(), "");
}

TEST(MailAddrDialog, ContinueRuleAndTags) {
    TempDir dir;
    cIniControl settings(u16(dir.file("Veilmark.ini")));
    FrmMailAddr dialog(settings);
    auto* address = dialog.findChild<QLineEdit*>("txtSendAddr");
    auto* shown = dialog.findChild<QLineEdit*>("txtShowText");
    auto* style = dialog.findChild<QLineEdit*>("txtStyle");
    auto* same = dialog.findChild<QCheckBox*>("Chk(0)");
    auto* go = dialog.findChild<QPushButton*>("Cmd(0)");
    // The button needs both an address and a shown text.
    EXPECT_FALSE(go->isEnabled());
    address->setText("a@b");
    EXPECT_FALSE(go->isEnabled());
    shown->setText("mail");
    EXPECT_TRUE(go->isEnabled());
    // Chk(0) disables the shown-text box and uses the address as the link text.
    same->click();
    EXPECT_FALSE(shown->isEnabled());
    style->setText(" ");
    go->click();
    // A style of a single space is still non-empty, so the tag gets a class attribute; with an
    // empty style, BuildTag leaves it out.
    EXPECT_EQ(dialog.MailTag(), "<a href=\"mailto:a@b\" class=\" \">a@b</a>");
    EXPECT_EQ(FrmMailAddr::BuildTag("a@b", "", "a@b"), "<a href=\"mailto:a@b\">a@b</a>");

    // The close box ends the dialog with no tag.
    const testing_support::WhenShown<FrmMailAddr> closeBox([](FrmMailAddr* d) { d->close(); });
    // exec() runs the modal loop, and the WhenShown callback closes the dialog once it appears.
    dialog.exec();
    EXPECT_TRUE(closeBox.done());
    EXPECT_EQ(dialog.MailTag(), "");
}

TEST_F(MainWindowTest, PreviewPageLivesAsLongAsItsWindow) {
    const TempDir bin;
    // A stand-in for the desktop's opener that notes what it was given and returns at once;
    // the test waits for its whole line, as the opener may run on its own.
    writeBytes(bin.file("xdg-open"),
               "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + dir.file("opened") + "\"\n");
    // owner_all makes the script executable.
    std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
    // Putting the directory first on PATH means the window finds this script, and ScopedEnv puts
    // PATH back afterwards.
    const testing_support::ScopedEnv path("PATH", bin.path() + ":" + getenv("PATH"));

    open("[Setting.Main]\r\nEncodeType=0\r\n");
    box("Text1")->setPlainText("a");
    cmd(0)->click();
    cmd(3)->click();  // the opener is not waited for
    // The trailing newline shows that the script has finished writing its line.
    const auto lineWritten = [&] { return readBytes(dir.file("opened")).ends_with('\n'); };
    ASSERT_TRUE(QTest::qWaitFor(lineWritten, 20000));
    std::string page = readBytes(dir.file("opened"));
    // Dropping the newline leaves the preview page's path.
    page.pop_back();
    const std::string html = readBytes(page);
    EXPECT_NE(html.find("charset=UTF-8"), std::string::npos);
    // The body holds the converted text between blank lines.
    EXPECT_NE(html.find("<body>\r\n\r\n&#97;\r\n\r\n</body>\r\n</html>\r\n"), std::string::npos);
    window.reset();  // the window goes, and its preview files with it
    EXPECT_FALSE(std::filesystem::exists(page));
    // The path without its last four characters must also be gone once the window is destroyed.
    EXPECT_FALSE(std::filesystem::exists(page.substr(0, page.size() - 4)));

    // The help document opens through the desktop too.
    open();
    ASSERT_TRUE(act("CHelp(0)")->isEnabled());  // the build puts Veilmark.html beside the programs
    // Removing the record makes the wait below depend on a new line.
    std::filesystem::remove(dir.file("opened"));
    act("CHelp(0)")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(lineWritten, 20000));
    EXPECT_NE(readBytes(dir.file("opened")).find("/Veilmark.html"), std::string::npos);
}
