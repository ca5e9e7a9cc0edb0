/*
 * Keeps the agent's tray icon and its right-click menu, in a window of its own that FrmAgent
 * creates and holds through a QPointer. The two checkable items switch FrmAgent's watching and
 * always-convert mode, and the exit item closes this window. Closing it takes the icon away and
 * closes FrmAgent, whose closeEvent closes this window in turn, once, behind its closing_ flag.
 */
#include "veilmark/agent/FrmAgentSub.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "common/ModuleMain.h"
#include "gui/MessageBoxes.h"
#include "gui/mGetSystemFontName.h"
#include "veilmark/agent/FrmAgent.h"
#include "veilmark/agent/cSysTray.h"

namespace {

// A caption's CR LF is a line break.
QString text(int number) {
    return QString::fromStdU16String(ModuleMain::LoadText(number))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Text number 0 makes a separator; the object name carries the array index, so index 2 stays null
// and the separators sit at 3 and 5.
QAction* item(QMenu* menu, int index, int textNumber) {
    QAction* a = textNumber ? menu->addAction(text(textNumber)) : menu->addSeparator();
    a->setObjectName(QStringLiteral("MPopupSub(%1)").arg(index));
    return a;
}

}  // namespace

FrmAgentSub::FrmAgentSub(FrmAgent& agent, const cIniControl& settings)
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), agent_(agent) {
    // Closing deletes the window, and FrmAgent's QPointer then reads null.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Veilmark.FrmAgentSub"));
    SysTray_ = new cSysTray(this);
    SysTray_->setObjectName(QStringLiteral("cSysTray"));
    SysTray_->setTrayIcon(cSysTray::AgentIcon());

    MPopup = new QMenu(this);
    MPopup->setObjectName(QStringLiteral("MPopup"));
    MPopupSub[0] = item(MPopup, 0, 404);
    MPopupSub[1] = item(MPopup, 1, 405);
    MPopupSub[3] = item(MPopup, 3, 0);
    MPopupSub[4] = item(MPopup, 4, 406);
    MPopupSub[5] = item(MPopup, 5, 0);
    MPopupSub[6] = item(MPopup, 6, 407);
    MPopupSub[0]->setCheckable(true);
    MPopupSub[1]->setCheckable(true);
    mGetSystemFontName::ApplyWindowFont(MPopup, settings);

    SysTray_->setTrayTip(QStringLiteral("Veilmark"));
    SysTray_->setInTray(true);
    // The checks copy FrmAgent's state once, after FrmAgent has run its Load and set its timer.
    MPopupSub[0]->setChecked(agent_.TimerEnabled());
    MPopupSub[1]->setChecked(agent_.AutoConvert());

    connect(SysTray_, &cSysTray::MouseDown, this, [this](qint16 button, qint32) {
        if (button == 2) MPopup->popup(QCursor::pos());
    });
    connect(MPopupSub[0], &QAction::triggered, this,
            [this](bool checked) { agent_.setTimerEnabled(checked); });
    connect(MPopupSub[1], &QAction::triggered, this,
            [this](bool checked) { agent_.setAutoConvert(checked); });
    connect(MPopupSub[4], &QAction::triggered, this, &QWidget::close);

    // Deferred by a zero timer, so the box opens from the event loop after construction finishes
    // rather than inside it.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, &FrmAgentSub::tellHowToEnd);
}

FrmAgentSub::~FrmAgentSub() = default;

// Without a notification area the agent would run with no way to end it: it says once how,
// in a box that leaves the prompt it describes working.
void FrmAgentSub::tellHowToEnd() {
    // Text 408 takes the process id as its %1.
    MessageBoxes::Tell(nullptr, QMessageBox::Information, QStringLiteral("Veilmark"),
                       text(408).arg(QCoreApplication::applicationPid()));
}

void FrmAgentSub::closeEvent(QCloseEvent* event) {
    // The icon leaves the tray before FrmAgent closes and saves its settings.
    SysTray_->setInTray(false);
    agent_.close();
    event->accept();
}
