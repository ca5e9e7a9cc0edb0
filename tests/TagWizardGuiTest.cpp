// The send-mail tag wizard's window: what its controls do with the page flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "GuiTestSupport.h"
#include "HtmlDecode.h"
#include "TestSupport.h"
#include "common/cIniControl.h"
#include "gui/BrowseForFolders.h"
#include "gui/MessageBoxes.h"
#include "veilmark/app/Interactive.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/tagwizard/FrmCreMA.h"
#include "veilmark/tagwizard/MailTagBuilder.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;

namespace {

// Each test gets a fresh temporary folder holding its own settings file, and a wizard built on
// those settings. Members are initialised in declaration order, so dir must come before settings,
// and settings before the wizard that reads it.
class TagWizardWindowTest : public testing::Test {
  protected:
    // Every test starts with the wizard already shown on its welcome page.
    void SetUp() override { open(); }

    // Assigning a new wizard destroys the previous one, and the new one reads the settings again.
    // Tests rewrite the settings file and then call open() to see what the wizard makes of the
    // stored output type.
    void open() {
        wizard = std::make_unique<FrmCreMA>(settings);
        wizard->show();
    }

    // Looks a child widget up by its object name. If it is missing, a non-fatal failure naming the
    // widget is recorded and null is returned.
    template <typename W = QWidget>
    W* get(const QString& name) {
        W* w = wizard->findChild<W*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    // QAbstractButton::click() emits the same signals as a mouse click, so the wizard's own
    // handlers run.
    void click(const char* name) { get<QAbstractButton>(QString::fromLatin1(name))->click(); }
    // Cmd(1) is the Next button, which becomes Finish on the last page.
    void next() { click("Cmd(1)"); }
    QString text(const char* name) { return get<QLabel>(QString::fromLatin1(name))->text(); }

    // From the welcome page to the final page with a real address, as the user would.
    void buildTag() {
        // Page 0 to 1, then page 1 to 2, keeping the default of showing the tag rather than saving
        // it.
        next();
        next();
        // Page 2 refuses to go on without an address.
        get<QLineEdit>("Txt02")->setText("info@example.jp");
        next();
        next();
        // Style 0 is the default, so Next on page 4 jumps straight to page 6.
        next();  // the address shown: the text page is skipped
        ASSERT_EQ(wizard->CurrentPage(), 6);
        // Next on the ready page builds the tag, passes through building page 7 and lands on page
        // 8.
        next();
        ASSERT_EQ(wizard->CurrentPage(), 8);
    }

    // The settings file lives in this folder.
    TempDir dir;
    cIniControl settings{u16(dir.file("Veilmark.ini"))};
    std::unique_ptr<FrmCreMA> wizard;
};

// This is the question asked when the window is closed before any tag was built. kUncopied is the
// question asked when a built tag was neither copied nor saved.
const QString kUnbuilt = QString::fromUtf8("メール送信タグの作成を中断しますか？");
const QString kUncopied = QString::fromUtf8("作成したメール送信タグをコピーしないで終了しますか？");

}  // namespace

TEST_F(TagWizardWindowTest, OpensOnTheWelcomePage) {
    EXPECT_EQ(wizard->windowTitle(), QString::fromUtf8("メール送信タグの作成"));
    // PicFrame(n) is the frame of page n; the wizard has nine of them, numbered 0 to 8.
    EXPECT_TRUE(get("PicFrame(0)")->isVisible());
    for (int page = 1; page < 9; ++page)
        EXPECT_FALSE(get(QStringLiteral("PicFrame(%1)").arg(page))->isVisible()) << page;
    // Cmd(0) is Back, which has nowhere to go from page 0.
    EXPECT_FALSE(get("Cmd(0)")->isEnabled());
    EXPECT_TRUE(get<QPushButton>("Cmd(1)")->isDefault());
    // With no EncodeType in the settings, the combo starts on type 2, and Lbl(21) describes
    // whichever type is selected.
    EXPECT_EQ(get<QComboBox>("Combo")->currentIndex(), 2);
    EXPECT_EQ(text("Lbl(21)"),
              QString::fromUtf8("通常の10進数コード、名前付きエンティティ、無変換の3"
                                "種類をランダムに混ぜて変換します。"));
    EXPECT_TRUE(get<QRadioButton>("Opt03(0)")->isChecked());
    // Img03 shows the picture of the chosen display style; style 0 is the default.
    EXPECT_EQ(get<QLabel>("Img03")->pixmap().size(), QSize(319, 39));

    // The first type stored shows its description as well.
    testing_support::writeBytes(dir.file("Veilmark.ini"), "[Setting.Main]\r\nEncodeType=0\r\n");
    // The wizard is rebuilt so that it reads the EncodeType=0 just written.
    open();
    EXPECT_EQ(get<QComboBox>("Combo")->currentIndex(), 0);
    EXPECT_EQ(text("Lbl(21)"), QString::fromUtf8("通常の10進数コードに変換して出力します。"));
}

TEST_F(TagWizardWindowTest, FolderPanelFollowsTheOutputChoice) {
    next();
    // Frame(0) holds the folder and file-name boxes, which matter only when the tag is saved to a
    // file.
    QWidget* panel = get("Frame(0)");
    EXPECT_FALSE(panel->isVisible());
    click("Opt01(1)");
    EXPECT_TRUE(panel->isVisible());
    get<QLineEdit>("Txt(1)")->setText("tag.htm");
    // The folder picker's answer is set before the click, so no dialog waits for input.
    BrowseForFolders::SetNextFolder(QString::fromStdString(dir.path()));
    click("Cmd01");
    EXPECT_EQ(get<QLineEdit>("Txt(0)")->text(), QString::fromStdString(dir.path()));
    BrowseForFolders::SetNextFolder("");  // a cancelled picker changes nothing
    click("Cmd01");
    EXPECT_EQ(get<QLineEdit>("Txt(0)")->text(), QString::fromStdString(dir.path()));
    click("Opt01(0)");
    EXPECT_FALSE(panel->isVisible());
    // Switching back to showing the tag does not clear the file name.
    EXPECT_EQ(get<QLineEdit>("Txt(1)")->text(), "tag.htm");  // kept, but not used
}

TEST_F(TagWizardWindowTest, WarningsKeepThePageAndTheTextPageFollowsTheStyle) {
    next();
    next();
    // The warning box's answer is queued in advance so the test never blocks on a dialog.
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    next();  // no address
    // After the warning, the wizard stays on page 2 and keeps that page visible.
    EXPECT_EQ(wizard->CurrentPage(), 2);
    EXPECT_TRUE(get("PicFrame(2)")->isVisible());
    EXPECT_EQ(MessageBoxes::LastText(),
              QString::fromUtf8("送信先メールアドレスを入力してください。"));
    get<QLineEdit>("Txt02")->setText("a@b.jp");
    next();
    next();
    click("Opt03(2)");
    // Choosing a style swaps the picture in Img03.
    EXPECT_FALSE(get<QLabel>("Img03")->pixmap().isNull());
    // Styles other than 0 go through text page 5, which needs some text before Next passes.
    next();
    EXPECT_TRUE(get("PicFrame(5)")->isVisible());
    // The text is typed as key events so it goes through the box's own editing path.
    QTest::keyClicks(get("Txt04"), "x");
    next();
    EXPECT_EQ(wizard->CurrentPage(), 6);
    // Back from the ready page returns to the text page, because style 2 shows a text.
    click("Cmd(0)");
    EXPECT_EQ(wizard->CurrentPage(), 5);
}

TEST_F(TagWizardWindowTest, TheBuildingPageIsPaintedBeforeTheTagIsBuilt) {
    bool seen = false;
    // buildingShown is emitted while the tag is still being built. At that moment page 7 must be
    // visible, all three buttons disabled, and the tag box still empty. seen is captured by
    // reference so the test can check it afterwards.
    QObject::connect(wizard.get(), &FrmCreMA::buildingShown, [&] {
        seen = get("PicFrame(7)")->isVisible() && !get("Cmd(0)")->isEnabled() &&
               !get("Cmd(1)")->isEnabled() && !get("Cmd(2)")->isEnabled() &&
               get<QPlainTextEdit>("Txt07")->toPlainText().isEmpty();
    });
    buildTag();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(get("PicFrame(8)")->isVisible());
    // On the last page, Next is relabelled Finish with access key E. Back and Cancel stay disabled
    // there.
    EXPECT_EQ(get<QPushButton>("Cmd(1)")->text(), QString::fromUtf8("完了(&E)"));
    EXPECT_TRUE(get("Cmd(1)")->isEnabled());
    EXPECT_FALSE(get("Cmd(0)")->isEnabled());
    EXPECT_FALSE(get("Cmd(2)")->isEnabled());
    // The tag box shows exactly the tag held by the page flow.
    EXPECT_EQ(get<QPlainTextEdit>("Txt07")->toPlainText().toStdU16String(), wizard->Flow().Tag());
    EXPECT_EQ(
        text("Lbl(17)"),
        QString::fromUtf8("以下のタグをHTMLファイル内の使用したい部分に貼り付けてください。"));
}

TEST_F(TagWizardWindowTest, ClosingWithoutATagAsksAndStoresNothing) {
    next();
    next();
    get<QLineEdit>("Txt02")->setText("a@b.jp");
    next();
    // The type is changed to 4 here, but it must not be stored, because no tag is ever built in
    // this test.
    get<QComboBox>("Combo")->setCurrentIndex(4);
    MessageBoxes::SetNextAnswer(QMessageBox::No);
    // Cmd(2) is Cancel. With no tag built, closing asks the unbuilt question, and No keeps the
    // window open on its current page.
    click("Cmd(2)");
    EXPECT_EQ(MessageBoxes::LastText(), kUnbuilt);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->CurrentPage(), 3);
    MessageBoxes::SetNextAnswer(QMessageBox::Yes);
    QTest::keyClick(wizard.get(), Qt::Key_Escape);  // Esc is Cancel
    EXPECT_FALSE(wizard->isVisible());
    // Closing without a tag leaves EncodeType out of the settings file altogether.
    EXPECT_EQ(readBytes(dir.file("Veilmark.ini")).find("EncodeType"), std::string::npos);
}

TEST_F(TagWizardWindowTest, ATerminationSignalClosesWithoutTheQuestion) {
    // While the application has the kTerminating property set, close() skips the question. The
    // property is cleared straight afterwards, so later closes ask again.
    qApp->setProperty(kTerminating, true);
    wizard->close();
    qApp->setProperty(kTerminating, QVariant());
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_TRUE(MessageBoxes::LastText().isEmpty());
}

TEST_F(TagWizardWindowTest, FinishAsksUnlessTheTagWasCopied) {
    // Output type 1 is picked before building, so Finish should store EncodeType=1.
    get<QComboBox>("Combo")->setCurrentIndex(1);
    buildTag();
    MessageBoxes::SetNextAnswer(QMessageBox::No);
    next();  // Finish
    EXPECT_EQ(MessageBoxes::LastText(), kUncopied);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->CurrentPage(), 8);
    // Cancel is disabled on the last page, so Esc does not close the window there.
    QTest::keyClick(wizard.get(), Qt::Key_Escape);  // Cancel is disabled here
    EXPECT_TRUE(wizard->isVisible());

    // Cmd07(0) copies the tag to the clipboard and sets the status label Lbl(18).
    click("Cmd07(0)");
    EXPECT_EQ(QApplication::clipboard()->text().toStdU16String(), wizard->Flow().Tag());
    EXPECT_EQ(text("Lbl(18)"), QString::fromUtf8("作成したタグはコピーされました。"));
    // Clearing the last message text means the next check only sees a question asked after this
    // point.
    MessageBoxes::ResetForTests();
    next();  // no question now
    EXPECT_EQ(MessageBoxes::LastText(), "");
    EXPECT_FALSE(wizard->isVisible());
    // Once a tag has been built, an accepted close stores the chosen type.
    EXPECT_NE(readBytes(dir.file("Veilmark.ini")).find("EncodeType=1"), std::string::npos);

    // Shown and not copied, Yes: it closes and stores the type.
    open();
    get<QComboBox>("Combo")->setCurrentIndex(3);
    buildTag();
    MessageBoxes::SetNextAnswer(QMessageBox::Yes);
    wizard->close();  // the close box goes through the same rules
    EXPECT_EQ(MessageBoxes::LastText(), kUncopied);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_NE(readBytes(dir.file("Veilmark.ini")).find("EncodeType=3"), std::string::npos);
}

TEST_F(TagWizardWindowTest, SavesTheTagFile) {
    // The three cases are the folder as given, the folder with a trailing slash (both give the
    // same file path), and a folder that does not exist.
    const std::string missing = dir.file("no such folder");
    const struct {
        std::string folder;
        bool written;
    } cases[] = {{dir.path(), true}, {dir.path() + "/", true}, {missing, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Any file left from an earlier case is removed first, so a stale file cannot pass the
        // content check.
        std::filesystem::remove(dir.file("tag.htm"));
        open();
        next();
        click("Opt01(1)");
        get<QLineEdit>("Txt(0)")->setText(QString::fromStdString(c.folder));
        get<QLineEdit>("Txt(1)")->setText("tag.htm");
        next();
        get<QLineEdit>("Txt02")->setText("info@example.jp");
        next();
        next();
        // Page 4 to page 6 (style 0 skips the text page), then Next builds the tag and reaches
        // page 8.
        next();
        next();
        ASSERT_EQ(wizard->CurrentPage(), 8);
        const std::string tag = testing_support::u8(wizard->Flow().Tag());
        EXPECT_FALSE(tag.empty());
        if (c.written) {
            // The saved file holds the tag as UTF-8 followed by CR LF.
            EXPECT_EQ(readBytes(dir.file("tag.htm")), tag + "\r\n");
            EXPECT_EQ(text("Lbl(17)"),
                      QString::fromUtf8("作成されたメール送信タグは｢%1｣に保存されました。\r\n"
                                        "以下はそのファイルの内容です。")
                          .arg(QString::fromStdString(dir.file("tag.htm"))));
        } else {
            // On a failed save, the label shows the flow's failure line plus the system's own text
            // for ENOENT.
            EXPECT_EQ(text("Lbl(17)"), QString::fromUtf8("作成したタグのセーブに失敗しました。\n") +
                                           QString::fromLocal8Bit(std::strerror(ENOENT)));
            // A failed save does not create the missing folder.
            EXPECT_FALSE(std::filesystem::exists(missing));
        }
        // Saved, it closes without asking; a failed save kept nothing, so it asks first.
        MessageBoxes::ResetForTests();
        // A failed save kept nothing, so Finish asks the uncopied question; Yes lets the window
        // close.
        if (!c.written) MessageBoxes::SetNextAnswer(QMessageBox::Yes);
        next();
        EXPECT_EQ(MessageBoxes::LastText(),
                  c.written
                      ? QString()
                      : QString::fromUtf8("作成したメール送信タグをコピーしないで終了しますか？"));
        EXPECT_FALSE(wizard->isVisible());
    }
}

TEST_F(TagWizardWindowTest, PreviewShowsTheTagInTheBrowser) {
    const TempDir bin;
    // A stand-in for the desktop's opener that notes the page it was given.
    testing_support::writeBytes(bin.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" +
                                                          dir.file("opened") + "\"\n");
    // The script needs the execute bit to be run from PATH.
    std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
    // The temporary bin folder goes first in PATH, so this script is found before any other
    // xdg-open.
    const testing_support::ScopedEnv path("PATH", bin.path() + ":" + getenv("PATH"));
    buildTag();
    // Cmd07(1) opens the preview page in the browser.
    click("Cmd07(1)");
    const auto lineWritten = [&] { return readBytes(dir.file("opened")).ends_with('\n'); };
    // The opener runs in its own process, so the test waits up to 20 seconds for a complete line
    // to appear.
    ASSERT_TRUE(QTest::qWaitFor(lineWritten, 20000));
    std::string page = readBytes(dir.file("opened"));
    // This drops the newline that the script's printf wrote after the path.
    page.pop_back();
    // The preview page wraps the tag in blank lines between the body tags.
    EXPECT_NE(readBytes(page).find("<body>\r\n\r\n" + testing_support::u8(wizard->Flow().Tag()) +
                                   "\r\n\r\n</body>"),
              std::string::npos);
}

TEST(TagWizardFromTheMainWindow, FileMenuOpensItModal) {
    const TempDir dir;
    cIniControl settings(u16(dir.file("Veilmark.ini")));
    FrmMain window(settings);
    window.show();
    // CFile(5) is the File-menu item that opens the wizard.
    QAction* item = window.findChild<QAction*>("CFile(5)");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    bool modal = false;
    // WhenShown runs its callback on the wizard once it is shown. The callback notes whether the
    // wizard is modal with the main window as its parent, then cancels it with Yes queued for the
    // question.
    const testing_support::WhenShown<FrmCreMA> cancel([&modal](FrmCreMA* wizard) {
        modal = wizard->isModal() && wizard->parentWidget() != nullptr;
        MessageBoxes::SetNextAnswer(QMessageBox::Yes);
        wizard->findChild<QPushButton*>("Cmd(2)")->click();
    });
    item->trigger();
    EXPECT_TRUE(cancel.done());
    EXPECT_TRUE(modal);
}

namespace {

// The wizard with the keyboard alone: typing, Tab, Enter and access keys, no clicks.
class TagWizardByKeys : public TagWizardWindowTest {
  protected:
    QWidget* focus() { return QApplication::focusWidget(); }
    QString focusName() { return focus() ? focus()->objectName() : QStringLiteral("(none)"); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        // When no widget has focus, the key goes to the wizard window itself.
        QTest::keyClick(focus() ? focus() : wizard.get(), k, modifiers);
    }
    // An access key presses its button as a click seen on the screen: down, then released.
    void alt(Qt::Key k) {
        // An access key makes a button press itself visibly: it is held down for a moment and
        // released later. The wait therefore lasts until no button in the wizard is still down, so
        // the click has taken effect before the test checks.
        key(k, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([this] {
            const auto buttons = wizard->findChildren<QAbstractButton*>();
            return std::none_of(buttons.begin(), buttons.end(),
                                [](const QAbstractButton* b) { return b->isDown(); });
        }));
    }
    void type(const QString& text) {
        // Each newline in the text becomes a Return key press between the typed pieces, which is
        // how a line break is entered in a multi-line box.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) key(Qt::Key_Return);
            QTest::keyClicks(focus(), lines[i]);
        }
    }
    // Enter, then the page it leads to, which starts at its first input (or at Next).
    void enterTo(int page, const char* focused) {
        // Pressing Return triggers the default button, Next, from whatever input has the focus.
        key(Qt::Key_Return);
        ASSERT_EQ(wizard->CurrentPage(), page);
        EXPECT_EQ(focusName(), QLatin1String(focused)) << "page " << page;
    }
};

}  // namespace

TEST_F(TagWizardByKeys, EveryOutputTypeFromTheKeyboardEndsWithTheTagOnTheClipboard) {
    const struct {
        bool save;
        int encodeType;
        int style;
        const char* address;
        const char* text;  // typed; "\n" is Enter in the text box
    } cases[] = {
        {false, 0, 0, "o'brien@example.com", ""},
        {false, 1, 1, "o'brien@example.com", "Say \"hi\" & <b>bold</b>"},
        {true, 2, 2, "info@example.jp", "\"quoted\" & <b>bold</b>\nline two"},
        {false, 3, 1, "o'brien@example.com", "a \"q\" & <b>x</b>"},
        {false, 4, 2, "info@example.jp", "<b>\"A & B\"</b>"},
    };
    // These are the access keys of the style options Opt03(0), Opt03(1) and Opt03(2), in that
    // order.
    const Qt::Key styleKeys[] = {Qt::Key_M, Qt::Key_O, Qt::Key_H};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.encodeType << ", style " << c.style);
        std::filesystem::remove(dir.file("tag.htm"));
        open();
        // Keys are only delivered to the focused widget, so the window must be active before any
        // are sent.
        wizard->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
        EXPECT_EQ(focusName(), "Cmd(1)");  // the welcome page has no input

        enterTo(1, "Opt01(0)");
        if (c.save) {
            alt(Qt::Key_S);
            EXPECT_TRUE(get<QRadioButton>("Opt01(1)")->isChecked());
            // Alt+P moves the focus into the folder box through its label, and the path is then
            // typed there.
            alt(Qt::Key_P);  // the folder's label
            type(QString::fromStdString(dir.path()));
            alt(Qt::Key_F);  // the file name's label, no longer shared with the browse button
            EXPECT_EQ(focusName(), "Txt(1)");
            type("tag.htm");
        }
        enterTo(2, "Txt02");
        type(QString::fromUtf8(c.address));  // the address goes into its box, not onto Next
        enterTo(3, "Combo");
        // Home selects index 0 whatever type was stored, so N presses of Down then select type N.
        // For example, type 3 is Home followed by three Downs.
        key(Qt::Key_Home);
        for (int i = 0; i < c.encodeType; ++i)
            key(Qt::Key_Down);
        EXPECT_EQ(get<QComboBox>("Combo")->currentIndex(), c.encodeType);
        enterTo(4, "Opt03(0)");
        alt(styleKeys[c.style]);
        EXPECT_TRUE(get<QRadioButton>(QStringLiteral("Opt03(%1)").arg(c.style))->isChecked());
        if (c.style != 0) {
            enterTo(5, "Txt04");
            type(QString::fromUtf8(c.text));  // Enter makes a line here
            alt(Qt::Key_N);                   // so Next is reached by its access key
            ASSERT_EQ(wizard->CurrentPage(), 6);
            EXPECT_EQ(focusName(), "Cmd(1)");
        } else {
            enterTo(6, "Cmd(1)");
        }
        enterTo(8, "Txt07");
        // On this page C is the access key of the copy button; Cancel is disabled here anyway.
        alt(Qt::Key_C);  // copy, not Cancel
        // The test waits until the copied text has reached the clipboard.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::clipboard()->text().isEmpty(); }));

        MailTagChoices choices;
        choices.saveToFile = c.save;
        choices.folder = u16(dir.path());
        choices.fileName = c.save ? u"tag.htm" : u"";
        choices.address = u16(c.address);
        choices.encodeType = c.encodeType;
        choices.style = c.style;
        // The box stores line breaks as CR LF, so the expected choices use CR LF wherever the
        // typed text had "\n".
        choices.text = c.style == 0 ? u""
                                    : QString::fromUtf8(c.text)
                                          .replace(QLatin1Char('\n'), QStringLiteral("\r\n"))
                                          .toStdU16String();
        const std::u16string expected = BuildMailTag(choices);
        const std::u16string copied = QApplication::clipboard()->text().toStdU16String();
        // The mixed types and the script's pieces are drawn at random: the same shown text, then.
        if (c.encodeType >= 2)
            EXPECT_EQ(html_decode::shownText(copied), html_decode::shownText(expected));
        else
            EXPECT_EQ(copied, expected);
        if (c.save) {
            // The saved file must match what was copied, followed by CR LF.
            EXPECT_EQ(readBytes(dir.file("tag.htm")), testing_support::u8(copied) + "\r\n");
        }
        EXPECT_EQ(text("Lbl(18)"), QString::fromUtf8("作成したタグはコピーされました。"));

        alt(Qt::Key_E);  // Finish: copied, so no question
        EXPECT_FALSE(wizard->isVisible());
        EXPECT_EQ(MessageBoxes::LastText(), "");  // no warning or question on the way
        // The clipboard is cleared so the next case's wait only succeeds once that case has copied
        // its own tag.
        QApplication::clipboard()->clear();
    }
}

TEST_F(TagWizardByKeys, AfterAWarningTheFocusIsBackInThePageAndEnterNeverCancels) {
    wizard->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
    // Two Returns go from the welcome page to the address page without anything being typed.
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    ASSERT_EQ(wizard->CurrentPage(), 2);
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    key(Qt::Key_Return);  // no address: the warning
    EXPECT_EQ(MessageBoxes::LastText(),
              QString::fromUtf8("送信先メールアドレスを入力してください。"));
    // After the warning is dismissed, the focus goes back to the address box and not to a button.
    EXPECT_EQ(focusName(), "Txt02");
    // Side buttons are no default buttons; Enter on them does what the user has moved to.
    for (const char* side : {"Cmd(0)", "Cmd(2)", "Cmd01", "Cmd07(0)", "Cmd07(1)"}) {
        EXPECT_FALSE(get<QPushButton>(side)->autoDefault()) << side;
        EXPECT_FALSE(get<QPushButton>(side)->isDefault()) << side;
    }
    get("Cmd(0)")->setFocus();
    key(Qt::Key_Return);  // Back, as the user chose
    EXPECT_EQ(wizard->CurrentPage(), 1);
    // Page 1 starts with its first option focused.
    EXPECT_EQ(focusName(), "Opt01(0)");
}

// On the last page the tag box has the focus, yet Enter finishes there as it goes on from every
// other page; Ctrl+Enter types a line break into the tag.
TEST_F(TagWizardByKeys, EnterInTheTagBoxFinishesCtrlEnterBreaksTheLine) {
    wizard->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
    buildTag();
    // The last page puts the focus in the tag box.
    ASSERT_EQ(focusName(), "Txt07");
    auto* box = get<QPlainTextEdit>("Txt07");
    const int lines = box->blockCount();
    // Ctrl+Return inserts a line, adding one block to the box without finishing.
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(box->blockCount(), lines + 1);
    EXPECT_TRUE(wizard->isVisible());
    MessageBoxes::SetNextAnswer(QMessageBox::Yes);
    // A plain Return finishes. The tag was not copied, so the uncopied question is asked.
    key(Qt::Key_Return);
    EXPECT_EQ(MessageBoxes::LastText(), kUncopied);
    EXPECT_FALSE(wizard->isVisible());
}
