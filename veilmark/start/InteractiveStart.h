#pragma once

// What the start-up hands to the windows module, which is loaded only when a window opens.
struct InteractiveStart {
    enum class Role { MainWindow, TaskMenu };

    int argc;
    char** argv;
    Role role;
    const char16_t* settingsFile;
    bool japanese;
};

// The module's entry point; gives the process's exit code.
extern "C" int VeilmarkRunInteractive(const InteractiveStart* start);
using RunInteractiveFunction = int (*)(const InteractiveStart*);
