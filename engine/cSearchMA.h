#pragma once

#include <string>
#include <string_view>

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
};

template <typename Found>
void cSearchMA::ForEachAddress(std::u16string_view strText, Found&& found) {
    size_t restStart = 0;
    for (;;) {
        const size_t at = strText.find(u'@', restStart);
        if (at == std::u16string_view::npos) return;
        size_t localStart = at;
        while (localStart > restStart && IsMailChar(strText[localStart - 1]))
            --localStart;
        size_t domainEnd = at + 1;
        while (domainEnd < strText.size() && IsMailChar(strText[domainEnd]))
            ++domainEnd;
        if (localStart < at && domainEnd > at + 1) found(localStart, domainEnd);
        restStart = domainEnd;
    }
}
