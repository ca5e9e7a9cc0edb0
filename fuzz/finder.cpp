// The finder and the replacer: every listed address is mail characters around one "@", in
// text order; replacing a text by itself changes nothing, and every match is replaced once.
#include <cstdlib>

#include "FuzzInput.h"
#include "engine/cReplaceText.h"
#include "engine/cSearchMA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::u16string text = in.text();
    const std::u16string from = in.text();
    const std::u16string to = in.text();
    const cSearchMA finder;
    const cReplaceText replacer;

    std::u16string list;
    finder.SearchMailAddress(text, list);
    size_t searchFrom = 0;
    for (size_t at = 0; at < list.size();) {
        const size_t end = list.find(u"\r\n", at);
        require(end != std::u16string::npos);
        const std::u16string address = list.substr(at, end - at);
        at = end + 2;
        const size_t sign = address.find(u'@');
        require(sign != std::u16string::npos && sign > 0 && sign + 1 < address.size());
        for (size_t k = 0; k < address.size(); ++k)
            require(k == sign || cSearchMA::IsMailChar(address[k]));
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
