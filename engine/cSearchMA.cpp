#include "engine/cSearchMA.h"

bool cSearchMA::IsMailChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'-' || c == u'.' || c == u'_';
}

void cSearchMA::SearchMailAddress(std::u16string_view strText, std::u16string& ResultBuffer) const {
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
        if (localStart < at && domainEnd > at + 1) {
            ResultBuffer.append(strText.substr(localStart, domainEnd - localStart));
            ResultBuffer.append(u"\r\n");
        }
        restStart = domainEnd;
    }
}
