#pragma once

#include "veilmark/start/InteractiveStart.h"

// The application's property that a termination signal sets before it closes the windows.
inline constexpr char kTerminating[] = "veilmarkTerminating";

class AppContext;
struct TaskOpeners;

// Runs a role of Veilmark that shows windows: creates the application, opens the role's first
// window and runs until the last window closes (or a termination signal closes them all).
int RunInteractive(const InteractiveStart& start);

// Opens the role's first window in a running application; false when the role has none yet.
bool OpenRoleWindow(const InteractiveStart& start);

// The main window and the task menu, each a window of its own that can open the other.
void OpenMainWindow(AppContext& context);
void OpenTaskMenu(AppContext& context);
// What the task menu's items open in this program.
TaskOpeners TaskMenuOpeners(AppContext& context);
