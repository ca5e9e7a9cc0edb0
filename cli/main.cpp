/*
 * Hands the process arguments to the veilmark command and returns its exit status unchanged.
 */
#include "cli/VeilmarkCommand.h"

int main(int argc, char** argv) {
    return RunVeilmarkCommand(argc, argv);
}
