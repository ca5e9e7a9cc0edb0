#include "veilmark/taskmenu/FrmMenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "common/AppContext.h"
#include "common/ModuleMain.h"
#include "gui/MessageBoxes.h"
#include "gui/QtStart.h"
#include "gui/Widgets.h"
#include "gui/mGetSystemFontName.h"
#include "veilmark/mainwindow/MainCommands.h"

using Widgets::named;

namespace {

// Labels show a line break where the texts hold CR LF.
QString text(int number) {
    return QString::fromStdU16String(ModuleMain::LoadText(number))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

constexpr int kListWidth = 220;
constexpr int kDescriptionWidth = 300;

QString indexed(const char* name, int i) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

}  // namespace

FrmMenu::FrmMenu(AppContext& context, TaskOpeners openers, QWidget* parent)
    : QDialog(parent), context_(context), openers_(std::move(openers)), menu_(context.settings()) {
    setObjectName(QStringLiteral("FrmMenu"));
    setWindowFlags(Widgets::kFixedDialog);

    Lbl[1] = named(new QLabel(this), indexed("Lbl", 1));
    QFont heading = Lbl[1]->font();
    heading.setPointSizeF(11.25);
    heading.setBold(true);
    Lbl[1]->setFont(heading);
    List = named(new QListWidget(this), QStringLiteral("List"));
    List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Lbl[0] = named(new QLabel(this), indexed("Lbl", 0));
    Lbl[0]->setWordWrap(true);
    Lbl[0]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Lbl[0]->setFixedWidth(kDescriptionWidth);
    // The language list is never shown: the language comes from the settings file only.
    Cbo = named(new QComboBox(this), QStringLiteral("Cbo"));
    Cbo->addItem(QString::fromUtf8("日本語 (Japanese)"));
    Cbo->addItem(QString::fromUtf8("英語 (English, Partial Support)"));
    Cbo->setCurrentIndex(-1);
    Cbo->hide();
    Chk = named(new QCheckBox(this), QStringLiteral("Chk"));
    for (int i = 0; i < 2; ++i) {
        Cmd[i] = named(new QPushButton(this), indexed("Cmd", i));
        Cmd[i]->setAutoDefault(false);
    }
    Cmd[0]->setDefault(true);

    // Two lines one pixel apart, dark above light: an etched separator.
    auto* line = named(new QFrame(this), indexed("Lin", 0));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Lbl[1], 0, 0, 1, 2);
    grid->addWidget(List, 1, 0);
    grid->addWidget(Lbl[0], 1, 1);
    grid->addWidget(line, 2, 0, 1, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Chk);
    bottom->addStretch();
    bottom->addWidget(Cmd[0]);
    bottom->addWidget(Cmd[1]);
    grid->addLayout(bottom, 3, 0, 1, 2);
    setTabOrder(List, Chk);
    setTabOrder(Chk, Cmd[0]);
    setTabOrder(Cmd[0], Cmd[1]);

    connect(Cbo, &QComboBox::currentIndexChanged, this, &FrmMenu::switchLanguage);
    // The chosen item is the selected one. Moving it (the arrow keys) only shows what it does;
    // Enter (OK), Space, a double click, or a click on the tutorial or About opens it.
    connect(List, &QListWidget::itemSelectionChanged, this, [this] { describe(selectedItem()); });
    connect(List, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (TaskMenu::OpensOnClick(List->row(item))) runItem(List->row(item), false);
    });
    connect(List, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { runItem(List->row(item), false); });
    List->installEventFilter(this);
    connect(Cmd[0], &QPushButton::clicked, this, [this] { runItem(selectedItem(), true); });
    connect(Cmd[1], &QPushButton::clicked, this, &QDialog::reject);
    connect(Chk, &QCheckBox::toggled, this, [this](bool on) { menu_.setNoShowMenu(on); });

    // The window font first: the list and the description are measured in it.
    mGetSystemFontName::ApplyWindowFont(this, context_.settings());
    Chk->setChecked(menu_.NoShowMenu());
    // Japanese first, then the stored language: the switch fills the texts and the list.
    context_.setJapanese(true);
    Cbo->setCurrentIndex(menu_.LanguageIndex());
    setFixedSize(sizeHint());
}

void FrmMenu::switchLanguage(int index) {
    // Qt's own texts (dialog buttons, text-box menus) follow when the language changes.
    if (context_.japanese() != (index == 0)) QtStart::UseQtTranslations(index == 0);
    context_.setJapanese(index == 0);
    setWindowTitle(text(300));
    Lbl[1]->setText(text(301));
    List->setAccessibleName(text(301));  // the heading above the list says what it holds
    Lbl[0]->setText(text(302));
    Chk->setText(text(303));
    Cmd[0]->setText(text(80));
    Cmd[1]->setText(text(81));
    const QSignalBlocker quiet(List);
    List->clear();
    for (int item = 0; item < TaskMenu::kItems; ++item)
        List->addItem(text(TaskMenu::ItemText(item)));
    // The first task is chosen from the start: Enter opens it, the arrows reach the others.
    List->setCurrentRow(0);
    // Every task and every description in sight, without scrolling, in either language.
    List->setMinimumHeight(List->sizeHintForRow(0) * TaskMenu::kItems + 2 * List->frameWidth());
    List->setFixedWidth(
        std::max(kListWidth, List->sizeHintForColumn(0) + 2 * List->frameWidth() + 8));
    int tallest = 0;
    for (int item = 0; item < TaskMenu::kItems; ++item) {
        const QRect needed = Lbl[0]->fontMetrics().boundingRect(
            QRect(0, 0, Lbl[0]->width(), 10000), Qt::TextWordWrap,
            text(TaskMenu::DescriptionText(item)));
        tallest = std::max(tallest, needed.height());
    }
    Lbl[0]->setMinimumHeight(tallest);
    describe(selectedItem());
}

int FrmMenu::selectedItem() const {
    const QList<QListWidgetItem*> selected = List->selectedItems();
    return selected.isEmpty() ? -1 : List->row(selected.first());
}

void FrmMenu::describe(int item) {
    if (item >= 0) Lbl[0]->setText(text(TaskMenu::DescriptionText(item)));
}

// Space on the list runs the current item, as a double click does.
bool FrmMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched != List || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier) return false;
    if (QListWidgetItem* current = List->currentItem()) {
        current->setSelected(true);
        runItem(List->row(current), false);
    }
    return true;
}

void FrmMenu::runItem(int item, bool byOk) {
    switch (TaskMenu::Run(item, byOk)) {
        case TaskMenu::Action::OpenTask: {
            const std::function<bool()>* open[] = {&openers_.tagWizard, &openers_.mainWindow,
                                                   &openers_.riskChecker, &openers_.pageEncoding};
            // The task's window is open before the menu closes, so the program keeps running.
            if (*open[item] && (*open[item])()) close();
            break;
        }
        case TaskMenu::Action::ShowHelp:
            if (MainCommands::HelpFileExists()) {
                MainCommands::OpenHelpFile(this);
            } else {
                MessageBoxes::Show(this, QMessageBox::Warning, text(300), text(306));
            }
            break;
        case TaskMenu::Action::ShowWindow: {
            const auto& open = item == TaskMenu::kTutorial ? openers_.tutorial : openers_.about;
            if (open) open(this);
            break;
        }
        case TaskMenu::Action::Settings:
            menu_.SaveLanguage(context_.settings());
            if (openers_.settings) openers_.settings(this);
            break;
        case TaskMenu::Action::ChooseTask:
            MessageBoxes::Show(this, QMessageBox::Warning, text(300),
                               text(304) + QStringLiteral("\n") + text(305));
            break;
        case TaskMenu::Action::Nothing:
            break;
    }
}

void FrmMenu::done(int result) {
    if (!saved_) {
        saved_ = true;
        menu_.Save(context_.settings());
    }
    QDialog::done(result);
}
