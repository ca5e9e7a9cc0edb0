#include "engine/UnicodeWords.h"

#include <algorithm>
#include <iterator>

namespace unicode_words {
namespace {

#include "engine/UnicodeWords.inc"

}  // namespace

WordClass ClassBeyondAscii(char32_t c) {
    // The last run that starts at c or before.
    const uint32_t key = static_cast<uint32_t>(c) << 8 | 0xFF;
    const auto run = std::upper_bound(std::begin(kWordRuns), std::end(kWordRuns), key);
    return static_cast<WordClass>(*std::prev(run) & 0xFF);
}

}  // namespace unicode_words
