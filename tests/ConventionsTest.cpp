// What every window of the suite does alike, tried on the main window, the tag dialog, the
// tag wizard, the task menu and the page encoding window.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "common/AppContext.h"
#include "gui/RFrame.h"
#include "gui/cCommonDlg.h"
#include "gui/mGetSystemFontName.h"
#include "veilmark/app/Interactive.h"
#include "veilmark/mailtag/FrmMailAddr.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/pageencode/FrmFileEncrypt.h"
#include "veilmark/start/VeilmarkTexts.h"
#include "veilmark/tagwizard/FrmCreMA.h"
#include "veilmark/taskmenu/FrmMenu.h"

using testing_support::TempDir;
using testing_support::u16;
using testing_support::writeBytes;

namespace {

// Each case gets its own temporary folder, a settings file inside it and a main window that is
// shown and active. The members are declared in this order so that settings can use dir, and so
// that window is destroyed first, before the settings and the folder it depends on.
class ConventionsTest : public testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<FrmMain>(settings);
        window->show();
        // Making the window active sends key clicks and focus to it.
        QApplication::setActiveWindow(window.get());
    }

    template <typename W = QWidget>
    W* get(const char* name) {
        W* w = window->findChild<W*>(QString::fromLatin1(name));
        // A missing child records a failure naming it and returns null.
        EXPECT_TRUE(w) << name;
        return w;
    }
    QPlainTextEdit* source() { return get<QPlainTextEdit>("Text1"); }

    TempDir dir;
    cIniControl settings{u16(dir.file("Veilmark.ini"))};
    std::unique_ptr<FrmMain> window;
};

}  // namespace

TEST_F(ConventionsTest, TabLeavesTextBoxesAndFollowsTheScreen) {
    source()->setPlainText("a");
    QTest::keyClick(source(), Qt::Key_End, Qt::ControlModifier);
    // Ctrl+Tab puts a tab character into the text instead of moving the focus.
    QTest::keyClick(source(), Qt::Key_Tab, Qt::ControlModifier);  // Ctrl+Tab types a tab
    EXPECT_EQ(source()->toPlainText(), "a\t");

    get<QComboBox>("Combo")->setCurrentIndex(3);  // every control that can take the focus
    get<QCheckBox>("Check(0)")->setChecked(true);
    source()->setPlainText("x");
    get<QPushButton>("Cmd(0)")->click();
    // The chain starting at Text1 must list the controls in the order they stand on screen.
    EXPECT_EQ(testing_support::tabChain(source()),
              (QStringList{"Text1", "Text2", "CmdNoScript", "Check(0)", "Check(1)", "Check(2)",
                           "Check(3)", "Check(4)", "CboCode", "Combo", "Cmd(0)", "Cmd(1)", "Cmd(2)",
                           "Cmd(3)"}));
    EXPECT_EQ(source()->toPlainText(), "x");  // Tab typed nothing

    // The dialog is built on the same settings as the window.
    FrmMailAddr dialog(settings);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.findChild<QLineEdit*>("txtSendAddr")->setText("a@b");
    // Both fields are filled before the focus chain is read.
    dialog.findChild<QLineEdit*>("txtShowText")->setText("a");
    EXPECT_EQ(
        testing_support::tabChain(dialog.findChild<QWidget*>("txtSendAddr")),
        (QStringList{"txtSendAddr", "txtShowText", "Chk(0)", "txtStyle", "Cmd(0)", "Cmd(1)"}));
}

TEST(Conventions, TagWizardTabFollowsTheScreenOnEachPage) {
    const TempDir dir;
    cIniControl settings(u16(dir.file("Veilmark.ini")));
    FrmCreMA wizard(settings);
    wizard.show();
    QApplication::setActiveWindow(&wizard);
    const auto click = [&wizard](const char* name) {
        wizard.findChild<QAbstractButton*>(name)->click();
    };
    // The clicks walk through the wizard; the chain is checked on the page with Opt01(1), on the
    // page with Txt04 and on the page with Txt07.
    click("Cmd(1)");
    click("Opt01(1)");
    EXPECT_EQ(testing_support::tabChain(wizard.findChild<QWidget*>("Opt01(1)")),
              (QStringList{"Opt01(1)", "Txt(0)", "Cmd01", "Txt(1)", "Cmd(0)", "Cmd(1)", "Cmd(2)"}));
    // Opt01(0) is chosen again after the Opt01(1) chain has been checked.
    click("Opt01(0)");
    click("Cmd(1)");
    // Txt02 gets an address before the next Cmd(1) click.
    wizard.findChild<QLineEdit*>("Txt02")->setText("a@b.jp");
    click("Cmd(1)");
    click("Cmd(1)");
    click("Opt03(1)");
    click("Cmd(1)");
    auto* text = wizard.findChild<QPlainTextEdit*>("Txt04");
    QTest::keyClick(text, Qt::Key_Tab, Qt::ControlModifier);  // Ctrl+Tab types a tab
    EXPECT_EQ(text->toPlainText(), "\t");
    EXPECT_EQ(testing_support::tabChain(text),
              (QStringList{"Txt04", "Cmd(0)", "Cmd(1)", "Cmd(2)"}));
    click("Cmd(1)");
    click("Cmd(1)");
    EXPECT_EQ(testing_support::tabChain(wizard.findChild<QWidget*>("Txt07")),
              (QStringList{"Txt07", "Cmd07(0)", "Cmd07(1)", "Cmd(1)"}));
}

TEST(Conventions, TaskMenuAndPageEncoderTabFollowsTheScreen) {
    const TempDir dir;
    AppContext context =
        StartUp({.texts = VeilmarkTexts(), .settingsPath = u16(dir.file("Veilmark.ini"))});
    FrmMenu menu(context, TaskOpeners{});
    menu.show();
    QApplication::setActiveWindow(&menu);
    EXPECT_EQ(testing_support::tabChain(menu.findChild<QWidget*>("List")),
              (QStringList{"List", "Chk", "Cmd(0)", "Cmd(1)"}));

    // The encoder uses the context's settings object.
    FrmFileEncrypt encoder(context.settings());
    encoder.show();
    QApplication::setActiveWindow(&encoder);
    encoder.findChild<QLineEdit*>("txtOrgFile")->setText("a.htm");
    encoder.findChild<QLineEdit*>("txtNewFile")->setText("b.htm");
    EXPECT_EQ(testing_support::tabChain(encoder.findChild<QWidget*>("txtOrgFile")),
              (QStringList{"txtOrgFile", "Cmd(0)", "txtNewFile", "Cmd(1)", "Chk(0)", "Cmd(2)",
                           "Cmd(3)"}));
}

TEST_F(ConventionsTest, ReplacingTheWholeTextKeepsUndo) {
    source()->setPlainText("typed by hand");
    QApplication::clipboard()->setText("pasted");
    // CEdit(1) replaces the whole text with the clipboard's text, and the undo that follows must
    // bring back the typed text.
    window->findChild<QAction*>("CEdit(1)")->trigger();
    EXPECT_EQ(source()->toPlainText(), "pasted");
    source()->undo();
    EXPECT_EQ(source()->toPlainText(), "typed by hand");

    // Placing a mail tag and clearing are each undone back to the same typed text, so each
    // replacement is one undo step.
    window->PlaceMailTag("<a href=\"mailto:a@b\">a@b</a>");
    source()->undo();
    EXPECT_EQ(source()->toPlainText(), "typed by hand");

    get<QPushButton>("Cmd(1)")->click();  // Clear
    source()->undo();
    EXPECT_EQ(source()->toPlainText(), "typed by hand");
}

TEST_F(ConventionsTest, AnOpenedFileLosesItsFinalLineEndWhateverItsLineEnds) {
    const struct {
        const char* bytes;
        const char* shown;
    } files[] = {{"a\r\nb\r\n", "a\nb"}, {"a\nb\n", "a\nb"}, {"a\rb\r", "a\nb"}, {"a\nb", "a\nb"}};
    for (const auto& f : files) {
        // The same file is rewritten on each round.
        writeBytes(dir.file("in.txt"), f.bytes);
        // The name is set before the trigger so that the CFile(2) open takes in.txt.
        cCommonDlg::SetNextFileName(QString::fromStdString(dir.file("in.txt")));
        window->findChild<QAction*>("CFile(2)")->trigger();
        EXPECT_EQ(source()->toPlainText(), f.shown) << f.bytes;
    }
}

TEST_F(ConventionsTest, StatusLineMenusAndFrameCaption) {
    auto* status = get<QLabel>("lbl(3)");
    // The height is taken before any message so the case can check that a message does not change
    // it.
    const int height = status->height();
    source()->setPlainText("x");
    get<QPushButton>("Cmd(0)")->click();
    get<QPushButton>("Cmd(2)")->click();  // a message in Japanese on the status line
    // Pending events are handled so the status text and size are current.
    QApplication::processEvents();
    EXPECT_FALSE(status->text().trimmed().isEmpty());
    EXPECT_EQ(status->height(), height);

    // The window font reaches the menus as it reaches the controls.
    writeBytes(dir.file("Veilmark.ini"), "[Setting.Main]\r\nUseFontName=Noto Sans CJK JP\r\n");
    mGetSystemFontName::ResetForTests();
    // The new window is built before the old one is destroyed by the assignment.
    window = std::make_unique<FrmMain>(settings);
    // The reset on each side of the construction makes the font name come from the file just
    // written, and keeps it from reaching later cases.
    mGetSystemFontName::ResetForTests();
    EXPECT_EQ(source()->font().family(), "Noto Sans CJK JP");
    for (const char* name : {"MFile", "MEdit", "MHtml", "MConfig", "Mhelp"})
        EXPECT_EQ(get<QMenu>(name)->font().family(), "Noto Sans CJK JP") << name;

    // The no-script panel shows its caption without taking the button's access key.
    auto* frame = get<RFrame>("NoScriptFrame");
    EXPECT_EQ(frame->Caption(), get<QPushButton>("CmdNoScript")->text());
    EXPECT_FALSE(frame->title().contains(u'&'));
    // "&&" stays as an escaped ampersand; only the "&" before the access key letter is removed.
    EXPECT_EQ(RFrame::withoutAccessKey("Save && go (&S)"), "Save && go (S)");
}

TEST(Conventions, AllFilesListsNamesWithoutADot) {
    const TempDir dir;
    writeBytes(dir.file("README"), "x");
    writeBytes(dir.file("page.htm"), "x");
    // The current folder is set because the dialog opens there.
    const testing_support::ScopedCwd cwd(dir.path());  // where the dialog opens
    cCommonDlg dialog;
    dialog.setFilter(u"HTML (*.htm)|*.htm|All Files (*.*)|*.*");
    QStringList listed;
    // ShowOpen blocks in a modal loop, so this zero-delay timer runs inside that loop; the ASSERTs
    // in it return only from the lambda.
    QTimer::singleShot(0, [&listed] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(shown);
        // The last filter is "All Files (*.*)".
        shown->selectNameFilter(shown->nameFilters().constLast());
        auto* view = shown->findChild<QAbstractItemView*>("listView");
        ASSERT_TRUE(view);
        EXPECT_TRUE(
            QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) == 2; }));
        for (int row = 0; row < 2; ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        // Rejecting ends the modal loop so ShowOpen returns.
        shown->reject();
    });
    dialog.ShowOpen();
    // Sorted because the view's row order is not part of the check.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"README", "page.htm"}));
}

TEST(Conventions, TheMainWindowRoleOpensWithTheProgramsSettings) {
    const TempDir dir;
    // EncodeType=4 and RealTimeEncoding=1 are expected to show as Combo index 4 and Check(4)
    // ticked.
    writeBytes(dir.file("Veilmark.ini"),
               "[Setting.Main]\r\nEncodeType=4\r\nRealTimeEncoding=1\r\n");
    AppContext context =
        StartUp({.texts = VeilmarkTexts(), .settingsPath = u16(dir.file("Veilmark.ini"))});
    ASSERT_TRUE(OpenRoleWindow({0, nullptr, InteractiveStart::Role::MainWindow, {}, &context}));
    FrmMain* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The last FrmMain among the top-level widgets is kept.
        if (auto* main = qobject_cast<FrmMain*>(w)) window = main;
    }
    ASSERT_TRUE(window);
    EXPECT_EQ(window->findChild<QComboBox*>("Combo")->currentIndex(), 4);
    EXPECT_TRUE(window->findChild<QCheckBox*>("Check(4)")->isChecked());
    window->close();  // written back through the same settings
    // UseHexCode=0 appears in the file only if closing wrote the settings back to this same file.
    EXPECT_NE(testing_support::readBytes(dir.file("Veilmark.ini")).find("UseHexCode=0"),
              std::string::npos);
    ASSERT_TRUE(OpenRoleWindow({0, nullptr, InteractiveStart::Role::TaskMenu, {}, &context}));
    FrmMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Only a visible FrmMenu counts.
        if (auto* m = qobject_cast<FrmMenu*>(w); m && m->isVisible()) menu = m;
    }
    ASSERT_TRUE(menu);
    menu->close();
}
