#pragma once

#include <sys/types.h>
#include <ctime>

#include <optional>
#include <string>
#include <string_view>

#include "platform/FileResult.h"

namespace platform {

// What a write does with what stands at its path.
enum class Reach {
    // A path the user named (-o FILE, a settings file): a symbolic link is followed to the file
    // that gets the content; a FIFO, a device or standard output is written through.
    Follow,
    // A place in a destination tree, which others may have filled: the name is never followed
    // (a link there is replaced by the file, not written through; a file with several names is
    // replaced, its other names keep the old content), a FIFO, a socket or a device there is
    // refused unopened, and all happens beneath the folder's descriptor.
    InFolder,
};

// Called when a FIFO that is to be written has no reader yet, before the write waits for one
// (a signal that ends the process ends the wait); a command tells the user.
void setReaderWaitNotice(void (*notice)(const std::string& path));

// Whether a file name is one of the files a write leaves only when it was cut short: a
// temporary file (".vmk-write-...", or the tree walk's ".vmk-case-..." probe) or the old
// content kept beside a file written in place (NAME.vmk-old-XXXXXX). Neither is ever copied as
// a page of a site.
bool isTemporaryName(std::string_view name);

// "PID-START-": this process, as the names of what it leaves only when killed carry it (its id
// and when it started, which together name one process for as long as the machine runs).
std::string processTag();
// Whether the process a tag at the start of tagged names is gone (its id ended, or now is
// another process's; changed, when the tagged thing last changed, lies before the boot). An
// untagged name counts as gone once unchanged for an hour.
bool taggedProcessGone(std::string_view tagged, time_t changed);
bool isKeptOldContent(std::string_view name);

// A file written so that readers see either the old or the new content, and that respects
// what it replaces: a symbolic link keeps pointing at the file that gets the content; a file
// with several names, or one in a folder the user may not write, is written in place after a
// copy of its old content is taken; a file the user may not write is refused with the system's
// reason; mode, owner and group stay; a FIFO or a device is written through, unsynced. (Reach
// InFolder changes the rules for links, several names and FIFOs; see there.) The new content
// waits in a temporary file that a terminating signal removes. One that SIGKILL left (a named
// one: where the file system makes no unnamed files, or while a replacement is renamed into
// place) carries its writer's process id and start time, and the next write in its folder
// removes it once that writer is gone. Without commit() nothing changes.
class AtomicFile final {
  public:
    explicit AtomicFile(std::string path, Reach reach = Reach::Follow);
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
    FileResult openThrough(const std::string& path, bool fifo);
    FileResult written(size_t bytes);
    FileResult openStaging(bool unnamed);
    FileResult nameStaging();
    FileResult commitInPlace();
    FileResult commitWithoutReplacing();
    void forgetTemporary();
    bool linkStandsThere() const;  // where a link is replaced, not kept
    void stampTime(int fd) const;

    std::string path_;
    Reach reach_;
    std::string target_;      // path_ with its links followed (Follow)
    std::string folderPath_;  // target_'s folder, ending in "/"
    std::string name_;        // target_'s name in it
    int folder_ = -1;         // that folder, opened once: every later step is beneath it
    std::string tempPath_;    // for a terminating signal's removal
    std::string tempName_;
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
