// Typepick: sets the font of Veilmark's windows.
#include <QApplication>

#include "common/ModuleMain.h"
#include "platform/CodePage.h"
#include "typepick/DlgMain.h"

int main(int argc, char** argv) {
    platform::codepage::useLocale();
    QApplication app(argc, argv);
    QApplication::setApplicationName(DlgMain::Title());
    const auto window = StartTypepick(ModuleMain::ProgramFolder());
    if (!window) return 0;
    window->exec();
    return 0;
}
