#pragma once

#include <string>

class AppContext;

// What the start-up hands to the windows module, which is loaded only when a window opens.
// The module uses the program's context; it keeps no settings, language or code page of its own.
struct InteractiveStart {
    enum class Role { TaskMenu, MainWindow, RiskChecker, Agent };

    int argc;
    char** argv;
    Role role;
    std::u16string file;  // the page the risk checker opens with
    AppContext* context;
};

// The module's entry point; gives the process's exit code.
extern "C" int VeilmarkRunInteractive(const InteractiveStart* start);
using RunInteractiveFunction = int (*)(const InteractiveStart*);
