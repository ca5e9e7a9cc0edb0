#pragma once

#include <string>

namespace platform {

// A per-user lock that one process of a kind holds while it runs: a lock file in the user's
// runtime folder ($XDG_RUNTIME_DIR, else a private folder under /tmp). The system drops the
// lock when the process ends, however it ends, so a stale file never blocks the next start.
// The file is the user's own (see takeLockFile): a link planted at its name is never followed.
class InstanceLock final {
  public:
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Another process holds it (not merely: the lock file could not be made).
    bool busy() const { return busy_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
    bool busy_ = false;
};

// The user's runtime folder for such files, without a trailing "/"; "" when none is usable.
std::string runtimeFolder();

}  // namespace platform
