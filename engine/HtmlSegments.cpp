/*
 * Cuts a page into HtmlSegments by reading the tokens of html_tokens::ForEachToken and choosing a
 * part for each token from a small state: the open option, noscript and style elements and the
 * count of open template elements. Joiner merges neighbouring pieces of the same part and template
 * state and hands each merged segment to visit once a different piece arrives, or when the Joiner
 * is destroyed at the end of ForEachHtmlSegment. SplitHtml collects those segments into a vector.
 * HtmlAttribute reads one attribute from a single tag with the same tokenizer.
 */
#include "engine/HtmlSegments.h"

#include "engine/HtmlChars.h"
#include "engine/HtmlTokenizer.h"

namespace {

using html_tokens::Kind;
using html_tokens::Token;

// Joins segments of one kind that follow each other, and hands each on once it is whole.
class Joiner {
  public:
    explicit Joiner(const std::function<void(const HtmlSegment&)>& visit) : visit_(visit) {}
    // Delivers the last pending segment, so visit's final call happens as ForEachHtmlSegment
    // returns.
    ~Joiner() {
        if (pending_.begin < pending_.end) visit_(pending_);
    }
    Joiner(const Joiner&) = delete;
    Joiner& operator=(const Joiner&) = delete;

    void add(HtmlPart part, size_t begin, size_t end, bool atRest = false) {
        // Empty ranges, such as the body of an empty comment, are dropped.
        if (begin >= end) return;
        // A merged segment keeps the atRest flag of its first piece.
        if (pending_.part == part && pending_.end == begin && pending_.inTemplate == inTemplate_) {
            pending_.end = end;
            return;
        }
        if (pending_.begin < pending_.end) visit_(pending_);
        pending_ = {part, begin, end, atRest, inTemplate_};
    }

    // What is added from now on stands in a template's contents.
    void setInTemplate(bool in) { inTemplate_ = in; }

  private:
    // Held by reference, so a Joiner must not outlive the visit it was given.
    const std::function<void(const HtmlSegment&)>& visit_;
    // Starts empty, so nothing is delivered before the first add.
    HtmlSegment pending_{HtmlPart::Text, 0, 0};
    bool inTemplate_ = false;
};

}  // namespace

void ForEachHtmlSegment(std::u16string_view html,
                        const std::function<void(const HtmlSegment&)>& visit) {
    Joiner out(visit);
    bool option = false;    // in an option's text, up to the next tag
    bool noscript = false;  // between <noscript> and </noscript>
    bool style = false;     // the raw text that follows is a style sheet's
    size_t templates = 0;   // template elements open
    html_tokens::ForEachToken(html, [&](const Token& t) {
        switch (t.kind) {
            case Kind::Text:
                out.add(option || noscript || t.foreign ? HtmlPart::QuietText : HtmlPart::Text,
                        t.begin, t.end, t.atRest);
                return;
            case Kind::RcData:
                out.add(HtmlPart::QuietText, t.begin, t.end);
                return;
            case Kind::Script:
                out.add(HtmlPart::RawText, t.begin, t.end);
                return;
            case Kind::RawText:
                // Raw text after a style start tag is a style sheet; any other raw text, such as
                // an iframe's, is literal.
                out.add(style ? HtmlPart::RawText : HtmlPart::LiteralText, t.begin, t.end);
                return;
            case Kind::PlainText:
                out.add(HtmlPart::LiteralText, t.begin, t.end);
                return;
            case Kind::Cdata:
                // Its references show as typed.
                out.add(HtmlPart::Markup, t.begin, t.innerBegin, t.atRest);
                out.add(HtmlPart::LiteralText, t.innerBegin, t.innerEnd);
                out.add(HtmlPart::Markup, t.innerEnd, t.end);
                return;
            case Kind::Comment:
                out.add(HtmlPart::Markup, t.begin, t.innerBegin, t.atRest);
                out.add(HtmlPart::Comment, t.innerBegin, t.innerEnd);
                out.add(HtmlPart::Markup, t.innerEnd, t.end);
                return;
            case Kind::StartTag:
            case Kind::EndTag:
                // Reset at every tag, so an option's text ends at whichever tag comes next.
                option = t.kind == Kind::StartTag && t.nameIs(u"option");
                style = t.kind == Kind::StartTag && t.nameIs(u"style");
                if (t.nameIs(u"noscript")) noscript = t.kind == Kind::StartTag;
                // A template's own tags stand outside its contents.
                if (t.kind == Kind::EndTag && t.nameIs(u"template") && !t.foreign && templates > 0)
                    out.setInTemplate(--templates > 0);
                out.add(HtmlPart::Markup, t.begin, t.end, t.atRest);
                if (t.kind == Kind::StartTag && t.nameIs(u"template") && !t.foreign)
                    out.setInTemplate(++templates > 0);  // "/>" closes no HTML element
                return;
            case Kind::Doctype:
            case Kind::Unclosed:
                // A doctype or unclosed construct also ends an option's text.
                option = false;
                out.add(HtmlPart::Markup, t.begin, t.end, t.atRest);
                return;
        }
    });
}

std::vector<HtmlSegment> SplitHtml(std::u16string_view html) {
    std::vector<HtmlSegment> segments;
    ForEachHtmlSegment(html, [&segments](const HtmlSegment& s) { segments.push_back(s); });
    return segments;
}

std::optional<std::u16string_view> HtmlAttribute(std::u16string_view tag,
                                                 std::u16string_view name) {
    std::optional<std::u16string_view> value;
    html_tokens::ForEachAttribute(tag, [&](const html_tokens::Attribute& a) {
        // The size check together with the prefix compare gives a whole-name match ignoring case;
        // name must be in lower case.
        if (a.name.size() != name.size() || !html_chars::startsWithNoCase(a.name, 0, name))
            return true;
        value = a.value;
        return false;  // a browser keeps the first
    });
    return value;
}
