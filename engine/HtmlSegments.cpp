#include "engine/HtmlSegments.h"

#include <string>

#include "engine/FindUnit.h"
#include "engine/HtmlChars.h"

namespace {

using html_chars::isLetter;
using html_chars::isSpace;
using html_chars::lower;

// The end of the tag that starts at "<": just after its ">" (quoted values may hold ">").
size_t tagEnd(std::u16string_view html, size_t at) {
    size_t i = at + 1;
    while (i < html.size()) {
        const char16_t c = html[i];
        if (c == u'>') return i + 1;
        if (c == u'=') {
            size_t v = i + 1;
            while (v < html.size() && isSpace(html[v]))
                ++v;
            if (v < html.size() && (html[v] == u'"' || html[v] == u'\'')) {
                const size_t close = html.find(html[v], v + 1);
                if (close == std::u16string_view::npos) return html.size();
                i = close + 1;
                continue;
            }
        }
        ++i;
    }
    return html.size();
}

// Where "</name" (any case, then a blank, "/" or ">") starts at or after from; the end if none.
size_t endTagAt(std::u16string_view html, size_t from, std::u16string_view name) {
    for (size_t i = FindUnit(html, u'<', from); i != std::u16string_view::npos;
         i = FindUnit(html, u'<', i + 1)) {
        if (i + 1 >= html.size() || html[i + 1] != u'/') continue;
        const size_t after = i + 2 + name.size();
        if (after > html.size()) break;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = lower(html[i + 2 + k]) == name[k];
        if (same && (after == html.size() || isSpace(html[after]) || html[after] == u'/' ||
                     html[after] == u'>')) {
            return i;
        }
    }
    return html.size();
}

class Splitter {
  public:
    Splitter(std::u16string_view html, const std::function<void(const HtmlSegment&)>& visit)
        : html_(html), visit_(visit) {}

    void run() {
        size_t i = 0;
        while (i < html_.size()) {
            const size_t lt = FindUnit(html_, u'<', i);
            if (lt == std::u16string_view::npos) break;
            i = markupAt(lt);
        }
        flushText(html_.size());
        if (pending_.begin < pending_.end) visit_(pending_);
    }

  private:
    // Handles what starts at a "<" and gives the position after it.
    size_t markupAt(size_t lt) {
        using namespace std::literals;
        if (html_.substr(lt, 4) == u"<!--"sv) {
            flushText(lt);
            const size_t close = html_.find(u"-->", lt + 4);
            const size_t contentEnd = close == std::u16string_view::npos ? html_.size() : close;
            add(HtmlPart::Markup, lt, lt + 4);
            add(HtmlPart::Comment, lt + 4, contentEnd);
            add(HtmlPart::Markup, contentEnd, std::min(html_.size(), contentEnd + 3));
            return textStart_ = std::min(html_.size(), contentEnd + 3);
        }
        const size_t next = lt + 1;
        const bool endTag = next < html_.size() && html_[next] == u'/';
        const size_t nameStart = endTag ? next + 1 : next;
        const bool tag =
            nameStart < html_.size() && (isLetter(html_[nameStart]) ||
                                         (!endTag && (html_[next] == u'!' || html_[next] == u'?')));
        if (!tag) return lt + 1;  // a "<" of the text

        flushText(lt);
        const size_t end = tagEnd(html_, lt);
        add(HtmlPart::Markup, lt, end);
        textStart_ = end;
        option_ = false;

        // Every tag passes here: its name goes to a small buffer, as only short names matter.
        char16_t letters[10];
        size_t length = 0;
        for (size_t k = nameStart; k < end && isLetter(html_[k]); ++k) {
            if (length < std::size(letters)) letters[length] = lower(html_[k]);
            ++length;
        }
        const std::u16string_view name =
            length <= std::size(letters) ? std::u16string_view(letters, length) : u""sv;
        if (name == u"noscript"sv) noscript_ = !endTag;
        if (endTag) return end;

        // What a browser reads as raw text up to the end tag (plaintext has none).
        HtmlPart part = HtmlPart::Text;
        if (name == u"script"sv || name == u"style"sv) {
            part = HtmlPart::RawText;
        } else if (name == u"title"sv || name == u"textarea"sv) {
            part = HtmlPart::QuietText;
        } else if (name == u"xmp"sv || name == u"iframe"sv || name == u"noembed"sv ||
                   name == u"noframes"sv || name == u"plaintext"sv) {
            part = HtmlPart::LiteralText;
        }
        if (part != HtmlPart::Text) {
            const size_t close = name == u"plaintext"sv ? html_.size() : endTagAt(html_, end, name);
            add(part, end, close);
            return textStart_ = close;
        }
        option_ = name == u"option"sv;
        return end;
    }

    void flushText(size_t upTo) {
        add(option_ || noscript_ ? HtmlPart::QuietText : HtmlPart::Text, textStart_, upTo);
        textStart_ = upTo;
    }

    // Joins a segment to the one before when they are of one kind, else hands that one on.
    void add(HtmlPart part, size_t begin, size_t end) {
        if (begin >= end) return;
        if (pending_.part == part && pending_.end == begin) {
            pending_.end = end;
            return;
        }
        if (pending_.begin < pending_.end) visit_(pending_);
        pending_ = {part, begin, end};
    }

    std::u16string_view html_;
    const std::function<void(const HtmlSegment&)>& visit_;
    HtmlSegment pending_{HtmlPart::Text, 0, 0};
    size_t textStart_ = 0;
    bool option_ = false;    // in an option's text, up to the next tag
    bool noscript_ = false;  // between <noscript> and </noscript>
};

}  // namespace

void ForEachHtmlSegment(std::u16string_view html,
                        const std::function<void(const HtmlSegment&)>& visit) {
    Splitter(html, visit).run();
}

std::vector<HtmlSegment> SplitHtml(std::u16string_view html) {
    std::vector<HtmlSegment> segments;
    ForEachHtmlSegment(html, [&segments](const HtmlSegment& s) { segments.push_back(s); });
    return segments;
}

std::optional<std::u16string_view> HtmlAttribute(std::u16string_view tag,
                                                 std::u16string_view name) {
    for (size_t i = 1; i + name.size() < tag.size(); ++i) {
        const char16_t before = tag[i - 1];
        if (!(isSpace(before) || before == u'"' || before == u'\'') ||
            !html_chars::startsWithNoCase(tag, i, name))
            continue;
        size_t k = i + name.size();
        while (k < tag.size() && isSpace(tag[k]))
            ++k;
        if (k >= tag.size() || tag[k] != u'=') continue;
        ++k;
        while (k < tag.size() && isSpace(tag[k]))
            ++k;
        if (k < tag.size() && (tag[k] == u'"' || tag[k] == u'\'')) {
            const size_t close = tag.find(tag[k], k + 1);
            return tag.substr(k + 1, close == std::u16string_view::npos ? std::u16string_view::npos
                                                                        : close - k - 1);
        }
        size_t e = k;
        while (e < tag.size() && !isSpace(tag[e]) && tag[e] != u'>')
            ++e;
        return tag.substr(k, e - k);
    }
    return std::nullopt;
}
