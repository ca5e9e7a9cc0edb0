#include "veilmark/agent/AgentStart.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "common/AppContext.h"
#include "veilmark/agent/FrmAgent.h"
#include "veilmark/start/InteractiveStart.h"

namespace AgentStart {

void ChoosePlatform() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    if ((!chosen || !*chosen) && display && *display) qputenv("QT_QPA_PLATFORM", "xcb");
}

void Open(const InteractiveStart& start) {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fprintf(stderr,
                     "Veilmark: the clipboard agent cannot watch the clipboard on this Wayland "
                     "desktop without X (DISPLAY is not set).\n");
        QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
        return;
    }
    // The agent's windows are hidden; a message box closing must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    auto* agent = new FrmAgent(start.context->settings());
    agent->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(agent, &QObject::destroyed, [] { QCoreApplication::quit(); });
    // A termination signal or the end of the session quits the application: the agent closes
    // first, so its settings are written and the icon removed.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, agent, [agent] {
        agent->close();
        delete agent;
    });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, agent, [agent] { agent->close(); });
}

}  // namespace AgentStart
