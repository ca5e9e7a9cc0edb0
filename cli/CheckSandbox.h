#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "veilmark/exposure/ExposureCheck.h"

// The exposure check of one page, tiers 0 and 1 here and its scripts in a child process that
// nothing of the page can escape: the child has a memory limit and the page a time limit. A
// crash, the limit or a hang of the child makes the page unreadable at tier 2, and the run goes
// on. A page without scripts needs no child. Readings of tiers 0 and 1 past their memory leave
// the report empty, marked pastMemory.
struct SandboxLimits {
    size_t memoryBytes = size_t{512} << 20;  // the child's own memory (not under sanitizers)
    size_t readingBytes = SIZE_MAX;          // what tiers 0 and 1 may hold here, the text aside
    int scriptMilliseconds = 1000;           // each script's budget, as for QtScriptRunner
    int pageMilliseconds = 30000;            // the whole child
    bool runScripts = true;                  // false: tiers 0 and 1 alone
};

// folder: where the page lies, for its same-site scripts. scripted: whether the page has
// anything that runs, which a browser would run too.
PageExposure CheckPageInSandbox(std::u16string_view page, std::u16string_view folder,
                                const SandboxLimits& limits, bool* scripted = nullptr);
