#pragma once

#include <cstddef>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first place at or after from that holds unit, or npos. Whole pages pass through here, and
// the standard library compares char16_t texts one unit at a time: this looks at eight at once
// where the processor can.
inline size_t FindUnit(std::u16string_view text, char16_t unit, size_t from = 0) {
    size_t i = from;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted));
        if (hits != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits))) / 2;
    }
#endif
    for (; i < text.size(); ++i) {
        if (text[i] == unit) return i;
    }
    return std::u16string_view::npos;
}
