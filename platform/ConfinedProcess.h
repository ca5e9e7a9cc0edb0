#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A program run where it can reach nothing of the machine: a network of its own with nothing
// but its loopback, a /tmp of its own in memory that goes with it, never as root, and with a
// limit on the memory each of its processes may take. For a browser that reads pages from
// elsewhere.
namespace platform {

struct Confinement {
    // RLIMIT_DATA of the program and of every process it starts; 0: none.
    size_t memoryBytes = 0;
    // A port on the program's own 127.0.0.1 that listens for it; the listening socket is handed
    // back (ConfinedProcess::listener), so that this process answers what the program sends
    // there. 0: none.
    int loopbackPort = 0;
    // Started by root: run as "nobody" (false: as root itself).
    bool dropRoot = true;
    // In namespaces of its own (a network, a /tmp); where this machine does not let them be
    // made, the program is not started (namespacesRefused). false: in this process's.
    bool isolate = true;
    // Descriptors the program gets, by number: fds[i] becomes descriptor 3 + i.
    std::vector<int> fds;
    // Variables set for the program on top of this process's environment (NAME=value).
    std::vector<std::string> environment;
};

struct ConfinedProcess {
    pid_t pid = -1;                  // the program's process group too; -1: not started
    int listener = -1;               // the socket on loopbackPort in the program's network, or -1
    uid_t uid = 0;                   // the user it runs as
    bool namespacesRefused = false;  // not started: no namespaces could be made here
    std::string problem;             // why it was not started
};

// The user that root runs such a program as ("nobody"); nothing where there is none.
std::optional<std::pair<uid_t, gid_t>> unprivilegedUser();

// Starts program (a path) with args (argv[1] on). Isolated, its /tmp is a folder in memory of
// its own, which goes when its last process ends; TMPDIR is /tmp. Its stdin, stdout and stderr
// are /dev/null. It is killed when this process ends, and its process group is its own.
ConfinedProcess StartConfined(const std::string& program, const std::vector<std::string>& args,
                              const Confinement& confinement);

}  // namespace platform
