#pragma once

#include <cstddef>
#include <string_view>

#include "veilmark/exposure/ExposureCheck.h"

// The exposure check of one page with its scripts run in a child process that nothing of the
// page can escape: the child has a memory limit and the page a time limit. A crash, the limit
// or a hang of the child makes the page unreadable at tier 2 (tiers 0 and 1 are then read here)
// and the run goes on.
struct SandboxLimits {
    size_t memoryBytes = size_t{512} << 20;  // the child's address space (not under sanitizers)
    int scriptMilliseconds = 1000;           // each script's budget, as for QtScriptRunner
    int pageMilliseconds = 30000;            // the whole child
};

PageExposure CheckPageInSandbox(std::u16string_view page, const SandboxLimits& limits);
