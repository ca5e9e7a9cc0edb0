/*
 * Builds a fixed-size dialog with one labelled text box, OK and Cancel, and returns what was
 * typed. OK is enabled only while the box holds text. Every cancel path goes through reject, which
 * empties the box, so the caller can tell the two outcomes apart by whether the text is empty.
 */
#include "veilmark/riskcheck/DlgAddRiskCheck.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ModuleMain.h"
#include "gui/Widgets.h"
#include "gui/mGetSystemFontName.h"

using Widgets::named;

DlgAddRiskCheck::DlgAddRiskCheck(const cIniControl& settings, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("項目名"));
    setWindowFlags(Widgets::kFixedDialog);

    Lbl[0] =
        named(new QLabel(QString::fromUtf8("追加で修正を行う項目名を入力してください : "), this),
              "Lbl(0)");
    txtAddData = named(new QLineEdit(this), "txtAddData");
    txtAddData->setMinimumWidth(320);
    Lbl[0]->setBuddy(txtAddData);
    Cmd[0] =
        named(new QPushButton(QString::fromStdU16String(ModuleMain::LoadText(80)), this), "Cmd(0)");
    Cmd[1] =
        named(new QPushButton(QString::fromStdU16String(ModuleMain::LoadText(81)), this), "Cmd(1)");
    Cmd[0]->setDefault(true);
    // The textChanged connection below enables OK once text appears, including text put in by
    // setAddDataStr.
    Cmd[0]->setEnabled(false);
    auto* separator = named(new QFrame(this), "Line");
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Lbl[0]);
    layout->addWidget(txtAddData);
    layout->addWidget(separator);
    layout->addLayout(Widgets::buttonRow({Cmd[0], Cmd[1]}));
    setTabOrder(txtAddData, Cmd[0]);
    setTabOrder(Cmd[0], Cmd[1]);

    connect(txtAddData, &QLineEdit::textChanged, this,
            [this](const QString& text) { Cmd[0]->setEnabled(!text.isEmpty()); });
    connect(Cmd[0], &QPushButton::clicked, this, &QDialog::accept);
    // Wired to this class's reject, not QDialog's, so that Cancel also clears the text.
    connect(Cmd[1], &QPushButton::clicked, this, &DlgAddRiskCheck::reject);
    mGetSystemFontName::ApplyWindowFont(this, settings);
    // The size is fixed only after the window font is applied, so sizeHint reflects that font.
    setFixedSize(sizeHint());
}

QString DlgAddRiskCheck::AddDataStr() const {
    return txtAddData->text();
}

void DlgAddRiskCheck::setAddDataStr(const QString& text) {
    txtAddData->setText(text);
}

void DlgAddRiskCheck::reject() {
    // Cleared before closing so AddDataStr reads empty after Cancel, Esc or the close box.
    txtAddData->clear();
    QDialog::reject();
}
