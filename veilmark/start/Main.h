#pragma once

#include <string>
#include <string_view>

namespace ModuleMain {

// Veilmark's start: sets up the process (settings file, language, code page) and runs what the
// command line asks for. Gives the process's exit code.
int Main(int argc, char** argv);

// The settings file's name for a program file: its name without the extension, then ".ini".
std::string SettingsFileName(std::string_view programFile);

}  // namespace ModuleMain
