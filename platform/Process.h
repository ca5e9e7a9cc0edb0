#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Starting programs directly (never through a shell) and waiting for them.
namespace platform {

// A regular file the user may execute.
bool isExecutableFile(const std::string& path);

// Starts program (a path) with the arguments after argv[0], in folder (empty: this process's).
// Returns the child's id once the program runs, nothing when it could not be started.
std::optional<pid_t> startProcess(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& folder);

// Starts it as above, detached: nobody waits for it and it leaves no zombie behind.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder);

// Waits for the child to end, calling pump at least every 100 ms meanwhile; stops early (the
// child goes on) when stopRequested says so after a pump. The child's exit code (128 + the
// signal that ended it), or nothing when the wait stopped early.
std::optional<int> waitForProcess(pid_t child, const std::function<void()>& pump,
                                  const std::function<bool()>& stopRequested);

// A program name looked up in the folders of PATH ("/" in it: taken as it is).
std::optional<std::string> findInPath(const std::string& name);

// SIGTERM, SIGINT and SIGHUP handled by the program itself (its windows close as at a log-off):
// each marks the process as ending and writes a byte to the pipe whose reading end this returns,
// for the event loop to act on; -1 when no pipe could be made. Waits of this layer (a settings
// lock) give way once the process is ending, so it is never held past the signal.
int catchTermination();
// One of those signals came.
bool terminationCaught();

}  // namespace platform
