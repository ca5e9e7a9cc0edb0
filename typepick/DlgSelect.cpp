/*
 * A dialog that asks which of two editions to configure. Continue stores 1 or 2 in SelectID from
 * the first radio button and accepts; Cancel rejects and leaves SelectID at 0, which StartTypepick
 * reads as "end".
 */
#include "typepick/DlgSelect.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/Widgets.h"

DlgSelect::DlgSelect(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("Veilmark 使用フォント設定変更ツール"));
    setWindowFlags(Widgets::kFixedDialog);
    auto* label = new QLabel(QString::fromUtf8("複数のバージョンのVeilmarkが見つかりました。\n"
                                               "どのバージョンの設定を行うかを選択してください。"),
                             this);
    label->setObjectName("Label1");
    Option1[0] = new QRadioButton(QStringLiteral("Veilmark (&H)"), this);
    Option1[1] = new QRadioButton(QStringLiteral("Veilmark Pro (&P)"), this);
    Option1[0]->setObjectName("Option1(0)");
    Option1[1]->setObjectName("Option1(1)");
    Option1[0]->setChecked(true);  // it has the focus first, which selects it
    auto* line = new QFrame(this);
    line->setObjectName("Line(0)");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    Cmd[0] = new QPushButton(QString::fromUtf8("続行(&O)"), this);
    Cmd[1] = new QPushButton(QString::fromUtf8("キャンセル(&C)"), this);
    Cmd[0]->setObjectName("Cmd(0)");
    Cmd[1]->setObjectName("Cmd(1)");
    Cmd[0]->setDefault(true);
    Widgets::sideButton(Cmd[1]);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Option1[0]);
    layout->addWidget(Option1[1]);
    layout->addWidget(line);
    layout->addLayout(Widgets::buttonRow({Cmd[0], Cmd[1]}));

    connect(Cmd[0], &QPushButton::clicked, this, [this] {
        // The two radio buttons share a parent and so exclude each other: if the first is not
        // checked, the second is.
        SelectID = Option1[0]->isChecked() ? 1 : 2;
        accept();
    });
    connect(Cmd[1], &QPushButton::clicked, this, &QDialog::reject);
    // The first option starts with the focus; the size is then fixed to fit the content.
    Option1[0]->setFocus();
    setFixedSize(sizeHint());
}
