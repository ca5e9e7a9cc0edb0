/*
 * Exports a C-linkage, default-visibility entry point that passes its start record to
 * RunInteractive.
 */
#include "veilmark/windows/Interactive.h"

extern "C" __attribute__((visibility("default"))) int VeilmarkRunInteractive(
    const InteractiveStart* start) {
    return RunInteractive(*start);
}
