#pragma once

#include "veilmark/start/InteractiveStart.h"

// Runs an interactive role of Veilmark: creates the application, opens the first window and
// runs until the last window closes (or a termination signal closes them all).
int RunInteractive(const InteractiveStart& start);
