#include "veilmark/app/Interactive.h"

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>

#include "common/ModuleMain.h"
#include "common/cIniControl.h"
#include "engine/VeilmarkCore.h"
#include "platform/CodePage.h"
#include "veilmark/start/VeilmarkTexts.h"
#include "veilmark/mainwindow/FrmMain.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP close the windows as a log-off would: settings are written.
void closeWindowsOnTermination(QApplication& app) {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
}

cIniControl& settings() {
    static cIniControl instance;
    return instance;
}

}  // namespace

int RunInteractive(const InteractiveStart& start) {
    platform::codepage::useLocale();
    VeilmarkCore::SetSingleByteTest(&platform::codepage::isSingleByte);
    ModuleMain::UseTextTable(VeilmarkTexts());
    ModuleMain::SetJapanese(start.japanese);
    settings().setINIFilename(start.settingsFile);

    int argc = start.argc;
    QApplication app(argc, start.argv);
    QApplication::setApplicationName(QStringLiteral("Veilmark"));
    closeWindowsOnTermination(app);

    // Until the task menu exists, the main window stands in for it (Role::TaskMenu).
    auto* window = new FrmMain(settings());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return app.exec();
}
