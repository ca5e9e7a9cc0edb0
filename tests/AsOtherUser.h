#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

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

// Hands a path to the step's user (a no-op when not root).
inline void giveToStepUser(const std::string& path) {
    if (geteuid() == 0) (void)!chown(path.c_str(), kNobody, kNobody);
}

}  // namespace testing_support
