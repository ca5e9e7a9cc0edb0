#pragma once

#include <cerrno>
#include <string>

namespace platform {

// How a file operation ended: well, or with the system's reason (an errno value), which it
// carries back to whoever reports it.
class FileResult final {
  public:
    FileResult() = default;
    static FileResult failed(int error) { return FileResult(error == 0 ? EIO : error); }
    // A FIFO, a device or a socket where a regular file is needed; no errno says that.
    static FileResult notRegularFile() { return FileResult(kNotRegularFile); }
    // Another process changed the file while it was read: what was read is neither the old
    // nor the new content.
    static FileResult changedWhileRead() { return FileResult(kChangedWhileRead); }

    explicit operator bool() const { return error_ == 0; }
    int error() const { return error_; }
    // The system's text for the reason, in the locale's language and code page.
    std::string reason() const;

  private:
    static constexpr int kNotRegularFile = 1 << 20;
    static constexpr int kChangedWhileRead = kNotRegularFile + 1;
    explicit FileResult(int error) : error_(error) {}
    int error_ = 0;
};

}  // namespace platform
