/*
 * Copies the text between matches and one String2 per match into a single result, and returns
 * OrgText unchanged when no match was found.
 */
#include "engine/cReplaceText.h"

std::u16string cReplaceText::ReplaceText(std::u16string_view OrgText, std::u16string_view String1,
                                         std::u16string_view String2) const {
    if (String1.empty()) return std::u16string(OrgText);
    std::u16string out;
    size_t from = 0;
    for (size_t at = OrgText.find(String1); at != std::u16string_view::npos;
         at = OrgText.find(String1, from)) {
        if (out.empty()) out.reserve(OrgText.size() + String2.size());
        out.append(OrgText.substr(from, at - from));
        out.append(String2);
        from = at + String1.size();
    }
    // from stays 0 only when nothing matched, because each match moves it past a non-empty
    // String1.
    if (from == 0) return std::u16string(OrgText);
    out.append(OrgText.substr(from));
    return out;
}
