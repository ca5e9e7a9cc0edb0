#pragma once

// `veilmark`, the command for scripts and site builds: encode, protect, page, tree and check.
// Gives the exit status: 0 done, 1 a file failed (or, for check, an address is exposed), 2 bad
// usage.
int RunVeilmarkCommand(int argc, char** argv);
