#include "engine/UnicodeWords.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace unicode_words {
namespace {

#include "engine/UnicodeWords.inc"

constexpr std::array<WordClass, 128> kAscii = [] {
    std::array<WordClass, 128> table{};
    for (char32_t c = 0; c < 128; ++c) {
        const bool word = (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') ||
                          (c >= U'a' && c <= U'z') || c == U'_';
        table[c] = word ? WordClass::Word : WordClass::None;
    }
    return table;
}();

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
char32_t pair(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace

WordClass ClassOf(char32_t c) {
    if (c < 128) return kAscii[c];
    // The last run that starts at c or before.
    const uint32_t key = static_cast<uint32_t>(c) << 8 | 0xFF;
    const auto run = std::upper_bound(std::begin(kWordRuns), std::end(kWordRuns), key);
    return static_cast<WordClass>(*std::prev(run) & 0xFF);
}

Char At(std::u16string_view text, size_t at) {
    if (isHigh(text[at]) && at + 1 < text.size() && isLow(text[at + 1]))
        return {pair(text[at], text[at + 1]), 2};
    return {text[at], 1};
}

Char Before(std::u16string_view text, size_t end, size_t from) {
    if (isLow(text[end - 1]) && end >= from + 2 && isHigh(text[end - 2]))
        return {pair(text[end - 2], text[end - 1]), 2};
    return {text[end - 1], 1};
}

}  // namespace unicode_words
