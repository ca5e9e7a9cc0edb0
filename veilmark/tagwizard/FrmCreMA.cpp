/*
 * Builds the send-mail tag wizard's pages into one stacked widget and keeps the window in step
 * with a TagWizardFlow that decides everything else. Before every Back or Next, takeChoices copies
 * the widgets into the flow's choices. The flow then moves, and showState mirrors its page and
 * button states. Prompts turns the flow's warnings and questions into message boxes. Every close,
 * from Cancel, Esc or the last Next, goes through closeEvent, where the flow may refuse it.
 */
#include "veilmark/tagwizard/FrmCreMA.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/ModuleMain.h"
#include "common/cIniControl.h"
#include "gui/BrowseForFolders.h"
#include "gui/MessageBoxes.h"
#include "gui/RFrame.h"
#include "gui/Widgets.h"
#include "gui/mGetSystemFontName.h"
#include "veilmark/app/Interactive.h"
#include "veilmark/mainwindow/MainCommands.h"

using Widgets::named;

namespace {

// Built once on first use; the window title, every message box and the welcome heading share it.
const QString& title() {
    static const QString text = QString::fromUtf8("メール送信タグの作成");
    return text;
}

// Cancel's access key; on the final page the copy button has C, so Cancel takes X there.
const char* const kCancel = "キャンセル(&C)";
const char* const kCancelOnFinalPage = "キャンセル(&X)";

// What the style pictures show, for screen readers.
const char* const kStylePictures[] = {
    "見本: メールアドレスの形をした、アスタリスクとアットマークのリンク",
    "見本: 一つの書体で「任意の文章を表示」と書かれたリンク",
    "見本: 大きさの混じった「任意の文章を表示」と書かれたリンク",
};

// Gives the array-style object names, e.g. indexed("Opt03", 2) is "Opt03(2)"; showState finds a
// page's heading again by the name built here.
QString indexed(const char* name, int i) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

// Boxes hold LF line ends; the suite's texts hold CR LF.
std::u16string boxText(const QPlainTextEdit* box) {
    // For example "a\nb" becomes "a\r\nb"; takeChoices and the tag box's edits use this, so the
    // flow always holds CR LF.
    return box->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdU16String();
}
// The reverse of boxText: only CR LF pairs become LF, so a lone CR in the text stays as it is.
QString forBox(const std::u16string& text) {
    return QString::fromStdU16String(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// One entry of the output type list: the combo's item label and the description shown below it.
struct OutputType {
    const char* item;
    const char* description;
};
// The items of the output type list; the index is the engine's output type.
constexpr OutputType kOutputTypes[] = {
    {"通常のコード", "通常の10進数コードに変換して出力します。"},
    {"名前付きエンティティ使用",
     "通常の10進数コードに加え、一部の文字には特有のコードを使用します。"},
    {"混合コード",
     "通常の10進数コード、名前付きエンティティ、無変換の3種類をランダムに混ぜて変換します。"},
    {"JavaScript使用コード",
     "JavaScriptを使用するコードに変換します。\r\n"
     "そのため、古いブラウザでは表示できない可能性があります。"},
    {"JavaScript＋混合コード",
     "JavaScriptを使用する上に、混合コードモードでの二重符号化を行って出力します。\r\n"
     "このソフトで作成できるコードの内、最も強力なコードとなります。\r\n"
     "なお、JavaScriptを使用するため、古いブラウザでは表示できない可能性があります。"},
};

}  // namespace

// The flow's warnings and questions as the wizard's message boxes.
class FrmCreMA::Prompts final : public TagWizardUi {
  public:
    // Holds a reference, not ownership: the window owns this object through prompts_, so the
    // window outlives it.
    explicit Prompts(FrmCreMA& window) : window_(window) {}
    void Warn(std::u16string_view text) override {
        MessageBoxes::Show(&window_, QMessageBox::Warning, title(),
                           QString::fromStdU16String(std::u16string(text)));
    }
    // True only for Yes; any other way of dismissing the box counts as No.
    bool Ask(std::u16string_view text) override {
        return MessageBoxes::Show(&window_, QMessageBox::Question, title(),
                                  QString::fromStdU16String(std::u16string(text)),
                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    // repaint paints at once instead of waiting for the event loop, so the building page is
    // already visible while the tag is built after this returns.
    void Building() override {
        window_.showState();
        window_.repaint();
        emit window_.buildingShown();
    }

  private:
    FrmCreMA& window_;
};

FrmCreMA::FrmCreMA(cIniControl& settings, QWidget* parent)
    : QDialog(parent), flow_(settings), prompts_(std::make_unique<Prompts>(*this)) {
    Q_INIT_RESOURCE(tagwizard);  // the style pictures live in a static library
    setObjectName(QStringLiteral("FrmCreMA"));
    setWindowTitle(title());
    setWindowFlags(Widgets::kFixedDialog);

    pages_ = new QStackedWidget(this);
    // Must come before the loop and the tab order below, which use Cmd01, Cmd07 and the page
    // inputs that buildPages creates.
    buildPages();

    auto* line = named(new QFrame(this), QStringLiteral("Line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    Cmd[0] = named(new QPushButton(QString::fromUtf8("< 戻る(&B)"), this), "Cmd(0)");
    Cmd[1] = named(new QPushButton(QString::fromUtf8("次へ(&N) >"), this), "Cmd(1)");
    Cmd[2] = named(new QPushButton(QString::fromUtf8(kCancel), this), "Cmd(2)");
    // As the default button, Next is what Enter presses on every page but the last, where the
    // event filter takes Enter.
    Cmd[1]->setDefault(true);
    for (QPushButton* side : {Cmd[0], Cmd[2], Cmd01, Cmd07[0], Cmd07[1]})
        Widgets::sideButton(side);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(line);
    layout->addLayout(Widgets::buttonRow({Cmd[0], Cmd[1], Cmd[2]}));

    // Tab follows the screen: the page's controls top to bottom, then the buttons.
    const QList<QWidget*> order{Opt01[0], Opt01[1], Txt[0],   Cmd01,    Txt[1], Txt02,
                                Combo,    Opt03[0], Opt03[1], Opt03[2], Txt04,  Txt07,
                                Cmd07[0], Cmd07[1], Cmd[0],   Cmd[1],   Cmd[2]};
    // Chains each widget to the next one in the list, so Tab follows the list in order.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(Cmd[0], &QPushButton::clicked, this, &FrmCreMA::back);
    connect(Cmd[1], &QPushButton::clicked, this, &FrmCreMA::next);
    // Cancel closes rather than rejects, so the flow's QueryClose in closeEvent decides.
    connect(Cmd[2], &QPushButton::clicked, this, &QWidget::close);

    // Applied before the sizes below are measured, so the fixed heights and the dialog size use
    // the window font.
    mGetSystemFontName::ApplyWindowFont(this, settings);
    // The status line keeps one height, shown or empty.
    Lbl18->setText(QString::fromUtf8("Ag漢"));
    // The sample text covers a capital, a descender and a kanji, so the fixed height fits any
    // status text; it is cleared at once.
    Lbl18->setFixedHeight(Lbl18->sizeHint().height());
    Lbl18->clear();

    // Checked before showStylePicture so that the first picture matches the first style.
    Opt03[0]->setChecked(true);
    showStylePicture();
    // The combo was left at -1, so this always changes the index and fills in the description,
    // even for type 0.
    Combo->setCurrentIndex(flow_.Choices().encodeType);
    showState();
    // Fixed only after all pages exist, since the stacked widget's size hint covers its largest
    // page.
    setFixedSize(sizeHint());
    // Centres on the primary screen's free area; without a screen the position is left alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

FrmCreMA::~FrmCreMA() = default;

// The frame is made without a parent; addWidget gives it to the stack. Its layout is a
// QVBoxLayout, which is why callers static_cast it.
QWidget* FrmCreMA::buildPage(int page, const QString& heading, QLabel* explanation) {
    auto* frame = named(new QWidget, indexed("PicFrame", page));
    auto* head = named(new QLabel(heading, frame), indexed("LblHeading", page));
    QFont bold = head->font();
    bold.setPointSizeF(11.25);
    bold.setBold(true);
    head->setFont(bold);
    frame->setAccessibleName(heading);  // a screen reader names the page by its heading
    // explain creates the label without a parent, so it is placed in the page here.
    explanation->setParent(frame);
    explanation->setWordWrap(true);
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(head);
    layout->addWidget(explanation);
    pages_->addWidget(frame);
    PicFrame[page] = frame;
    return frame;
}

void FrmCreMA::buildPages() {
    const auto explain = [](int page, const char* text) {
        return named(new QLabel(QString::fromUtf8(text)), indexed("LblExplanation", page));
    };

    QWidget* welcome = buildPage(
        0, title(),
        explain(0,
                "このウィザードで、インターネットを巡回してメールアドレスを収集するプログラムなどか"
                "ら読み取られにくいメール送信のためのHTMLタグを作成できます。\r\n"
                "[次へ]をクリックしてください。"));
    // Only the welcome page fills its background, painted white.
    welcome->setAutoFillBackground(true);
    QPalette white = welcome->palette();
    white.setColor(QPalette::Window, Qt::white);
    welcome->setPalette(white);
    // The stretch keeps the heading and text at the top of the page.
    static_cast<QVBoxLayout*>(welcome->layout())->addStretch();

    // 1: shown only, or saved as a file too.
    QWidget* output = buildPage(1, QString::fromUtf8("出力方法"),
                                explain(1, "作成後のタグの出力方法を選択してください。"));
    Opt01[0] = named(
        new QRadioButton(QString::fromUtf8("作成したタグを表示 (ファイルとして保存しない)(&V)")),
        "Opt01(0)");
    Opt01[1] = named(new QRadioButton(QString::fromUtf8("ファイルとして保存(&S)")), "Opt01(1)");
    Opt01[0]->setChecked(true);
    Frame[0] = named(new RFrame, "Frame(0)");
    Txt[0] = named(new QLineEdit, "Txt(0)");
    Txt[1] = named(new QLineEdit, "Txt(1)");
    // "ファイル名(&F)" keeps F: the button takes R.
    Cmd01 = named(new QPushButton(QString::fromUtf8("参照(&R)")), "Cmd01");
    Cmd01->setAccessibleName(QString::fromUtf8("保存先を参照"));
    auto* folderLabel = named(new QLabel(QString::fromUtf8("保存先(&P)")), "LblFolder");
    auto* nameLabel = named(new QLabel(QString::fromUtf8("ファイル名(&F)")), "LblFileName");
    folderLabel->setBuddy(Txt[0]);
    nameLabel->setBuddy(Txt[1]);
    auto* fileGrid = new QGridLayout(Frame[0]);
    fileGrid->addWidget(folderLabel, 0, 0);
    fileGrid->addWidget(Txt[0], 0, 1);
    fileGrid->addWidget(Cmd01, 0, 2);
    fileGrid->addWidget(nameLabel, 1, 0);
    fileGrid->addWidget(Txt[1], 1, 1);
    // Starts hidden and follows the save radio button through the toggled connection below.
    Frame[0]->hide();
    auto* outputLayout = static_cast<QVBoxLayout*>(output->layout());
    outputLayout->addWidget(Opt01[0]);
    outputLayout->addWidget(Opt01[1]);
    outputLayout->addWidget(Frame[0]);
    outputLayout->addStretch();
    // toggled carries the new check state, so the file fields show when saving is chosen and hide
    // when the other button retakes the check.
    connect(Opt01[1], &QRadioButton::toggled, Frame[0], &QWidget::setVisible);
    connect(Cmd01, &QPushButton::clicked, this, [this] {
        const QString folder = BrowseForFolders::SelectFolder(
            this, QString::fromUtf8("保存先を選択してください。"),
            QString::fromStdU16String(ModuleMain::ProgramFolder()), 1);
        // An empty result means no folder was chosen, and the typed folder stays.
        if (!folder.isEmpty()) Txt[0]->setText(folder);
    });

    // 2: the address.
    QWidget* address = buildPage(2, QString::fromUtf8("送信先メールアドレスの入力"),
                                 explain(2, "送信先のメールアドレスを入力してください。"));
    Txt02 = named(new QLineEdit, "Txt02");
    Txt02->setAccessibleName(QString::fromUtf8("送信先メールアドレス"));
    static_cast<QVBoxLayout*>(address->layout())->addWidget(Txt02);
    static_cast<QVBoxLayout*>(address->layout())->addStretch();

    // 3: the output type and its description.
    QWidget* type = buildPage(3, QString::fromUtf8("出力形式の選択"),
                              explain(3, "作成されたタグの出力形式を選択してください。"));
    Frame[1] = named(new RFrame, "Frame(1)");
    Combo = named(new QComboBox, "Combo");
    Combo->setAccessibleName(QString::fromUtf8("出力形式"));
    // Added in table order, so a combo index is the engine's output type.
    for (const OutputType& t : kOutputTypes)
        Combo->addItem(QString::fromUtf8(t.item));
    Combo->setCurrentIndex(-1);  // so that the stored type, whichever, shows its description
    Lbl21 = named(new QLabel, "Lbl(21)");
    Lbl21->setWordWrap(true);
    Lbl21->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Reserves four lines of height, so the three-line descriptions fit below the combo.
    Lbl21->setMinimumHeight(Lbl21->fontMetrics().lineSpacing() * 4);
    auto* typeLayout = new QVBoxLayout(Frame[1]);
    typeLayout->addWidget(Combo);
    typeLayout->addWidget(Lbl21);
    static_cast<QVBoxLayout*>(type->layout())->addWidget(Frame[1]);
    static_cast<QVBoxLayout*>(type->layout())->addStretch();
    connect(Combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1, as set above, or any index outside the table leaves the description unchanged.
        if (index >= 0 && index < MailTagChoices::kEncodeTypes)
            Lbl21->setText(QString::fromUtf8(kOutputTypes[index].description));
    });

    // 4: what the link shows, with a sample picture.
    QWidget* style = buildPage(
        4, QString::fromUtf8("スタイルの選択"),
        explain(4, "作成するタグが、ブラウザで表示されるときのスタイルを選択してください。"));
    const char* styleTexts[] = {"送信先メールアドレスを表示(&M)",
                                "任意の文章を表示(HTMLタグを含まない)(&O)",
                                "任意の文章を表示(HTMLタグを含む)(&H)"};
    auto* styleLayout = static_cast<QVBoxLayout*>(style->layout());
    // toggled fires both for the button turning off and the one turning on; only the one turning
    // on redraws the picture.
    for (int i = 0; i < 3; ++i) {
        Opt03[i] = named(new QRadioButton(QString::fromUtf8(styleTexts[i])), indexed("Opt03", i));
        styleLayout->addWidget(Opt03[i]);
        connect(Opt03[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on) showStylePicture();
        });
    }
    Img03 = named(new QLabel, "Img03");
    Img03->setFrameShape(QFrame::Panel);
    Img03->setFrameShadow(QFrame::Sunken);
    // Room for a 319 by 39 picture inside the frame on both sides; with a frame width of 2 the
    // label is 323 by 43.
    Img03->setFixedSize(319 + 2 * Img03->frameWidth(), 39 + 2 * Img03->frameWidth());
    styleLayout->addWidget(Img03);
    styleLayout->addStretch();

    // 5: the text the link shows.
    QWidget* text = buildPage(5, QString::fromUtf8("表示する文章の入力"),
                              explain(5, "ブラウザ上で表示したい文章を入力してください。"));
    Txt04 = named(new QPlainTextEdit, "Txt04");
    Txt04->setAccessibleName(QString::fromUtf8("表示する文章"));
    static_cast<QVBoxLayout*>(text->layout())->addWidget(Txt04);

    // The ready and building pages hold only their heading and text.
    QWidget* ready = buildPage(6, QString::fromUtf8("作成の準備が完了しました"),
                               explain(6, "[次へ]をクリックしてください。\r\n変換を開始します。"));
    static_cast<QVBoxLayout*>(ready->layout())->addStretch();
    QWidget* building = buildPage(7, QString::fromUtf8("作成中..."),
                                  explain(7, "作成が完了するまで、しばらくお待ちください。"));
    static_cast<QVBoxLayout*>(building->layout())->addStretch();

    // 8: the tag, with copy and preview.
    Lbl17 = named(new QLabel, "Lbl(17)");
    Lbl17->setTextFormat(Qt::PlainText);  // it may show a path
    // Lbl17 serves as page 8's explanation, so buildPage places and wraps it like the others.
    QWidget* done = buildPage(8, QString::fromUtf8("作成が完了しました"), Lbl17);
    Txt07 = named(new QPlainTextEdit, "Txt07");
    Txt07->setAccessibleName(QString::fromUtf8("作成したタグ"));
    Lbl18 = named(new QLabel, "Lbl(18)");
    Lbl18->setTextFormat(Qt::PlainText);
    Cmd07[0] = named(new QPushButton(QString::fromUtf8("コピー(&C)")), "Cmd07(0)");
    Cmd07[1] = named(new QPushButton(QString::fromUtf8("プレビュー(&P)")), "Cmd07(1)");
    auto* doneLayout = static_cast<QVBoxLayout*>(done->layout());
    doneLayout->addWidget(Txt07);
    auto* doneRow = new QHBoxLayout;
    doneRow->addWidget(Lbl18, 1);
    doneRow->addWidget(Cmd07[0]);
    doneRow->addWidget(Cmd07[1]);
    doneLayout->addLayout(doneRow);
    connect(Cmd07[0], &QPushButton::clicked, this, &FrmCreMA::copyTag);
    connect(Cmd07[1], &QPushButton::clicked, this, [this] {
        // Previews the flow's tag, which the textChanged connection below keeps equal to the box.
        MainCommands::ShowPreviewPage(QString::fromStdU16String(flow_.Tag()), this);
    });
    // Every change, the setPlainText in next included, writes back to the flow, so copy and
    // preview use the tag as edited.
    connect(Txt07, &QPlainTextEdit::textChanged, this, [this] { flow_.setTag(boxText(Txt07)); });

    for (QPlainTextEdit* box : {Txt04, Txt07}) {
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        box->setTabChangesFocus(true);  // Ctrl+Tab types a tab (eventFilter)
        box->installEventFilter(this);
        // Both boxes keep at least 420 by 120, unwrapped lines scrolling sideways.
        box->setMinimumSize(420, 120);
    }
}

bool FrmCreMA::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Tab is handled first, for both boxes.
    if (Widgets::insertTabOnCtrlTab(watched, event)) return true;
    // The tag box has the focus on the last page, where Enter finishes as it goes on elsewhere;
    // Ctrl+Enter types a line break into the tag.
    if (watched == Txt07 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so keypad Enter counts the same as Return.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (mods == Qt::ControlModifier) {
                Txt07->insertPlainText(QStringLiteral("\n"));
                return true;
            }
            if (mods == Qt::NoModifier) {
                // Plain Enter is swallowed even when Next is disabled, so it never types a line
                // break into the tag.
                if (Cmd[1]->isEnabled()) Cmd[1]->click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Runs before every Back and Next, so the flow always sees what the widgets show now, even on
// pages it does not check.
void FrmCreMA::takeChoices() {
    MailTagChoices& c = flow_.Choices();
    c.saveToFile = Opt01[1]->isChecked();
    c.folder = Txt[0]->text().toStdU16String();
    c.fileName = Txt[1]->text().toStdU16String();
    c.address = Txt02->text().toStdU16String();
    c.encodeType = Combo->currentIndex();
    // Same mapping as showStylePicture: the second button is 1, the third 2, otherwise 0.
    c.style = Opt03[1]->isChecked() ? 1 : Opt03[2]->isChecked() ? 2 : 0;
    c.text = boxText(Txt04);
}

void FrmCreMA::back() {
    takeChoices();
    flow_.Back();
    showState();
}

void FrmCreMA::next() {
    takeChoices();
    // Recorded so that arrival on the final page can be told apart from staying on it.
    const int before = flow_.CurrentPage();
    // True means the wizard is finished; close still goes through closeEvent.
    if (flow_.Next(*prompts_)) {
        close();
        return;
    }
    // The tag box and result message are filled only when this Next moved onto the final page from
    // an earlier one.
    if (before < TagWizardFlow::kFinalPage && flow_.CurrentPage() == TagWizardFlow::kFinalPage) {
        Txt07->setPlainText(forBox(flow_.Tag()));
        QString result = QString::fromStdU16String(flow_.ResultMessage());
        // A failed save adds its reason on a second line, read in the local 8-bit encoding.
        if (!flow_.SaveResult())
            result += QLatin1Char('\n') + QString::fromLocal8Bit(flow_.SaveResult().reason());
        Lbl17->setText(result);
        Widgets::announce(Lbl17);
    }
    showState();
}

void FrmCreMA::showState() {
    const int page = flow_.CurrentPage();
    // Compared before the change, so the heading is announced only when the page really turns, not
    // when a message returns to the same page.
    const bool turned = pages_->currentIndex() != page;
    pages_->setCurrentIndex(page);
    Cmd[0]->setEnabled(flow_.BackEnabled());
    Cmd[1]->setEnabled(flow_.NextEnabled());
    Cmd[2]->setEnabled(flow_.CancelEnabled());
    // Next is relabelled once the flow says it finishes; nothing here sets the old label back.
    if (flow_.Finishes()) Cmd[1]->setText(QString::fromUtf8("完了(&E)"));
    Cmd[2]->setText(
        QString::fromUtf8(page == TagWizardFlow::kFinalPage ? kCancelOnFinalPage : kCancel));
    // Every page, and every return after a message, starts at its first input, else at Next:
    // what the user types next goes where it belongs.
    Widgets::focusFirstInput(PicFrame[page], Cmd[1]);
    // Finds the heading that buildPage named, so the screen reader reads the new page's title.
    if (turned) Widgets::announce(PicFrame[page]->findChild<QLabel*>(indexed("LblHeading", page)));
}

void FrmCreMA::showStylePicture() {
    const int style = Opt03[1]->isChecked() ? 1 : Opt03[2]->isChecked() ? 2 : 0;
    // The pictures are numbered from 101, e.g. style 2 loads ":/tagwizard/style103.png".
    Img03->setPixmap(QPixmap(QStringLiteral(":/tagwizard/style%1.png").arg(101 + style)));
    Img03->setAccessibleName(QString::fromUtf8(kStylePictures[style]));
}

void FrmCreMA::copyTag() {
    QApplication::clipboard()->setText(QString::fromStdU16String(flow_.Tag()));
    // The status shown comes from the flow after it records the copy.
    flow_.TagCopied();
    Lbl18->setText(QString::fromStdU16String(flow_.Status()));
    Widgets::announce(Lbl18);
}

void FrmCreMA::reject() {
    // Esc does nothing while Cancel is disabled; otherwise it closes through closeEvent.
    if (Cmd[2]->isEnabled()) close();
}

void FrmCreMA::closeEvent(QCloseEvent* event) {
    // A termination signal (log-out) closes without a question: nobody may be there to answer.
    if (!qApp->property(kTerminating).toBool() && !flow_.QueryClose(*prompts_)) {
        event->ignore();
        return;
    }
    event->accept();
    // done ends a running exec with Rejected; accepting the event alone would only hide the
    // window.
    QDialog::done(QDialog::Rejected);  // ends a modal show
}
