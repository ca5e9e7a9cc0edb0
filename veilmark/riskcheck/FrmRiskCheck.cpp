/*
 * Runs a ten-page wizard that scans an HTML file for unsafe elements, lists them for the user to
 * tick, add or change, and writes a repaired file. The page state and the rules for each button
 * live in wizard_. This window copies its text boxes and choices into wizard_, hands itself to
 * wizard_'s Back, Next and QueryClose, and then calls Repaint to enable the buttons and place the
 * focus. Long scans and repairs run on worker_, and a 100 ms timer copies wizard_.Progress into
 * the page's progress bar. When the work ends, workEnded stops the timer and announces the outcome
 * in the status label.
 */
#include "veilmark/riskcheck/FrmRiskCheck.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "common/ModuleMain.h"
#include "common/cExecute.h"
#include "gui/BrowseForFolders.h"
#include "gui/MessageBoxes.h"
#include "gui/RFrame.h"
#include "gui/Widgets.h"
#include "gui/cCommonDlg.h"
#include "gui/mGetSystemFontName.h"
#include "veilmark/app/Interactive.h"
#include "veilmark/riskcheck/DlgAddRiskCheck.h"

using Widgets::named;

namespace {

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Builds object names that match the array slot, e.g. indexed("PicFrame", 3) gives "PicFrame(3)".
QString indexed(const char* name, int i) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

// Texts of the table this window adds to its fixed ones.
enum Text {
    kScanDone = 709,
    kRepairDone = 710,
    kScanStopped = 711,
    kRepairStopped = 712,
    kScanCount = 713,
    kRepairCount = 714,
};

QString loaded(int n) {
    return QString::fromStdU16String(ModuleMain::LoadText(n));
}

// Next's caption, and the one it takes on the output page, whose first choice keeps (&N).
constexpr const char* kNextCaption = "次へ(&N) >";
constexpr const char* kNextOnOutputPage = "次へ(&X) >";

// The first local file of a drop, or "" when it brings none.
QString droppedFile(const QMimeData* data) {
    // A null payload, or one with only non-local URLs such as web addresses, yields an empty
    // string, so the drag is refused.
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

}  // namespace

FrmRiskCheck::FrmRiskCheck(const cIniControl& settings, QWidget* parent)
    : QDialog(parent), settings_(settings), wizard_(settings) {
    setWindowTitle(QString::fromStdU16String(std::u16string(RiskWizard::kTitle)));
    setWindowFlags(Widgets::kFixedDialog);
    buildPages();
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, &FrmRiskCheck::showProgress);
    mGetSystemFontName::ApplyWindowFont(this, settings);
    // Repaint reads Prg, Lbl and the buttons, so it needs buildPages to have run first.
    Repaint();
    // ShowPage only marks the focus as pending; placeFocus runs from Repaint, so the Welcome
    // page's focus waits for the next Repaint.
    ShowPage(RiskWizard::Welcome);
    // Fixed after the font is applied; pages_ has a minimum of 500x300, so the window is never
    // smaller than that.
    setFixedSize(sizeHint());
}

FrmRiskCheck::~FrmRiskCheck() = default;

// Pages are added in order 0 to 9, so each index is also the page's position in the stack, which
// ShowPage relies on when it passes a page number to setCurrentIndex.
QWidget* FrmRiskCheck::page(int index, bool white) {
    QWidget* p = named(new QWidget, indexed("PicFrame", index));
    if (white) {
        p->setAutoFillBackground(true);
        QPalette palette = p->palette();
        palette.setColor(QPalette::Window, Qt::white);
        p->setPalette(palette);
    }
    PicFrame[index] = p;
    pages_->addWidget(p);
    return p;
}

void FrmRiskCheck::buildPages() {
    pages_ = named(new QStackedWidget(this), "Pages");
    // Each label is stored in Lbl[i] so that later code can reach it by number, e.g. Lbl[9] for
    // the scan summary and Lbl[16] for the JavaScript warning.
    const auto label = [this](int i, const char* text) {
        Lbl[i] = named(new QLabel(u8(text)), indexed("Lbl", i));
        Lbl[i]->setWordWrap(true);
        return Lbl[i];
    };
    // Every page: a bold title and its explanation under it.
    const auto header = [&](QWidget* p, int title, const char* titleText, int text,
                            const char* explanation) {
        auto* layout = new QVBoxLayout(p);
        QLabel* t = label(title, titleText);
        QFont bold = t->font();
        bold.setBold(true);
        bold.setPointSizeF(11.25);
        t->setFont(bold);
        layout->addWidget(t);
        // A negative index leaves a page with its title only; every page built below passes an
        // explanation.
        if (text >= 0) layout->addWidget(label(text, explanation));
        return layout;
    };

    // 0 welcome
    QVBoxLayout* l = header(page(0, true), 0, "HTML リスク チェッカー", 1,
                            "このウィザードで、既に作成されているHTMLファイルをスキャンして、より安"
                            "全なファイルに変換することができます。\n"
                            "[次へ]をクリックしてください。");
    l->addStretch();

    // 1 file
    l = header(page(1, false), 2, "ファイルの選択", 3,
               "スキャンを行うファイルを選択してください。\n"
               "テキストボックス内へファイルをドラッグしても選択できます。");
    Frame[0] = named(new RFrame, "RFrame(0)");
    TxtFileName = named(new QLineEdit, "TxtFileName");
    TxtFileName->setAcceptDrops(true);
    // Routes drag and drop on the box to this window's eventFilter, so only a dropped local file
    // is taken and QLineEdit never inserts dropped text itself.
    TxtFileName->installEventFilter(this);
    CmdFrame01 = named(new QPushButton(u8("参照(&F)")), "CmdFrame01");
    {
        auto* row = new QHBoxLayout(Frame[0]);
        row->addWidget(label(4, "ファイル名 : "));
        // Kept on one line beside the box.
        Lbl[4]->setWordWrap(false);
        Lbl[4]->setBuddy(TxtFileName);  // the box's name for a screen reader
        row->addWidget(TxtFileName, 1);
        row->addWidget(CmdFrame01);
    }
    l->addWidget(Frame[0]);
    l->addStretch();

    // 2 scanning
    l = header(page(2, false), 5, "スキャン中...", 6,
               "ファイルのスキャンを行っています。\nしばらくお待ち下さい...");
    l->addStretch();
    Prg[0] = named(new QProgressBar, "Prg(0)");
    l->addWidget(Prg[0]);
    // Lbl[7] starts empty; showProgress fills it with wizard_.ScanStatus.
    l->addWidget(label(7, ""));
    Lbl[7]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // 3 results
    l = header(page(3, false), 8, "スキャン結果", 9, "");
    List = named(new QListWidget, "List");
    List->setAccessibleName(Lbl[8]->text());  // a list is named by its heading
    l->addWidget(List, 1);
    CmdFrame03[0] = named(new QPushButton(u8("項目の追加(&A)")), "CmdFrame03(0)");
    CmdFrame03[1] = named(new QPushButton(u8("項目の修正(&F)")), "CmdFrame03(1)");
    l->addLayout(Widgets::buttonRow({CmdFrame03[0], CmdFrame03[1]}));

    // 4 save
    l = header(page(4, false), 10, "保存先の設定", 11,
               "修正後のファイルの保存先を入力してください。");
    Frame[1] = named(new RFrame, "RFrame(1)");
    TxtSavePath = named(new QLineEdit, "TxtSavePath");
    TxtSaveName = named(new QLineEdit, "TxtSaveName");
    CmdFrame04 = named(new QPushButton(u8("参照(&S)")), "CmdFrame04");
    {
        auto* grid = new QGridLayout(Frame[1]);
        grid->addWidget(label(12, "保存先(&P) : "), 0, 0);
        grid->addWidget(TxtSavePath, 0, 1);
        grid->addWidget(CmdFrame04, 0, 2);
        grid->addWidget(label(13, "ファイル名(&F) : "), 1, 0);
        grid->addWidget(TxtSaveName, 1, 1, 1, 2);
        Lbl[12]->setWordWrap(false);
        Lbl[13]->setWordWrap(false);
        Lbl[12]->setBuddy(TxtSavePath);
        Lbl[13]->setBuddy(TxtSaveName);
    }
    l->addWidget(Frame[1]);
    ChkFrame04 = named(new QCheckBox(u8("元のファイルに上書きする(&O)")), "ChkFrame04");
    l->addWidget(ChkFrame04);
    l->addStretch();

    // 5 output
    l = header(page(5, false), 14, "出力形式の選択", 15,
               "修正に使用する出力形式を選択してください。");
    Frame[2] = named(new RFrame, "RFrame(2)");
    {
        auto* column = new QVBoxLayout(Frame[2]);
        const char* captions[] = {"通常のコードのみ使用 (JavaScriptを使用しない)(&N)",
                                  "JavaScript使用コードで出力 (一部を除く)(&J)", "削除(&D)"};
        for (int i = 0; i < 3; ++i) {
            OptFrame05[i] = named(new QRadioButton(u8(captions[i])), indexed("OptFrame05", i));
            column->addWidget(OptFrame05[i]);
        }
        // Checked before the toggled connections below exist, so wizard_.Output keeps its own
        // initial value and Lbl[16] stays visible until the user picks a choice.
        OptFrame05[1]->setChecked(true);
        column->addWidget(
            label(16,
                  "JavaScriptを使用する場合、古いブラウザ等、一部のブラウザで正常に表示"
                  "できなくなる可能性があります。"));
        // The warning is red; the slot below shows it only while choice 1 is picked.
        QPalette red = Lbl[16]->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        Lbl[16]->setPalette(red);
    }
    l->addWidget(Frame[2]);
    l->addStretch();

    // 6 confirm
    l = header(page(6, false), 17, "設定の確認", 18,
               "以下の設定で非安全要素の除去を行います。\n"
               "設定を変更する必要がある場合は戻って変更してください。");
    txtSettings = named(new QPlainTextEdit, "txtSettings");
    txtSettings->setReadOnly(true);
    txtSettings->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtSettings->setTabChangesFocus(true);
    txtSettings->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtSettings->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        QPalette face = txtSettings->palette();
        // The read-only view takes the button-face colour so that it does not look editable.
        face.setColor(QPalette::Base, face.color(QPalette::Button));
        txtSettings->setPalette(face);
    }
    l->addWidget(txtSettings, 1);

    // 7 repairing
    l = header(page(7, false), 19, "修正作業中...", 20,
               "非安全要素の除去作業を行っています。\nしばらくお待ち下さい...");
    l->addStretch();
    Prg[1] = named(new QProgressBar, "Prg(1)");
    l->addWidget(Prg[1]);
    l->addWidget(label(21, ""));
    Lbl[21]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // 8 finished
    l = header(
        page(8, true), 22, "作業完了！", 23,
        "修正作業が完了しました。\n「完了」をクリックして終了してください。\n\n"
        "修正したファイルをチェックする場合は「ファイルの確認」ボタンをクリックしてください。");
    CmdFrame08 = named(new QPushButton(u8("ファイルの確認(&V)...")), "CmdFrame08");
    l->addLayout(Widgets::buttonRow({CmdFrame08}));
    l->addStretch();

    // 9 nothing found
    l = header(
        page(9, false), 24, "スキャン結果", 25,
        "スキャンの結果、非安全要素は発見されませんでした。\n"
        "「キャンセル」をクリックして終了するか、修正を行う項目を手動で追加する場合は「次へ」をク"
        "リックして続行してください。");
    l->addStretch();

    Cmd[0] = named(new QPushButton(u8("< 戻る(&B)")), "Cmd(0)");
    Cmd[1] = named(new QPushButton(u8("次へ(&N) >")), "Cmd(1)");
    Cmd[2] = named(new QPushButton(u8("キャンセル(&C)")), "Cmd(2)");
    // Enter triggers Next unless focus sits on another button.
    Cmd[1]->setDefault(true);
    // Enter means Next, unless the user moved the focus onto another button.
    for (QPushButton* side :
         {CmdFrame01, CmdFrame03[0], CmdFrame03[1], CmdFrame04, CmdFrame08, Cmd[0], Cmd[2]})
        Widgets::sideButton(side);
    // The progress bars are in the Tab chain, so the keyboard rests there while work runs and
    // a screen reader reads the count by what it counts.
    for (int i = 0; i < 2; ++i) {
        // TabFocus, not StrongFocus, so a click never moves focus onto a bar.
        Prg[i]->setFocusPolicy(Qt::TabFocus);
        Prg[i]->setAccessibleName(loaded(i == 0 ? kScanCount : kRepairCount));
        Prg[i]->setTextVisible(true);
    }
    txtSettings->setAccessibleName(Lbl[17]->text());
    // kTitles holds each page's title label; its explanation is the next label. Page 3 (title 8)
    // is skipped because Lbl[9] is the changing scan summary, not a fixed description.
    for (int i = 0; i < 10; ++i) {
        static constexpr int kTitles[] = {0, 2, 5, 8, 10, 14, 17, 19, 22, 24};
        PicFrame[i]->setAccessibleName(Lbl[kTitles[i]]->text());
        if (Lbl[kTitles[i] + 1] && kTitles[i] != 8)
            PicFrame[i]->setAccessibleDescription(Lbl[kTitles[i] + 1]->text());
    }
    // Lbl[26] is the status line that announce writes to; ShowPage clears it on every page change.
    Lbl[26] = named(new QLabel, "Lbl(26)");
    auto* separator = named(new QFrame, "Line");
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    pages_->setMinimumSize(500, 300);
    layout->addWidget(pages_, 1);
    layout->addWidget(separator);
    QHBoxLayout* buttons = Widgets::buttonRow({Cmd[0], Cmd[1], Cmd[2]});
    // Inserted first with stretch 1, so it takes the spare width and pushes the three buttons to
    // the right.
    buttons->insertWidget(0, Lbl[26], 1);
    layout->addLayout(buttons);

    // Tab follows the screen: each page top to bottom, then the wizard buttons.
    setTabOrder(TxtFileName, CmdFrame01);
    setTabOrder(CmdFrame01, List);
    setTabOrder(List, CmdFrame03[0]);
    setTabOrder(CmdFrame03[0], CmdFrame03[1]);
    setTabOrder(CmdFrame03[1], TxtSavePath);
    setTabOrder(TxtSavePath, CmdFrame04);
    setTabOrder(CmdFrame04, TxtSaveName);
    setTabOrder(TxtSaveName, ChkFrame04);
    setTabOrder(ChkFrame04, OptFrame05[0]);
    setTabOrder(OptFrame05[0], OptFrame05[1]);
    setTabOrder(OptFrame05[1], OptFrame05[2]);
    setTabOrder(OptFrame05[2], txtSettings);
    setTabOrder(txtSettings, CmdFrame08);
    setTabOrder(CmdFrame08, Prg[0]);
    setTabOrder(Prg[0], Prg[1]);
    setTabOrder(Prg[1], Cmd[0]);
    setTabOrder(Cmd[0], Cmd[1]);
    setTabOrder(Cmd[1], Cmd[2]);

    // The wizard gets the window itself; Repaint then brings buttons and focus in line with its
    // new state.
    connect(Cmd[0], &QPushButton::clicked, this, [this] {
        wizard_.Back(*this);
        Repaint();
    });
    connect(Cmd[1], &QPushButton::clicked, this, [this] {
        wizard_.Next(*this);
        Repaint();
    });
    connect(Cmd[2], &QPushButton::clicked, this, &FrmRiskCheck::cancel);
    // Each edit is copied straight into wizard_, so the wizard reads the paths from its own
    // fields, never from the widgets.
    connect(TxtFileName, &QLineEdit::textChanged, this,
            [this](const QString& t) { wizard_.FileName = t.toStdU16String(); });
    connect(TxtSavePath, &QLineEdit::textChanged, this,
            [this](const QString& t) { wizard_.SavePath = t.toStdU16String(); });
    connect(TxtSaveName, &QLineEdit::textChanged, this,
            [this](const QString& t) { wizard_.SaveName = t.toStdU16String(); });
    connect(CmdFrame01, &QPushButton::clicked, this, [this] {
        cCommonDlg dialog;
        dialog.Form = this;
        dialog.DialogTitle = u8("ファイルの選択");
        dialog.setFilter(ModuleMain::LoadText(70));
        dialog.ShowOpen();
        // An empty Filename is taken as a cancelled dialog; setting the text also updates wizard_
        // through the textChanged slot above.
        if (!dialog.Filename.isEmpty()) TxtFileName->setText(dialog.Filename);
    });
    // A list row maps to the wizard item of the same index, because fillList adds items in
    // wizard_.Items order and blocks this signal while it rebuilds.
    connect(List, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        wizard_.SetChecked(static_cast<size_t>(List->row(item)), item->checkState() == Qt::Checked);
    });
    connect(CmdFrame03[0], &QPushButton::clicked, this, &FrmRiskCheck::addItem);
    connect(CmdFrame03[1], &QPushButton::clicked, this, &FrmRiskCheck::changeItem);
    connect(CmdFrame04, &QPushButton::clicked, this, [this] {
        const QString folder = BrowseForFolders::SelectFolder(
            this, u8("保存先を選択してください。"),
            QString::fromStdU16String(ModuleMain::ProgramFolder()), 1);
        // An empty result leaves the path unchanged.
        if (!folder.isEmpty()) TxtSavePath->setText(folder);
    });
    connect(ChkFrame04, &QCheckBox::toggled, this, &FrmRiskCheck::overwriteToggled);
    for (int i = 0; i < 3; ++i) {
        // toggled fires for both the button turned off and the one turned on; only the one turned
        // on writes Output. The cast relies on RiskOutput's values 0 to 2 following the captions'
        // order.
        connect(OptFrame05[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on) return;
            wizard_.Output = static_cast<RiskOutput>(i);
            Lbl[16]->setVisible(i == 1);
        });
    }
    connect(CmdFrame08, &QPushButton::clicked, this, &FrmRiskCheck::openTarget);
}

void FrmRiskCheck::SetFileName(const QString& path) {
    // Goes through the box so that textChanged also copies the path into wizard_.
    TxtFileName->setText(path);
}

void FrmRiskCheck::fillList() {
    // Without the blocker, each setCheckState below would emit itemChanged and write back into the
    // wizard while the list is half rebuilt.
    const QSignalBlocker quiet(List);
    List->clear();
    for (const RiskItem& item : wizard_.Items()) {
        auto* line = new QListWidgetItem(QString::fromStdU16String(item.Label), List);
        // An address the repair cannot reach is listed for the user to see, not to check.
        line->setFlags(item.Repairable
                           ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                           : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Items that cannot be repaired get no check state, so they show no check box.
        if (item.Repairable) line->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
    }
    // No row is current, so the change button does nothing until the user picks a row.
    List->setCurrentRow(-1);
}

void FrmRiskCheck::addItem() {
    DlgAddRiskCheck dialog(settings_, this);
    dialog.exec();
    const QString text = dialog.AddDataStr();
    // OK is disabled on empty text and reject clears the box, so an empty result means the user
    // cancelled.
    if (text.isEmpty()) return;
    wizard_.AddItem(text.toStdU16String());
    fillList();
}

void FrmRiskCheck::changeItem() {
    const int row = List->currentRow();
    if (row < 0) return;  // nothing highlighted: nothing to change
    DlgAddRiskCheck dialog(settings_, this);
    dialog.setAddDataStr(
        QString::fromStdU16String(wizard_.Items()[static_cast<size_t>(row)].SearchText));
    dialog.setDataCorrectMode(true);
    dialog.exec();
    const QString text = dialog.AddDataStr();
    if (text.isEmpty()) return;
    wizard_.ChangeItem(static_cast<size_t>(row), text.toStdU16String());
    fillList();
    // fillList left no row current, so the edited row is selected again.
    List->setCurrentRow(row);
}

void FrmRiskCheck::overwriteToggled(bool on) {
    wizard_.Overwrite = on;
    // While overwriting, the save folder, the file name and their labels are greyed out.
    for (QWidget* w :
         std::initializer_list<QWidget*>{Lbl[12], TxtSavePath, CmdFrame04, Lbl[13], TxtSaveName})
        w->setEnabled(!on);
    for (QLineEdit* box : {TxtSavePath, TxtSaveName}) {
        QPalette palette = box->palette();
        // The grey is the button colour; unticking restores the application's Base colour for that
        // box.
        palette.setColor(QPalette::Base, on ? palette.color(QPalette::Button)
                                            : QApplication::palette(box).color(QPalette::Base));
        box->setPalette(palette);
    }
}

void FrmRiskCheck::openTarget() {
    // The path goes to the desktop's opener whole: a blank in it never splits it.
    cExecute().OpenDocument(wizard_.TargetPath(), false);
}

bool FrmRiskCheck::eventFilter(QObject* watched, QEvent* event) {
    // Only TxtFileName's events are handled here; all others go to the default handling.
    if (watched != TxtFileName) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The cast also fits DragEnter, since QDragEnterEvent derives from QDragMoveEvent.
            // Accepting here is what lets the Drop arrive.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (droppedFile(drag->mimeData()).isEmpty()) {
                drag->ignore();
            } else {
                drag->acceptProposedAction();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString file = droppedFile(drop->mimeData());
            if (!file.isEmpty()) {
                TxtFileName->setText(file);
                drop->acceptProposedAction();
            }
            // Returning true even when nothing is accepted keeps QLineEdit from pasting the
            // dropped text.
            return true;  // other data is ignored
        }
        default:
            return QDialog::eventFilter(watched, event);
    }
}

void FrmRiskCheck::reject() {
    // Esc does nothing while Cancel is disabled. QDialog::reject is never called, so closing
    // always goes through cancel, close and closeEvent.
    if (Cmd[2]->isEnabled()) cancel();
}

// Cancel stops running work and stays; otherwise it closes the window.
void FrmRiskCheck::cancel() {
    if (wizard_.Working()) {
        // The window stays open; when the worker ends, workEnded reports the stop.
        worker_.requestStop();
        return;
    }
    close();
}

void FrmRiskCheck::closeEvent(QCloseEvent* event) {
    // A termination signal closes without a question: nobody may be there to answer it.
    const bool terminating = qApp->property(kTerminating).toBool();
    // QueryClose gets the window and may refuse; an ignored event leaves the window open.
    if (!terminating && !wizard_.QueryClose(*this)) {
        event->ignore();
        return;
    }
    // The worker is stopped before done(Rejected) ends the dialog with the Rejected result.
    worker_.stop();
    event->accept();
    QDialog::done(QDialog::Rejected);
}

void FrmRiskCheck::RunWork(Work work, std::function<void(bool stopped)> finished) {
    // Shown once at the start so the bar does not show an old count before the first timer tick.
    showProgress();
    progressTimer_->start();
    // The work's step callback does nothing, because the timer, not the work, refreshes the
    // display.
    worker_.run([work = std::move(work)](std::stop_token stop) { work(stop, [] {}); },
                [this, finished = std::move(finished)](bool stopped) {
                    workEnded(finished, stopped);
                });  // the timer shows each step
}

void FrmRiskCheck::workEnded(const std::function<void(bool)>& finished, bool stopped) {
    progressTimer_->stop();
    // Read before finished runs, since finished may move to another page; a stopped scan is then
    // still announced as a scan, not a repair.
    const int from = wizard_.CurrentPage();
    finished(stopped);
    Repaint();
    if (wizard_.Cancelled()) {
        announce(loaded(from == RiskWizard::Scanning ? kScanStopped : kRepairStopped));
    } else if (wizard_.CurrentPage() == RiskWizard::Results ||
               wizard_.CurrentPage() == RiskWizard::NothingFound) {
        // The scan message ends with the number of listed items, e.g. the table text followed by
        // "12".
        announce(loaded(kScanDone) + QString::number(wizard_.Items().size()));
    } else if (wizard_.CurrentPage() == RiskWizard::Finished) {
        announce(loaded(kRepairDone));
    }
}

void FrmRiskCheck::showProgress() {
    const RiskProgress& p = wizard_.Progress();
    QProgressBar* bar = Prg[wizard_.CurrentPage() == RiskWizard::Repairing ? 1 : 0];
    // done is capped at total, so the bar never goes past its range.
    const size_t total = p.total, done = std::min<size_t>(p.done, total);
    // QProgressBar counts in int: a larger count is shown to scale.
    const size_t scale = total / std::numeric_limits<int>::max() + 1;
    bar->setRange(0, static_cast<int>(total / scale));
    bar->setValue(static_cast<int>(done / scale));
    const QLocale grouped(QLocale::Japanese);
    // The caption shows the unscaled counts with Japanese digit grouping, e.g. "1,234 / 5,000".
    bar->setFormat(grouped.toString(static_cast<qulonglong>(done)) + QStringLiteral(" / ") +
                   grouped.toString(static_cast<qulonglong>(total)));
    // Both status labels are refreshed whatever page is showing; only the bar depends on the page.
    Lbl[7]->setText(QString::fromStdU16String(wizard_.ScanStatus()));
    Lbl[21]->setText(QString::fromStdU16String(wizard_.RepairStatus()));
}

QWidget* FrmRiskCheck::firstInput() const {
    switch (wizard_.CurrentPage()) {
        case RiskWizard::FilePage:
            return TxtFileName;
        case RiskWizard::Scanning:
            return Prg[0];
        case RiskWizard::Results:
            return List;
        case RiskWizard::SavePage:
            // With the overwrite box ticked the path box is disabled, so focus starts on the check
            // box.
            return TxtSavePath->isEnabled() ? static_cast<QWidget*>(TxtSavePath) : ChkFrame04;
        case RiskWizard::OutputPage:
            // Focus starts on the chosen radio button, and the arrow keys move from there within
            // the group.
            for (QRadioButton* choice : OptFrame05) {
                if (choice->isChecked()) return choice;
            }
            return OptFrame05[0];
        case RiskWizard::Repairing:
            return Prg[1];
        default:
            // Pages without inputs start on Next.
            return Cmd[1];
    }
}

// A page just shown: its first input, or Next. Back on the page where long work began: where
// the user was, when that can still take the keyboard.
void FrmRiskCheck::placeFocus() {
    // Runs once per ShowPage; later Repaints leave the focus where the user put it.
    if (!focusPending_) return;
    focusPending_ = false;
    QWidget* target = firstInput();
    if (wizard_.CurrentPage() == pageBeforeWork_ && focusBeforeWork_ &&
        focusBeforeWork_->isVisible() && focusBeforeWork_->isEnabled())
        target = focusBeforeWork_;
    // Reset so that a later visit to the same page starts on its first input.
    pageBeforeWork_ = -1;
    // Falls back to Next, e.g. on the save page when the chosen box has been disabled.
    if (!target->isEnabled()) target = Cmd[1];
    target->setFocus(Qt::OtherFocusReason);
}

void FrmRiskCheck::announce(const QString& text) {
    Lbl[26]->setText(text);
    Widgets::announce(Lbl[26]);
}

void FrmRiskCheck::ShowPage(int page) {
    if (page == RiskWizard::Scanning || page == RiskWizard::Repairing) {
        // Records the page and the focus before long work so that placeFocus can return there if
        // the wizard goes back.
        pageBeforeWork_ = pages_->currentIndex();
        focusBeforeWork_ = focusWidget();
    }
    pages_->setCurrentIndex(page);
    // Rebuilt on every visit, so items added or changed in the wizard show up.
    if (page == RiskWizard::Results) fillList();
    if (page == RiskWizard::Confirm)
        txtSettings->setPlainText(QString::fromStdU16String(wizard_.SettingsText()));
    // Once the wizard is done, Repaint shows the Finish caption, so it is not overwritten here.
    if (!wizard_.Done())
        Cmd[1]->setText(u8(page == RiskWizard::OutputPage ? kNextOnOutputPage : kNextCaption));
    // An announcement from the previous page does not carry over.
    Lbl[26]->clear();
    focusPending_ = true;
    // The heading and its explanation, told as the page comes.
    QWidget* shown = PicFrame[static_cast<size_t>(page)];
    pages_->setAccessibleName(shown->accessibleName());
    pages_->setAccessibleDescription(shown->accessibleDescription());
    QAccessibleEvent named(pages_, QAccessible::NameChanged);
    // Changing the stack's name and description, and sending these events, lets a screen reader
    // read the new heading.
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent described(pages_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
}

void FrmRiskCheck::Repaint() {
    Cmd[0]->setEnabled(wizard_.BackEnabled());
    Cmd[1]->setEnabled(wizard_.NextEnabled());
    Cmd[2]->setEnabled(wizard_.CancelEnabled());
    if (wizard_.Done()) Cmd[1]->setText(u8("完了(&F)"));
    Lbl[9]->setText(QString::fromStdU16String(wizard_.ScanSummary()));
    showProgress();
    // Called last, so placeFocus sees the buttons' current enabled state when it falls back to
    // Next.
    placeFocus();
}

void FrmRiskCheck::Warn(std::u16string_view text) {
    // A QPointer, because the focused widget may be destroyed while the box is open; focus is
    // given back afterwards since the box took it.
    const QPointer<QWidget> was = focusWidget();
    MessageBoxes::Show(this, QMessageBox::Warning,
                       QString::fromStdU16String(std::u16string(RiskWizard::kTitle)),
                       QString::fromStdU16String(std::u16string(text)));
    if (was && was->isVisible() && was->isEnabled()) was->setFocus(Qt::OtherFocusReason);
}

bool FrmRiskCheck::Ask(std::u16string_view text) {
    const QPointer<QWidget> was = focusWidget();
    const bool yes =
        MessageBoxes::Show(this, QMessageBox::Question,
                           QString::fromStdU16String(std::u16string(RiskWizard::kTitle)),
                           QString::fromStdU16String(std::u16string(text)),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (was && was->isVisible() && was->isEnabled()) was->setFocus(Qt::OtherFocusReason);
    return yes;
}

void FrmRiskCheck::RequestClose() {
    // Goes through close, so closeEvent still runs QueryClose unless the application is
    // terminating.
    close();
}
