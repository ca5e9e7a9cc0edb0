// Trayboot: starts Veilmark's clipboard agent from its own folder and ends, showing nothing.
#include "common/AppContext.h"
#include "common/cExecute.h"

int main() {
    StartUp({});
    cExecute launcher;
    launcher.ShellX(ModuleMain::ProgramFolder() + u"Veilmark", {u"/B"}, false, u"");
    return 0;
}
