#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Files.h"

// A text file written piece by piece in the code page and closed with CR LF; it replaces the
// target atomically on commit(), so a failed write leaves the old file as it was. The first
// failure is kept and given again by every later call.
class TextFileWriter final {
  public:
    // newFileMode: the permission bits when the file does not exist yet (a converted page
    // takes its source's); by default 0666 less the umask.
    // encoding: the one to write in (a page's own); "" or "UTF-16LE": the code page.
    explicit TextFileWriter(std::u16string_view path, std::optional<unsigned> newFileMode = {},
                            std::string encoding = {});

    platform::FileResult open() { return file_.open(); }
    platform::FileResult write(std::u16string_view text);
    platform::FileResult commit();

  private:
    platform::FileResult flush();

    platform::AtomicFile file_;
    std::string buffer_;  // bytes gathered for one large write
    std::string encoding_;
};
