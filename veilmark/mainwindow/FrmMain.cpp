/*
 * Builds the conversion window and keeps its controls, menus and stored options in step while it
 * runs the engine on the source text. Options load from the settings when the window is
 * constructed and are saved on every close. In between, the controls are the only record, and
 * Options() reads them back whenever the engine runs. Text changes drive the state: editing the
 * source enables conversion, and with real-time conversion on it converts again at once. Every
 * converted result goes through setConverted, whose change signal enables the copy, preview and
 * save commands. Mail tags, file opening and the other tools are modal dialogs started from the
 * menus.
 */
#include "veilmark/mainwindow/FrmMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "common/ModuleMain.h"
#include "common/cIniControl.h"
#include "engine/VeilmarkCore.h"
#include "gui/MessageBoxes.h"
#include "gui/RFrame.h"
#include "gui/Widgets.h"
#include "gui/cCommonDlg.h"
#include "gui/mGetSystemFontName.h"
#include "veilmark/about/Frmver.h"
#include "veilmark/mailtag/FrmMailAddr.h"
#include "veilmark/mainwindow/MainCommands.h"
#include "veilmark/mainwindow/MainOptions.h"
#include "veilmark/pageencode/FrmFileEncrypt.h"
#include "veilmark/riskcheck/FrmRiskCheck.h"
#include "veilmark/settings/FrmSetting.h"
#include "veilmark/tagwizard/FrmCreMA.h"

namespace {

// Looks up a numbered text through ModuleMain and turns the UTF-16 result into a QString.
QString text(int number) {
    return QString::fromStdU16String(ModuleMain::LoadText(number));
}

using Widgets::named;

// Builds object names of the form name(i); for example, indexed("lbl", 3) gives "lbl(3)".
QString indexed(const char* name, int i) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

// Adds a menu item titled by a numbered text. An empty key sequence leaves it without a shortcut,
// which also keeps it out of the shortcut check in eventFilter.
QAction* action(QMenu* menu, const QString& name, int textNumber, const QKeySequence& key = {}) {
    QAction* a = menu->addAction(text(textNumber));
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
}

// Separators get object names too, so every slot of the menu arrays can be found by name like the
// items.
QAction* separator(QMenu* menu, const QString& name) {
    QAction* a = menu->addSeparator();
    a->setObjectName(name);
    return a;
}

// Boxes hold LF line ends; the suite's texts hold CR LF.
QString withCrLf(QString s) {
    // Each LF becomes CR LF, so "a\nb" yields "a\r\nb". The input is expected to hold bare LF
    // only, because an existing CR LF would become CR CR LF.
    return s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

}  // namespace

FrmMain::FrmMain(cIniControl& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Veilmark"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Controls come before menus, and both come before loadTexts, which titles the menus and fills
    // the lists. showOptions then needs those list items and the HTML menu's check item.
    buildControls();
    buildMenus();
    // The font is applied before the status line is measured and the window size is fixed, so both
    // use the final font.
    mGetSystemFontName::ApplyWindowFont(this, settings_);
    // The status line keeps one height, whichever script its message is in.
    lbl[3]->setText(QString::fromUtf8("Ag漢"));
    lbl[3]->setFixedHeight(lbl[3]->sizeHint().height());
    // Runs after the measuring sample, so the status line's sample text is replaced by its own
    // numbered text.
    loadTexts();
    // The lists must already hold their items here, or setting their indexes would have nothing to
    // choose.
    showOptions(MainOptions::Load(settings_));
    // The help item is enabled only when the help file is found.
    CHelp[0]->setEnabled(MainCommands::HelpFileExists());
    // The size is fixed last, once the texts and options have set every control's size.
    setFixedSize(sizeHint());
}

void FrmMain::buildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    Text1 = named(new QPlainTextEdit(central), QStringLiteral("Text1"));
    Text2 = named(new QPlainTextEdit(central), QStringLiteral("Text2"));
    Text2->setReadOnly(true);
    // txtNoScript gets no parent here; the layout inside NoScriptFrame adopts it.
    txtNoScript = named(new QPlainTextEdit, QStringLiteral("txtNoScript"));
    for (QPlainTextEdit* box : {Text1, Text2, txtNoScript}) {
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        box->setMinimumSize(380, 150);
        box->setTabChangesFocus(true);  // Ctrl+Tab types a tab (eventFilter)
        // The filter serves two purposes: Ctrl+Tab typing a tab, and letting menu shortcuts win
        // over the boxes' own keys.
        box->installEventFilter(this);
    }
    for (int i = 0; i < 5; ++i)
        lbl[i] = named(new QLabel(central), indexed("lbl", i));
    lbl[0]->setBuddy(Text1);
    lbl[1]->setBuddy(Text2);

    NoScriptFrame = named(new RFrame, QStringLiteral("NoScriptFrame"));
    (new QVBoxLayout(NoScriptFrame))->addWidget(txtNoScript);
    auto* convertedPage = new QWidget;
    auto* convertedLayout = new QVBoxLayout(convertedPage);
    convertedLayout->setContentsMargins(0, 0, 0, 0);
    convertedLayout->addWidget(lbl[1]);
    convertedLayout->addWidget(Text2);
    // The no-script panel, when shown, takes the place of the converted text.
    convertedStack_ = new QStackedLayout;
    // Page 0 is the converted text and page 1 is the no-script panel. ConvertOnRequest and
    // scriptTypeRule both return to page 0.
    convertedStack_->addWidget(convertedPage);
    convertedStack_->addWidget(NoScriptFrame);
    CmdNoScript = named(new QPushButton(central), QStringLiteral("CmdNoScript"));
    // Stays disabled until a script output type is chosen (scriptTypeRule).
    CmdNoScript->setEnabled(false);

    for (int i = 0; i < 5; ++i)
        Check[i] = named(new QCheckBox(central), indexed("Check", i));
    // Check[1] is offered only while Check[0] is on (quotedOptionRule).
    Check[1]->setEnabled(false);
    Check[3]->setChecked(true);
    CboCode = named(new QComboBox(central), QStringLiteral("CboCode"));
    Combo = named(new QComboBox(central), QStringLiteral("Combo"));
    lbl[4]->setBuddy(CboCode);
    lbl[2]->setBuddy(Combo);
    for (int i = 0; i < 4; ++i)
        Cmd[i] = named(new QPushButton(central), indexed("Cmd", i));
    // Convert, copy and preview wait for text; onSourceChanged and onConvertedChanged enable them.
    Cmd[0]->setEnabled(false);
    Cmd[2]->setEnabled(false);
    Cmd[3]->setEnabled(false);
    lbl[3]->setFrameShape(QFrame::StyledPanel);
    lbl[3]->setFrameShadow(QFrame::Sunken);

    auto* texts = new QVBoxLayout;
    texts->addWidget(lbl[0]);
    texts->addWidget(Text1);
    texts->addLayout(convertedStack_);
    texts->addWidget(CmdNoScript, 0, Qt::AlignLeft);

    auto* options = new QVBoxLayout;
    for (QCheckBox* box : Check)
        options->addWidget(box);
    options->addSpacing(8);
    options->addWidget(lbl[4]);
    options->addWidget(CboCode);
    options->addWidget(lbl[2]);
    options->addWidget(Combo);
    options->addStretch();
    for (QPushButton* button : Cmd)
        options->addWidget(button);

    auto* grid = new QGridLayout(central);
    grid->addLayout(texts, 0, 0);
    grid->addLayout(options, 0, 1);
    // The status line spans both columns beneath the texts.
    grid->addWidget(lbl[3], 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);

    // Tab follows the screen: the texts on the left, then the options and buttons on the right,
    // each from top to bottom (the converted text and the no-script text share one place).
    const QList<QWidget*> order{Text1,    Text2,    txtNoScript, CmdNoScript, Check[0],
                                Check[1], Check[2], Check[3],    Check[4],    CboCode,
                                Combo,    Cmd[0],   Cmd[1],      Cmd[2],      Cmd[3]};
    // Each widget is chained to the one before it, so the 15 entries give 14 links.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(Text1, &QPlainTextEdit::textChanged, this, &FrmMain::onSourceChanged);
    connect(Text2, &QPlainTextEdit::textChanged, this, &FrmMain::onConvertedChanged);
    connect(Check[0], &QCheckBox::toggled, this, &FrmMain::quotedOptionRule);
    // The list's index is the output type, and scriptTypeRule decides from it.
    connect(Combo, &QComboBox::currentIndexChanged, this, &FrmMain::scriptTypeRule);
    connect(CmdNoScript, &QPushButton::clicked, this, [this] {
        // Each press flips the page: 0 becomes 1 and 1 becomes 0.
        convertedStack_->setCurrentIndex(convertedStack_->currentIndex() == 0 ? 1 : 0);
    });
    connect(Cmd[0], &QPushButton::clicked, this, &FrmMain::ConvertOnRequest);
    connect(Cmd[1], &QPushButton::clicked, this, &FrmMain::clearTexts);
    connect(Cmd[2], &QPushButton::clicked, this, &FrmMain::copyConverted);
    connect(Cmd[3], &QPushButton::clicked, this,
            [this] { MainCommands::ShowPreviewPage(converted_, this); });
}

void FrmMain::buildMenus() {
    // Menus are created untitled; loadTexts gives them their titles.
    MFile = named(menuBar()->addMenu(QString()), QStringLiteral("MFile"));
    CFile[0] = action(MFile, "CFile(0)", 121, QKeySequence(Qt::CTRL | Qt::Key_N));
    CFile[1] = separator(MFile, "CFile(1)");
    CFile[2] = action(MFile, "CFile(2)", 122, QKeySequence(Qt::CTRL | Qt::Key_O));
    CFile[3] = action(MFile, "CFile(3)", 123, QKeySequence(Qt::CTRL | Qt::Key_A));
    CFile[4] = separator(MFile, "CFile(4)");
    CFile[5] = action(MFile, "CFile(5)", 124);
    CFile[6] = action(MFile, "CFile(6)", 125);
    CFile[7] = action(MFile, "CFile(7)", 126);
    CFile[9] = separator(MFile, "CFile(9)");
    CFile[10] = action(MFile, "CFile(10)", 128, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Save is enabled once there is a converted text (onConvertedChanged).
    CFile[3]->setEnabled(false);
    CFile[0]->setEnabled(false);  // until the program hands the task menu's opener

    MEdit = named(menuBar()->addMenu(QString()), QStringLiteral("MEdit"));
    CEdit[0] = action(MEdit, "CEdit(0)", 131, QKeySequence(Qt::CTRL | Qt::Key_S));
    CEdit[1] = action(MEdit, "CEdit(1)", 132, QKeySequence(Qt::CTRL | Qt::Key_V));
    CEdit[2] = action(MEdit, "CEdit(2)", 133, QKeySequence(Qt::CTRL | Qt::Key_C));
    CEdit[3] = separator(MEdit, "CEdit(3)");
    CEdit[4] = action(MEdit, "CEdit(4)", 134);
    // Convert and preview follow the texts, as their buttons do.
    CEdit[0]->setEnabled(false);
    CEdit[4]->setEnabled(false);

    MHtml = named(menuBar()->addMenu(QString()), QStringLiteral("MHtml"));
    MHtmlSub[0] = action(MHtml, "MHtmlSub(0)", 201);
    MHtmlSub[1] = action(MHtml, "MHtmlSub(1)", 202);
    MHtmlSub[2] = separator(MHtml, "MHtmlSub(2)");
    MHtmlSub[3] = action(MHtml, "MHtmlSub(3)", 229);
    // A check item whose state is saved with the options and decides whether PlaceMailTag
    // converts.
    MHtmlSub[3]->setCheckable(true);

    MConfig = named(menuBar()->addMenu(QString()), QStringLiteral("MConfig"));
    MConfigSub[0] = action(MConfig, "MConfigSub(0)", 231);

    Mhelp = named(menuBar()->addMenu(QString()), QStringLiteral("Mhelp"));
    CHelp[0] = action(Mhelp, "CHelp(0)", 141, QKeySequence(Qt::Key_F1));
    CHelp[1] = separator(Mhelp, "CHelp(1)");
    CHelp[3] = action(Mhelp, "CHelp(3)", 142);

    connect(CFile[0], &QAction::triggered, this, &FrmMain::backToTaskMenu);
    connect(CFile[2], &QAction::triggered, this, &FrmMain::openTextFile);
    connect(CFile[3], &QAction::triggered, this, &FrmMain::saveConvertedText);
    // Each tool is a modal dialog created on the stack and destroyed when exec returns.
    connect(CFile[5], &QAction::triggered, this, [this] { FrmCreMA(settings_, this).exec(); });
    connect(CFile[6], &QAction::triggered, this, [this] {
        FrmRiskCheck window(settings_, this);
        window.exec();
    });
    connect(CFile[7], &QAction::triggered, this,
            [this] { FrmFileEncrypt(settings_, this).exec(); });
    // Quitting closes the window, so closeEvent saves the options.
    connect(CFile[10], &QAction::triggered, this, &QWidget::close);
    connect(CEdit[0], &QAction::triggered, this, &FrmMain::ConvertOnRequest);
    connect(CEdit[1], &QAction::triggered, this, &FrmMain::pasteSource);
    connect(CEdit[2], &QAction::triggered, this, &FrmMain::copyConverted);
    connect(CEdit[4], &QAction::triggered, this,
            [this] { MainCommands::ShowPreviewPage(converted_, this); });
    connect(MEdit, &QMenu::aboutToShow, this, [this] {
        // Re-checked each time the Edit menu opens: Paste is enabled only while the clipboard
        // holds text.
        const QMimeData* data = QApplication::clipboard()->mimeData();
        CEdit[1]->setEnabled(data && data->hasText());
    });
    connect(MHtmlSub[0], &QAction::triggered, this, &FrmMain::simpleTag);
    connect(MHtmlSub[1], &QAction::triggered, this, &FrmMain::detailedTag);
    connect(MConfigSub[0], &QAction::triggered, this, [this] {
        FrmSetting setting(settings_, this);
        setting.exec();
    });
    connect(CHelp[0], &QAction::triggered, this, [this] { MainCommands::OpenHelpFile(this); });
    connect(CHelp[3], &QAction::triggered, this, [this] { Frmver(settings_, this).exec(); });
}

void FrmMain::loadTexts() {
    // The numbered texts come in blocks: labels 151 to 155, check boxes 161 to 165, buttons 191 to
    // 194.
    for (int i = 0; i < 5; ++i) {
        lbl[i]->setText(text(151 + i));
        Check[i]->setText(text(161 + i));
    }
    for (int i = 0; i < 4; ++i)
        Cmd[i]->setText(text(191 + i));
    CmdNoScript->setText(text(195));
    NoScriptFrame->setCaption(text(195));
    MFile->setTitle(text(120));
    MEdit->setTitle(text(130));
    MHtml->setTitle(text(200));
    MConfig->setTitle(text(230));
    Mhelp->setTitle(text(140));
    for (int i = 0; i < 4; ++i)
        CboCode->addItem(text(171 + i));
    for (int i = 0; i < 5; ++i)
        Combo->addItem(text(181 + i));
    // The lists start with no item chosen, so that loading a setting counts as a choice.
    CboCode->setCurrentIndex(-1);
    Combo->setCurrentIndex(-1);
}

// In the settings table's order: a box or list that changes raises its rule as a click would,
// so the quoted-text option and the no-script button follow what was loaded.
void FrmMain::showOptions(const MainOptions& options) {
    // Check[0] is set before Check[1]. Turning Check[0] on fires quotedOptionRule, which clears
    // Check[1], so the loaded value of Check[1] has to be applied after it.
    Check[0]->setChecked(options.noConvertHTMLTag);
    Check[1]->setChecked(options.convertINQuotes);
    Check[2]->setChecked(options.insertBRTag);
    Check[3]->setChecked(options.convertTwoByteWord);
    Widgets::showOutputType(Combo, options.encodeType, [](int n) { return text(n); });
    CboCode->setCurrentIndex(options.useHexCode);
    Check[4]->setChecked(options.realTimeEncoding);
    MHtmlSub[3]->setChecked(options.autoEncodingTag);
}

// Reads every control fresh. Converting, saving on close and quotedOptionRule all depend on it
// reflecting what is shown.
MainOptions FrmMain::Options() const {
    MainOptions options;
    options.noConvertHTMLTag = Check[0]->isChecked();
    options.convertINQuotes = Check[1]->isChecked();
    options.insertBRTag = Check[2]->isChecked();
    options.convertTwoByteWord = Check[3]->isChecked();
    options.encodeType = Widgets::outputType(Combo);
    // currentIndex gives -1 when no item is chosen.
    options.useHexCode = CboCode->currentIndex();
    options.realTimeEncoding = Check[4]->isChecked();
    options.autoEncodingTag = MHtmlSub[3]->isChecked();
    return options;
}

void FrmMain::setTaskMenuOpener(std::function<void()> open) {
    openTaskMenu_ = std::move(open);
    // The bool of a std::function tells whether one was given; an empty function leaves the back
    // item disabled.
    CFile[0]->setEnabled(static_cast<bool>(openTaskMenu_));
}

void FrmMain::backToTaskMenu() {
    // Asks only when there is something to lose, meaning a non-empty source or converted text. Any
    // answer but Yes, including closing the box, keeps this window.
    if ((!Text1->document()->isEmpty() || !converted_.isEmpty()) &&
        MessageBoxes::Show(this, QMessageBox::Question, QStringLiteral("Veilmark"), text(101),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The menu opens first, so the program is never without a window.
    openTaskMenu_();
    // close() runs closeEvent, so the options are saved on the way out.
    close();
}

void FrmMain::closeEvent(QCloseEvent* event) {
    // Saves on every close, whatever route led here. The close goes ahead whether or not every key
    // was written.
    Options().Save(settings_);
    event->accept();
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
    // A Ctrl+Tab that the helper handles is consumed here, so the box never sees it.
    if (Widgets::insertTabOnCtrlTab(watched, event)) return true;
    // The menu shortcuts win over the text boxes' own keys (Ctrl+C copies the whole converted
    // text, Ctrl+V replaces the whole source text).
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        // Only enabled actions with a shortcut count. For example, while Save is disabled, Ctrl+A
        // falls through to the box and selects its text.
        for (QAction* a : findChildren<QAction*>()) {
            if (a->isEnabled() && !a->shortcut().isEmpty() && a->shortcut() == pressed) return true;
        }
    }
    // All other events go on to the base filter and then to the box.
    return QMainWindow::eventFilter(watched, event);
}

QString FrmMain::SourceText() const {
    // This is the engine's input, so the engine always receives CR LF line ends.
    return withCrLf(Text1->toPlainText());
}

void FrmMain::setConverted(const QString& text) {
    // converted_ is set before the box because the box's textChanged runs onConvertedChanged,
    // which reads converted_. In the other order, the commands would be enabled from the old text.
    converted_ = text;
    Text2->setPlainText(text);
}

void FrmMain::ConvertOnRequest() {
    // Shows the converted page again, even if the no-script panel was open.
    convertedStack_->setCurrentIndex(0);
    // Clearing first fires onConvertedChanged and disables copy, preview and save. If the engine
    // returns an empty text, they stay disabled.
    setConverted(QString());
    // The engine is built fresh for each run and given the controls' current options.
    VeilmarkCore core;
    Options().ApplyTo(core);
    // The no-script text is passed along with the source and, like it, with CR LF line ends.
    setConverted(QString::fromStdU16String(core.ConvertStrings(
        SourceText().toStdU16String(), withCrLf(txtNoScript->toPlainText()).toStdU16String())));
}

void FrmMain::onSourceChanged() {
    const bool hasText = !Text1->document()->isEmpty();
    Cmd[0]->setEnabled(hasText);
    CEdit[0]->setEnabled(hasText);
    // Any edit clears the status message, such as the copy notice.
    lbl[3]->clear();
    // Without real-time conversion, the old converted text stays until a conversion is requested.
    if (!Check[4]->isChecked()) return;
    // Cleared before the emptiness check, so emptying the source also empties the result.
    setConverted(QString());
    if (!hasText) return;
    VeilmarkCore core;
    Options().ApplyTo(core);
    // The real-time run passes an empty no-script text; only a requested conversion uses
    // txtNoScript.
    setConverted(
        QString::fromStdU16String(core.ConvertStrings(SourceText().toStdU16String(), u"")));
}

void FrmMain::onConvertedChanged() {
    // Driven by Text2's change signal but decides from converted_, which setConverted sets first.
    const bool hasText = !converted_.isEmpty();
    Cmd[2]->setEnabled(hasText);
    Cmd[3]->setEnabled(hasText);
    CFile[3]->setEnabled(hasText);
    CEdit[4]->setEnabled(hasText);
    lbl[3]->clear();
}

void FrmMain::clearTexts() {
    // Replacing the source fires onSourceChanged, which disables conversion once the box is empty.
    Widgets::replaceText(Text1, QString());
    setConverted(QString());
    Widgets::replaceText(txtNoScript, QString());
}

void FrmMain::quotedOptionRule() {
    // Runs on every toggle of Check[0]. Check[1] is always unchecked first, then offered only if
    // Check[0] is now on. Turning Check[0] off while Check[1] is on leaves Check[1] off and
    // disabled.
    Check[1]->setChecked(false);
    Check[1]->setEnabled(Options().quotedOptionOffered());
}

void FrmMain::scriptTypeRule(int index) {
    // Output types 3 and 4 are script types. Index 4 enables the no-script button, while index 1
    // disables it and brings back the converted page. The -1 of a list with no choice counts as no
    // script.
    const bool script = MainOptions::isScriptType(index);
    CmdNoScript->setEnabled(script);
    if (!script) convertedStack_->setCurrentIndex(0);
}

void FrmMain::copyConverted() {
    // Copies converted_ rather than the box's text, then reports in the status line; the next edit
    // of either text clears the report.
    QApplication::clipboard()->setText(converted_);
    lbl[3]->setText(text(104));
}

void FrmMain::pasteSource() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Replaces the whole source rather than inserting at the cursor. A clipboard without text
    // leaves the source unchanged.
    if (data && data->hasText()) Widgets::replaceText(Text1, data->text());
}

// The dialog of both file commands; its title and filter are Japanese in either language.
static void setUpTextFileDialog(cCommonDlg& dialog, QWidget* owner) {
    dialog.Form = owner;
    dialog.DialogTitle = text(102);
    dialog.setFilter(ModuleMain::LoadText(103));
}

void FrmMain::openTextFile() {
    cCommonDlg dialog;
    setUpTextFileDialog(dialog, this);
    dialog.ShowOpen();
    // An empty file name means the dialog was cancelled.
    if (dialog.Filename.isEmpty()) return;
    std::u16string content;
    // A page is read in the encoding it declares, a text file in the code page (or CP932).
    const bool page = dialog.Filename.endsWith(QStringLiteral(".htm"), Qt::CaseInsensitive) ||
                      dialog.Filename.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive) ||
                      dialog.Filename.endsWith(QStringLiteral(".shtml"), Qt::CaseInsensitive);
    if (const auto read =
            ModuleMain::ReadTextFile(dialog.Filename.toStdU16String(), content, nullptr, page);
        !read) {
        // On failure, the reason is shown and the source box keeps its text.
        MessageBoxes::Show(this, QMessageBox::Warning, text(90),
                           QString::fromLocal8Bit(read.reason()));
        return;
    }
    // The box would show a final line end as an empty last line, whatever the line ends are.
    if (content.ends_with(u"\r\n")) {
        // Only one line end is dropped: "a\r\n" becomes "a", but "a\n\n" becomes "a\n" and still
        // shows one empty line.
        content.resize(content.size() - 2);
    } else if (content.ends_with(u'\n') || content.ends_with(u'\r')) {
        content.pop_back();
    }
    // Replacing the source fires onSourceChanged, which may convert at once.
    Widgets::replaceText(Text1, QString::fromStdU16String(content));
}

void FrmMain::saveConvertedText() {
    cCommonDlg dialog;
    setUpTextFileDialog(dialog, this);
    dialog.ShowSave();
    if (dialog.Filename.isEmpty()) return;
    // Writes converted_, the text the engine returned, not the box's text.
    if (const auto written = ModuleMain::WriteTextFile(dialog.Filename.toStdU16String(),
                                                       converted_.toStdU16String());
        !written) {
        // A failed write leaves the window as it was and shows the reason in a warning.
        MessageBoxes::Show(this, QMessageBox::Warning, text(90),
                           QString::fromLocal8Bit(written.reason()));
    }
}

void FrmMain::simpleTag() {
    const std::optional<QString> address =
        MessageBoxes::InputBox(this, text(251), QStringLiteral("Veilmark"));
    // A cancelled box gives no value and an empty answer is ignored, so in both cases nothing is
    // placed.
    if (!address || address->isEmpty()) return;
    // The address serves both as the mail target and as the link text, with no style class.
    PlaceMailTag(FrmMailAddr::BuildTag(*address, QString(), *address));
}

void FrmMain::detailedTag() {
    FrmMailAddr dialog(settings_, this);
    dialog.exec();
    // MailTag is empty after a cancel or a close, so only Continue places a tag.
    if (!dialog.MailTag().isEmpty()) PlaceMailTag(dialog.MailTag());
}

void FrmMain::PlaceMailTag(const QString& tag) {
    // The tag replaces the whole source; with real-time conversion on, this already converts it.
    Widgets::replaceText(Text1, tag);
    setConverted(QString());
    // Check[0] is set before Check[1]. Turning Check[0] on runs quotedOptionRule, which clears and
    // enables Check[1], so Check[1] ends up checked. The guards skip a box that is already on, so
    // an already checked Check[0] does not clear Check[1].
    if (!Check[0]->isChecked()) Check[0]->setChecked(true);
    if (!Check[1]->isChecked()) Check[1]->setChecked(true);
    // Converts with the new options only when the HTML menu's automatic item is checked.
    if (MHtmlSub[3]->isChecked()) ConvertOnRequest();
}
