// The finder and the replacer: every listed address is one "@" with mail characters of one
// writing (CJK or not) on each side of it, in text order, surrogate pairs whole; replacing a text
// by itself changes nothing, and every match is replaced once.
#include <cstdlib>

#include "FuzzInput.h"
#include "engine/UnicodeWords.h"
#include "engine/cReplaceText.h"
#include "engine/cSearchMA.h"

namespace {

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Each character of text[begin, end) may stand in an address, and its letters, digits and marks
// are all CJK or none; a "." starts afresh where dots part labels.
void requireOneWriting(std::u16string_view text, size_t begin, size_t end, bool labels) {
    using unicode_words::WordClass;
    bool latin = false, cjk = false;
    for (size_t i = begin; i < end;) {
        const unicode_words::Char c = unicode_words::At(text.substr(0, end), i);
        require(cSearchMA::IsMailChar(c.value) && c.value != U'@');
        require(!cSearchMA::FollowsUndecodableByte(text, i));
        if (labels && c.value == U'.') latin = cjk = false;
        const bool neutral = c.value == U'.' || c.value == U'-' || c.value == U'_';
        const WordClass k = unicode_words::ClassOf(c.value);
        if (!neutral) (k == WordClass::Cjk ? cjk : latin) = true;
        require(!(latin && cjk));
        i += c.size;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::u16string text = in.text();
    const std::u16string from = in.text();
    const std::u16string to = in.text();
    const cSearchMA finder;
    const cReplaceText replacer;

    size_t last = 0;
    cSearchMA::ForEachAddress(text, [&](size_t begin, size_t end) {
        require(last <= begin && begin < end && end <= text.size());
        last = end;
        const size_t sign = text.find(u'@', begin);
        require(sign > begin && sign + 1 < end);
        require(std::u16string_view(u"!$%*+^{|}~'`").find(text[begin]) ==
                std::u16string_view::npos);
        require(!(begin > 0 && isHigh(text[begin - 1]) && isLow(text[begin])));
        require(!(end < text.size() && isHigh(text[end - 1]) && isLow(text[end])));
        requireOneWriting(text, begin, sign, false);
        requireOneWriting(text, sign + 1, end, true);
    });

    std::u16string list;
    finder.SearchMailAddress(text, list);
    size_t searchFrom = 0;
    for (size_t at = 0; at < list.size();) {
        const size_t end = list.find(u"\r\n", at);
        require(end != std::u16string::npos);
        const std::u16string address = list.substr(at, end - at);
        at = end + 2;
        const size_t found = text.find(address, searchFrom);
        require(found != std::u16string::npos);
        searchFrom = found + address.size();

        const std::u16string removed = replacer.ReplaceText(text, address, u"");
        size_t count = 0;
        for (size_t k = text.find(address); k != std::u16string::npos;
             k = text.find(address, k + address.size()))
            ++count;
        require(removed.size() == text.size() - count * address.size());
    }
    require(replacer.ReplaceText(text, from, from) == text);
    if (!from.empty()) {
        // Left to right without overlaps: each match costs its length and brings in "to".
        size_t count = 0;
        for (size_t k = text.find(from); k != std::u16string::npos;
             k = text.find(from, k + from.size()))
            ++count;
        const std::u16string replaced = replacer.ReplaceText(text, from, to);
        require(replaced.size() + count * from.size() == text.size() + count * to.size());
    }
    return 0;
}
