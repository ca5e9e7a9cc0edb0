#include "veilmark/riskcheck/RiskRepair.h"

#include <algorithm>

#include "engine/HtmlSegments.h"
#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"

namespace {

// Where an occurrence stands in the page, which decides the form it may take.
enum class Place { Text, Markup, Elsewhere, Untouchable };

Place placeOf(const std::vector<HtmlSegment>& segments, size_t begin, size_t end) {
    auto first = std::upper_bound(segments.begin(), segments.end(), begin,
                                  [](size_t at, const HtmlSegment& s) { return at < s.end; });
    if (first == segments.end()) return Place::Elsewhere;
    for (auto s = first; s != segments.end() && s->begin < end; ++s) {
        if (s->part == HtmlPart::RawText) return Place::Untouchable;
    }
    if (first->end < end) return Place::Elsewhere;  // across a boundary: never a script
    if (first->part == HtmlPart::Text) return Place::Text;
    if (first->part == HtmlPart::Markup) return Place::Markup;
    return Place::Elsewhere;
}

// The work text and the stretches that replacements put in, which later items must not find
// their text in (an item "64" would otherwise break the "&#64;" of an earlier one).
struct Work {
    std::u16string text;
    struct Span {
        size_t begin;
        size_t end;
    };
    std::vector<Span> replaced;  // in text order, not overlapping
};

// Every occurrence of pattern, left to right and without overlaps, replaced by what with
// gives for its place; nullptr leaves that occurrence as it is.
template <typename With>
void replaceAll(Work& work, std::u16string_view pattern, With&& with) {
    const std::u16string& text = work.text;
    size_t at = pattern.empty() ? std::u16string::npos : text.find(pattern);
    if (at == std::u16string::npos) return;
    const std::vector<HtmlSegment> segments = SplitHtml(text);
    std::u16string out;
    out.reserve(text.size());
    std::vector<Work::Span> replaced;
    size_t copied = 0;
    size_t next = 0;  // the first span of work.replaced not carried over yet
    const auto carryUpTo = [&](size_t upTo) {
        for (; next < work.replaced.size() && work.replaced[next].end <= upTo; ++next) {
            const Work::Span& s = work.replaced[next];
            replaced.push_back({out.size() + s.begin - copied, out.size() + s.end - copied});
        }
    };
    while (at != std::u16string::npos) {
        const size_t end = at + pattern.size();
        carryUpTo(at);
        const bool overlapsReplaced =
            next < work.replaced.size() && work.replaced[next].begin < end;
        const std::u16string* replacement =
            overlapsReplaced ? nullptr : with(placeOf(segments, at, end));
        if (!replacement) {
            at = text.find(pattern, at + 1);
            continue;
        }
        out.append(text, copied, at - copied);
        replaced.push_back({out.size(), out.size() + replacement->size()});
        out += *replacement;
        copied = end;
        at = text.find(pattern, end);
    }
    carryUpTo(text.size());
    out.append(text, copied);
    work.text = std::move(out);
    work.replaced = std::move(replaced);
}

}  // namespace

std::u16string RepairPage(VeilmarkCore& core, std::u16string_view page,
                          const std::vector<RiskItem>& items, RiskOutput output, int useHexCode,
                          const std::function<void(std::u16string_view)>& onItem) {
    core.setNotConvertHTMLTag(true);
    core.setConvertINQuotes(true);
    core.setConvertTwoByte(true);
    core.setInsertBRTag(true);
    core.setUseHexCode(useHexCode);
    const int bodyCode = output == RiskOutput::References ? 2 : 5;
    const bool erase = output == RiskOutput::Delete;
    const std::u16string notice(kDeletionNotice);

    Work work{std::u16string(page), {}};
    for (const RiskItem& item : items) {
        const std::u16string& a = item.SearchText;
        if (!item.Checked || a.empty()) continue;
        if (onItem) onItem(a);

        // A mail link's attribute whole, coded as the engine codes a link value in a tag.
        core.setEncodeType(2);
        const std::u16string link = core.ConvertStrings(u"<a href=\"mailto:" + a + u"\">", u"");
        const std::u16string linkForm = erase ? notice : link.substr(3, link.size() - 4);
        replaceAll(work, u"href=\"mailto:" + a + u"\"",
                   [&](Place place) { return place == Place::Markup ? &linkForm : nullptr; });

        // An attribute value that is exactly the item.
        const std::u16string mixed = core.ConvertStrings(a, u"");
        const std::u16string valueForm = erase ? notice : u"=\"" + mixed + u"\"";
        replaceAll(work, u"=\"" + a + u"\"",
                   [&](Place place) { return place == Place::Markup ? &valueForm : nullptr; });

        // Everything else: the chosen form in running text, references where no script runs.
        core.setEncodeType(bodyCode);
        const std::u16string body = erase ? notice : core.ConvertStrings(a, u"");
        const std::u16string& quiet = erase ? notice : mixed;
        replaceAll(work, a, [&](Place place) -> const std::u16string* {
            switch (place) {
                case Place::Text:
                    return &body;
                case Place::Untouchable:
                    return nullptr;
                default:
                    return &quiet;
            }
        });
    }
    if (erase) return std::move(work.text);
    // The checked addresses inside the strings of scripts and structured data: hidden there with
    // the same value, as a script cannot be replaced by a form.
    const auto checked = [&items](std::u16string_view address) {
        return std::any_of(items.begin(), items.end(), [address](const RiskItem& item) {
            return item.Checked && item.SearchText == address;
        });
    };
    std::u16string out;
    std::u16string_view markup;
    const std::u16string_view text = work.text;
    for (const HtmlSegment& s : SplitHtml(text)) {
        const std::u16string_view part = text.substr(s.begin, s.end - s.begin);
        if (s.part == HtmlPart::Markup) markup = part;
        const bool script = s.part == HtmlPart::RawText && part.find(u'@') != part.npos;
        const auto hidden =
            script ? HideAddressesInScript(core, part, markup, checked) : std::nullopt;
        out += hidden ? std::u16string_view(*hidden) : part;
    }
    return out;
}
