#include "gui/QtStart.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

#include "platform/Module.h"

namespace QtStart {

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
