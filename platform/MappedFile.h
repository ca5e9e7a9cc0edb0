#pragma once

#include <memory>
#include <string>
#include <string_view>

struct stat;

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

  private:
    MappedFile(int fd, const char* data, size_t size) : fd_(fd), data_(data), size_(size) {}

    int fd_;
    const char* data_;
    size_t size_;
};

}  // namespace platform
