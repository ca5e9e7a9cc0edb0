#pragma once

#include <string>
#include <string_view>

#include "platform/Files.h"

// A text file written piece by piece in the code page and closed with CR LF; it replaces the
// target atomically on commit(), so a failed write leaves the old file as it was.
class TextFileWriter final {
  public:
    explicit TextFileWriter(std::u16string_view path);

    bool open() { return file_.open(); }
    bool write(std::u16string_view text);
    bool commit();

  private:
    bool flush();

    platform::AtomicFile file_;
    std::string buffer_;  // bytes gathered for one large write
    bool ok_ = true;
};
