#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Files.h"

// A text file written piece by piece in the code page and closed with CR LF (or closeWith()); it
// replaces the target atomically on commit(), so a failed write leaves the old file as it was. The
// first failure is kept and given again by every later call.
class TextFileWriter final {
  public:
    // newFileMode: the permission bits when the file does not exist yet (a converted page
    // takes its source's); by default 0666 less the umask.
    // encoding: the one to write in (a page's own); "" or UTF-16 (LE or BE): the code page.
    // reach: see platform::Reach.
    explicit TextFileWriter(std::u16string_view path, std::optional<unsigned> newFileMode = {},
                            std::string encoding = {},
                            platform::Reach reach = platform::Reach::Follow);
    // The same written to standard output as it comes: a pipe cannot be replaced, so a failure
    // there leaves what was written already.
    struct StandardOutput {};
    TextFileWriter(StandardOutput, std::string encoding);

    platform::FileResult open() { return file_ ? file_->open() : streamed_; }
    platform::FileResult write(std::u16string_view text);
    // Text in the encoding this writer writes, after bytes: safe on any thread.
    void encode(std::u16string_view text, std::string& bytes) const;
    void encode(std::u16string_view text, std::pmr::string& bytes) const;
    // Bytes encode() made.
    platform::FileResult writeEncoded(std::string_view bytes);
    // What commit() closes the text with, CR LF unless told otherwise (ASCII).
    void closeWith(std::string lineEnd) { closing_ = std::move(lineEnd); }
    platform::FileResult commit();

  private:
    platform::FileResult flush();
    platform::FileResult writeOut(std::string_view bytes);
    void useEncoding(std::string encoding);

    std::optional<platform::AtomicFile> file_;  // none: standard output
    platform::FileResult streamed_;
    std::string buffer_;  // bytes gathered for one large write
    std::string encoding_;
    std::string closing_ = "\r\n";
};
