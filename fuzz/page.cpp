// The segmenter and the page coders: the segments cover the page in order; whole-page
// encoding leaves "@" plain only in raw text; address protection leaves no address that the
// finder would list outside script and style.
#include <algorithm>
#include <cstdlib>

#include "FuzzInput.h"
#include "engine/HtmlSegments.h"
#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"
#include "engine/cSearchMA.h"

namespace {

// "@" signs from begin to end, leaving out one right after a byte that did not decode: it may
// be the second half of a misread character, and the coders leave it as it is.
size_t plainSigns(std::u16string_view s, size_t begin = 0, size_t end = std::u16string_view::npos) {
    size_t n = 0;
    for (size_t i = begin; i < std::min(end, s.size()); ++i)
        n += s[i] == u'@' && !cSearchMA::FollowsUndecodableByte(s, i);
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
        if (raw(s.part)) rawSigns += plainSigns(page, s.begin, s.end);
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
