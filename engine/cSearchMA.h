#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/FindUnit.h"

// Finds everything in a text that looks like a mail address.
class cSearchMA final {
  public:
    // Appends each address of strText, followed by CR LF, in text order, repeats included.
    // Greedy on both sides of each "@", never reaching back before the previous address.
    void SearchMailAddress(std::u16string_view strText, std::u16string& ResultBuffer) const;

    // The same addresses as positions: found(begin, end) for each, in text order.
    template <typename Found>
    static void ForEachAddress(std::u16string_view strText, Found&& found);

    // "-", ".", digits, letters and "_": characters whose code-page byte is one of these. In
    // an ASCII-compatible code page only the ASCII characters themselves encode to them.
    static bool IsMailChar(char16_t c);
    // text[i] comes right after a byte that did not decode (U+DC80 to U+DCFF): it may be the
    // second half of a character misread, so it is never taken into an address or coded.
    static bool FollowsUndecodableByte(std::u16string_view text, size_t i);
};

template <typename Found>
void cSearchMA::ForEachAddress(std::u16string_view strText, Found&& found) {
    const auto mailCharAt = [strText](size_t i) {
        return IsMailChar(strText[i]) && !FollowsUndecodableByte(strText, i);
    };
    size_t restStart = 0;
    size_t searchFrom = 0;
    for (;;) {
        const size_t at = FindUnit(strText, u'@', searchFrom);
        if (at == std::u16string_view::npos) return;
        searchFrom = at + 1;
        if (FollowsUndecodableByte(strText, at)) continue;  // a trail byte, not a sign
        size_t localStart = at;
        while (localStart > restStart && mailCharAt(localStart - 1))
            --localStart;
        size_t domainEnd = at + 1;
        while (domainEnd < strText.size() && mailCharAt(domainEnd))
            ++domainEnd;
        if (localStart < at && domainEnd > at + 1) found(localStart, domainEnd);
        restStart = domainEnd;
        searchFrom = std::max(searchFrom, domainEnd);
    }
}
