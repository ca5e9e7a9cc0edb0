#pragma once

#include <string>
#include <string_view>

#include "platform/Files.h"

// A text file written piece by piece in the code page and closed with CR LF; it replaces the
// target atomically on commit(), so a failed write leaves the old file as it was. The first
// failure is kept and given again by every later call.
class TextFileWriter final {
  public:
    explicit TextFileWriter(std::u16string_view path);

    platform::FileResult open() { return file_.open(); }
    platform::FileResult write(std::u16string_view text);
    platform::FileResult commit();

  private:
    platform::FileResult flush();

    platform::AtomicFile file_;
    std::string buffer_;  // bytes gathered for one large write
};
