#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "AsOtherUser.h"
#include "TestSupport.h"

// Runs a program of the build as a user would, and gives what it said and its exit code.
namespace testing_support {

// Whether a running process takes the signal itself: a handler (SigCgt in /proc), or the
// signal blocked to be read from a signalfd (SigBlk).
inline bool takesSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool taken = false;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0 || line.rfind("SigBlk:", 0) == 0)
            taken |= (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
    return taken;
}

// Starts program with args in env (the whole environment), from cwd when given, its standard
// error into errFile; the caller waits for it. The process id.
inline pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                          std::vector<std::string> env, const std::string& cwd,
                          const std::string& errFile) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        if (!freopen(errFile.c_str(), "w", stderr)) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

struct ProgramRun {
    int exitCode = -1;  // -1 when a signal ended it
    std::string out;
    std::string err;
};

struct ProgramStart {
    std::vector<std::string> env{};  // the whole environment
    std::string cwd{};               // empty: the test's own
    bool asOtherUser = false;        // as stepUser()
    rlim_t memoryLimit = 0;          // bytes of address space; 0: no limit
    rlim_t fileSizeLimit = 0;        // bytes a file may grow to; 0: no limit
    std::string input{};             // a file for standard input; empty: none (/dev/null)
};

// scratch: a folder for the captured output.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             ProgramStart start, const std::string& scratch) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : start.env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outFile = scratch + "/.out", errFile = scratch + "/.err";
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(start.input.empty() ? "/dev/null" : start.input.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (start.memoryLimit) {
            const rlimit limit{start.memoryLimit, start.memoryLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (start.fileSizeLimit) {
            const rlimit limit{start.fileSizeLimit, start.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (start.asOtherUser && !becomeStepUser()) _exit(126);
        if (!start.cwd.empty() && chdir(start.cwd.c_str()) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out);
    close(err);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readBytes(outFile), readBytes(errFile)};
}

}  // namespace testing_support
