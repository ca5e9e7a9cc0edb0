#pragma once

#include <memory_resource>
#include <string>
#include <string_view>

#include "platform/FileResult.h"

// Standard input and output for commands that sit in a pipe, and what a command asks of the
// machine it runs on.
namespace platform {

// All of standard input, whatever it is (a pipe, a terminal, a file).
FileResult readStandardInput(std::pmr::string& bytes);
// bytes written to standard output as they are; a closed pipe is a failure (EPIPE), not a signal.
FileResult writeStandardOutput(std::string_view bytes);
// The first failure of writeStandardOutput in this process, else success: a command looks once,
// before it ends, whether its output got out.
FileResult standardOutputResult();
// Whether standard error is a terminal, where a progress line may be redrawn.
bool standardErrorIsTerminal();
// The processors this process may run on (at least 1).
unsigned processorCount();
// The machine's memory in bytes (0: unknown).
size_t physicalMemory();

}  // namespace platform
