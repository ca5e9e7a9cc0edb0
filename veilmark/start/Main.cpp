#include "veilmark/start/Main.h"

#include <cstdio>
#include <vector>

#include "common/AppContext.h"
#include "common/SettingKeys.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/InstanceLock.h"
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

// The windows live in a module beside the program, loaded only now: the batch modes start
// without the GUI libraries.
int runInteractive(InteractiveStart start) {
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
    return run(&start);
}

}  // namespace

std::string SettingsFileName(std::string_view programFile) {
    std::string_view name = programFile.substr(programFile.rfind('/') + 1);
    if (name.empty()) name = "Veilmark";  // the system could not tell the program's path
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name) + ".ini";
}

int Main(int argc, char** argv) {
    AppContext context = StartUp(
        {.texts = VeilmarkTexts(), .settingsName = SettingsFileName(platform::programFile())});

    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(text::fromBytes(argv[i]));
    const std::u16string switchText = arguments.empty() ? std::u16string() : arguments[0];

    using Role = InteractiveStart::Role;
    if (switchText == u"/B") {
        // One agent at a time: a second start ends at once, showing nothing. The lock lasts as
        // long as the process.
        const platform::InstanceLock lock("Veilmark.FrmAgent");
        if (lock.busy()) return 0;
        if (!lock.held())
            printLine(u"no private runtime folder for the agent's lock; starting without it.");
        return runInteractive({argc, argv, Role::Agent, {}, &context});
    }
    if (switchText == u"/E" || switchText == u"/FE") {
        const bool encodePage = switchText == u"/FE";
        if (arguments.size() < 3 || arguments[1].empty() || arguments[2].empty()) {
            printLine(switchText + u" needs a source and a destination file.");
            return 2;
        }
        return report(encodePage ? EncodePageFile(arguments[1], arguments[2])
                                 : ProtectMailFile(arguments[1], arguments[2], context.settings()));
    }

    // Anything else names a file for the risk checker; otherwise the first window opens.
    const std::u16string fileName = StripQuotes(JoinArguments(arguments));
    std::u16string folder;
    // The checker gets the file that was found, also when a bare name was found elsewhere than
    // in the current folder.
    if (SearchFile(fileName, folder))
        return runInteractive({argc, argv, Role::RiskChecker, folder + fileName, &context});
    const bool mainWindow = setting_keys::Read(context.settings(), setting_keys::kNoShowMenu,
                                               setting_keys::Reader::Start) == 1;
    return runInteractive(
        {argc, argv, mainWindow ? Role::MainWindow : Role::TaskMenu, {}, &context});
}

}  // namespace ModuleMain
