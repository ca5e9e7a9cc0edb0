#include "engine/PageCoder.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/HtmlSegments.h"
#include "engine/VeilmarkCore.h"
#include "engine/cReplaceText.h"
#include "engine/cSearchMA.h"

namespace {

std::u16string_view slice(std::u16string_view text, const HtmlSegment& s) {
    return text.substr(s.begin, s.end - s.begin);
}

// One address and the texts that replace it.
struct CodedAddress {
    std::u16string linkFrom, linkTo;  // href="mailto:A"
    std::u16string attrFrom, attrTo;  // ="A"
    std::u16string address, plain, mixed;
};

// The length of the character reference at text[at] ("&name;", "&#N;", "&#xH;"), or 0.
size_t referenceLength(std::u16string_view text, size_t at) {
    const auto alnum = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    size_t i = at + 1;
    if (i < text.size() && text[i] == u'#') {
        ++i;
        if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) ++i;
    }
    const size_t digits = i;
    while (i < text.size() && alnum(text[i]) && i - digits < 32)
        ++i;
    return i > digits && i < text.size() && text[i] == u';' ? i + 1 - at : 0;
}

using Sink = std::function<void(std::u16string_view)>;

// Codes a stretch of the page in pieces that end at line breaks (no prefix or link attribute
// spans one, so the pieces code exactly as the whole would).
void encodeLines(VeilmarkCore& core, std::u16string_view stretch, const Sink& sink) {
    constexpr size_t kPiece = 16 * 1024;
    size_t from = 0;
    while (from < stretch.size()) {
        size_t cut = stretch.size();
        if (cut - from > kPiece) {
            const size_t lineEnd = stretch.find(u"\r\n", from + kPiece);
            if (lineEnd != std::u16string_view::npos) cut = lineEnd + 2;
        }
        sink(core.ConvertStrings(stretch.substr(from, cut - from), u""));
        from = cut;
    }
}

// Codes a stretch of the page; the page's own references stay whole, since coding their "&"
// would make a browser show the reference's text instead of its character.
void encodeReferencesApart(VeilmarkCore& core, std::u16string_view stretch, const Sink& sink) {
    size_t from = 0;
    for (size_t amp = stretch.find(u'&'); amp != std::u16string_view::npos;
         amp = stretch.find(u'&', amp + 1)) {
        const size_t len = referenceLength(stretch, amp);
        if (len == 0) continue;
        encodeLines(core, stretch.substr(from, amp - from), sink);
        sink(stretch.substr(amp, len));
        from = amp + len;
        amp += len - 1;
    }
    encodeLines(core, stretch.substr(from), sink);
}

// As above, with each undecodable byte and the character after it left as they are.
void encodeStretch(VeilmarkCore& core, std::u16string_view stretch, const Sink& sink) {
    const auto undecodable = [](char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; };
    size_t from = 0;
    for (size_t i = 0; i < stretch.size(); ++i) {
        if (!undecodable(stretch[i])) continue;
        encodeReferencesApart(core, stretch.substr(from, i - from), sink);
        size_t end = i;
        while (end < stretch.size() && undecodable(stretch[end]))
            ++end;
        if (end < stretch.size()) {
            const bool pair = stretch[end] >= 0xD800 && stretch[end] <= 0xDBFF;
            end += pair && end + 1 < stretch.size() ? 2 : 1;
        }
        sink(stretch.substr(i, end - i));
        from = end;
        i = end - 1;
    }
    encodeReferencesApart(core, stretch.substr(from), sink);
}

}  // namespace

void EncodePageText(VeilmarkCore& core, std::u16string_view page, const Sink& sink) {
    core.setEncodeType(2);
    core.setUseHexCode(1);
    core.setNotConvertHTMLTag(true);
    core.setConvertINQuotes(true);
    core.setConvertTwoByte(true);
    core.setInsertBRTag(false);

    size_t chunk = 0;
    ForEachHtmlSegment(page, [&](const HtmlSegment& s) {
        if (s.part != HtmlPart::RawText) return;
        encodeStretch(core, page.substr(chunk, s.begin - chunk), sink);
        sink(slice(page, s));
        chunk = s.end;
    });
    encodeStretch(core, page.substr(chunk), sink);
}

std::u16string EncodePageText(VeilmarkCore& core, std::u16string_view page) {
    std::u16string out;
    EncodePageText(core, page, [&out](std::u16string_view piece) { out += piece; });
    return out;
}

std::optional<std::u16string> ProtectMailText(VeilmarkCore& core, std::u16string_view page,
                                              int useHexCode, int defaultForm) {
    const std::vector<HtmlSegment> segments = SplitHtml(page);
    std::u16string list;
    const cSearchMA finder;
    for (const HtmlSegment& s : segments) {
        if (s.part != HtmlPart::RawText) finder.SearchMailAddress(slice(page, s), list);
    }
    if (list.empty()) return std::nullopt;

    core.setNotConvertHTMLTag(true);
    core.setConvertINQuotes(true);
    core.setConvertTwoByte(true);
    core.setInsertBRTag(true);
    core.setUseHexCode(useHexCode);

    // "@" is always coded, so an address met again has nothing left to replace.
    std::vector<CodedAddress> coded;
    std::unordered_map<std::u16string, size_t> rank;  // address -> its place in coded
    size_t longestLocal = 0, longestDomain = 0;
    for (size_t at = 0; at < list.size();) {
        const size_t lineEnd = list.find(u"\r\n", at);
        std::u16string address = list.substr(at, lineEnd - at);
        at = lineEnd + 2;
        if (rank.count(address)) continue;
        rank.emplace(address, coded.size());
        const size_t sign = address.find(u'@');
        longestLocal = std::max(longestLocal, sign);
        longestDomain = std::max(longestDomain, address.size() - sign - 1);

        CodedAddress c;
        core.setEncodeType(2);
        const std::u16string link = core.ConvertStrings(u"<a href=\"mailto:" + address + u"\">", u"");
        c.linkFrom = u"href=\"mailto:" + address + u"\"";
        c.linkTo = link.substr(3, link.size() - 4);  // without "<a " and ">"
        c.mixed = core.ConvertStrings(address, u"");
        c.attrFrom = u"=\"" + address + u"\"";
        c.attrTo = u"=\"" + c.mixed + u"\"";
        core.setEncodeType(defaultForm);
        c.plain = core.ConvertStrings(address, u"");
        c.address = std::move(address);
        coded.push_back(std::move(c));
    }

    // The listed addresses that stand in a piece of the page, in list order: every stretch of
    // mail characters around each "@" that is a listed address (a shorter address may stand
    // inside a longer one, and the earlier listed is replaced first, as in a whole-page pass).
    const auto addressesIn = [&](std::u16string_view part) {
        std::vector<size_t> found;
        for (size_t sign = part.find(u'@'); sign != std::u16string_view::npos; sign = part.find(u'@', sign + 1)) {
            size_t from = sign;
            while (from > 0 && sign - from < longestLocal && cSearchMA::IsMailChar(part[from - 1]) &&
                   !cSearchMA::FollowsUndecodableByte(part, from - 1))
                --from;
            size_t to = sign + 1;
            while (to < part.size() && to - sign - 1 < longestDomain && cSearchMA::IsMailChar(part[to]) &&
                   !cSearchMA::FollowsUndecodableByte(part, to))
                ++to;
            for (size_t begin = from; begin < sign; ++begin) {
                for (size_t end = sign + 2; end <= to; ++end) {
                    const auto it = rank.find(std::u16string(part.substr(begin, end - begin)));
                    if (it != rank.end()) found.push_back(it->second);
                }
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    };

    const cReplaceText replacer;
    const bool scriptDefault = defaultForm > 2;
    std::u16string out;
    out.reserve(page.size() + page.size() / 4);
    ForEachHtmlSegment(page, [&](const HtmlSegment& s) {
        std::u16string_view part = slice(page, s);
        if (s.part == HtmlPart::RawText || part.find(u'@') == std::u16string_view::npos) {
            out += part;
            return;
        }
        // A script element runs only in running text.
        const bool mixedOnly = scriptDefault && s.part != HtmlPart::Text;
        std::u16string text(part);
        for (const size_t index : addressesIn(part)) {
            const CodedAddress& c = coded[index];
            text = replacer.ReplaceText(text, c.linkFrom, c.linkTo);
            text = replacer.ReplaceText(text, c.attrFrom, c.attrTo);
            text = replacer.ReplaceText(text, c.address, mixedOnly ? c.mixed : c.plain);
        }
        out += text;
    });
    return out;
}
