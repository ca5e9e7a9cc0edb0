#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/FileResult.h"

namespace platform {

// A large regular file's bytes mapped read-only in place of a read: no copy, and no fresh
// memory to clear. While mapped the file holds a read lease, so nobody can shorten it under
// the mapping (a read past its new end would end the process with SIGBUS): whoever opens it
// for writing or truncates it waits until the mapping ends, or at most the system's lease-break
// time (/proc/sys/fs/lease-break-time). Files up to a size that is read well within that time.
class MappedFile final {
  public:
    // Nothing where the file is smaller or larger than is worth mapping, is not a regular file,
    // or no lease can be had (another user's file, a file open for writing, a file system
    // without leases): the caller reads it instead, and reports any failure then.
    static std::unique_ptr<MappedFile> open(const std::string& path, struct stat* info);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {data_, size_}; }
    // Whether the bytes read so far were the file's: fails as changed while read where the
    // file was cut under the mapping (its bytes then read as zeros instead of ending the
    // process) or written since it was mapped. Ask after the last read.
    FileResult check() const;

  private:
    MappedFile(int fd, const char* data, size_t size, const struct stat& opened, int slot)
        : fd_(fd), data_(data), size_(size), opened_(opened), slot_(slot) {}

    int fd_;
    const char* data_;
    size_t size_;
    struct stat opened_;
    int slot_;  // the mapping's place among those the bus-error handler knows
};

}  // namespace platform
