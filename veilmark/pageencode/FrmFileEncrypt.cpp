/*
 * A dialog that codes a web page file into a new file in the background. The path boxes and the
 * overwrite box make up a PageEncodeForm, whose rules decide which controls are enabled after
 * every change. Start asks the form to prepare a job and runs EncodePage through worker_. A timer
 * polls the job's progress into a bar, and when the work finishes the form reports the result
 * through message boxes. During a run the source controls are locked and Close becomes Cancel,
 * which only asks the run to stop.
 */
#include "veilmark/pageencode/FrmFileEncrypt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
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
    // A null drop, one without URLs, or one holding only remote URLs gives an empty path, and an
    // empty path means the drop is refused.
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        // The first local file wins: a drop of two files fills the box with the first one.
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
    // Lets the form and the run talk to the user without knowing the window. Each message box is
    // parented to the dialog and titled with text 600.
    explicit Prompts(QWidget* window) : window_(window) {}
    void Inform(std::u16string_view message) override { show(QMessageBox::Information, message); }
    void Warn(std::u16string_view message) override { show(QMessageBox::Warning, message); }
    // Only an explicit Yes counts; No or closing the box gives false.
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
        // The filter handles dragging a file onto either path box.
        box->installEventFilter(this);
        // Any edit re-applies the rules, so Start and the destination follow the typed paths.
        connect(box, &QLineEdit::textChanged, this, &FrmFileEncrypt::showRules);
    }
    Cmd[0] = named(new QPushButton(text(602), this), indexed("Cmd", 0));
    Cmd[1] = named(new QPushButton(text(604), this), indexed("Cmd", 1));
    // Both browse buttons read alike: a screen reader says which box each one fills.
    Cmd[0]->setAccessibleDescription(text(606));
    Cmd[1]->setAccessibleDescription(text(607));
    Chk[0] = named(new QCheckBox(text(605), this), indexed("Chk", 0));
    Cmd[2] = named(new QPushButton(text(608), this), indexed("Cmd", 2));
    Cmd[3] = named(new QPushButton(text(609), this), indexed("Cmd", 3));
    // Enter starts, once Start is enabled; it browses or closes only on those focused buttons.
    for (QPushButton* side : {Cmd[0], Cmd[1], Cmd[3]})
        Widgets::sideButton(side);
    Cmd[2]->setAutoDefault(false);
    Cmd[2]->setDefault(true);

    // Shown while a run codes the page.
    Progress = named(new QProgressBar(this), QStringLiteral("Progress"));
    // The bar counts in thousandths, so 1000 means a finished run.
    Progress->setRange(0, 1000);
    Progress->setAccessibleName(text(617));
    QSizePolicy room = Progress->sizePolicy();
    room.setRetainSizeWhenHidden(true);  // the fixed window size includes the bar
    Progress->setSizePolicy(room);
    Progress->hide();
    progressTimer_ = new QTimer(this);
    // While a run is on, every 100 ms the timer copies the job's counters to the bar.
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, &FrmFileEncrypt::showProgress);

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
    grid->addWidget(Progress, 5, 0, 1, 2);
    grid->addWidget(line, 6, 0, 1, 2);
    grid->addLayout(Widgets::buttonRow({Cmd[2], Cmd[3]}), 7, 0, 1, 2);

    // Tab follows the screen, top to bottom and left to right.
    const QList<QWidget*> order{txtOrgFile, Cmd[0], txtNewFile, Cmd[1], Chk[0], Cmd[2], Cmd[3]};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(Chk[0], &QCheckBox::toggled, this, &FrmFileEncrypt::showRules);
    connect(Cmd[0], &QPushButton::clicked, this, &FrmFileEncrypt::chooseSource);
    connect(Cmd[1], &QPushButton::clicked, this, &FrmFileEncrypt::chooseDestination);
    connect(Cmd[2], &QPushButton::clicked, this, &FrmFileEncrypt::start);
    // Close, and Esc through the dialog's reject; during a run, Cancel.
    connect(Cmd[3], &QPushButton::clicked, this, &FrmFileEncrypt::reject);

    mGetSystemFontName::ApplyWindowFont(this, settings);
    // The rules are applied once before the size is fixed, so the window opens with the right
    // controls enabled.
    showRules();
    setFixedSize(sizeHint());
}

PageEncodeForm FrmFileEncrypt::Form() const {
    // Taken fresh from the boxes on each call; showRules and start both rely on that.
    return {.source = txtOrgFile->text().toStdU16String(),
            .destination = txtNewFile->text().toStdU16String(),
            .overwrite = Chk[0]->isChecked()};
}

void FrmFileEncrypt::showRules() {
    const PageEncodeForm form = Form();
    // The destination box and its browse button follow the same rule.
    txtNewFile->setEnabled(form.DestinationEnabled());
    Cmd[1]->setEnabled(form.DestinationEnabled());
    // A box that takes no destination looks like a button face, as the window around it.
    QPalette colours = txtNewFile->palette();
    colours.setColor(QPalette::Base, palette().color(form.DestinationEnabled() ? QPalette::Base
                                                                               : QPalette::Button));
    txtNewFile->setPalette(colours);
    // Start is enabled only when the form says the paths allow a run.
    Cmd[2]->setEnabled(form.StartEnabled());
}

bool FrmFileEncrypt::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    // Drags are accepted only over the two path boxes and only when they carry a local file.
    if (box && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!firstDroppedFile(drag->mimeData()).isEmpty()) {
            // Accepting on both DragEnter and DragMove keeps the drop cursor while the drag moves
            // over the box.
            drag->acceptProposedAction();
            return true;
        }
    } else if (box && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString file = firstDroppedFile(drop->mimeData());
        if (!file.isEmpty()) {
            // The dropped file replaces the box's text, and the box's own drop handling never sees
            // the event.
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
    // Both browse dialogs use the same filter, text 70.
    dialog.setFilter(ModuleMain::LoadText(70));
    // No starting name, so each time the dialog opens empty.
    dialog.Filename.clear();
    dialog.ShowOpen();
    // A cancelled dialog leaves the box as it was.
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
    // A second Start during a run is ignored.
    if (Running()) return;
    Prompts prompts(this);
    const PageEncodeForm form = Form();
    // Prepare may ask or warn through the prompts. No job means the user or the rules stopped it,
    // and nothing changes.
    std::optional<PageJob> job = form.Prepare(prompts);
    if (!job) return;
    // The dialog owns the progress counters; the job gets only a pointer, which showProgress reads
    // while the run is on.
    progress_ = std::make_unique<JobProgress>();
    job->progress = progress_.get();
    // The result is shared by the background work and the finish callback, so it outlives this
    // function.
    auto result = std::make_shared<FileModeResult>();
    setRunning(true);
    worker_.run(
        [job = *job, result](std::stop_token stop) mutable {
            // The job is copied into the worker and given its stop token there, so requestStop
            // reaches EncodePage.
            job.stop = stop;
            *result = EncodePage(job);
        },
        [this, form, result](bool) {
            // Leaves the running state before reporting, so the window is usable again when the
            // message appears. form is the copy taken at Start, so the report concerns the paths
            // that were coded.
            setRunning(false);
            Prompts told(this);
            form.Report(told, *result);
            Cmd[2]->setFocus();  // back where the user started the run
        });
}

void FrmFileEncrypt::setRunning(bool running) {
    // These controls are locked for the run and unlocked afterwards; the destination side and
    // Start are left to showRules when the run ends.
    for (QWidget* w : std::initializer_list<QWidget*>{Lbl[0], txtOrgFile, Cmd[0], Chk[0]})
        w->setEnabled(!running);
    // Close becomes Cancel (text 81) for the length of a run.
    Cmd[3]->setText(running ? text(81) : text(609));
    // The bar is reset both ways, so every run starts from zero.
    Progress->setValue(0);
    Progress->setVisible(running);
    if (running) {
        txtNewFile->setEnabled(false);
        Cmd[1]->setEnabled(false);
        Cmd[2]->setEnabled(false);
        // Enter or Space on the focused Cancel stops the run, nothing else.
        Cmd[3]->setFocus();
        progressTimer_->start();
    } else {
        progressTimer_->stop();
        // The counters go with the run, so a later timer tick finds none and does nothing.
        progress_.reset();
        showRules();
    }
}

void FrmFileEncrypt::showProgress() {
    if (!progress_) return;
    const uint64_t total = progress_->total, done = progress_->done;
    // For example, done 250 of total 1000 shows 250, a quarter. While total is 0, the bar keeps
    // its value.
    if (total > 0) Progress->setValue(static_cast<int>(done * 1000 / total));
}

void FrmFileEncrypt::stopRun() {
    // Only a running job is stopped; otherwise nothing happens.
    if (!Running()) return;
    worker_.stop();
    setRunning(false);
}

void FrmFileEncrypt::reject() {
    // Both Esc and the Close button land here.
    if (Running()) {
        // The run ends at its next stretch and says it was cancelled.
        worker_.requestStop();
        return;
    }
    // With no run on, the dialog closes as usual.
    QDialog::reject();
}

void FrmFileEncrypt::closeEvent(QCloseEvent* event) {
    // Closed during a run (the window manager, a termination signal): the run stops and the
    // destination keeps what it held.
    stopRun();
    QDialog::closeEvent(event);
}
