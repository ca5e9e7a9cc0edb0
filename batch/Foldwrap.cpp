/*
 * Hands the command line and the kFoldwrap variant to RunBatchProgram.
 */
#include "batch/QtBatchUi.h"

int main(int argc, char** argv) {
    return RunBatchProgram(kFoldwrap, argc, argv);
}
