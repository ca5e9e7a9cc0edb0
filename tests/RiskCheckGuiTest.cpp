// The risk checker's window: the bindings that matter between its widgets and its wizard.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "GuiTestSupport.h"
#include "HtmlDecode.h"
#include "TestSupport.h"
#include "common/AppContext.h"
#include "common/ModuleMain.h"
#include "common/cIniControl.h"
#include "gui/BrowseForFolders.h"
#include "gui/MessageBoxes.h"
#include "gui/cCommonDlg.h"
#include "veilmark/app/Interactive.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/riskcheck/DlgAddRiskCheck.h"
#include "veilmark/riskcheck/FrmRiskCheck.h"
#include "veilmark/start/VeilmarkTexts.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::WhenShown;
using testing_support::writeBytes;

namespace {

// Each test gets a fresh temporary folder, a settings file named in it, and a shown FrmRiskCheck
// built on those settings. The expected labels throughout are the Japanese texts of the
// VeilmarkTexts table.
class RiskCheckWindow : public testing::Test {
  protected:
    void SetUp() override {
        // Texts and language are set before the window is built, on every SetUp, so each test
        // starts from the same text table.
        ModuleMain::UseTextTable(VeilmarkTexts());
        ModuleMain::SetJapanese(true);
        // The settings file lives in the test's own folder, so no test reads or writes another's
        // settings.
        settings.setINIFilename(u16(dir.file("Veilmark.ini")));
        window = std::make_unique<FrmRiskCheck>(settings);
        window->show();
    }

    // Looks a widget up by objectName. EXPECT, not ASSERT, so a missing widget is recorded as a
    // failure and null comes back.
    template <typename W = QWidget>
    W* get(const QString& name) {
        W* w = window->findChild<W*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    // The wizard buttons: Cmd(0) goes back, Cmd(1) goes on or finishes, and Cmd(2) cancels, as the
    // tests below use them.
    QPushButton* cmd(int i) { return get<QPushButton>(QStringLiteral("Cmd(%1)").arg(i)); }
    QListWidget* list() { return get<QListWidget>(QStringLiteral("List")); }
    // The scan or the repair runs on: until it has ended.
    void waitForWork() {
        // Waits up to 60 seconds while the wizard reports work in progress.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Wizard().Working(); }, 60000));
    }
    // Next, and the work it starts to its end.
    void next() {
        cmd(1)->click();
        waitForWork();
    }
    // The results page of a scanned page.
    void scan(const std::string& content) {
        writeBytes(dir.file("p.htm"), content);
        window->SetFileName(QString::fromStdString(dir.file("p.htm")));
        next();
        next();
        ASSERT_EQ(window->Wizard().CurrentPage(), RiskWizard::Results);
    }
    // A key as the user presses it: to the control that has the keyboard.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go where the user's would go, so tests also see which control holds the keyboard;
        // with no focused widget the press fails.
        QWidget* at = QApplication::focusWidget();
        ASSERT_TRUE(at);
        QTest::keyClick(at, static_cast<Qt::Key>(key), modifiers);
    }
    QString focused() const {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }
    // Each item's text with " [x]" or " [ ]" for its check state, so one list compares texts and
    // ticks together.
    QStringList lines() {
        QStringList l;
        for (int i = 0; i < list()->count(); ++i)
            l << list()->item(i)->text() + (list()->item(i)->checkState() == Qt::Checked
                                                ? QStringLiteral(" [x]")
                                                : QStringLiteral(" [ ]"));
        return l;
    }

    // Members are destroyed in reverse order: the window first, then the settings, and the folder
    // holding their file last.
    TempDir dir;
    cIniControl settings;
    std::unique_ptr<FrmRiskCheck> window;
};

// Builds a QString from a UTF-8 literal; this file's expected Japanese texts use it.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

}  // namespace

TEST_F(RiskCheckWindow, ADroppedFileFillsTheFileBoxOtherDataDoesNot) {
    auto* box = get<QLineEdit>(QStringLiteral("TxtFileName"));
    // Sends the enter and drop events the way a drag would. The result is whether the enter event
    // was accepted, that is, whether the box takes the data.
    const auto drop = [box](QMimeData* data) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &dropped);
        return enter.isAccepted();
    };
    QMimeData files;
    // The first URL is not a local file, so the box must take the first local one ("/srv/a b.htm",
    // with its space) and ignore the later one.
    files.setUrls({QUrl(QStringLiteral("https://example.org/x.htm")),
                   QUrl::fromLocalFile(QStringLiteral("/srv/a b.htm")),
                   QUrl::fromLocalFile(QStringLiteral("/srv/c.htm"))});
    EXPECT_TRUE(drop(&files));
    EXPECT_EQ(box->text(), QStringLiteral("/srv/a b.htm"));
    EXPECT_EQ(window->Wizard().FileName, u"/srv/a b.htm");
    QMimeData text;
    text.setText(QStringLiteral("/srv/typed.htm"));
    // Plain text is refused, and the file name taken before stays.
    EXPECT_FALSE(drop(&text));
    EXPECT_EQ(box->text(), QStringLiteral("/srv/a b.htm"));
}

TEST_F(RiskCheckWindow, OverwriteDisablesTheFiveSaveControls) {
    auto* overwrite = get<QCheckBox>(QStringLiteral("ChkFrame04"));
    auto* path = get<QLineEdit>(QStringLiteral("TxtSavePath"));
    auto* name = get<QLineEdit>(QStringLiteral("TxtSaveName"));
    // The five controls that overwriting makes needless: both save boxes, their labels and the
    // folder button.
    const QList<QWidget*> five = {get(QStringLiteral("Lbl(12)")), path,
                                  get(QStringLiteral("CmdFrame04")), get(QStringLiteral("Lbl(13)")),
                                  name};
    path->setText(QStringLiteral("/srv"));
    const QColor base = path->palette().color(QPalette::Base);
    overwrite->setChecked(true);
    for (QWidget* w : five)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // While disabled, the boxes show the button colour as their background.
    for (QLineEdit* box : {path, name})
        EXPECT_EQ(box->palette().color(QPalette::Base), box->palette().color(QPalette::Button));
    EXPECT_TRUE(window->Wizard().Overwrite);
    overwrite->setChecked(false);
    for (QWidget* w : five)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    // Unchecking restores the background and keeps the typed path.
    EXPECT_EQ(path->palette().color(QPalette::Base), base);
    EXPECT_EQ(path->text(), QStringLiteral("/srv"));
}

TEST_F(RiskCheckWindow, TheRedWarningFollowsTheScriptChoice) {
    auto* warning = get<QLabel>(QStringLiteral("Lbl(16)"));
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(warning->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(get<QRadioButton>(QStringLiteral("OptFrame05(1)"))->isChecked());
    // Steps through 0, 1, 2 and back to 1. The warning shows only for choice 1, and the button
    // index maps straight onto RiskOutput.
    for (int i : {0, 1, 2, 1}) {
        get<QRadioButton>(QStringLiteral("OptFrame05(%1)").arg(i))->click();
        EXPECT_EQ(warning->isHidden(), i != 1) << i;
        EXPECT_EQ(window->Wizard().Output, static_cast<RiskOutput>(i));
    }
}

TEST_F(RiskCheckWindow, AddAndChangeThroughTheDialog) {
    scan("<p>a@b</p>");
    // The one item the scan finds, ticked by the scan.
    const QString found = u8("a@b - メールアドレスを符号化せずに掲載 [x]");
    // The OK button follows the text; Cancel adds nothing.
    const WhenShown<DlgAddRiskCheck> cancel([](DlgAddRiskCheck* d) {
        auto* ok = d->findChild<QPushButton*>(QStringLiteral("Cmd(0)"));
        auto* box = d->findChild<QLineEdit*>(QStringLiteral("txtAddData"));
        EXPECT_EQ(d->windowTitle(), u8("項目名"));
        EXPECT_EQ(ok->text(), u8("OK(&O)"));
        // OK starts disabled and is enabled only while the box holds text.
        EXPECT_FALSE(ok->isEnabled());
        box->setText(QStringLiteral("x"));
        EXPECT_TRUE(ok->isEnabled());
        box->clear();
        EXPECT_FALSE(ok->isEnabled());
        box->setText(QStringLiteral("typed then cancelled"));
        d->findChild<QPushButton*>(QStringLiteral("Cmd(1)"))->click();
    });
    // CmdFrame03(0) adds an item and CmdFrame03(1) changes the highlighted one. done() must be
    // true once the click has returned.
    get<QPushButton>(QStringLiteral("CmdFrame03(0)"))->click();
    EXPECT_TRUE(cancel.done());
    EXPECT_EQ(lines(), QStringList{found});

    const WhenShown<DlgAddRiskCheck> add([](DlgAddRiskCheck* d) {
        EXPECT_TRUE(d->AddDataStr().isEmpty());
        EXPECT_FALSE(d->DataCorrectMode());
        d->findChild<QLineEdit*>(QStringLiteral("txtAddData"))->setText(u8("電話 03-1234"));
        d->findChild<QPushButton*>(QStringLiteral("Cmd(0)"))->click();
    });
    get<QPushButton>(QStringLiteral("CmdFrame03(0)"))->click();
    EXPECT_TRUE(add.done());
    // An added item is appended unticked.
    EXPECT_EQ(lines(), (QStringList{found, u8("電話 03-1234 [ ]")}));

    // Change with nothing highlighted: no dialog, no change.
    list()->setCurrentRow(-1);
    get<QPushButton>(QStringLiteral("CmdFrame03(1)"))->click();
    EXPECT_EQ(lines(), (QStringList{found, u8("電話 03-1234 [ ]")}));

    list()->setCurrentRow(0);
    const WhenShown<DlgAddRiskCheck> cancelChange([](DlgAddRiskCheck* d) {
        // The change dialog opens in correction mode, holding the item's text.
        EXPECT_EQ(d->AddDataStr(), QStringLiteral("a@b"));
        EXPECT_TRUE(d->DataCorrectMode());
        d->findChild<QLineEdit*>(QStringLiteral("txtAddData"))->setText(QStringLiteral("zz"));
        d->reject();  // Esc or the close box
    });
    get<QPushButton>(QStringLiteral("CmdFrame03(1)"))->click();
    EXPECT_TRUE(cancelChange.done());
    EXPECT_EQ(lines(), (QStringList{found, u8("電話 03-1234 [ ]")}));

    const WhenShown<DlgAddRiskCheck> change([](DlgAddRiskCheck* d) {
        d->findChild<QLineEdit*>(QStringLiteral("txtAddData"))->setText(QStringLiteral("a@b.jp"));
        d->findChild<QPushButton*>(QStringLiteral("Cmd(0)"))->click();
    });
    get<QPushButton>(QStringLiteral("CmdFrame03(1)"))->click();
    EXPECT_TRUE(change.done());
    // A changed item keeps its tick, its label changes, and the wizard's search text follows.
    EXPECT_EQ(lines(),
              (QStringList{u8("a@b.jp - ユーザーによる修正済 [x]"), u8("電話 03-1234 [ ]")}));
    EXPECT_EQ(window->Wizard().Items()[0].SearchText, u"a@b.jp");

    // A check mark set in the list reaches the wizard.
    list()->item(1)->setCheckState(Qt::Checked);
    // One ticked by the scan plus the one ticked here.
    EXPECT_EQ(window->Wizard().CheckedCount(), 2u);
}

TEST_F(RiskCheckWindow, AfterTheRepairEnterClosesAndEscDoesNothing) {
    scan("<p>a@b</p>");
    // From results to the save page. Overwriting there leaves the folder and name empty, and three
    // steps go through the output and confirm pages to the finished page.
    cmd(1)->click();
    get<QCheckBox>(QStringLiteral("ChkFrame04"))->setChecked(true);
    for (int i = 0; i < 3; ++i)
        next();
    ASSERT_EQ(window->Wizard().CurrentPage(), RiskWizard::Finished);
    EXPECT_TRUE(get(QStringLiteral("PicFrame(8)"))->isVisible());
    EXPECT_EQ(cmd(1)->text(), u8("完了(&F)"));
    // Back and Cancel are disabled on the finished page, so only Return can close it.
    EXPECT_FALSE(cmd(0)->isEnabled());
    EXPECT_FALSE(cmd(2)->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    // Closing after the repair asks nothing.
    EXPECT_TRUE(MessageBoxes::LastText().isEmpty());
}

// Before a scan, and back on the file page, Esc and Cancel close at once; after a scan they
// ask first.
TEST_F(RiskCheckWindow, EscClosesBeforeTheScanAndAsksAfterIt) {
    // Before any scan, Esc closes with no question.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    window->show();
    scan("<p>a@b.jp</p>");
    // Answering No to the question keeps the window open.
    MessageBoxes::SetNextAnswer(QMessageBox::No);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(MessageBoxes::LastText(), u8("非安全要素除去を中止しますか？"));
    MessageBoxes::SetNextAnswer(QMessageBox::Yes);
    cmd(2)->click();
    EXPECT_FALSE(window->isVisible());

    window->show();
    // Back from the results page returns to the file page. The message record is cleared so that
    // an empty LastText shows that no question was asked.
    cmd(0)->click();
    ASSERT_EQ(window->Wizard().CurrentPage(), RiskWizard::FilePage);
    MessageBoxes::ResetForTests();
    cmd(2)->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(MessageBoxes::LastText().isEmpty());
}

TEST_F(RiskCheckWindow, ThePageRoleOpensTheCheckerWithThePathInItsFileBox) {
    // The fixture's window is dropped, so the only FrmRiskCheck among the top-level widgets is the
    // one the role opens.
    window.reset();
    writeBytes(dir.file("page.htm"), "x");
    AppContext context =
        StartUp({.texts = VeilmarkTexts(), .settingsPath = u16(dir.file("Veilmark.ini"))});
    // The risk-checker role with a page path and no command-line arguments.
    ASSERT_TRUE(OpenRoleWindow(
        {0, nullptr, InteractiveStart::Role::RiskChecker, u16(dir.file("page.htm")), &context}));
    FrmRiskCheck* opened = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* r = qobject_cast<FrmRiskCheck*>(w)) opened = r;
    }
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(opened->findChild<QLineEdit*>(QStringLiteral("TxtFileName"))->text(),
              QString::fromStdString(dir.file("page.htm")));
    // The path only fills the box; the wizard still starts on its welcome page.
    EXPECT_EQ(opened->Wizard().CurrentPage(), RiskWizard::Welcome);
    opened->close();
}

TEST_F(RiskCheckWindow, TheMainWindowsFileMenuOpensItModal) {
    // The fixture's window is dropped; the menu must open its own.
    window.reset();
    FrmMain main(settings);
    main.show();
    auto* item = main.findChild<QAction*>(QStringLiteral("CFile(6)"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    // The handler checks that the opened window is modal and closes it, so that trigger() returns.
    const WhenShown<FrmRiskCheck> shown([](FrmRiskCheck* r) {
        EXPECT_TRUE(r->isModal());
        r->close();
    });
    item->trigger();
    EXPECT_TRUE(shown.done());
    EXPECT_TRUE(main.isVisible());
}

TEST_F(RiskCheckWindow, ATerminationSignalClosesWithoutTheQuestion) {
    scan("<p>a@b.jp</p>");
    MessageBoxes::ResetForTests();
    // The property marks the close as one made by a termination signal. It is cleared again after
    // the close, so later closes ask as usual.
    qApp->setProperty(kTerminating, true);
    window->close();
    qApp->setProperty(kTerminating, QVariant());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(MessageBoxes::LastText().isEmpty());
}

TEST_F(RiskCheckWindow, TabFollowsThePageThenTheWizardButtons) {
    // The window is made active so that the keyboard focus and tab chain are those of a real user.
    QApplication::setActiveWindow(window.get());
    scan("<p>a@b</p>");
    cmd(1)->click();
    // Tab order on the save page: the page's controls in order, then Back, Next and Cancel.
    EXPECT_EQ(testing_support::tabChain(get(QStringLiteral("TxtSavePath"))),
              (QStringList{"TxtSavePath", "CmdFrame04", "TxtSaveName", "ChkFrame04", "Cmd(0)",
                           "Cmd(1)", "Cmd(2)"}));
    get<QCheckBox>(QStringLiteral("ChkFrame04"))->setChecked(true);
    cmd(1)->click();
    cmd(1)->click();
    // Two more steps with overwriting chosen lead to the page holding txtSettings.
    EXPECT_EQ(testing_support::tabChain(get(QStringLiteral("txtSettings"))),
              (QStringList{"txtSettings", "Cmd(0)", "Cmd(1)", "Cmd(2)"}));
}

TEST_F(RiskCheckWindow, BrowseButtonsFillTheirBoxesUnlessCancelled) {
    auto* file = get<QLineEdit>(QStringLiteral("TxtFileName"));
    auto* folder = get<QLineEdit>(QStringLiteral("TxtSavePath"));
    file->setText(QStringLiteral("/srv/old.htm"));
    // An empty next file name stands for a cancelled dialog, so the box keeps its text.
    cCommonDlg::SetNextFileName(QString());
    get<QPushButton>(QStringLiteral("CmdFrame01"))->click();
    EXPECT_EQ(file->text(), QStringLiteral("/srv/old.htm"));
    cCommonDlg::SetNextFileName(QStringLiteral("/srv/new page.htm"));
    get<QPushButton>(QStringLiteral("CmdFrame01"))->click();
    EXPECT_EQ(file->text(), QStringLiteral("/srv/new page.htm"));
    // The chosen folder reaches both the box and the wizard's SavePath.
    BrowseForFolders::SetNextFolder(QStringLiteral("/srv/out"));
    get<QPushButton>(QStringLiteral("CmdFrame04"))->click();
    EXPECT_EQ(folder->text(), QStringLiteral("/srv/out"));
    EXPECT_EQ(window->Wizard().SavePath, u"/srv/out");
    BrowseForFolders::SetNextFolder(QString());
    get<QPushButton>(QStringLiteral("CmdFrame04"))->click();
    EXPECT_EQ(folder->text(), QStringLiteral("/srv/out"));
}

// An address the repair cannot reach is listed to be seen, not ticked; the file box and the list
// carry names a screen reader tells.
TEST_F(RiskCheckWindow, UnreachableAddressesCannotBeTickedAndControlsHaveNames) {
    const auto name = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    EXPECT_EQ(name(get(QStringLiteral("TxtFileName"))), u8("ファイル名 : "));
    // The address in the script comment is found but listed as one the repair cannot reach.
    scan("<p>a@b.jp</p><script>// c@d.jp\n</script>\n");
    ASSERT_EQ(list()->count(), 2);
    EXPECT_EQ(name(list()), u8("スキャン結果"));
    // Only the reachable item can be ticked by the user.
    EXPECT_TRUE(list()->item(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(list()->item(1)->flags() & Qt::ItemIsUserCheckable);
    // Setting the state from code does not tick it in the wizard either.
    list()->item(1)->setCheckState(Qt::Checked);  // as a click could not
    EXPECT_FALSE(window->Wizard().Items()[1].Checked);
}

// The whole way with the keyboard alone, for each output choice: Enter goes on from every
// page (after the scan too, and finishes on the last), typing fills the boxes and the output
// page's access keys choose. The copy shows the address in a browser, nowhere in plain; the
// scanned page stays as it was.
TEST_F(RiskCheckWindow, TheKeyboardAloneLeadsFromTheFirstPageToTheRepairedCopy) {
    // The address appears as text, as a mailto value and as link text; the copy must hide all
    // three.
    const std::string source = "<p>Mail a@b.jp</p><a href=\"mailto:a@b.jp\">a@b.jp</a>\n";
    struct Case {
        // With Alt, the key picks the output choice; script says whether the copy may hold a
        // script element.
        Qt::Key key;  // the choice's access key
        RiskOutput output;
        bool script;
    } cases[] = {{Qt::Key_N, RiskOutput::References, false},
                 {Qt::Key_J, RiskOutput::Script, true},
                 {Qt::Key_D, RiskOutput::Delete, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.output));
        // A fresh window for each case. out.htm is removed so that each case's copy is written
        // anew.
        window = std::make_unique<FrmRiskCheck>(settings);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->isActiveWindow(); }));
        writeBytes(dir.file("p.htm"), source);
        std::filesystem::remove(dir.file("out.htm"));
        // Checks both the wizard page and the control holding the keyboard, as a user would find
        // them.
        const auto on = [this](RiskWizard::Page page, const char* control) {
            EXPECT_EQ(window->Wizard().CurrentPage(), page);
            EXPECT_EQ(focused(), QLatin1String(control));
        };
        on(RiskWizard::Welcome, "Cmd(1)");
        press(Qt::Key_Return);
        on(RiskWizard::FilePage, "TxtFileName");
        QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(dir.file("p.htm")));
        press(Qt::Key_Return);
        waitForWork();
        on(RiskWizard::Results, "List");
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Lbl(26)"))->text(),
                  u8("スキャンが完了しました。発見された項目数： 1"));
        press(Qt::Key_Return);  // goes on: no closing question
        EXPECT_TRUE(MessageBoxes::LastText().isEmpty());
        on(RiskWizard::SavePage, "TxtSavePath");
        QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(dir.path()));
        // Two Tabs pass the folder button to reach the name box, as in the tab chain checked
        // above.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        EXPECT_EQ(focused(), QStringLiteral("TxtSaveName"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("out.htm"));
        press(Qt::Key_Return);
        on(RiskWizard::OutputPage, "OptFrame05(1)");
        EXPECT_EQ(cmd(1)->text(), u8("次へ(&X) >"));
        // Qt delivers an access key's click a moment later, hence the wait for the output to
        // change.
        press(c.key, Qt::AltModifier);  // a button's access key clicks a moment later
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->Wizard().Output == c.output; }));
        press(Qt::Key_Return);
        on(RiskWizard::Confirm, "Cmd(1)");
        EXPECT_EQ(cmd(1)->text(), u8("次へ(&N) >"));
        press(Qt::Key_Return);
        waitForWork();
        on(RiskWizard::Finished, "Cmd(1)");

        // The scanned page itself is never changed; only the copy is written.
        EXPECT_EQ(readBytes(dir.file("p.htm")), source);
        const std::u16string written = u16(readBytes(dir.file("out.htm")));
        EXPECT_EQ(written.find(u"a@b.jp"), std::u16string::npos) << testing_support::u8(written);
        EXPECT_EQ(written.find(u"<script") != std::u16string::npos, c.script);
        // The copy as a browser shows it, references decoded.
        const std::u16string shown = html_decode::shownText(written);
        // Delete removes the address from what is shown and puts the replacement notice there. The
        // other choices must show the address and link as in the source.
        if (c.output == RiskOutput::Delete) {
            EXPECT_EQ(shown.find(u"a@b.jp"), std::u16string::npos);
            EXPECT_NE(shown.find(u"情報保護のため"), std::u16string::npos);
        } else {
            EXPECT_NE(shown.find(u"<p>Mail a@b.jp</p>"), std::u16string::npos)
                << testing_support::u8(shown);
            EXPECT_NE(shown.find(u"href=\"mailto:a@b.jp\">a@b.jp</a>"), std::u16string::npos)
                << testing_support::u8(shown);
        }
        press(Qt::Key_Return);  // finishes
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(MessageBoxes::LastText().isEmpty());
    }
}

// Cancel (Esc) while a big page is scanned or repaired: the work stops, the page before it
// shows again with the keyboard where it was, and no file is written; the window answers
// meanwhile.
TEST_F(RiskCheckWindow, CancelStopsLongWorkAndWritesNothing) {
    std::string page;
    // At least 24 << 20 = 25,165,824 bytes, so the scan and the repair each run long enough to be
    // cancelled; i % 3000 repeats 3000 distinct addresses.
    for (int i = 0; page.size() < (24u << 20); ++i)
        page += "<p>Text between the addresses of the page, user" + std::to_string(i % 3000) +
                "@example.jp and <a href=\"mailto:x" + std::to_string(i % 3000) +
                "@example.jp\">a link</a>.</p>\n";
    scan(page);
    cmd(1)->click();
    get<QCheckBox>(QStringLiteral("ChkFrame04"))->setChecked(true);
    next();
    next();
    ASSERT_EQ(window->Wizard().CurrentPage(), RiskWizard::Confirm);
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->isActiveWindow(); }));
    struct Case {
        RiskWizard::Page from, working;
        QString cancelled;
    } cases[] = {{RiskWizard::Confirm, RiskWizard::Repairing,
                  u8("修正を中止しました。ファイルは変更されていません。")},
                 {RiskWizard::FilePage, RiskWizard::Scanning, u8("スキャンを中止しました。")}};
    for (const Case& c : cases) {
        if (c.from == RiskWizard::FilePage) {
            window->findChild<QLineEdit*>(QStringLiteral("TxtFileName"))->setFocus();
            // Four steps back: Confirm, output page, save page, results, and then the file page.
            for (int back = 0; back < 4; ++back)
                cmd(0)->click();
            ASSERT_EQ(window->Wizard().CurrentPage(), RiskWizard::FilePage);
        }
        // The control holding the keyboard before the work starts; Esc must bring the keyboard
        // back to it.
        QWidget* was = QApplication::focusWidget();
        press(Qt::Key_Return);
        EXPECT_EQ(window->Wizard().CurrentPage(), c.working);
        // The window's own events run while the work does.
        bool answered = false;
        // The timer runs only if the window's event loop turns. Its seeing the work still running
        // shows that the window answers during the work.
        QTimer::singleShot(0, window.get(), [&] { answered = window->Wizard().Working(); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }));
        // Esc must cancel from wherever the keyboard is, not by the Cancel button.
        EXPECT_NE(focused(), QStringLiteral("Cmd(2)"));
        press(Qt::Key_Escape);
        waitForWork();
        EXPECT_EQ(window->Wizard().CurrentPage(), c.from);
        EXPECT_EQ(QApplication::focusWidget(), was);
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Lbl(26)"))->text(), c.cancelled);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(MessageBoxes::LastText().isEmpty());
        // Neither the cancelled repair nor the cancelled scan wrote the page.
        EXPECT_EQ(readBytes(dir.file("p.htm")), page);
    }
}

// A window closed by a termination signal while it repairs waits for the work to stop and
// leaves the page as it was.
TEST_F(RiskCheckWindow, ATerminationSignalDuringTheRepairStopsIt) {
    std::string page;
    for (int i = 0; page.size() < (24u << 20); ++i)
        page += "<p>Some text and user" + std::to_string(i % 3000) + "@example.jp.</p>\n";
    scan(page);
    cmd(1)->click();
    get<QCheckBox>(QStringLiteral("ChkFrame04"))->setChecked(true);
    next();
    next();
    // Next on the confirm page starts the repair.
    cmd(1)->click();
    ASSERT_TRUE(window->Wizard().Working());
    qApp->setProperty(kTerminating, true);
    window->close();
    qApp->setProperty(kTerminating, QVariant());
    EXPECT_FALSE(window->isVisible());
    // Destroying the window must not let the repair go on to write the page.
    window.reset();
    EXPECT_EQ(readBytes(dir.file("p.htm")), page);
}

// Within the window and its item dialog, each access key belongs to one control of a page,
// the wizard buttons counted: the page shown on the way through, and the nothing-found page.
TEST_F(RiskCheckWindow, AccessKeysAreUniqueOnEveryPage) {
    // The access key is the character after the first "&", upper-cased. It is null when there is
    // no "&" or it ends the text.
    const auto keyOf = [](const QString& text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at < 0 || at + 1 >= text.size() ? QChar() : text.at(at + 1).toUpper();
    };
    // Maps each key to the first text using it; a second text with the same key fails, naming both
    // texts.
    const auto unique = [&](QList<QAbstractButton*> buttons, const QList<QLabel*>& labels) {
        QMap<QChar, QString> keys;
        QStringList texts;
        for (QAbstractButton* b : buttons)
            texts << b->text();
        for (QLabel* l : labels)
            texts << l->text();
        for (const QString& text : texts) {
            const QChar key = keyOf(text);
            if (key.isNull()) continue;
            EXPECT_FALSE(keys.contains(key))
                << text.toStdString() << " and " << keys.value(key).toStdString();
            keys.insert(key, text);
        }
    };
    // The current page's buttons and labels plus the three wizard buttons, all of which are
    // reachable at once.
    const auto onThisPage = [&] {
        QWidget* page = get<QStackedWidget>(QStringLiteral("Pages"))->currentWidget();
        QList<QAbstractButton*> buttons = page->findChildren<QAbstractButton*>();
        for (int i = 0; i < 3; ++i)
            buttons << cmd(i);
        unique(buttons, page->findChildren<QLabel*>());
    };
    onThisPage();
    writeBytes(dir.file("none.htm"), "<p>nothing</p>");
    window->SetFileName(QString::fromStdString(dir.file("none.htm")));
    // A page without addresses goes from the file page to the nothing-found page.
    for (int page : {RiskWizard::FilePage, RiskWizard::NothingFound}) {
        next();
        ASSERT_EQ(window->Wizard().CurrentPage(), page);
        onThisPage();
    }
    window->close();
    // A second window for the path that finds an item; overwriting is chosen so the save page
    // needs no folder.
    window = std::make_unique<FrmRiskCheck>(settings);
    window->show();
    scan("<p>a@b</p>");
    get<QCheckBox>(QStringLiteral("ChkFrame04"))->setChecked(true);
    for (int page : {RiskWizard::Results, RiskWizard::SavePage, RiskWizard::OutputPage,
                     RiskWizard::Confirm, RiskWizard::Finished}) {
        ASSERT_EQ(window->Wizard().CurrentPage(), page);
        onThisPage();
        // The item dialog opened from the results page must have its own unique keys.
        if (page == RiskWizard::Results) {
            const WhenShown<DlgAddRiskCheck> dialog([&](DlgAddRiskCheck* d) {
                unique(d->findChildren<QAbstractButton*>(), d->findChildren<QLabel*>());
                d->reject();
            });
            get<QPushButton>(QStringLiteral("CmdFrame03(0)"))->click();
            EXPECT_TRUE(dialog.done());
        }
        next();
    }
}

// Every control that takes the keyboard has a name a screen reader tells, and each page's
// heading is told when it shows.
TEST_F(RiskCheckWindow, EveryFocusableControlHasANameAndPagesTellTheirHeading) {
    const auto name = [](QObject* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    // Skips controls that never take the keyboard, scroll bars, and widgets inside scroll areas,
    // which the area itself represents.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus || qobject_cast<QScrollBar*>(w) ||
            w->parentWidget()->inherits("QAbstractScrollArea"))
            continue;
        EXPECT_FALSE(name(w).isEmpty()) << w->objectName().toStdString();
    }
    EXPECT_EQ(name(get(QStringLiteral("Prg(1)"))), u8("修正した項目数"));
    scan("<p>a@b</p>");
    // After the scan, the page stack carries the results page's heading as its name.
    EXPECT_EQ(name(get(QStringLiteral("Pages"))), u8("スキャン結果"));
}

// After a warning the keyboard is back where the user was, never on Cancel: a page that
// cannot be read, and a save page without its folder.
TEST_F(RiskCheckWindow, AfterAWarningTheFocusIsWhereTheUserWas) {
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->isActiveWindow(); }));
    window->SetFileName(QString::fromStdString(dir.file("missing.htm")));
    // The first Return leaves the welcome page with the file box focused, and the second starts
    // the scan of a missing file.
    press(Qt::Key_Return);
    ASSERT_EQ(focused(), QStringLiteral("TxtFileName"));
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    press(Qt::Key_Return);
    waitForWork();
    // The failed read leaves the file page shown, with a warning naming the file.
    EXPECT_EQ(window->Wizard().CurrentPage(), RiskWizard::FilePage);
    EXPECT_NE(MessageBoxes::LastText().indexOf(QStringLiteral("missing.htm")), -1);
    EXPECT_EQ(focused(), QStringLiteral("TxtFileName"));

    MessageBoxes::ResetForTests();
    writeBytes(dir.file("p.htm"), "<p>a@b</p>");
    window->SetFileName(QString::fromStdString(dir.file("p.htm")));
    // This scan succeeds, and the next Return goes on to the save page with its folder box empty.
    press(Qt::Key_Return);
    waitForWork();
    press(Qt::Key_Return);
    ASSERT_EQ(window->Wizard().CurrentPage(), RiskWizard::SavePage);
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    press(Qt::Key_Return);
    EXPECT_EQ(MessageBoxes::LastText(), u8("保存先が入力されていません。"));
    // After the warning, the keyboard is back in the empty folder box.
    EXPECT_EQ(focused(), QStringLiteral("TxtSavePath"));
}
