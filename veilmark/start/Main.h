#pragma once

class cIniControl;

namespace ModuleMain {

// Veilmark's start: names the settings file, sets the language and runs what the command
// line asks for. Gives the process's exit code.
int Main(int argc, char** argv);

// The settings file of this process, named by Main before anything else runs.
cIniControl& Settings();

}  // namespace ModuleMain
