// Typepick: sets the font of Veilmark's windows.
#include "common/AppContext.h"
#include "gui/QtStart.h"
#include "typepick/DlgMain.h"

int main(int argc, char** argv) {
    // Typepick is Japanese only; its settings file is the edition's, chosen once it runs.
    StartUp({});
    const auto app = QtStart::MakeApplication(argc, argv, DlgMain::Title(), true);
    if (!app) return 1;
    const auto window = StartTypepick(ModuleMain::ProgramFolder());
    if (!window) return 0;
    window->exec();
    return 0;
}
