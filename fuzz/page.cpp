// The segmenter and the page coders: the segments cover the page in order; whole-page
// encoding leaves "@" plain only in raw text; address protection leaves no address that the
// finder would list outside script and style.
#include <cstdlib>

#include "FuzzInput.h"
#include "engine/HtmlSegments.h"
#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"
#include "engine/cSearchMA.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

size_t plainSigns(std::u16string_view s) {
    size_t n = 0;
    for (char16_t c : s)
        n += c == u'@';
    return n;
}

bool raw(HtmlPart part) {
    return part == HtmlPart::RawText || part == HtmlPart::LiteralText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int useHexCode = in.byte() % 4;
    const int defaultForm = in.byte() % 6;
    const uint64_t seed = in.number();
    const std::u16string page = in.text();

    size_t next = 0, rawSigns = 0;
    for (const HtmlSegment& s : SplitHtml(page)) {
        require(s.begin == next && s.end > s.begin && s.end <= page.size());
        next = s.end;
        if (raw(s.part)) rawSigns += plainSigns(page.substr(s.begin, s.end - s.begin));
    }
    require(next == page.size());

    VeilmarkCore core;
    core.Seed(seed);
    require(plainSigns(EncodePageText(core, page)) == rawSigns);

    const auto protectedPage = ProtectMailText(core, page, useHexCode, defaultForm);
    if (!protectedPage) return 0;
    for (const HtmlSegment& s : SplitHtml(*protectedPage)) {
        if (s.part == HtmlPart::RawText) continue;
        cSearchMA::ForEachAddress(
            std::u16string_view(*protectedPage).substr(s.begin, s.end - s.begin),
            [](size_t, size_t) { require(false); });
    }
    return 0;
}
