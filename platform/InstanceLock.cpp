/*
 * Finds a folder for per-user lock files and takes one there without waiting: the lock is held
 * while the descriptor stays open and is freed when the destructor closes it.
 */
#include "platform/InstanceLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/LockFile.h"

namespace platform {

std::string runtimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (xdg && *xdg == '/' && ::stat(xdg, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid())
        return xdg;
    // Ours alone: made with mode 700, and refused when someone else made it first.
    const std::string folder = "/tmp/veilmark-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // lstat, so a link planted at the name fails here, and any group or other permission bit
    // refuses the folder; mkdir's own failure is left to this test.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

InstanceLock::InstanceLock(const std::string& name) {
    const std::string folder = runtimeFolder();
    if (folder.empty()) return;
    path_ = folder + "/" + name + ".lock";
    const LockFile lock = takeLockFile(path_, std::chrono::milliseconds(0));
    busy_ = lock.state == LockState::busy;
    fd_ = lock.fd;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
