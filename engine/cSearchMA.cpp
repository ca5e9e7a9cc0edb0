#include "engine/cSearchMA.h"

#include <algorithm>

bool cSearchMA::IsMailChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'-' || c == u'.' || c == u'_';
}

bool cSearchMA::FollowsUndecodableByte(std::u16string_view text, size_t i) {
    return i > 0 && text[i - 1] >= 0xDC80 && text[i - 1] <= 0xDCFF;
}

void cSearchMA::SearchMailAddress(std::u16string_view strText, std::u16string& ResultBuffer) const {
    const auto mailCharAt = [strText](size_t i) {
        return IsMailChar(strText[i]) && !FollowsUndecodableByte(strText, i);
    };
    size_t restStart = 0;
    size_t searchFrom = 0;
    for (;;) {
        const size_t at = strText.find(u'@', searchFrom);
        if (at == std::u16string_view::npos) return;
        searchFrom = at + 1;
        if (FollowsUndecodableByte(strText, at)) continue;  // a trail byte, not a sign
        size_t localStart = at;
        while (localStart > restStart && mailCharAt(localStart - 1))
            --localStart;
        size_t domainEnd = at + 1;
        while (domainEnd < strText.size() && mailCharAt(domainEnd))
            ++domainEnd;
        if (localStart < at && domainEnd > at + 1) {
            ResultBuffer.append(strText.substr(localStart, domainEnd - localStart));
            ResultBuffer.append(u"\r\n");
        }
        restStart = domainEnd;
        searchFrom = std::max(searchFrom, domainEnd);
    }
}
