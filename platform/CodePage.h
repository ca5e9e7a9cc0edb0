#pragma once

#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

// The system code page: the character set of the user's locale, through which every file,
// path and settings value passes. Texts inside the suite are UTF-16.
namespace platform::codepage {

// Takes the code page from LC_CTYPE; an ASCII ("C"/"POSIX") locale counts as UTF-8.
void useLocale();

// Pins the code page by its iconv name ("UTF-8", "CP932"). False when iconv does not know it;
// the code page is then unchanged.
bool use(const std::string& name);

// The canonical name of the code page in force ("UTF-8", "CP932", ...).
const std::string& current();

// Bytes that do not decode become the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF, as only
// the bytes 0x80 to 0xFF fail), which encode() turns back into that byte, so any byte sequence
// survives a round trip.
std::u16string decode(std::string_view bytes);

// The lone surrogate that stands for an undecodable byte.
constexpr char16_t escapeByte(unsigned char b) {
    return static_cast<char16_t>(0xDC00 + b);
}

// Characters the code page cannot represent become "?", and so does every lone surrogate
// outside U+DC80 to U+DCFF.
std::string encode(std::u16string_view text);
void encodeAppend(std::u16string_view text, std::string& out);
void encodeAppend(std::u16string_view text, std::pmr::string& out);

// As decode() and encode(), in the named encoding instead of the code page (the code page when
// iconv does not know the name).
std::u16string decodeAs(std::string_view bytes, const std::string& name);
std::string encodeAs(std::u16string_view text, const std::string& name);
// The canonical name ("CP932" for Shift_JIS and its aliases), when iconv knows the encoding.
std::optional<std::string> knownName(const std::string& name);

// True when the character encodes to a single byte; a character the code page cannot
// represent counts as "?", one byte.
bool isSingleByte(char16_t c);

// UTF-8 whatever the code page, with the same lossless rule (for literals and messages).
std::u16string decodeUtf8(std::string_view bytes);
// The same into out, which has room for bytes.size() code units; the number written.
size_t decodeUtf8Into(std::string_view bytes, char16_t* out);
// The bytes hold no sequence that is invalid UTF-8 (what decodeUtf8 would escape).
bool isValidUtf8(std::string_view bytes);
// The place of the first byte from 0x80 at or after from; bytes.size() when there is none.
size_t firstNonAscii(std::string_view bytes, size_t from);
std::string encodeUtf8(std::u16string_view text);

}  // namespace platform::codepage
