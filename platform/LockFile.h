#pragma once

#include <chrono>
#include <string>

// Lock files that the suite's processes meet at (flock, dropped when the process ends however it
// ends). A lock file is the user's own: made mode 0600, never reached through a link, never one
// that another user made, so nobody else can hold the user's lock or have a file made elsewhere.
namespace platform {

enum class LockState {
    held,       // ours until the descriptor is closed
    busy,       // another process held it for the whole wait
    untrusted,  // a link or another user's file stands at the name, in a folder not ours
    ending,     // the process is ending on a signal it handles (see catchTermination)
    failed,     // no lock file could be opened or made (error says why)
};

struct LockFile {
    LockState state = LockState::failed;
    int fd = -1;  // when held
    int error = 0;
};

// Takes the lock of the file at path, made when missing. A link or another user's file at the
// name is replaced by a new file when the folder is ours, else the lock is untrusted. Another
// holder is waited for up to wait (zero: busy at once), in short steps, so that a termination
// signal ends the wait.
LockFile takeLockFile(const std::string& path, std::chrono::milliseconds wait);

// Takes the lock of an open file, waiting as takeLockFile does.
LockState lockOpenFile(int fd, std::chrono::milliseconds wait);

}  // namespace platform
