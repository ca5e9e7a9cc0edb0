#include "veilmark/start/Main.h"

#include <cstdio>
#include <vector>

#include "common/ModuleMain.h"
#include "common/Text.h"
#include "common/cIniControl.h"
#include "engine/VeilmarkCore.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "veilmark/filemodes/FileModes.h"
#include "veilmark/start/InteractiveStart.h"
#include "veilmark/start/VeilmarkTexts.h"

namespace ModuleMain {
namespace {

void printLine(std::u16string_view message) {
    std::fprintf(stderr, "Veilmark: %s\n", text::toUtf8(message).c_str());
}

int report(const FileModeResult& result) {
    if (result.ok) return 0;
    printLine(result.error);
    return 1;
}

// The windows of the interactive and agent roles come with the window code.
int noWindows(std::u16string_view window) {
    printLine(u"this build has no windows yet (" + std::u16string(window) + u").");
    return 2;
}

// The windows live in a module beside the program, loaded only now: the batch modes start
// without the GUI libraries.
int runInteractive(int argc, char** argv, InteractiveStart::Role role) {
    const std::string path = platform::programFolder() + "VeilmarkWindows.so";
    std::string error;
    void* module = platform::loadModule(path, error);
    const auto run = module ? reinterpret_cast<RunInteractiveFunction>(
                                  platform::moduleSymbol(module, "VeilmarkRunInteractive"))
                            : nullptr;
    if (!run) {
        printLine(u"cannot open the windows: " + text::fromBytes(error.empty() ? path : error));
        return 1;
    }
    const InteractiveStart start{argc, argv, role, Settings().INIFilename().c_str(), IsJapanese()};
    return run(&start);
}

}  // namespace

cIniControl& Settings() {
    static cIniControl settings;
    return settings;
}

int Main(int argc, char** argv) {
    platform::codepage::useLocale();
    VeilmarkCore::SetSingleByteTest(&platform::codepage::isSingleByte);
    UseTextTable(VeilmarkTexts());

    // The program's own name, or the usual one when the system cannot tell it.
    const std::string self = platform::programFile();
    const size_t slash = self.rfind('/');
    const std::string name = slash == std::string::npos ? "Veilmark" : self.substr(slash + 1);
    Settings().setINIFilename(
        text::fromBytes(platform::settingsFilePath(platform::programFolder(), name + ".ini")));
    SetJapanese(Settings().ReadNumber(u"Setting.Main", u"Language", 0) == 0);

    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(text::fromBytes(argv[i]));
    const std::u16string switchText = arguments.empty() ? std::u16string() : arguments[0];

    if (switchText == u"/B") return noWindows(u"clipboard agent");
    if (switchText == u"/E" || switchText == u"/FE") {
        const bool encodePage = switchText == u"/FE";
        if (arguments.size() < 3 || arguments[1].empty() || arguments[2].empty()) {
            printLine(switchText + u" needs a source and a destination file.");
            return 2;
        }
        return report(encodePage ? EncodePageFile(arguments[1], arguments[2])
                                 : ProtectMailFile(arguments[1], arguments[2], Settings()));
    }

    // Anything else names a file for the risk checker; otherwise the first window opens.
    const std::u16string fileName = StripQuotes(JoinArguments(arguments));
    std::u16string folder;
    if (SearchFile(fileName, folder)) return noWindows(u"risk checker on " + fileName);
    const bool mainWindow = Settings().ReadNumber(u"Setting.Menu", u"NoShowMenu", 1) == 1;
    return runInteractive(
        argc, argv,
        mainWindow ? InteractiveStart::Role::MainWindow : InteractiveStart::Role::TaskMenu);
}

}  // namespace ModuleMain
