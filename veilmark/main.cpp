#include <cstdio>

#include "common/ModuleMain.h"
#include "engine/VeilmarkCore.h"
#include "platform/CodePage.h"
#include "veilmark/VeilmarkTexts.h"

int main() {
    platform::codepage::useLocale();
    VeilmarkCore::SetSingleByteTest(&platform::codepage::isSingleByte);
    ModuleMain::UseTextTable(VeilmarkTexts());
    std::fputs("Veilmark: this build has no windows yet.\n", stderr);
    return 2;
}
