/*
 * A fixed-size dialog that shows a fixed explanation in a read-only plain text box, with a line
 * and an OK button that accepts. The window font from the settings is applied before the size is
 * fixed.
 */
#include "veilmark/about/FrmTutrial.h"

#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/Widgets.h"

#include "gui/mGetSystemFontName.h"

// Built once, on the first call; its lines end in "\r\n".
const QString& FrmTutrial::ExplanationText() {
    static const QString text = QString::fromUtf8(
        "このソフトウェアは、HTMLファイル上に記載する文字をHTMLファイル専用の文字コード、JavaScript"
        "を使用したタグに変換して読み取られにくくするソフトウェアです。\r\n"
        "変換後のコードは、ブラウザで表示したときには変換前と同じ表示となります。\r\n"
        "作成されたコードを使用したHTMLファイルはInternet "
        "ExplorerやFirefoxといった主要なブラウザで表示可能です。\r\n\r\n"
        "特に、インターネット上を巡回してホームページ上に記載されたメールアドレスを収集するプログラ"
        "ム対策、｢ < ｣、｢ > "
        "｣などの通常HTML文章では使用できない文字を使用する場合に効力を発揮します。\r\n\r\n"
        "HTMLファイルに貼り付けるメール送信タグの作成が簡単に行えるようにもなっています。\r\n\r\n"
        "また、「HTML リスク "
        "チェッカー」機能を使用することにより、既に存在するHTMLファイル内に直接記載されているメール"
        "アドレスを検出して、簡単に安全なコードに修正することもできます。\r\n\r\n"
        "もしわからない事がありましたら、ヘルプファイル (Veilmark.html)もご覧ください。\r\n");
    return text;
}

FrmTutrial::FrmTutrial(const cIniControl& settings, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("このソフトについて"));
    setWindowFlags(Widgets::kFixedDialog);
    Txt = new QPlainTextEdit(this);
    Txt->setObjectName("Txt");
    // Gives the text box the window's title as its accessible name.
    Txt->setAccessibleName(windowTitle());  // the box is the window's whole content
    Txt->setReadOnly(true);
    Txt->setPlainText(ExplanationText());
    // Keeps the text box at least 440 by 260 whatever the font measures.
    Txt->setMinimumSize(440, 260);

    auto* line = new QFrame(this);
    line->setObjectName("Lin(0)");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    Cmd[0] = new QPushButton(QString::fromUtf8("OK(&O)"), this);
    Cmd[0]->setObjectName("Cmd(0)");
    Cmd[0]->setDefault(true);
    connect(Cmd[0], &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Txt);
    layout->addWidget(line);
    layout->addWidget(Cmd[0], 0, Qt::AlignRight);
    // Applied after every child exists and before the size is fixed, so that the fixed size is
    // measured with the chosen font.
    mGetSystemFontName::ApplyWindowFont(this, settings);
    setFixedSize(sizeHint());
}
