/*
 * Starts the roles that show windows. RunInteractive finds the role's entry in kRoles, makes the
 * Qt application, hooks termination signals, opens the role's window and runs the event loop;
 * OpenRoleWindow opens that window in an application already running. The windows are made on the
 * heap and delete themselves on close. The openers of the main window and the task menu capture
 * the AppContext by reference, so it must outlive every window they open.
 */
#include "veilmark/app/Interactive.h"

#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "common/AppContext.h"
#include "common/Text.h"
#include "gui/QtStart.h"
#include "platform/Process.h"
#include "veilmark/about/FrmTutrial.h"
#include "veilmark/about/Frmver.h"
#include "veilmark/agent/AgentStart.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/pageencode/FrmFileEncrypt.h"
#include "veilmark/riskcheck/FrmRiskCheck.h"
#include "veilmark/settings/FrmSetting.h"
#include "veilmark/tagwizard/FrmCreMA.h"
#include "veilmark/taskmenu/FrmMenu.h"

namespace {

using Role = InteractiveStart::Role;

// SIGTERM, SIGINT and SIGHUP close the windows as a log-off would: settings are written.
void closeWindowsOnTermination(QApplication& app) {
    const int caught = platform::catchTermination();
    // A negative descriptor leaves the signals without this handling.
    if (caught < 0) return;
    auto* notifier = new QSocketNotifier(caught, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [caught] {
        char buffer[16];
        // Empties what is waiting, so that signals already handled do not fire the notifier again.
        while (::read(caught, buffer, sizeof buffer) > 0) {
        }
        // Windows that would ask before closing (the risk checker) close without a question.
        qApp->setProperty(kTerminating, true);
        QApplication::closeAllWindows();
        QApplication::quit();
    });
}

// A window of its own, gone when closed.
bool showModeless(QWidget* window) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // Always true, to match the task openers that return whether a window opened.
    return true;
}

void openMainWindow(const InteractiveStart& start) {
    OpenMainWindow(*start.context);
}

void openTaskMenu(const InteractiveStart& start) {
    OpenTaskMenu(*start.context);
}

// A page named on the command line: the risk checker starts on its first page with the path
// in its file box.
void openRiskChecker(const InteractiveStart& start) {
    auto* window = new FrmRiskCheck(start.context->settings());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->SetFileName(QString::fromStdU16String(start.file));
}

// Each role and the window it opens; a role whose window is not built yet says so.
struct RoleWindow {
    Role role;
    const char16_t* name;
    void (*open)(const InteractiveStart&);
};

constexpr RoleWindow kRoles[] = {
    {Role::TaskMenu, u"task menu", openTaskMenu},
    {Role::MainWindow, u"main window", openMainWindow},
    {Role::RiskChecker, u"risk checker", openRiskChecker},
    {Role::Agent, u"clipboard agent", AgentStart::Open},
};

const RoleWindow& windowOf(Role role) {
    for (const RoleWindow& r : kRoles) {
        if (r.role == role) return r;
    }
    // A role missing from the table gets the task menu, the first entry.
    return kRoles[0];
}

}  // namespace

void OpenMainWindow(AppContext& context) {
    auto* window = new FrmMain(context.settings());
    // The context is captured by reference: it must outlive the main window.
    window->setTaskMenuOpener([&context] { OpenTaskMenu(context); });
    showModeless(window);
}

void OpenTaskMenu(AppContext& context) {
    showModeless(new FrmMenu(context, TaskMenuOpeners(context)));
}

// What each item of the task menu opens.
TaskOpeners TaskMenuOpeners(AppContext& context) {
    return {
        .tagWizard = [&context] { return showModeless(new FrmCreMA(context.settings())); },
        .mainWindow =
            [&context] {
                OpenMainWindow(context);
                return true;
            },
        .riskChecker = [&context] { return showModeless(new FrmRiskCheck(context.settings())); },
        .pageEncoding = [&context] { return showModeless(new FrmFileEncrypt(context.settings())); },
        .tutorial = [&context](QWidget* owner) { FrmTutrial(context.settings(), owner).exec(); },
        .about = [&context](QWidget* owner) { Frmver(context.settings(), owner).exec(); },
        .settings = [&context](QWidget* owner) { FrmSetting(context.settings(), owner).exec(); },
    };
}

bool OpenRoleWindow(const InteractiveStart& start) {
    const RoleWindow& entry = windowOf(start.role);
    // A null open marks a role without a window; no entry in kRoles has one now.
    if (!entry.open) return false;
    entry.open(start);
    return true;
}

int RunInteractive(const InteractiveStart& start) {
    const RoleWindow& entry = windowOf(start.role);
    if (!entry.open) {
        std::u16string window = entry.name;
        // The role "risk checker" with the file "a.html" prints "(risk checker on a.html)".
        if (!start.file.empty()) window += u" on " + start.file;
        std::fprintf(stderr, "Veilmark: this build has no windows yet (%s).\n",
                     text::toUtf8(window).c_str());
        // 2 for a role without a window, 1 below when no application could be made.
        return 2;
    }
    // The agent's platform is chosen before the application is created.
    if (start.role == Role::Agent) AgentStart::ChoosePlatform();
    // A copy declared before app so that it outlives it, as QApplication keeps a reference to
    // argc.
    int argc = start.argc;
    const auto app = QtStart::MakeApplication(argc, start.argv, QStringLiteral("Veilmark"),
                                              start.context->japanese());
    if (!app) return 1;
    closeWindowsOnTermination(*app);
    entry.open(start);
    // Returns when the last window closes or a termination signal quits the loop.
    return app->exec();
}
