/*
 * Passes the command line to ModuleMain::Main and returns its exit code.
 */
#include "veilmark/start/Main.h"

int main(int argc, char** argv) {
    return ModuleMain::Main(argc, argv);
}
