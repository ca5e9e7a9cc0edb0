#pragma once

#include "veilmark/start/InteractiveStart.h"

// The application's property that a termination signal sets before it closes the windows.
inline constexpr char kTerminating[] = "veilmarkTerminating";

// Runs a role of Veilmark that shows windows: creates the application, opens the role's first
// window and runs until the last window closes (or a termination signal closes them all).
int RunInteractive(const InteractiveStart& start);

// Opens the role's first window in a running application; false when the role has none yet.
bool OpenRoleWindow(const InteractiveStart& start);
