// Every window's access keys: Alt with a letter must reach one control, not cycle the focus
// between two. Counted is what is visible together: a wizard page with the wizard's buttons.
#include <gtest/gtest.h>

#include <typeinfo>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "common/ModuleMain.h"
#include "common/cIniControl.h"
#include "gui/MessageBoxes.h"
#include "gui/Widgets.h"
#include "typepick/DlgMain.h"
#include "typepick/DlgSelect.h"
#include "veilmark/about/FrmTutrial.h"
#include "veilmark/about/Frmver.h"
#include "veilmark/agent/FrmAgent.h"
#include "veilmark/mailtag/FrmMailAddr.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/pageencode/FrmFileEncrypt.h"
#include "veilmark/riskcheck/FrmRiskCheck.h"
#include "veilmark/settings/FrmSetting.h"
#include "veilmark/tagwizard/FrmCreMA.h"

using testing_support::accessKeyClashes;
using testing_support::TempDir;
using testing_support::u16;

namespace {

// Every test runs once per language. SetUp picks the language before any window is built, because
// the windows' texts, and with them their access keys, follow it.
class AccessKeys : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override { ModuleMain::SetJapanese(GetParam()); }
    // Japanese is restored whatever the parameter was, so later tests start from the same
    // language.
    void TearDown() override { ModuleMain::SetJapanese(true); }

    template <typename W>
    void expectUnique(W& window) {
        window.show();
        // The window is shown first so its controls count as visible. An empty joined list means
        // no clash, and a failure names the window's type next to every clash.
        EXPECT_EQ(accessKeyClashes(&window).join("; ").toStdString(), "") << typeid(W).name();
    }

    TempDir dir;
    // Each test gets its own folder, so the settings file starts absent and no test sees settings
    // another test saved.
    cIniControl settings{u16(dir.file("Veilmark.ini"))};
};

TEST_P(AccessKeys, WindowsGiveEachKeyToOneControl) {
    FrmMain main(settings);
    expectUnique(main);
    FrmSetting setting(settings);
    expectUnique(setting);
    Frmver about(settings);
    expectUnique(about);
    FrmTutrial tutorial(settings);
    expectUnique(tutorial);
    FrmMailAddr mailTag(settings);
    expectUnique(mailTag);
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);  // no notification area here
    FrmAgent agent(settings);
    expectUnique(agent);
    // DlgMain takes the settings file's path rather than the cIniControl; here it is the same
    // file.
    DlgMain typepick(u16(dir.file("Veilmark.ini")));
    expectUnique(typepick);
    DlgSelect typepickChoice;
    expectUnique(typepickChoice);
    FrmFileEncrypt pageEncoding(settings);
    expectUnique(pageEncoding);
    FrmRiskCheck riskChecker(settings);
    expectUnique(riskChecker);
}

// The keyboard rules of a dialog: it opens at its first input (else at its main button), which
// Enter presses wherever the focus is but on another button; no other button takes Enter.
TEST_P(AccessKeys, DialogsOpenAtTheirFirstInputAndEnterStaysWithTheMainButton) {
    // mainButton is the object name of the expected default button. A failed ASSERT inside the
    // lambda leaves only the lambda, and SCOPED_TRACE tags every failure with the dialog's type.
    const auto expectRules = [](QDialog& dialog, const char* mainButton) {
        SCOPED_TRACE(typeid(dialog).name());
        dialog.show();
        dialog.activateWindow();
        // Focus is compared only after the window is active, because the focus widget is tied to
        // the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QWidget* first = Widgets::firstInput(&dialog);
        const auto* main = dialog.findChild<QPushButton*>(mainButton);
        ASSERT_TRUE(main);
        // A dialog without inputs must open with its main button focused.
        EXPECT_EQ(QApplication::focusWidget(), first ? first : main);
        EXPECT_TRUE(main->isDefault());
        for (const QPushButton* b : dialog.findChildren<QPushButton*>()) {
            // Hidden buttons are skipped, since only visible ones are held to the autoDefault
            // rule.
            if (b != main && b->isVisible()) {
                EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();
            }
        }
    };
    FrmSetting setting(settings);
    expectRules(setting, "Cmd(0)");
    Frmver about(settings);
    expectRules(about, "Cmd");
    FrmTutrial tutorial(settings);
    expectRules(tutorial, "Cmd(0)");
    FrmMailAddr mailTag(settings);
    expectRules(mailTag, "Cmd(0)");
    DlgMain typepick(u16(dir.file("Veilmark.ini")));
    expectRules(typepick, "Cmd(0)");
    DlgSelect typepickChoice;
    expectRules(typepickChoice, "Cmd(0)");
}

// The name generator gives the two instances readable suffixes: Japanese for true, English for
// false.
INSTANTIATE_TEST_SUITE_P(BothLanguages, AccessKeys, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Japanese" : "English"; });

// Steps through the wizard with its Next button (Cmd(1)). On pages 1, 2, 4 and 5 it fills the
// fields those pages take, and it checks clashes on every page it reaches, up to page 8.
TEST(AccessKeysOfTheTagWizard, EveryPageWithTheWizardButtons) {
    const TempDir dir;
    cIniControl settings(u16(dir.file("Veilmark.ini")));
    FrmCreMA wizard(settings);
    wizard.show();
    const auto next = [&wizard] { wizard.findChild<QPushButton*>("Cmd(1)")->click(); };
    // The loop runs nine rounds at most, so a page that refuses Next ends the loop and the final
    // check fails instead of hanging.
    for (int page = 0; page < 9; ++page) {
        switch (wizard.CurrentPage()) {
            case 1:  // with the folder panel shown
                wizard.findChild<QRadioButton*>("Opt01(1)")->click();
                wizard.findChild<QLineEdit*>("Txt(0)")->setText(QString::fromStdString(dir.path()));
                wizard.findChild<QLineEdit*>("Txt(1)")->setText("tag.htm");
                break;
            case 2:
                wizard.findChild<QLineEdit*>("Txt02")->setText("a@b.jp");
                break;
            case 4:
                wizard.findChild<QRadioButton*>("Opt03(1)")->click();
                break;
            case 5:
                // The text is typed as real key clicks into the focused field rather than set
                // directly.
                wizard.findChild<QWidget*>("Txt04")->setFocus();
                QTest::keyClicks(wizard.findChild<QWidget*>("Txt04"), "x");
                break;
        }
        EXPECT_EQ(accessKeyClashes(&wizard).join("; ").toStdString(), "")
            << "page " << wizard.CurrentPage();
        // Page 8 is checked before the break, so the last page is covered as well.
        if (wizard.CurrentPage() == 8) break;
        next();
    }
    EXPECT_EQ(wizard.CurrentPage(), 8);
}

}  // namespace
