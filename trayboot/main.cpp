// Trayboot: starts Veilmark's clipboard agent from its own folder and ends, showing nothing.
#include "common/ModuleMain.h"
#include "common/cExecute.h"
#include "platform/CodePage.h"

int main() {
    platform::codepage::useLocale();
    cExecute launcher;
    launcher.ShellX(ModuleMain::ProgramFolder() + u"Veilmark", {u"/B"}, false, u"");
    return 0;
}
