#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The word characters of every script, as Unicode classes them: letters, marks and numbers, and
// "_" (what Python's re reads as \w, marks added). The CJK ones form a class of their own: a
// mail address's local part or a domain label is written in them or without them, so Japanese
// text right before or after an ASCII address stays out of it.
namespace unicode_words {

enum class WordClass : uint8_t { None = 0, Word = 1, Cjk = 2 };

// The class of a code point beyond ASCII (from the generated table).
WordClass ClassBeyondAscii(char32_t c);

// The class of a code point; a lone surrogate is none.
inline WordClass ClassOf(char32_t c) {
    if (c >= 0x80) return ClassBeyondAscii(c);
    const bool word =
        (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') || c == U'_';
    return word ? WordClass::Word : WordClass::None;
}

// One character of a UTF-16 text: its code point and its units (2 for a surrogate pair). A lone
// surrogate is a character of its own, one unit.
struct Char {
    char32_t value;
    size_t size;
};

inline bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
inline char32_t FromPair(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
}

// The character that starts at text[at] (at < text.size()).
inline Char At(std::u16string_view text, size_t at) {
    if (IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1]))
        return {FromPair(text[at], text[at + 1]), 2};
    return {text[at], 1};
}

// The character that ends just before text[end] and starts at from or later (end > from).
inline Char Before(std::u16string_view text, size_t end, size_t from = 0) {
    if (IsLowSurrogate(text[end - 1]) && end >= from + 2 && IsHighSurrogate(text[end - 2]))
        return {FromPair(text[end - 2], text[end - 1]), 2};
    return {text[end - 1], 1};
}

}  // namespace unicode_words
