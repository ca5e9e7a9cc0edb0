/*
 * A dialog that edits two font settings in the settings file of a chosen edition: a checkbox to
 * force the system font and a field for a font name, which is disabled while the box is checked.
 * Both values are read in the constructor and written back only when OK passes its checks; a
 * failed write keeps the dialog open. StartTypepick looks for the two program files beside the
 * tool, asks through DlgSelect when it finds both, and builds the dialog on that edition's
 * settings file.
 */
#include "typepick/DlgMain.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/Widgets.h"

#include "common/ModuleMain.h"
#include "common/SettingKeys.h"
#include "common/Text.h"
#include "common/cIniControl.h"
#include "gui/MessageBoxes.h"
#include "platform/Files.h"
#include "typepick/DlgSelect.h"

namespace {

// The parent may be null, as it is in StartTypepick before any window exists.
void warn(QWidget* parent, const QString& text) {
    MessageBoxes::Show(parent, QMessageBox::Warning, DlgMain::Title(), text);
}

}  // namespace

// Built once, on the first call, and shared by the dialog's title, the warnings and the
// application's start.
const QString& DlgMain::Title() {
    static const QString title = QString::fromUtf8("使用フォント設定変更ツール");
    return title;
}

DlgMain::DlgMain(const std::u16string& settingsFile, QWidget* parent)
    : QDialog(parent), settings_(std::make_unique<cIniControl>(settingsFile)) {
    setWindowTitle(Title());
    setWindowFlags(Widgets::kFixedDialog);
    Lbl[0] = new QLabel(
        QString::fromUtf8("Veilmarkのウインドウ表示に用いるフォントの設定を行います。"), this);
    Chk = new QCheckBox(QString::fromUtf8("システムフォントを強制的に使用する(&S)"), this);
    Lbl[1] = new QLabel(QString::fromUtf8("使用するフォント名(&F)"), this);
    TxtFont = new QLineEdit(this);
    // The label's mnemonic moves the focus to the font field.
    Lbl[1]->setBuddy(TxtFont);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    Cmd[0] = new QPushButton(QString::fromUtf8("OK(&O)"), this);
    Cmd[1] = new QPushButton(QString::fromUtf8("キャンセル(&C)"), this);
    Cmd[0]->setDefault(true);
    Widgets::sideButton(Cmd[1]);
    Lbl[0]->setObjectName("Lbl(0)");
    Lbl[1]->setObjectName("Lbl(1)");
    Chk->setObjectName("Chk");
    TxtFont->setObjectName("TxtFont");
    line->setObjectName("Line(0)");
    Cmd[0]->setObjectName("Cmd(0)");
    Cmd[1]->setObjectName("Cmd(1)");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Lbl[0]);
    layout->addWidget(Chk);
    layout->addWidget(Lbl[1]);
    layout->addWidget(TxtFont);
    layout->addWidget(line);
    layout->addLayout(Widgets::buttonRow({Cmd[0], Cmd[1]}));

    // Connected before the stored value is set below, so a stored True also disables the name
    // field when the dialog opens.
    connect(Chk, &QCheckBox::toggled, this, [this](bool forced) {
        Lbl[1]->setEnabled(!forced);
        TxtFont->setEnabled(!forced);
    });
    connect(Cmd[0], &QPushButton::clicked, this, &DlgMain::save);
    connect(Cmd[1], &QPushButton::clicked, this, &QDialog::reject);

    // A value that is neither True/False nor a number reads as False.
    Chk->setChecked(setting_keys::ReadOn(*settings_, setting_keys::kForcedUseSystemFont,
                                         setting_keys::Reader::Typepick));
    TxtFont->setText(QString::fromStdU16String(setting_keys::ReadText(
        *settings_, setting_keys::kUseFontName, setting_keys::Reader::Typepick)));
    // Fixed only after the texts are loaded, so the size fits them.
    setFixedSize(sizeHint());
}

DlgMain::~DlgMain() = default;

void DlgMain::save() {
    // An empty name is refused only when the system font is not forced; forced with an empty name
    // is saved as it is.
    if (!Chk->isChecked() && TxtFont->text().isEmpty()) {
        warn(this, QString::fromUtf8("使用するフォントが設定されていません。"));
        return;
    }
    // The name is written only if the first write succeeded.
    const bool written =
        setting_keys::Write(*settings_, setting_keys::kForcedUseSystemFont, Chk->isChecked()) &&
        setting_keys::WriteText(*settings_, setting_keys::kUseFontName,
                                TxtFont->text().toStdU16String());
    if (!written) {
        // Closing as if saved would lose the user's choice without a word.
        warn(this, QString::fromUtf8("設定ファイルに書き込めませんでした。\n") +
                       QString::fromStdU16String(settings_->INIFilename()));
        return;
    }
    accept();
}

// Both searches share found; only the two booleans are used. If only the second file exists,
// choice is 2 and the second settings file is used; if both exist, the chooser decides, and
// cancelling it returns nothing without a warning.
std::unique_ptr<DlgMain> StartTypepick(const std::u16string& programFolder) {
    std::u16string found;
    const bool veilmark = ModuleMain::SearchFile(programFolder + u"Veilmark", found);
    const bool pro = ModuleMain::SearchFile(programFolder + u"VeilmarkPro", found);
    int choice = veilmark ? 1 : pro ? 2 : 0;
    if (veilmark && pro) {
        DlgSelect chooser;
        chooser.exec();
        choice = chooser.SelectID;
        if (choice == 0) return nullptr;
    }
    if (choice == 0) {
        warn(nullptr, QString::fromUtf8(
                          "Veilmark (Veilmark / VeilmarkPro)が見つかりません。\n"
                          "本プログラムは、Veilmarkと同じディレクトリに格納する必要があります。"));
        return nullptr;
    }
    // The path is built in bytes from the program folder and the edition's file name, then turned
    // back into UTF-16.
    const std::string file = platform::settingsFilePath(
        text::toBytes(programFolder), choice == 1 ? "Veilmark.ini" : "VeilmarkPro.ini");
    return std::make_unique<DlgMain>(text::fromBytes(file));
}
