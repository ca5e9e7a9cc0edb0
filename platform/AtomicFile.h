#pragma once

#include <sys/types.h>
#include <ctime>

#include <optional>
#include <string>
#include <string_view>

#include "platform/FileResult.h"

namespace platform {

// A file written so that readers see either the old or the new content, and that respects
// what it replaces: a symbolic link keeps pointing at the file that gets the content; a file
// with several names, or one in a folder the user may not write, is written in place after a
// copy of its old content is taken; a file the user may not write is refused with the system's
// reason; mode, owner and group stay; a FIFO or a device is written through. The new content
// waits in a temporary file that no kill leaves behind. Without commit() nothing changes.
class AtomicFile final {
  public:
    explicit AtomicFile(std::string path);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // The mode bits of a file that does not exist yet (default 0666 less the umask).
    void useNewFileMode(unsigned mode) { newFileMode_ = mode; }
    // The modification time the written file gets (a copy keeps its source's).
    void useModificationTime(const timespec& time) { modificationTime_ = time; }

    // After the first failure every later call fails with the same reason.
    FileResult open();
    FileResult write(std::string_view bytes);
    // Appends the first size bytes of the open file from, in pieces: little memory for a file of
    // any size, and holes stay holes where the target is a file.
    FileResult copyFrom(int from, off_t size);
    // With replaceExisting false, a target that exists by then makes the commit fail.
    FileResult commit(bool replaceExisting = true);

  private:
    enum class Way { Replace, InPlace, Through };

    FileResult fail(int error);
    FileResult written(size_t bytes);
    FileResult openStaging(const std::string& folder, bool unnamed);
    FileResult nameStaging();
    FileResult commitInPlace();
    FileResult commitWithoutReplacing();
    void forgetTemporary();
    void stampTime(int fd) const;

    std::string path_;
    std::string target_;  // path_ with its links followed
    std::string tempPath_;
    int tempSlot_ = -1;
    int fd_ = -1;
    static constexpr size_t kStartEvery = 1024 * 1024;
    static constexpr size_t kSyncEvery = 4 * 1024 * 1024;
    size_t unstarted_ = 0;  // bytes written since the disk was last started on them
    size_t unsynced_ = 0;   // bytes written since the last flush to the disk
    Way way_ = Way::Replace;
    unsigned mode_ = 0;
    std::optional<unsigned> newFileMode_;
    std::optional<timespec> modificationTime_;
    FileResult failure_;
};

}  // namespace platform
