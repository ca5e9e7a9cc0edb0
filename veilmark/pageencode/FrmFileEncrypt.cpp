#include "veilmark/pageencode/FrmFileEncrypt.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "common/ModuleMain.h"
#include "gui/MessageBoxes.h"
#include "gui/Widgets.h"
#include "gui/cCommonDlg.h"
#include "gui/mGetSystemFontName.h"

using Widgets::named;

namespace {

QString text(int number) {
    return QString::fromStdU16String(ModuleMain::LoadText(number));
}

QString indexed(const char* name, int i) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

// The first local file of a drop, or nothing.
QString firstDroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

// A box's whole text replaced as one edit: Ctrl+Z brings the old path back.
void replaceLine(QLineEdit* box, const QString& path) {
    box->selectAll();
    box->insert(path);
}

// The messages of a run, titled with the window's title.
class Prompts final : public PageEncodeUi {
  public:
    explicit Prompts(QWidget* window) : window_(window) {}
    void Inform(std::u16string_view message) override { show(QMessageBox::Information, message); }
    void Warn(std::u16string_view message) override { show(QMessageBox::Warning, message); }
    bool Ask(std::u16string_view message) override {
        return show(QMessageBox::Question, message, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }

  private:
    QMessageBox::StandardButton show(QMessageBox::Icon icon, std::u16string_view message,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
        return MessageBoxes::Show(window_, icon, text(600),
                                  QString::fromStdU16String(std::u16string(message)), buttons);
    }
    QWidget* window_;
};

}  // namespace

FrmFileEncrypt::FrmFileEncrypt(const cIniControl& settings, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmFileEncrypt"));
    setWindowFlags(Widgets::kFixedDialog);
    setWindowTitle(text(600));

    for (int i = 0; i < 2; ++i)
        Lbl[i] = named(new QLabel(text(601 + 2 * i), this), indexed("Lbl", i));
    txtOrgFile = named(new QLineEdit(this), QStringLiteral("txtOrgFile"));
    txtNewFile = named(new QLineEdit(this), QStringLiteral("txtNewFile"));
    Lbl[0]->setBuddy(txtOrgFile);
    Lbl[1]->setBuddy(txtNewFile);
    for (QLineEdit* box : {txtOrgFile, txtNewFile}) {
        box->setMinimumWidth(320);
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, &FrmFileEncrypt::showRules);
    }
    Cmd[0] = named(new QPushButton(text(602), this), indexed("Cmd", 0));
    Cmd[1] = named(new QPushButton(text(604), this), indexed("Cmd", 1));
    Chk[0] = named(new QCheckBox(text(605), this), indexed("Chk", 0));
    Cmd[2] = named(new QPushButton(text(608), this), indexed("Cmd", 2));
    Cmd[3] = named(new QPushButton(text(609), this), indexed("Cmd", 3));
    for (QPushButton* button : Cmd)
        button->setAutoDefault(false);

    auto* line = named(new QFrame(this), QStringLiteral("Lin(0)"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Lbl[0], 0, 0, 1, 2);
    grid->addWidget(txtOrgFile, 1, 0);
    grid->addWidget(Cmd[0], 1, 1);
    grid->addWidget(Lbl[1], 2, 0, 1, 2);
    grid->addWidget(txtNewFile, 3, 0);
    grid->addWidget(Cmd[1], 3, 1);
    grid->addWidget(Chk[0], 4, 0, 1, 2);
    grid->addWidget(line, 5, 0, 1, 2);
    grid->addLayout(Widgets::buttonRow({Cmd[2], Cmd[3]}), 6, 0, 1, 2);

    // Tab follows the screen, top to bottom and left to right.
    const QList<QWidget*> order{txtOrgFile, Cmd[0], txtNewFile, Cmd[1], Chk[0], Cmd[2], Cmd[3]};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(Chk[0], &QCheckBox::toggled, this, &FrmFileEncrypt::showRules);
    connect(Cmd[0], &QPushButton::clicked, this, &FrmFileEncrypt::chooseSource);
    connect(Cmd[1], &QPushButton::clicked, this, &FrmFileEncrypt::chooseDestination);
    connect(Cmd[2], &QPushButton::clicked, this, &FrmFileEncrypt::start);
    // Close, and Esc through the dialog's reject.
    connect(Cmd[3], &QPushButton::clicked, this, &QDialog::reject);

    mGetSystemFontName::ApplyWindowFont(this, settings);
    showRules();
    setFixedSize(sizeHint());
}

PageEncodeForm FrmFileEncrypt::Form() const {
    return {.source = txtOrgFile->text().toStdU16String(),
            .destination = txtNewFile->text().toStdU16String(),
            .overwrite = Chk[0]->isChecked()};
}

void FrmFileEncrypt::showRules() {
    const PageEncodeForm form = Form();
    txtNewFile->setEnabled(form.DestinationEnabled());
    Cmd[1]->setEnabled(form.DestinationEnabled());
    // A box that takes no destination looks like a button face, as the window around it.
    QPalette colours = txtNewFile->palette();
    colours.setColor(QPalette::Base, palette().color(form.DestinationEnabled() ? QPalette::Base
                                                                               : QPalette::Button));
    txtNewFile->setPalette(colours);
    Cmd[2]->setEnabled(form.StartEnabled());
}

bool FrmFileEncrypt::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!firstDroppedFile(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (box && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString file = firstDroppedFile(drop->mimeData());
        if (!file.isEmpty()) {
            replaceLine(box, file);
            drop->acceptProposedAction();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmFileEncrypt::chooseSource() {
    cCommonDlg dialog;
    dialog.Form = this;
    dialog.DialogTitle = text(606);
    dialog.setFilter(ModuleMain::LoadText(70));
    dialog.Filename.clear();
    dialog.ShowOpen();
    if (!dialog.Filename.isEmpty()) replaceLine(txtOrgFile, dialog.Filename);
}

void FrmFileEncrypt::chooseDestination() {
    cCommonDlg dialog;
    dialog.Form = this;
    dialog.DialogTitle = text(607);
    dialog.setFilter(ModuleMain::LoadText(70));
    dialog.Filename.clear();
    dialog.ShowSave();
    if (!dialog.Filename.isEmpty()) replaceLine(txtNewFile, dialog.Filename);
}

void FrmFileEncrypt::start() {
    Prompts prompts(this);
    Form().Run(prompts);
}
