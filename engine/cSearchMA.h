#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/FindUnit.h"

// Finds everything in a text that looks like a mail address, as people write them: local parts
// of any script with the other characters of RFC 5322's dot-atom ("+", "'", "!"...), and domains
// of any script (IDN).
class cSearchMA final {
  public:
    // Appends each address of strText, followed by CR LF, in text order, repeats included.
    // Greedy on both sides of each "@", never reaching back before the previous address.
    void SearchMailAddress(std::u16string_view strText, std::u16string& ResultBuffer) const;

    // The same addresses as positions: found(begin, end) for each, in text order.
    template <typename Found>
    static void ForEachAddress(std::u16string_view strText, Found&& found);

    // Where the local part before the "@" at text[at] begins, reaching back to from at most; at
    // when there is none. A local part holds letters, digits and marks of any script, ".", "-",
    // "_", and after its first character "! $ % * + ^ { | } ~ ' `"; "/", "?", "=", "&" and "#"
    // end it (a link's path or query, a reference), and it never begins inside the name or number
    // of a character reference. It is written wholly in CJK characters or without them (the
    // character nearest the "@" decides), with "." "-" "_" in either.
    static size_t LocalPartStart(std::u16string_view text, size_t at, size_t from);
    // Where the domain after the "@" at text[at] ends; at + 1 when there is none. A domain holds
    // letters, digits and marks of any script, "-", "_" and "."; each label is written wholly in
    // CJK characters or without them.
    static size_t DomainEnd(std::u16string_view text, size_t at);
    // The "@" at text[at] stands between a character that a local part may end with and one
    // that a domain may begin with: where the finder passed it by, it is coded all the same, as
    // left beside a coded address it could make one again.
    static bool JoinsAddressCharacters(std::u16string_view text, size_t at);
    // Whether the code point may stand in an address other than as its "@".
    static bool IsMailChar(char32_t c);
    // text[i] comes right after a byte that did not decode (a lone U+DC80 to U+DCFF, not the
    // second half of a surrogate pair): it may be the second half of a character misread, so it
    // is never taken into an address or coded.
    static bool FollowsUndecodableByte(std::u16string_view text, size_t i) {
        return i > 0 && text[i - 1] >= 0xDC80 && text[i - 1] <= 0xDCFF &&
               !(i > 1 && text[i - 2] >= 0xD800 && text[i - 2] <= 0xDBFF);
    }
};

template <typename Found>
void cSearchMA::ForEachAddress(std::u16string_view strText, Found&& found) {
    size_t restStart = 0;
    size_t searchFrom = 0;
    for (;;) {
        const size_t at = FindUnit(strText, u'@', searchFrom);
        if (at == std::u16string_view::npos) return;
        searchFrom = at + 1;
        if (FollowsUndecodableByte(strText, at)) continue;  // a trail byte, not a sign
        const size_t localStart = LocalPartStart(strText, at, restStart);
        const size_t domainEnd = DomainEnd(strText, at);
        if (localStart < at && domainEnd > at + 1) found(localStart, domainEnd);
        restStart = domainEnd;
        searchFrom = std::max(searchFrom, domainEnd);
    }
}
