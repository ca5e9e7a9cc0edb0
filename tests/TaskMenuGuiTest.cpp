// The task menu, the page encoding window and the About box: what their controls do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "common/AppContext.h"
#include "gui/LinkLabel.h"
#include "gui/MessageBoxes.h"
#include "gui/cCommonDlg.h"
#include "platform/Files.h"
#include "veilmark/about/AboutText.h"
#include "veilmark/about/FrmTutrial.h"
#include "veilmark/about/Frmver.h"
#include "veilmark/about/MGetOSVersion.h"
#include "veilmark/app/Interactive.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/pageencode/FrmFileEncrypt.h"
#include "veilmark/riskcheck/FrmRiskCheck.h"
#include "veilmark/settings/FrmSetting.h"
#include "veilmark/start/VeilmarkTexts.h"
#include "veilmark/taskmenu/FrmMenu.h"

using testing_support::readBytes;
using testing_support::ScopedCwd;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::WhenShown;
using testing_support::writeBytes;

// Notes the addresses the desktop is asked to open.
class UrlCatcher final : public QObject {
    Q_OBJECT
  public slots:
    // Qt calls this slot by the name "open" for each URL routed to it through
    // QDesktopServices::setUrlHandler. It keeps the URLs in the order they arrive, so a test can
    // check which target each key or click opened.
    void open(const QUrl& url) { urls << url; }

  public:
    // One entry per request, duplicates included. A link opened twice appears twice.
    QList<QUrl> urls;
};

namespace {

// Loads a program text by number and turns each CRLF into LF, so it compares equal to Qt widget
// texts and to message texts joined with "\n". For example, "a\r\nb" becomes "a\nb".
QString text(int number) {
    return QString::fromStdU16String(ModuleMain::LoadText(number))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The program's context on a private settings file.
class WindowTest : public testing::Test {
  protected:
    // Each test gets a fresh context whose settings file lies in its own temporary folder. No
    // Veilmark.ini exists unless the test writes one first.
    void SetUp() override {
        // The context sits in an optional because it is built here from the fixture's folder, not
        // when the fixture is constructed.
        context.emplace(StartUp({.texts = VeilmarkTexts(), .settingsPath = u16(ini())}));
    }
    void TearDown() override {
        // Puts the context back to Japanese before the windows a test left open are closed.
        context->setJapanese(true);
        // Only visible top-level windows are closed. A menu or encoder still open would otherwise
        // carry into the next test.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) w->close();
        }
        // Windows that delete themselves on close go now, before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The settings file's path inside this test's temporary folder.
    std::string ini() const { return dir.file("Veilmark.ini"); }
    // "(none)" is the default returned when the key is absent, so a test can tell a missing key
    // from an empty one.
    std::string stored(const char16_t* section, const char16_t* key) {
        return testing_support::u8(context->settings().ReadINI(section, key, u"(none)"));
    }

    // Members are destroyed in reverse order, so the context is destroyed before the folder that
    // holds its settings file.
    TempDir dir;
    std::optional<AppContext> context;
};

// Opens the task menu and reaches its list and buttons by object name.
class TaskMenuGui : public WindowTest {
  protected:
    // The menu as the program opens it, with the program's openers unless told otherwise.
    FrmMenu* open(std::optional<TaskOpeners> openers = std::nullopt) {
        // With no openers given, the program's own openers are used, and they open real windows.
        menu = new FrmMenu(*context, openers ? *openers : TaskMenuOpeners(*context));
        // Closing deletes the menu, which nulls the QPointer that closed() waits on.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->show();
        // Waits until the window is on screen so clicks at item rectangles reach the list.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        return menu;
    }
    // findChild returns null if no child has this name.
    QListWidget* list() { return menu->findChild<QListWidget*>("List"); }
    QPushButton* cmd(int i) {
        return menu->findChild<QPushButton*>(QStringLiteral("Cmd(%1)").arg(i));
    }
    // visualItemRect gives viewport coordinates, which is where the mouse events below are sent.
    QPoint itemCentre(int item) { return list()->visualItemRect(list()->item(item)).center(); }
    QStringList items() {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->item(i)->text();
        return texts;
    }
    // A double click as the system delivers it: a click, then the second press.
    void doubleClick(int item) {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, itemCentre(item));
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, itemCentre(item));
        // The release ends the second press, so the list is not left with a button held down.
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, itemCentre(item));
    }
    bool closed() {
        // qWaitFor keeps processing events while it polls, so the deferred delete from
        // WA_DeleteOnClose can run. It returns false if the menu still exists when the wait times
        // out.
        return QTest::qWaitFor([this] { return menu.isNull(); });
    }

    // A QPointer becomes null once the menu is deleted.
    QPointer<FrmMenu> menu;
};

}  // namespace

// With an empty settings file the menu is Japanese, OK is the default button, and Cancel writes
// both settings.
TEST_F(TaskMenuGui, WithoutALanguageItSpeaksJapaneseAndWritesZero) {
    open();
    EXPECT_EQ(menu->windowTitle(), text(300));
    // The literal is compared as well as text 300, so a wrong text table would fail here too.
    EXPECT_EQ(menu->windowTitle(), QString::fromUtf8("実行する作業の選択"));
    // Item 3 shares text 600 with the page encoder's title. The other items use 311 to 317 in
    // order.
    EXPECT_EQ(items(), (QStringList{text(311), text(312), text(313), text(600), text(314),
                                    text(315), text(316), text(317)}));
    EXPECT_EQ(items()[3], QString::fromUtf8("ページ全体の符号化"));
    // The first task is chosen and described from the start: Enter would open it.
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_TRUE(list()->item(0)->isSelected());
    EXPECT_EQ(menu->findChild<QLabel*>("Lbl(0)")->text(), text(331));
    // Cbo exists but is hidden.
    EXPECT_FALSE(menu->findChild<QWidget*>("Cbo")->isVisible());
    EXPECT_FALSE(menu->findChild<QCheckBox*>("Chk")->isChecked());
    EXPECT_TRUE(cmd(0)->isDefault());
    // Cancel writes both keys even though neither was in the file: Language 0 for Japanese and
    // NoShowMenu 0 for an unticked box.
    cmd(1)->click();
    ASSERT_TRUE(closed());
    EXPECT_EQ(stored(u"Setting.Main", u"Language"), "0");
    EXPECT_EQ(stored(u"Setting.Menu", u"NoShowMenu"), "0");
}

TEST_F(TaskMenuGui, LanguageOneGivesEnglishToTheMenuAndToWindowsOpenedLater) {
    // The file says English while the context starts in Japanese. Opening the menu reads the file
    // and switches the context, as the next check shows.
    writeBytes(ini(), "[Setting.Main]\r\nLanguage=1\r\n");
    context->setJapanese(true);
    open();
    EXPECT_FALSE(context->japanese());
    EXPECT_EQ(menu->windowTitle(), "Choice of work to carry out");
    EXPECT_EQ(items(), (QStringList{"Create Send-Mail HTML Tag (Japanese Only)", "Convert Texts",
                                    "HTML Risk Checker (Japanese Only)", "Encrypt HTML File",
                                    "Show Help (Japanese Document Only)",
                                    "Show Tutorial (Japanese Only)", "About Veilmark", "Config"}));
    // The ampersand marks C as the button's access key.
    EXPECT_EQ(cmd(1)->text(), "&Cancel");

    // Encrypt HTML File: its window opens in English and the menu closes, writing "1" back.
    list()->setCurrentRow(3);
    EXPECT_EQ(menu->findChild<QLabel*>("Lbl(0)")->text(), text(611));
    cmd(0)->click();
    ASSERT_TRUE(closed());
    FrmFileEncrypt* encoder = nullptr;
    // The menu is gone by now, so the encoder is found among the top-level windows; the last
    // visible one found is kept.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* e = qobject_cast<FrmFileEncrypt*>(w); e && e->isVisible()) encoder = e;
    }
    ASSERT_TRUE(encoder);
    EXPECT_EQ(encoder->windowTitle(), "Encrypt HTML File");
    // On closing, the menu wrote the language it was using back as "1".
    EXPECT_EQ(stored(u"Setting.Main", u"Language"), "1");
}

// The arrow keys only move the choice and its description; Enter (OK), Space, a double click,
// or a single click on the tutorial or About opens. OK without a chosen item asks for one.
TEST_F(TaskMenuGui, ArrowsOnlyMoveEnterSpaceAndClicksOpen) {
    QStringList opened;
    // Fake openers record which task ran, so no real windows open.
    TaskOpeners openers;
    openers.tagWizard = [&] {
        opened << "wizard";
        return false;  // nothing shown: the menu stays
    };
    openers.tutorial = [&](QWidget* owner) {
        EXPECT_EQ(owner, menu.data());
        opened << "tutorial";
    };
    openers.about = [&](QWidget*) { opened << "about"; };
    openers.settings = [&](QWidget*) { opened << "settings"; };
    open(openers);
    // The first Down press moves from row 0 to row 1 and the last reaches row 7 (kItems - 1). Each
    // press must show that row's description.
    for (int item = 1; item < TaskMenu::kItems; ++item) {
        QTest::keyClick(list(), Qt::Key_Down);
        EXPECT_EQ(menu->findChild<QLabel*>("Lbl(0)")->text(),
                  text(TaskMenu::DescriptionText(item)));
    }
    EXPECT_TRUE(opened.isEmpty()) << opened.join(' ').toStdString();
    // Trace: Return on row 7 opens settings; Up to row 6 and Space opens About; Up to row 5 and
    // keypad Enter opens the tutorial; Home to row 0 and Space opens the wizard.
    QTest::keyClick(list(), Qt::Key_Return);
    QTest::keyClick(list(), Qt::Key_Up);
    QTest::keyClick(list(), Qt::Key_Space);
    QTest::keyClick(list(), Qt::Key_Up);
    QTest::keyClick(list(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(list(), Qt::Key_Home);
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(opened, (QStringList{"settings", "about", "tutorial", "wizard"}));

    opened.clear();
    // A click on row 6 (About) opens it. A click on row 0 only chooses it. OK then opens the
    // wizard, and a click on row 5 opens the tutorial.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, itemCentre(6));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, itemCentre(0));  // chosen only
    cmd(0)->click();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, itemCentre(5));
    EXPECT_EQ(opened, (QStringList{"about", "wizard", "tutorial"}));

    // With nothing chosen, OK shows texts 304 and 305 on two lines, opens nothing, and the menu
    // stays.
    list()->clearSelection();
    // The answer the next message box receives, so the box does not wait for a user.
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    cmd(0)->click();
    EXPECT_EQ(MessageBoxes::LastText(), text(304) + "\n" + text(305));
    EXPECT_EQ(opened.size(), 3);
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(TaskMenuGui, TheTutorialAndAboutOpenOwnedByTheMenu) {
    open();
    // The handler runs when an About box appears. It checks that the menu owns the box and closes
    // it; done() reports that the handler ran.
    const WhenShown<Frmver> closeAbout([&](Frmver* box) {
        EXPECT_EQ(box->parentWidget(), menu.data());
        box->accept();
    });
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, itemCentre(6));
    EXPECT_TRUE(closeAbout.done());
    const WhenShown<FrmTutrial> closeTutorial([](FrmTutrial* box) { box->accept(); });
    list()->setCurrentRow(5);
    cmd(0)->click();
    EXPECT_TRUE(closeTutorial.done());
    // Neither the tutorial nor About closes the menu.
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(TaskMenuGui, TickAndCancelKeepsTheMenuFromOpeningAtStart) {
    open();
    // Ticking the box and then cancelling stores NoShowMenu as 1.
    menu->findChild<QCheckBox*>("Chk")->click();
    cmd(1)->click();
    ASSERT_TRUE(closed());
    EXPECT_EQ(stored(u"Setting.Menu", u"NoShowMenu"), "1");
    // The next menu shows the box ticked; Esc closes it too and writes it again.
    open();
    EXPECT_TRUE(menu->findChild<QCheckBox*>("Chk")->isChecked());
    // Esc closes the menu the same way Cancel does, writing the box's state again.
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(closed());
    EXPECT_EQ(stored(u"Setting.Menu", u"NoShowMenu"), "1");
}

TEST_F(TaskMenuGui, ConfigByDoubleClickWritesTheLanguageFirstAndTheMenuStays) {
    writeBytes(ini(), "[Setting.Main]\r\nLanguage=1\r\n[Setting.Menu]\r\nNoShowMenu=x\r\n");
    TaskOpeners openers = TaskMenuOpeners(*context);
    std::string languageWhenOpened;
    // Reads the file at the moment Config opens, to see what the menu had written by then.
    openers.settings = [&](QWidget* owner) {
        EXPECT_EQ(owner, menu.data());
        languageWhenOpened = readBytes(ini());
    };
    open(openers);
    // This removes Language from the file. Finding Language=1 later shows that the menu wrote it
    // before calling the settings opener.
    writeBytes(ini(), "[Setting.Main]\r\n");  // only the menu can bring the language back
    // Row 7 is Config. After it, the menu stays and still shows Config's description (text 337).
    doubleClick(7);
    EXPECT_NE(languageWhenOpened.find("Language=1"), std::string::npos) << languageWhenOpened;
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->findChild<QLabel*>("Lbl(0)")->text(), text(337));
}

TEST_F(TaskMenuGui, ConfigOpensTheSettingsWindowAndTheRiskCheckerClosesTheMenu) {
    open();
    // The settings window must be owned by the menu. Rejecting it returns to the menu.
    const WhenShown<FrmSetting> closeSettings([&](FrmSetting* d) {
        EXPECT_EQ(d->parentWidget(), menu.data());
        d->reject();
    });
    list()->setCurrentRow(7);
    cmd(0)->click();
    EXPECT_TRUE(closeSettings.done());
    EXPECT_TRUE(menu->isVisible());

    // Row 2 opens the risk checker and closes the menu.
    list()->setCurrentRow(2);
    cmd(0)->click();
    ASSERT_TRUE(closed());
    QPointer<FrmRiskCheck> checker;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* c = qobject_cast<FrmRiskCheck*>(w); c && c->isVisible()) checker = c;
    }
    ASSERT_TRUE(checker);
    // Closing the checker deletes it, which nulls the QPointer being waited on.
    checker->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return checker.isNull(); }));
}

TEST_F(TaskMenuGui, HelpMissingShowsText306AndTheMenuStays) {
    // Run again as a program of its own in a folder without Veilmark.html.
    if (!std::getenv("VEILMARK_HELP_MISSING")) {
        const TempDir bare;
        const std::string copy = testing_support::installProgram(bare.path(), "gui_tests");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("VEILMARK_HELP_MISSING", "1", 1);
            execl(copy.c_str(), copy.c_str(),
                  "--gtest_filter=TaskMenuGui.HelpMissingShowsText306AndTheMenuStays",
                  static_cast<char*>(nullptr));
            // Runs only if execl fails. Exit status 127 makes the parent's check fail, and _exit
            // skips the forked copy's exit handlers.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal, or exiting with nonzero, fails here. The raw status is
        // printed.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return;
    }
    // Child side: the help page must be absent from the program's folder for this path to be
    // taken.
    ASSERT_FALSE(std::filesystem::exists(platform::programFolder() + "Veilmark.html"));
    open();
    list()->setCurrentRow(4);
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    cmd(0)->click();
    // Row 4 (help) with no page shows text 306 and leaves the menu open.
    EXPECT_EQ(MessageBoxes::LastText(), text(306));
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(TaskMenuGui, MainWindowAndTaskMenuOpenEachOther) {
    open();
    // Row 1 opens the main window and closes the menu.
    doubleClick(1);
    ASSERT_TRUE(closed());
    QPointer<FrmMain> window;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<FrmMain*>(w); m && m->isVisible()) window = m;
    }
    ASSERT_TRUE(window);
    // Every item that opens a window is live.
    for (const char* name :
         {"CFile(0)", "CFile(2)", "CFile(5)", "CFile(6)", "CFile(7)", "CFile(10)", "MHtmlSub(0)",
          "MHtmlSub(1)", "MConfigSub(0)", "CHelp(3)"})
        EXPECT_TRUE(window->findChild<QAction*>(name)->isEnabled()) << name;
    // CFile(0) leads back to the task menu and has Ctrl+N as its shortcut.
    QAction* back = window->findChild<QAction*>("CFile(0)");
    EXPECT_EQ(back->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));

    // With a text, the user is asked first; No keeps the main window.
    window->findChild<QPlainTextEdit*>("Text1")->setPlainText("abc");
    MessageBoxes::SetNextAnswer(QMessageBox::No);
    back->trigger();
    EXPECT_EQ(MessageBoxes::LastText(), text(101));
    EXPECT_TRUE(window->isVisible());

    // Yes deletes the main window and a visible task menu takes its place.
    MessageBoxes::SetNextAnswer(QMessageBox::Yes);
    back->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
    FrmMenu* reopened = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<FrmMenu*>(w); m && m->isVisible()) reopened = m;
    }
    EXPECT_TRUE(reopened);
}

TEST_F(WindowTest, MainWindowOpensThePageEncoderAndTheAboutBox) {
    // A main window built straight from the settings, with no menu involved.
    FrmMain window(context->settings());
    for (const char* name : {"CFile(7)", "CHelp(3)"})
        EXPECT_TRUE(window.findChild<QAction*>(name)->isEnabled()) << name;
    // The page encoder opened from the main window is owned by it.
    const WhenShown<FrmFileEncrypt> closeEncoder([&](FrmFileEncrypt* d) {
        EXPECT_EQ(d->parentWidget(), &window);
        d->reject();
    });
    window.findChild<QAction*>("CFile(7)")->trigger();
    EXPECT_TRUE(closeEncoder.done());
    const WhenShown<Frmver> closeAbout([](Frmver* d) { d->accept(); });
    window.findChild<QAction*>("CHelp(3)")->trigger();
    EXPECT_TRUE(closeAbout.done());
}

namespace {

class PageEncoderGui : public WindowTest {
  protected:
    // Two identical pages are written, so a run can target an existing file other than its source.
    void SetUp() override {
        WindowTest::SetUp();
        writeBytes(dir.file("a.htm"), kPage);
        writeBytes(dir.file("b.htm"), kPage);
        // The unique_ptr destroys the window at the end of each test, even when the test does not
        // close it.
        window = std::make_unique<FrmFileEncrypt>(context->settings());
        window->show();
    }
    QLineEdit* box(const char* name) { return window->findChild<QLineEdit*>(name); }
    QPushButton* cmd(int i) {
        return window->findChild<QPushButton*>(QStringLiteral("Cmd(%1)").arg(i));
    }
    QCheckBox* overwrite() { return window->findChild<QCheckBox*>("Chk(0)"); }
    // Start, and the run's end: the page is coded off the window's thread.
    void run() {
        // Cmd(2) is Start. The run goes on off the window's thread, so the wait polls Running()
        // for up to 60 seconds.
        cmd(2)->click();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window->Running(); }, 60000));
    }
    // A drop of files on a box, as a file manager makes it.
    void drop(QLineEdit* target, const QList<QUrl>& urls) {
        // The data lives on this stack frame through both events, since each event only points at
        // it.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        // The box must accept the drag, otherwise the drop that follows would not be the one a
        // file manager sends.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
    }

    // A page with a mail address, so coded output can be told apart from the input.
    static constexpr const char* kPage = "<p>Mail info@example.jp</p>\r\n";
    std::unique_ptr<FrmFileEncrypt> window;
};

}  // namespace

TEST_F(PageEncoderGui, StartRuleAndOverwriteBox) {
    EXPECT_EQ(window->windowTitle(), text(600));
    // Start stays off until both the source and the destination have text.
    EXPECT_FALSE(cmd(2)->isEnabled());
    QTest::keyClicks(box("txtOrgFile"), "a.htm");
    EXPECT_FALSE(cmd(2)->isEnabled());
    QTest::keyClicks(box("txtNewFile"), "c.htm");
    EXPECT_TRUE(cmd(2)->isEnabled());

    // Ticked: the destination keeps its text but takes none, in the button face's colour.
    const QColor base = box("txtNewFile")->palette().color(QPalette::Base);
    // With overwrite ticked, the source alone is enough. The destination box and its browse button
    // are off, keep their text, and take the button face's colour.
    overwrite()->click();
    EXPECT_TRUE(cmd(2)->isEnabled());
    EXPECT_FALSE(box("txtNewFile")->isEnabled());
    EXPECT_FALSE(cmd(1)->isEnabled());
    EXPECT_EQ(box("txtNewFile")->text(), "c.htm");
    EXPECT_EQ(box("txtNewFile")->palette().color(QPalette::Base),
              window->palette().color(QPalette::Button));
    // Emptying the destination while ticked keeps Start on. Unticking with it empty turns Start
    // off and gives back the box's own colour.
    box("txtNewFile")->clear();
    EXPECT_TRUE(cmd(2)->isEnabled());
    overwrite()->click();
    EXPECT_FALSE(cmd(2)->isEnabled());
    EXPECT_TRUE(box("txtNewFile")->isEnabled());
    EXPECT_EQ(box("txtNewFile")->palette().color(QPalette::Base), base);
}

TEST_F(PageEncoderGui, DroppedFilesAndChosenFilesFillTheBoxes) {
    // Two files are dropped but only the first is taken.
    drop(box("txtOrgFile"), {QUrl::fromLocalFile(QString::fromStdString(dir.file("a.htm"))),
                             QUrl::fromLocalFile(QString::fromStdString(dir.file("b.htm")))});
    EXPECT_EQ(box("txtOrgFile")->text().toStdString(), dir.file("a.htm"));
    drop(box("txtNewFile"), {QUrl::fromLocalFile(QString::fromStdString(dir.file("b.htm")))});
    EXPECT_EQ(box("txtNewFile")->text().toStdString(), dir.file("b.htm"));
    // One undo brings the old text back.
    box("txtNewFile")->undo();
    EXPECT_EQ(box("txtNewFile")->text(), "");

    // The two browse buttons read alike; each tells screen readers which box it fills.
    EXPECT_EQ(cmd(0)->accessibleDescription(), text(606));
    EXPECT_EQ(cmd(1)->accessibleDescription(), text(607));
    // Sets the name the next file dialog returns. An empty name acts as a cancel.
    cCommonDlg::SetNextFileName(QString::fromStdString(dir.file("b.htm")));
    cmd(0)->click();
    EXPECT_EQ(box("txtOrgFile")->text().toStdString(), dir.file("b.htm"));
    cCommonDlg::SetNextFileName(QString());  // a cancel changes nothing
    cmd(1)->click();
    EXPECT_EQ(box("txtNewFile")->text(), "");
    cCommonDlg::SetNextFileName(QString::fromStdString(dir.file("new.htm")));
    cmd(1)->click();
    EXPECT_EQ(box("txtNewFile")->text().toStdString(), dir.file("new.htm"));
}

TEST_F(PageEncoderGui, RunsWithRelativePathsAndReportsTheOutcome) {
    std::filesystem::create_directory(dir.file("out"));
    // Relative paths resolve in the temporary folder until cwd goes out of scope.
    const ScopedCwd cwd(dir.path());
    box("txtOrgFile")->setText("a.htm");
    box("txtNewFile")->setText("out/a.htm");
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    run();
    // The completion message names the source as typed, not its full path.
    EXPECT_EQ(MessageBoxes::LastText(), QString::fromUtf8("a.htm の符号化が完了しました。"));
    const std::string coded = readBytes(dir.file("out/a.htm"));
    EXPECT_FALSE(coded.empty());
    EXPECT_NE(coded, kPage);
    // The window keeps its texts for another run.
    EXPECT_EQ(box("txtOrgFile")->text(), "a.htm");

    // Enter in a box starts a run too; Esc, not Enter, closes.
    box("txtNewFile")->setText("out/e.htm");
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    // Return in a text box starts a run, like Start. The window stays open afterwards.
    QTest::keyClick(box("txtNewFile"), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !window->Running(); }, 60000));
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/e.htm")));
    EXPECT_TRUE(window->isVisible());

    // An existing other file: No leaves it alone.
    MessageBoxes::SetNextAnswer(QMessageBox::No);
    box("txtNewFile")->setText("b.htm");
    run();
    EXPECT_EQ(MessageBoxes::LastText().toStdString(), dir.file("b.htm") + text(612).toStdString());
    EXPECT_EQ(readBytes(dir.file("b.htm")), kPage);

    // A source that cannot be read: the file and the reason, not the completion.
    box("txtOrgFile")->setText("missing.htm");
    box("txtNewFile")->setText("c.htm");
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    run();
    const std::string warning = MessageBoxes::LastText().toStdString();
    EXPECT_EQ(warning.rfind(text(706).toStdString(), 0), 0u) << warning;
    EXPECT_NE(warning.find(dir.file("missing.htm")), std::string::npos) << warning;
    EXPECT_NE(warning.find(std::strerror(ENOENT)), std::string::npos) << warning;
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.htm")));
}

TEST_F(PageEncoderGui, CancelOrClosingStopsALongRunAndLeavesTheDestination) {
    // Large enough that no run ends before the key that stops it is handled.
    std::string big;
    // Each line is about 34 bytes, so the page is close to 70 MB.
    for (int i = 0; i < 2'000'000; ++i)
        big += "<p>Mail info" + std::to_string(i) + "@example.jp</p>\n";
    writeBytes(dir.file("big.htm"), big);
    box("txtOrgFile")->setText(QString::fromStdString(dir.file("big.htm")));
    box("txtNewFile")->setText(QString::fromStdString(dir.file("c.htm")));
    // The files present before any run, compared later so no destination or partial file is left
    // behind.
    const auto before = testing_support::filesUnder(dir.path());

    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    cmd(2)->click();
    // Start returns at once with the run still going, because the work happens off the window's
    // thread.
    ASSERT_TRUE(window->Running());
    // The focus is on Cancel, in the place of Close: Enter stops the run.
    EXPECT_EQ(window->focusWidget(), cmd(3));
    // During a run Cmd(3) reads text 81. Once stopped it reads text 609 again.
    EXPECT_EQ(cmd(3)->text(), text(81));
    EXPECT_TRUE(window->findChild<QProgressBar*>("Progress")->isVisible());
    // Enter on the focused Cancel, or Esc anywhere, stops the run.
    for (QWidget* target : {static_cast<QWidget*>(cmd(3)), static_cast<QWidget*>(window.get())}) {
        if (!window->Running()) {
            MessageBoxes::SetNextAnswer(QMessageBox::Ok);
            cmd(2)->click();
        }
        QTest::keyClick(target, target == cmd(3) ? Qt::Key_Return : Qt::Key_Escape);
        EXPECT_TRUE(window->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Running(); }, 60000));
        // Each stop is reported with text 615, the window stays open, and Start is enabled again.
        EXPECT_EQ(MessageBoxes::LastText(), text(615));
        EXPECT_TRUE(testing_support::filesUnder(dir.path()) == before);  // no destination, no part
        EXPECT_EQ(cmd(3)->text(), text(609));
        EXPECT_TRUE(cmd(2)->isEnabled());
    }

    // Closed during a run (a log-out closes every window): the run stops, nothing is told.
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    // The last message before closing, to show that closing reports nothing new.
    const QString told = MessageBoxes::LastText();
    cmd(2)->click();
    window->close();
    // Close stops the run before it returns: Running() is already false, and no file is left.
    EXPECT_FALSE(window->Running());
    EXPECT_EQ(MessageBoxes::LastText(), told);
    EXPECT_TRUE(testing_support::filesUnder(dir.path()) == before);
}

TEST_F(WindowTest, AboutBoxShowsTheVersionTheSystemAndItsLinks) {
    // The About box built directly, in the default Japanese.
    Frmver about(context->settings());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.windowTitle(), QString::fromUtf8("バージョン情報"));
    // The project's version (CMakeLists.txt): 3.5, revision 317.
    EXPECT_EQ(about.findChild<QLabel*>("Lbl(0)")->text(), "Veilmark\nVersion 3.05 (Build: 317)");
    EXPECT_EQ(about.findChild<QLabel*>("LblOS")->text(),
              QString::fromStdU16String(MGetOSVersion::GetOSVersionText()));
    // The picture must have loaded.
    EXPECT_FALSE(about.findChild<QLabel*>("Image")->pixmap().isNull());
    auto* cmd = about.findChild<QPushButton*>("Cmd");
    EXPECT_TRUE(cmd->isDefault());
    EXPECT_EQ(cmd->text(), QString::fromUtf8("OK(&O)"));

    auto* home = about.findChild<LinkLabel*>("LinkLabel1");
    auto* mail = about.findChild<LinkLabel*>("LinkLabel2");
    EXPECT_EQ(home->text(), "HomePage : https://veilmark.example/");
    EXPECT_EQ(mail->text(), "E-Mail : support@veilmark.example");
    // The mail link's target has its @ percent-encoded as %40.
    EXPECT_EQ(mail->Links(), "mailto:support%40veilmark.example");
    EXPECT_TRUE(home->font().underline());
    // Links are drawn underlined in pure blue.
    EXPECT_EQ(home->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // A click opens the target through the desktop. By keys: OK has the focus, Tab reaches each
    // link in turn, and Enter or Space opens it.
    UrlCatcher desktop;
    // Routes https and mailto opens to the catcher's slot instead of the system. The handlers are
    // removed again below so later tests do not use them.
    QDesktopServices::setUrlHandler("https", &desktop, "open");
    QDesktopServices::setUrlHandler("mailto", &desktop, "open");
    // OK has the first focus. Tab goes to the home link and then to the mail link.
    EXPECT_EQ(about.focusWidget(), cmd);
    QTest::keyClick(cmd, Qt::Key_Tab);
    EXPECT_EQ(about.focusWidget(), home);
    QTest::keyClick(home, Qt::Key_Return);
    QTest::keyClick(home, Qt::Key_Tab);
    EXPECT_EQ(about.focusWidget(), mail);
    QTest::keyClick(mail, Qt::Key_Space);
    QTest::mouseClick(home, Qt::LeftButton);
    QTest::mouseClick(mail, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("mailto");
    ASSERT_EQ(desktop.urls.size(), 4);
    EXPECT_EQ(desktop.urls[0], QUrl("https://veilmark.example/"));
    // The desktop gets the mail target back with @ decoded in its path.
    EXPECT_EQ(desktop.urls[1].scheme(), "mailto");
    EXPECT_EQ(desktop.urls[1].path(), "support@veilmark.example");
    // Order: Return on home, Space on mail, click on home, click on mail. The two clicks repeat
    // the two key opens.
    EXPECT_EQ(desktop.urls[2], desktop.urls[0]);
    EXPECT_EQ(desktop.urls[3], desktop.urls[1]);
    EXPECT_TRUE(about.isVisible());

    // Screen readers meet links named by their text, which they can follow, and a named picture.
    for (LinkLabel* link : {home, mail}) {
        // Each link reads as a focusable Link named by its text, offering the press action.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(link);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->role(), QAccessible::Link);
        EXPECT_EQ(read->text(QAccessible::Name), link->text());
        EXPECT_TRUE(read->state().focusable);
        ASSERT_TRUE(read->actionInterface());
        EXPECT_TRUE(read->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    }
    // The picture is named for screen readers by text 105.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(about.findChild<QLabel*>("Image"))
                  ->text(QAccessible::Name),
              text(105));

    // Esc closes it, as OK does.
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(WindowTest, AboutBoxInEnglish) {
    // The language is set before the box is built; the box then shows English texts.
    context->setJapanese(false);
    Frmver about(context->settings());
    EXPECT_EQ(about.windowTitle(), "About Veilmark");
    EXPECT_EQ(about.findChild<QPushButton*>("Cmd")->text(), "&OK");
}

#include "TaskMenuGuiTest.moc"
