#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "TestSupport.h"

// Permission checks mean nothing to root, so tests that need a refusal run their step in a
// child process as the unprivileged user "nobody" (65534) when they run as root.
namespace testing_support {

constexpr uid_t kNobody = 65534;

// The user the step runs as: nobody under root, else the caller.
inline uid_t stepUser() {
    return geteuid() == 0 ? kNobody : geteuid();
}
inline gid_t stepGroup() {
    return geteuid() == 0 ? kNobody : getegid();
}

// In a child process: becomes stepUser(); false when that failed.
inline bool becomeStepUser() {
    return geteuid() != 0 ||
           (setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
            setresuid(kNobody, kNobody, kNobody) == 0);
}

// Runs step in a child as stepUser(); true when it returned true.
inline bool asOtherUser(const std::function<bool()>& step) {
    const pid_t child = fork();
    if (child == 0) {
        if (!becomeStepUser()) _exit(2);
        _exit(step() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Hands a path to the step's user (a no-op when not root). A file of several names stays as it
// is: it is the build's own program linked in (see installProgram), and its owner decides where
// the program keeps its settings for every other test. A link itself is handed, not its target.
inline void giveToStepUser(const std::string& path) {
    struct stat st {};
    if (geteuid() != 0 || lstat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) return;
    (void)!lchown(path.c_str(), kNobody, kNobody);
}

// A private folder for fixtures that the step's user works on. The test's own TMPDIR lies in
// the build folder, which may sit below folders only root may pass (a clone under /root), so as
// root the folder is made under /tmp, mode 0711: passable on the way down, not listable.
class StepUserDir : public TempDir {
  public:
    StepUserDir()
        : TempDir(geteuid() == 0 ? "/tmp" : std::filesystem::temp_directory_path().string()) {
        if (geteuid() == 0) chmod(path().c_str(), 0711);
    }

    // Empty when the step's user can pass into the folder; else why not, for a skip message.
    std::string unreachable() const {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return std::string("no pipe: ") + std::strerror(errno);
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            const int error = !becomeStepUser()                   ? EPERM
                              : access(path().c_str(), X_OK) == 0 ? 0
                                                                  : errno;
            (void)!write(pipeEnds[1], &error, sizeof error);
            _exit(0);
        }
        close(pipeEnds[1]);
        int error = ECHILD;
        (void)!read(pipeEnds[0], &error, sizeof error);
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (error == 0) return "";
        return "the user " + std::to_string(stepUser()) + " cannot reach " + path() + ": " +
               std::strerror(error);
    }
};

}  // namespace testing_support
