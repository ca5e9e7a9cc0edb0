/*
 * Builds the settings dialog, fills it from the autostart entry and the stored output settings,
 * and writes both back on OK. The constructor creates the widgets with captions from the text
 * table, lays them out and connects the three buttons: Cmd(0) to save, Cmd(1) to reject and Cmd(2)
 * to startAgent. The log-in check box only mirrors whether the autostart entry file exists. save
 * creates or removes that entry to match the box, warns when that fails, then stores the two combo
 * choices and accepts the dialog.
 */
#include "veilmark/settings/FrmSetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "common/ModuleMain.h"
#include "common/Text.h"
#include "common/cExecute.h"
#include "common/cIniControl.h"
#include "gui/MessageBoxes.h"
#include "gui/RFrame.h"
#include "gui/Widgets.h"
#include "gui/mGetSystemFontName.h"
#include "platform/Files.h"
#include "veilmark/settings/SettingOptions.h"
#include "veilmark/settings/cShellLink.h"

namespace {

QString caption(int number) {
    return QString::fromStdU16String(ModuleMain::LoadText(number));
}

using Widgets::named;

}  // namespace

FrmSetting::FrmSetting(const cIniControl& settings, QWidget* parent, std::u16string programFolder)
    : QDialog(parent),
      settings_(settings),
      programFolder_(programFolder.empty() ? ModuleMain::ProgramFolder()
                                           : std::move(programFolder)) {
    setWindowFlags(Widgets::kFixedDialog);
    setWindowTitle(caption(350));

    // Each widget carries an object name written like its member, as "Chk(0)" for Chk[0].
    Chk[0] = named(new QCheckBox(caption(351), this), QStringLiteral("Chk(0)"));
    RFrame1 = named(new RFrame(caption(354), this), QStringLiteral("RFrame1"));
    Lbl[0] = named(new QLabel(caption(155), RFrame1), QStringLiteral("Lbl(0)"));
    CboCode = named(new QComboBox(RFrame1), QStringLiteral("CboCode"));
    Lbl[1] = named(new QLabel(caption(153), RFrame1), QStringLiteral("Lbl(1)"));
    Combo = named(new QComboBox(RFrame1), QStringLiteral("Combo"));
    Lbl[0]->setBuddy(CboCode);
    Lbl[1]->setBuddy(Combo);
    Cmd[2] = named(new QPushButton(caption(352), this), QStringLiteral("Cmd(2)"));
    Cmd[0] = named(new QPushButton(caption(80), this), QStringLiteral("Cmd(0)"));
    Cmd[1] = named(new QPushButton(caption(81), this), QStringLiteral("Cmd(1)"));
    Cmd[0]->setDefault(true);
    Widgets::sideButton(Cmd[1]);
    Widgets::sideButton(Cmd[2]);
    // With kHexCodes 4 and kEncodeTypes 5, the lists hold captions 171 to 174 and 181 to 185. A
    // CboCode index is therefore the stored useHexCode value itself, as the load below and save
    // both use it.
    for (int i = 0; i < SettingOptions::kHexCodes; ++i)
        CboCode->addItem(caption(171 + i));
    for (int i = 0; i < SettingOptions::kEncodeTypes; ++i)
        Combo->addItem(caption(181 + i));

    auto* frame = new QGridLayout(RFrame1);
    frame->addWidget(Lbl[0], 0, 0);
    frame->addWidget(CboCode, 0, 1);
    frame->addWidget(Lbl[1], 1, 0);
    frame->addWidget(Combo, 1, 1);
    frame->setColumnStretch(1, 1);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Chk[0]);
    layout->addWidget(RFrame1);
    layout->addWidget(Cmd[2]);
    layout->addWidget(separator);
    layout->addLayout(Widgets::buttonRow({Cmd[0], Cmd[1]}));

    // Tab follows the screen, top to bottom.
    const QList<QWidget*> order{Chk[0], CboCode, Combo, Cmd[2], Cmd[0], Cmd[1]};
    // Each step links one widget to the next, so the six widgets give five links.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    const std::string entry = cShellLink::StartupEntryPath();
    // An empty path means there is no autostart folder, and the box then stays unchecked.
    Chk[0]->setChecked(!entry.empty() && platform::exists(entry));
    const SettingOptions options = SettingOptions::Load(settings_);
    Widgets::showOutputType(Combo, options.encodeType, caption);
    CboCode->setCurrentIndex(options.useHexCode);

    connect(Cmd[0], &QPushButton::clicked, this, &FrmSetting::save);
    connect(Cmd[1], &QPushButton::clicked, this, &QDialog::reject);
    connect(Cmd[2], &QPushButton::clicked, this, &FrmSetting::startAgent);
    mGetSystemFontName::ApplyWindowFont(this, settings_);
    // The size is fixed only after the window font is applied, so the size hint reflects that
    // font.
    setFixedSize(sizeHint());
}

void FrmSetting::save() {
    const std::string entry = cShellLink::StartupEntryPath();
    // Without an autostart folder the log-in choice has nowhere to go and is skipped without a
    // message.
    if (!entry.empty()) {
        const std::string folder = text::toBytes(programFolder_);
        // The user must know when the agent will start at log-in, or not, after all.
        const platform::FileResult changed =
            Chk[0]->isChecked()
                ? cShellLink::CreateShellLink(entry, folder + "Trayboot", folder + "veilmark.svg")
                : cShellLink::RemoveShellLink(entry);
        // On a failed change the warning shows the entry path and the reason. The output settings
        // are still saved and the dialog still closes.
        if (!changed) {
            MessageBoxes::Show(this, QMessageBox::Warning, windowTitle(),
                               QString::fromLocal8Bit(entry) + QStringLiteral("\n") +
                                   QString::fromLocal8Bit(changed.reason()));
        }
    }
    SettingOptions options;
    options.encodeType = Widgets::outputType(Combo);
    options.useHexCode = CboCode->currentIndex();
    options.Save(settings_);
    accept();
}

// Veilmark /B through the launcher, never a shell; a failed start is not reported, and an
// agent that already runs makes the new one end at once.
void FrmSetting::startAgent() {
    cExecute launcher;
    // programFolder_ ends with "/", so this is the folder plus the name; the /B switch sends Main
    // into its single-agent branch.
    launcher.ShellX(programFolder_ + u"Veilmark", {u"/B"}, false, u"");
}
