#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// The characters HTML's tags and names are made of, and their case, read as browsers read them.
namespace html_chars {

inline char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}
inline std::u16string lowered(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        c = lower(c);
    return out;
}
inline bool isLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
inline bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}
// The value of a hexadecimal digit, or -1.
inline int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}
// text holds word (lower case) at at, in any letter case.
inline bool startsWithNoCase(std::u16string_view text, size_t at, std::u16string_view word) {
    if (text.size() - std::min(at, text.size()) < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        if (lower(text[at + k]) != word[k]) return false;
    }
    return true;
}

}  // namespace html_chars
