#pragma once

#include <string>
#include <string_view>

// Which encoding a page or a text file is in, so it is read and written back in its own
// encoding, whatever the locale: Japanese desktops run UTF-8 locales while the pages are often
// Shift_JIS.
namespace platform::pageencoding {

// An HTML page: the encoding its byte-order mark gives ("UTF-16LE" for FF FE, "UTF-8" for
// EF BB BF), else the one a meta charset or http-equiv Content-Type in its head declares (when
// iconv knows it), else UTF-8 when the bytes are valid UTF-8, else the code page in force.
std::string detectHtml(std::string_view bytes);

// A text file: "UTF-16LE" for FF FE; else the code page in force, unless the bytes do not
// decode in it but decode cleanly as CP932.
std::string detectText(std::string_view bytes);

}  // namespace platform::pageencoding
