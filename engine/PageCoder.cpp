#include "engine/PageCoder.h"

#include <algorithm>

#include "engine/FindUnit.h"
#include "engine/HtmlSegments.h"
#include "engine/ScriptFreeForm.h"
#include "engine/ScriptStrings.h"
#include "engine/VeilmarkCore.h"
#include "engine/cSearchMA.h"

namespace {

std::u16string_view slice(std::u16string_view text, const HtmlSegment& s) {
    return text.substr(s.begin, s.end - s.begin);
}

// Pieces of about this many code units keep the memory of a large page's coding small.
constexpr size_t kPiece = 32 * 1024;

// The first place at or after from where running text may be cut: not inside a CR LF pair or
// a surrogate pair and not inside a reference ("&" and its name or number, at most a few dozen
// characters).
size_t safeCut(std::u16string_view text, size_t from) {
    constexpr size_t kReferenceReach = 40;
    size_t lastAmp = text.rfind(u'&', from - 1);
    for (size_t p = from; p < text.size(); ++p) {
        if (text[p - 1] == u'\r' || (text[p - 1] >= 0xD800 && text[p - 1] <= 0xDBFF)) continue;
        if (text[p] == u'&') return p;
        if (lastAmp == std::u16string_view::npos || p - lastAmp > kReferenceReach) return p;
    }
    return text.size();
}

void encodeText(VeilmarkCore& core, std::u16string_view text, bool afterTag, const PageSink& sink) {
    // A line break just after a tag stays plain: pre and textarea drop it, not its reference.
    if (afterTag && !text.empty() && text[0] == u'\n') {
        sink(text.substr(0, 1));
        text.remove_prefix(1);
    }
    size_t from = 0;
    while (from < text.size()) {
        const size_t cut = text.size() - from > kPiece ? safeCut(text, from + kPiece) : text.size();
        sink(core.ConvertText(text.substr(from, cut - from)));
        from = cut;
    }
}

// Gathers output and hands it on in pieces of a bounded size.
class PieceWriter {
  public:
    explicit PieceWriter(const PageSink& sink) : sink_(sink) {}
    void put(std::u16string_view s) {
        if (s.size() >= kPiece) {  // handed on as it is: no copy of a long coded address
            flush();
            sink_(s);
            return;
        }
        buffer_ += s;
        if (buffer_.size() >= kPiece) flush();
    }
    void flush() {
        if (!buffer_.empty()) sink_(buffer_);
        buffer_.clear();
    }

  private:
    const PageSink& sink_;
    std::u16string buffer_;
};

}  // namespace

void EncodePageText(VeilmarkCore& core, std::u16string_view page, const PageSink& sink) {
    core.setEncodeType(2);
    core.setUseHexCode(1);
    core.setNotConvertHTMLTag(true);
    core.setConvertINQuotes(true);
    core.setConvertTwoByte(true);
    core.setInsertBRTag(false);

    ForEachHtmlSegment(page, [&](const HtmlSegment& s) {
        const std::u16string_view part = slice(page, s);
        switch (s.part) {
            case HtmlPart::RawText:
            case HtmlPart::LiteralText:
                sink(part);
                break;
            case HtmlPart::Markup:
            case HtmlPart::Comment:
                sink(core.ConvertTag(part));
                break;
            case HtmlPart::Text:
            case HtmlPart::QuietText:
                encodeText(core, part, s.begin > 0, sink);
                break;
        }
    });
}

void ForEachPageStretch(std::u16string_view page, size_t size, const PageSink& stretch) {
    CutPageStretches(page, 0, size, false, stretch);
}

size_t CutPageStretches(std::u16string_view page, size_t from, size_t size, bool more,
                        const PageSink& stretch) {
    // The last few characters may still change what they are once more has come (a "<" that
    // starts a tag, a "-->"); what lies before them is read as it will be in the whole page.
    // Cuts fall only where the reader is as at a page's start, so that each stretch reads alone
    // as it does in the page.
    constexpr size_t kUnsettled = 8;
    const std::u16string_view rest = page.substr(from);
    const size_t settled = more ? rest.size() - std::min(rest.size(), kUnsettled) : rest.size();
    size_t start = 0;
    const auto cut = [&](size_t at) {
        stretch(rest.substr(start, at - start));
        start = at;
    };
    ForEachHtmlSegment(rest, [&](const HtmlSegment& s) {
        if (!s.atRest) return;
        if (s.part == HtmlPart::Markup) {
            if (s.begin >= start + size && s.begin < settled) cut(s.begin);
            return;
        }
        if (s.part != HtmlPart::Text && s.part != HtmlPart::QuietText) return;
        const std::u16string_view text = slice(rest, s);
        for (size_t at = std::max(start + size, s.begin + 1); at < s.end; at = start + size) {
            const size_t next = s.begin + safeCut(text, at - s.begin);
            if (next >= s.end || next >= settled) break;
            cut(next);
        }
    });
    if (!more && start < rest.size()) cut(rest.size());
    return from + start;
}

std::u16string EncodePageText(VeilmarkCore& core, std::u16string_view page) {
    std::u16string out;
    EncodePageText(core, page, [&out](std::u16string_view piece) { out += piece; });
    return out;
}

bool ProtectMailText(VeilmarkCore& core, std::u16string_view page, int useHexCode, int defaultForm,
                     const PageSink& sink) {
    // The raw text of a script is read by its kind: only addresses in its strings are hidden.
    std::u16string_view lastMarkup;
    const auto scriptKind = [&lastMarkup](const HtmlSegment& s) {
        return s.part == HtmlPart::RawText ? script_strings::KindAfter(lastMarkup)
                                           : script_strings::ScriptKind::Other;
    };
    bool any = false;
    ForEachHtmlSegment(page, [&](const HtmlSegment& s) {
        if (any) return;
        const std::u16string_view part = slice(page, s);
        if (s.part == HtmlPart::Markup) lastMarkup = part;
        if (s.part != HtmlPart::RawText) {
            cSearchMA::ForEachAddress(part, [&any](size_t, size_t) { any = true; });
        } else if (FindUnit(part, u'@') != std::u16string_view::npos) {
            any = !script_strings::AddressesInStrings(part, scriptKind(s)).empty();
        }
    });
    if (!any) return false;

    core.setNotConvertHTMLTag(true);
    core.setConvertINQuotes(true);
    core.setConvertTwoByte(true);
    core.setInsertBRTag(true);
    core.setUseHexCode(useHexCode);

    // Each occurrence is coded where it stands, in the one form it needs; "@" is always coded,
    // so no coded form holds an address again.
    const auto coded = [&core](std::u16string_view address, int form) {
        core.setEncodeType(form);
        return core.ConvertStrings(address, u"");
    };
    // The script-free form carries a mail link's whole target (query included) for its
    // decoder, as the browser reads it.
    const bool scriptFree = defaultForm == script_free::kEncodeType;
    const auto carriedLink = [&core](std::u16string_view target) {
        return std::u16string(script_free::kLinkAttribute) + u"=\"" +
               script_free::Code(DecodeReferences(target, true), core.DrawKey()) + u"\"";
    };
    const auto codedLink = [&core](std::u16string_view address) {
        core.setEncodeType(2);
        const std::u16string tag = u"<a href=\"mailto:" + std::u16string(address) + u"\">";
        const std::u16string link = core.ConvertStrings(tag, u"");
        return link.substr(3, link.size() - 4);  // without "<a " and ">"
    };

    constexpr std::u16string_view kLink = u"href=\"mailto:";
    constexpr std::u16string_view kAttribute = u"=\"";
    const bool scriptDefault = defaultForm > 2;
    PieceWriter out(sink);
    // One pass over each part: every address the finder meets is looked up and replaced.
    ForEachHtmlSegment(page, [&](const HtmlSegment& s) {
        const std::u16string_view part = slice(page, s);
        if (s.part == HtmlPart::Markup) lastMarkup = part;
        if (FindUnit(part, u'@') == std::u16string_view::npos) {
            out.put(part);
            return;
        }
        if (s.part == HtmlPart::RawText) {
            const auto hidden = HideAddressesInScript(core, part, lastMarkup);
            out.put(hidden ? std::u16string_view(*hidden) : part);
            return;
        }
        // Where references show as typed, a coded address would show its code.
        if (s.part == HtmlPart::LiteralText) {
            out.put(part);
            return;
        }
        // The link and attribute forms belong to tags; a script element runs only in text.
        const bool markup = s.part == HtmlPart::Markup;
        const bool mixedOnly = scriptDefault && s.part != HtmlPart::Text;
        // Copies part up to the given place. The finder lists only the first of a@b@c; an "@"
        // it skipped between mail characters would show an address once its neighbours are
        // coded with plain letters, so it is coded too.
        size_t done = 0;
        const auto copyTo = [&](size_t upTo) {
            for (size_t at = FindUnit(part, u'@', done); at < upTo;
                 at = FindUnit(part, u'@', at + 1)) {
                if (cSearchMA::JoinsAddressCharacters(part, at)) {
                    out.put(part.substr(done, at - done));
                    out.put(coded(u"@", 0));
                    done = at + 1;
                }
            }
            out.put(part.substr(done, upTo - done));
            done = upTo;
        };
        cSearchMA::ForEachAddress(part, [&](size_t begin, size_t end) {
            if (begin < done) return;  // inside a link target already carried whole
            const std::u16string_view address = part.substr(begin, end - begin);
            const bool quoted = markup && end < part.size() && part[end] == u'"';
            const bool inLink = begin >= done + kLink.size() &&
                                part.substr(begin - kLink.size(), kLink.size()) == kLink;
            // Looked for only in a tag: in running text the search would cross the rest of
            // the part for each address.
            const size_t close =
                markup && scriptFree && inLink ? part.find(u'"', end) : std::u16string_view::npos;
            if (close != std::u16string_view::npos) {
                const size_t target = begin - kLink.size() + 6;  // at "mailto:"
                copyTo(begin - kLink.size());
                out.put(carriedLink(part.substr(target, close - target)));
                done = close + 1;
            } else if (quoted && inLink) {
                copyTo(begin - kLink.size());
                out.put(codedLink(address));
                done = end + 1;
            } else if (quoted && begin >= done + kAttribute.size() &&
                       part.substr(begin - kAttribute.size(), kAttribute.size()) == kAttribute) {
                copyTo(begin);
                out.put(coded(address, 2));
                done = end;
            } else {
                // The first letter of a tag's name stays: coded, it would make the tag text.
                const bool tagName =
                    markup && begin > 0 &&
                    (part[begin - 1] == u'<' ||
                     (part[begin - 1] == u'/' && begin > 1 && part[begin - 2] == u'<'));
                copyTo(tagName ? begin + 1 : begin);
                out.put(coded(address.substr(tagName ? 1 : 0), mixedOnly ? 2 : defaultForm));
                done = end;
            }
        });
        copyTo(part.size());
    });
    out.flush();
    return true;
}

std::optional<std::u16string> HideAddressesInScript(
    VeilmarkCore& core, std::u16string_view script, std::u16string_view markup,
    const std::function<bool(std::u16string_view)>& which) {
    return script_strings::HideAddresses(
        script, script_strings::KindAfter(markup), [&core] { return (core.DrawKey() & 1) != 0; },
        which);
}

std::optional<std::u16string> ProtectMailText(VeilmarkCore& core, std::u16string_view page,
                                              int useHexCode, int defaultForm) {
    std::u16string out;
    if (!ProtectMailText(core, page, useHexCode, defaultForm,
                         [&out](std::u16string_view piece) { out += piece; })) {
        return std::nullopt;
    }
    return out;
}
