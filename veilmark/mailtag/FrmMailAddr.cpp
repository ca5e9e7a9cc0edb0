/*
 * A dialog that builds one mail link tag from a send address, link text and an optional style
 * name. Continue is enabled only while the address is filled and either the link text is filled or
 * the checkbox says to show the address instead. Continue stores the built tag in MailTag_ and
 * accepts; Cancel and the close box clear it, so an empty MailTag_ means nothing was made.
 */
#include "veilmark/mailtag/FrmMailAddr.h"

#include "gui/Widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/mGetSystemFontName.h"

using Widgets::named;

QString FrmMailAddr::BuildTag(const QString& address, const QString& style,
                              const QString& linkText) {
    QString tag = QStringLiteral("<a href=\"mailto:") + address + QLatin1Char('"');
    if (!style.isEmpty()) tag += QStringLiteral(" class=\"") + style + QLatin1Char('"');
    return tag + QLatin1Char('>') + linkText + QStringLiteral("</a>");
}

FrmMailAddr::FrmMailAddr(const cIniControl& settings, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("詳細な指定を行ったメール送信タグ"));
    setWindowFlags(Widgets::kFixedDialog);

    txtSendAddr = named(new QLineEdit(this), "txtSendAddr");
    txtShowText = named(new QLineEdit(this), "txtShowText");
    txtStyle = named(new QLineEdit(this), "txtStyle");
    Lbl[0] = named(new QLabel(QString::fromUtf8("送信先(&T):"), this), "Lbl(0)");
    Lbl[1] = named(new QLabel(QString::fromUtf8("リンクに表示するテキスト(&X):"), this), "Lbl(1)");
    Lbl[2] = named(new QLabel(QString::fromUtf8("表示に適用するスタイル名(&Y):"), this), "Lbl(2)");
    Lbl[0]->setBuddy(txtSendAddr);
    Lbl[1]->setBuddy(txtShowText);
    Lbl[2]->setBuddy(txtStyle);
    Chk[0] = named(new QCheckBox(QString::fromUtf8("送信先を表示する(&S)"), this), "Chk(0)");
    Cmd[0] = named(new QPushButton(QString::fromUtf8("続行(&O)"), this), "Cmd(0)");
    Cmd[1] = named(new QPushButton(QString::fromUtf8("キャンセル(&C)"), this), "Cmd(1)");
    Cmd[0]->setDefault(true);
    Widgets::sideButton(Cmd[1]);

    auto* grid = new QGridLayout;
    grid->addWidget(Lbl[0], 0, 0);
    grid->addWidget(txtSendAddr, 0, 1);
    grid->addWidget(Lbl[1], 1, 0);
    grid->addWidget(txtShowText, 1, 1);
    grid->addWidget(Chk[0], 2, 1);
    grid->addWidget(Lbl[2], 3, 0);
    grid->addWidget(txtStyle, 3, 1);
    txtSendAddr->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(Widgets::buttonRow({Cmd[0], Cmd[1]}));

    // Tab follows the screen, top to bottom.
    setTabOrder(txtSendAddr, txtShowText);
    setTabOrder(txtShowText, Chk[0]);
    setTabOrder(Chk[0], txtStyle);
    setTabOrder(txtStyle, Cmd[0]);
    setTabOrder(Cmd[0], Cmd[1]);

    connect(txtSendAddr, &QLineEdit::textChanged, this, &FrmMailAddr::applyContinueRule);
    connect(txtShowText, &QLineEdit::textChanged, this, &FrmMailAddr::applyContinueRule);
    // A ticked box makes the address the link text, so the text field is switched off and no
    // longer needed for Continue.
    connect(Chk[0], &QCheckBox::toggled, this, [this](bool ticked) {
        applyContinueRule();
        txtShowText->setEnabled(!ticked);
    });
    connect(Cmd[0], &QPushButton::clicked, this, [this] {
        // The style and address go in as typed; only the link text depends on the checkbox.
        MailTag_ = BuildTag(txtSendAddr->text(), txtStyle->text(),
                            Chk[0]->isChecked() ? txtSendAddr->text() : txtShowText->text());
        accept();
    });
    connect(Cmd[1], &QPushButton::clicked, this, [this] {
        MailTag_.clear();
        reject();
    });
    // Run once at start, so Continue begins disabled while both fields are empty.
    applyContinueRule();
    mGetSystemFontName::ApplyWindowFont(this, settings);
    // Fixed after the window font is applied, so the size fits that font.
    setFixedSize(sizeHint());
}

// Both text fields and the checkbox call this on every change, keeping Continue in step with the
// rule.
void FrmMailAddr::applyContinueRule() {
    Cmd[0]->setEnabled(!txtSendAddr->text().isEmpty() &&
                       (Chk[0]->isChecked() || !txtShowText->text().isEmpty()));
}

void FrmMailAddr::closeEvent(QCloseEvent* event) {
    // The close box ends the dialog like Cancel.
    MailTag_.clear();
    QDialog::closeEvent(event);
}
