/*
 * Exported C entry that runs an interactive role; start must not be null.
 */
#include "veilmark/app/Interactive.h"

extern "C" __attribute__((visibility("default"))) int VeilmarkRunInteractive(
    const InteractiveStart* start) {
    return RunInteractive(*start);
}
