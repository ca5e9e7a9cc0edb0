#pragma once

#include <string>
#include <string_view>

// Finds everything in a text that looks like a mail address.
class cSearchMA final {
  public:
    // Appends each address of strText, followed by CR LF, in text order, repeats included.
    // Greedy on both sides of each "@", never reaching back before the previous address.
    void SearchMailAddress(std::u16string_view strText, std::u16string& ResultBuffer) const;

    // "-", ".", digits, letters and "_": characters whose code-page byte is one of these. In
    // an ASCII-compatible code page only the ASCII characters themselves encode to them.
    static bool IsMailChar(char16_t c);
    // text[i] comes right after a byte that did not decode (U+DC80 to U+DCFF): it may be the
    // second half of a character misread, so it is never taken into an address or coded.
    static bool FollowsUndecodableByte(std::u16string_view text, size_t i);
};
