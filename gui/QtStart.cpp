#include "gui/QtStart.h"

#include <QLibraryInfo>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <cstdio>

#include "platform/Module.h"

namespace QtStart {
namespace {

// A dialog that had the keyboard (a modal one, a message box, a question) gives it back to the
// window that opened it when it closes. Without this the keys go nowhere until the user clicks
// or switches windows: a desktop without a window manager, and some with one, give the focus
// to no window once the focused one goes.
class FocusToOwner final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Hide || !watched->isWidgetType()) return false;
        auto* closed = static_cast<QWidget*>(watched);
        if (!closed->isWindow() || closed->windowType() != Qt::Dialog || !closed->parentWidget() ||
            !(closed->isModal() || QApplication::activeWindow() == closed))
            return false;
        // Once the closing is done: a question asked from a close ends with its window gone too.
        QTimer::singleShot(0, closed->parentWidget(),
                           [owner = QPointer<QWidget>(closed->parentWidget()->window()),
                            gone = QPointer<QWidget>(closed)] {
                               const QWidget* active = QApplication::activeWindow();
                               if (!owner || !owner->isVisible() ||
                                   (active && active != gone && active->isVisible()))
                                   return;
                               owner->activateWindow();
                           });
        return false;
    }
};

}  // namespace

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv, const QString& program,
                                              bool japanese) {
    if (!platform::canShowWindows()) {
        std::fprintf(stderr,
                     "%s: the windows need a desktop session (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set).\n",
                     program.toLocal8Bit().constData());
        return nullptr;
    }
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(program);
    app->installEventFilter(new FocusToOwner(app.get()));
    UseQtTranslations(japanese);
    return app;
}

void UseQtTranslations(bool japanese) {
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (!japanese) return;
    auto* translator = new QTranslator;
    if (translator->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

}  // namespace QtStart
