#pragma once

#include <string>

// Code loaded at run time: the windows live in a module of their own, so that the batch modes
// start without loading the GUI libraries.
namespace platform {

// The module's handle, or nullptr with error set.
void* loadModule(const std::string& path, std::string& error);
void* moduleSymbol(void* module, const char* name);

// Whether windows can be shown: a desktop session (DISPLAY or WAYLAND_DISPLAY), or a window
// platform named explicitly (QT_QPA_PLATFORM, as for drawing windows offscreen).
bool canShowWindows();

}  // namespace platform
