#pragma once

#include <string>
#include <string_view>

// Which encoding a page or a text file is in, so it is read and written back in its own
// encoding, whatever the locale: Japanese desktops run UTF-8 locales while the pages are often
// Shift_JIS.
namespace platform::pageencoding {

// An HTML page: the encoding its byte-order mark gives ("UTF-16LE" for FF FE, "UTF-16BE" for
// FE FF, "UTF-8" for EF BB BF), else the one a meta charset or http-equiv Content-Type declares
// where browsers look for it (the first 1,024 bytes, comments and other tags stepped over, and on
// while only what a head holds follows; any label browsers know, see EncodingLabels.h), else the
// one browsers would find in
// its text: UTF-8 for plain ASCII and for valid UTF-8, else what a detector (uchardet) finds, else
// the code page in force, or CP932 as for a text file.
std::string detectHtml(std::string_view bytes);

// A text file: "UTF-16LE" or "UTF-16BE" by its mark; else the code page in force, unless the
// bytes do not decode in it but decode cleanly as CP932.
std::string detectText(std::string_view bytes);

// Whether the encoding is one of the UTF-16 encodings a mark gives: such a file is decoded unit by
// unit and written back in the code page, as designed.
bool isUtf16(std::string_view encoding);

}  // namespace platform::pageencoding
