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

// The class of a code point; a lone surrogate is none.
WordClass ClassOf(char32_t c);

// One character of a UTF-16 text: its code point and its units (2 for a surrogate pair). A lone
// surrogate is a character of its own, one unit.
struct Char {
    char32_t value;
    size_t size;
};
// The character that starts at text[at] (at < text.size()).
Char At(std::u16string_view text, size_t at);
// The character that ends just before text[end] and starts at from or later (end > from).
Char Before(std::u16string_view text, size_t end, size_t from = 0);

}  // namespace unicode_words
