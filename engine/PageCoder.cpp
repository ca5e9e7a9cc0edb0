#include "engine/PageCoder.h"

#include <algorithm>
#include <cstdio>

#include "engine/FindUnit.h"
#include "engine/HtmlChars.h"
#include "engine/HtmlSegments.h"
#include "engine/HtmlTokenizer.h"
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

// --- What readers without scripts get, and phone links ---

namespace {

using html_chars::isSpace;
using html_chars::startsWithNoCase;

// text of the page (an address, or a phone link's text) in form, a script form or the
// script-free one, with what readers without scripts get: fallback (ready HTML) where there is
// one, else the no-script text, else none (the script forms) or the note of what is hidden
// there (the script-free form).
std::u16string withNoscript(VeilmarkCore& core, std::u16string_view text, int form,
                            const ProtectExtras& extras, std::u16string_view fallback,
                            script_free::Hidden what) {
    core.setEncodeType(form);
    if (form == script_free::kEncodeType) {
        if (fallback.empty() && !extras.noscript.empty())
            return core.ConvertStrings(text, extras.noscript);
        return script_free::Element(
            text, fallback.empty() ? script_free::DefaultNoscript(what) : fallback,
            [&core] { return core.DrawKey(); });
    }
    // No blank around the noscript element: in a page, with scripts on, a line break there
    // shows as a space after the text (inside its link). The script escapes every "</" in its
    // strings, so its first "</script>" is its end.
    if (fallback.empty() && !extras.noscript.empty()) {
        std::u16string out = core.ConvertStrings(text, extras.noscript);
        constexpr std::u16string_view kEnd = u"</script>", kOpen = u"\r\n<noscript>\r\n",
                                      kClose = u"\r\n</noscript>";
        const size_t end = out.find(kEnd);
        if (end != std::u16string::npos &&
            out.compare(end + kEnd.size(), kOpen.size(), kOpen) == 0 && out.ends_with(kClose)) {
            out.erase(out.size() - kClose.size(), 2);
            out.erase(end + kEnd.size(), 2);
            out.erase(end + kEnd.size() + 10, 2);  // after "<noscript>"
        }
        return out;
    }
    std::u16string out = core.ConvertStrings(text, u"");
    if (!fallback.empty()) out += u"<noscript>" + std::u16string(fallback) + u"</noscript>";
    return out;
}

// The tag starts or ends an "a" element.
bool isLink(std::u16string_view tag, bool end) {
    const size_t name = end ? 2 : 1;
    if (tag.size() <= name + 1 || tag[0] != u'<' || (end && tag[1] != u'/') ||
        html_chars::lower(tag[name]) != u'a')
        return false;
    const char16_t after = tag[name + 1];
    return isSpace(after) || after == u'/' || after == u'>';
}

// The href of a link start tag when it is a phone or text-message link: where the attribute
// stands in the tag, and the target as the browser reads it.
struct PhoneHref {
    size_t begin;
    size_t end;
    std::u16string target;
};

std::optional<PhoneHref> phoneHref(std::u16string_view tag) {
    if (!isLink(tag, false)) return std::nullopt;
    std::optional<PhoneHref> found;
    html_tokens::ForEachAttribute(tag, [&](const html_tokens::Attribute& a) {
        if (a.name.size() != 4 || !startsWithNoCase(a.name, 0, u"href")) return true;
        // The browser drops blanks and control characters around a URL.
        std::u16string target = DecodeReferences(a.value, true);
        const auto edge = [](char16_t c) { return c <= u' '; };
        while (!target.empty() && edge(target.back()))
            target.pop_back();
        const size_t lead = static_cast<size_t>(
            std::find_if_not(target.begin(), target.end(), edge) - target.begin());
        target.erase(0, lead);
        if (startsWithNoCase(target, 0, u"tel:") || startsWithNoCase(target, 0, u"sms:")) {
            const size_t begin = static_cast<size_t>(a.name.data() - tag.data());
            found = PhoneHref{begin, a.end, std::move(target)};
        }
        return false;  // a browser keeps the first href
    });
    return found;
}

// value in character references, as the mixed form gives it: a letter, digit or "+-.()" also
// plain at random, everything else always a reference. No percent codes: a phone program may
// not decode them.
std::u16string inReferences(VeilmarkCore& core, std::u16string_view value, int useHexCode) {
    std::u16string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char32_t c = value[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 &&
            value[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (value[++i] - 0xDC00);
        }
        const uint32_t draw = core.DrawKey();
        const bool plain =
            c < 0x80 &&
            ((c >= u'0' && c <= u'9') || html_chars::isLetter(static_cast<char16_t>(c)) ||
             c == u'+' || c == u'-' || c == u'.' || c == u'(' || c == u')');
        if (plain && draw % 3 == 0) {
            out += static_cast<char16_t>(c);
            continue;
        }
        const bool hex = useHexCode == 2 || (useHexCode == 3 && (draw >> 8) % 3 == 2);
        const std::string digits = hex ? [c] {
            char buf[12];
            std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(c));
            return std::string(buf);
        }()
                                       : std::to_string(static_cast<unsigned>(c));
        out += hex ? u"&#x" : u"&#";
        out.append(digits.begin(), digits.end());
        out += u';';
    }
    return out;
}

// The link start tag with its phone target hidden: coded in references, or carried for the
// decoder of the script-free form.
std::u16string hiddenPhoneTag(VeilmarkCore& core, std::u16string_view tag, const PhoneHref& href,
                              int useHexCode, bool scriptFree) {
    const std::u16string value = scriptFree ? script_free::Code(href.target, core.DrawKey())
                                            : inReferences(core, href.target, useHexCode);
    return std::u16string(tag.substr(0, href.begin)) +
           std::u16string(scriptFree ? script_free::kLinkAttribute : u"href") + u"=\"" + value +
           u"\"" + std::u16string(tag.substr(href.end));
}

}  // namespace

std::u16string SpelledAddress(std::u16string_view address) {
    std::u16string out;
    for (const char16_t c : address) {
        if (c == u'@') {
            out += u" [at] ";
        } else if (c == u'.') {
            out += u" [dot] ";
        } else {
            out += c;
        }
    }
    return out;
}

bool ProtectMailText(VeilmarkCore& core, std::u16string_view page, int useHexCode, int defaultForm,
                     const PageSink& sink, const ProtectExtras& extras) {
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
        if (extras.hideTel && s.part == HtmlPart::Markup && phoneHref(part)) any = true;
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
    const auto carriedLink = [&core](std::u16string_view target, bool xlink) {
        return std::u16string(xlink ? script_free::kXlinkAttribute : script_free::kLinkAttribute) +
               u"=\"" + script_free::Code(DecodeReferences(target, true), core.DrawKey()) + u"\"";
    };
    const auto codedLink = [&core](std::u16string_view address) {
        core.setEncodeType(2);
        const std::u16string tag = u"<a href=\"mailto:" + std::u16string(address) + u"\">";
        const std::u16string link = core.ConvertStrings(tag, u"");
        return link.substr(3, link.size() - 4);  // without "<a " and ">"
    };

    constexpr std::u16string_view kLink = u"href=\"mailto:";
    constexpr std::u16string_view kXlink = u"xlink:";
    constexpr std::u16string_view kAttribute = u"=\"";
    const bool scriptDefault = defaultForm > 2;
    // An address in running text, in the default form, with its fallback.
    const auto shown = [&](std::u16string_view address, int form) {
        if (form <= 2) return coded(address, form);
        std::u16string spelled;
        if (extras.spelled) spelled = coded(SpelledAddress(address), 0);
        return withNoscript(core, address, form, extras, spelled, script_free::Hidden::Mail);
    };
    // A phone link's text, its blanks around it kept.
    const auto phoneText = [&](std::u16string_view text, bool mixedOnly) {
        size_t lead = 0, tail = text.size();
        while (lead < tail && isSpace(text[lead]))
            ++lead;
        while (tail > lead && isSpace(text[tail - 1]))
            --tail;
        const std::u16string_view middle = text.substr(lead, tail - lead);
        std::u16string hidden;
        // A script form's strings take one line without quotes or references.
        if (!middle.empty() && !mixedOnly && scriptDefault &&
            (scriptFree || middle.find_first_of(u"\r\n&<\"\\") == std::u16string_view::npos)) {
            hidden =
                withNoscript(core, middle, defaultForm, extras, u"", script_free::Hidden::Phone);
        } else if (!middle.empty()) {
            core.setEncodeType(scriptDefault ? 2 : defaultForm);
            core.setInsertBRTag(false);
            hidden = core.ConvertText(middle);
            core.setInsertBRTag(true);
        }
        return std::u16string(text.substr(0, lead)) + hidden + std::u16string(text.substr(tail));
    };
    bool inPhoneLink = false;
    std::u16string phoneTag;

    PieceWriter out(sink);
    // One pass over each part: every address the finder meets is looked up and replaced.
    ForEachHtmlSegment(page, [&](const HtmlSegment& s) {
        std::u16string_view part = slice(page, s);
        if (s.part == HtmlPart::Markup) lastMarkup = part;
        // Phone links: the target in the start tag, the link's text in the running text after it.
        if (extras.hideTel && s.part == HtmlPart::Markup) {
            if (isLink(part, true)) inPhoneLink = false;
            if (isLink(part, false)) {
                const std::optional<PhoneHref> href = phoneHref(part);
                inPhoneLink = href.has_value();
                if (href) {
                    phoneTag =
                        hiddenPhoneTag(core, part, *href, useHexCode, scriptFree && !s.inTemplate);
                    part = phoneTag;
                }
            }
        } else if (inPhoneLink && (s.part == HtmlPart::Text || s.part == HtmlPart::QuietText)) {
            out.put(phoneText(part, scriptDefault && (s.part != HtmlPart::Text || s.inTemplate)));
            return;
        }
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
        // A template's contents are cloned later, where a script written for the parser
        // writes over the page and nothing decodes: they get the mixed form.
        const bool markup = s.part == HtmlPart::Markup;
        const bool mixedOnly = scriptDefault && (s.part != HtmlPart::Text || s.inTemplate);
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
            const size_t close = markup && scriptFree && inLink && !s.inTemplate
                                     ? part.find(u'"', end)
                                     : std::u16string_view::npos;
            if (close != std::u16string_view::npos) {
                const size_t target = begin - kLink.size() + 6;  // at "mailto:"
                // An svg link's "xlink:href" is carried as such, for the decoder to set back.
                const size_t name = begin - kLink.size();
                const bool xlink = name >= done + kXlink.size() &&
                                   startsWithNoCase(part, name - kXlink.size(), kXlink);
                copyTo(xlink ? name - kXlink.size() : name);
                out.put(carriedLink(part.substr(target, close - target), xlink));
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
                out.put(shown(address.substr(tagName ? 1 : 0), mixedOnly ? 2 : defaultForm));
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
                                              int useHexCode, int defaultForm,
                                              const ProtectExtras& extras) {
    std::u16string out;
    if (!ProtectMailText(
            core, page, useHexCode, defaultForm,
            [&out](std::u16string_view piece) { out += piece; }, extras)) {
        return std::nullopt;
    }
    return out;
}
