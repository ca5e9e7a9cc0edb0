#include "engine/cSearchMA.h"

bool cSearchMA::IsMailChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'-' || c == u'.' || c == u'_';
}

bool cSearchMA::FollowsUndecodableByte(std::u16string_view text, size_t i) {
    return i > 0 && text[i - 1] >= 0xDC80 && text[i - 1] <= 0xDCFF;
}

void cSearchMA::SearchMailAddress(std::u16string_view strText, std::u16string& ResultBuffer) const {
    ForEachAddress(strText, [&](size_t begin, size_t end) {
        ResultBuffer.append(strText.substr(begin, end - begin));
        ResultBuffer.append(u"\r\n");
    });
}
