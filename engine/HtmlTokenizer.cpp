#include "engine/HtmlTokenizer.h"

#include <array>
#include <string>
#include <vector>

#include "engine/FindUnit.h"
#include "engine/HtmlChars.h"

namespace html_tokens {

namespace {

using html_chars::isLetter;
using html_chars::isSpace;
using html_chars::lower;
using html_chars::startsWithNoCase;
using namespace std::literals;

constexpr size_t npos = std::u16string_view::npos;

bool equalNoCase(std::u16string_view name, std::u16string_view word) {
    return name.size() == word.size() && startsWithNoCase(name, 0, word);
}

template <size_t N>
bool oneOf(std::u16string_view name, const std::array<std::u16string_view, N>& words) {
    for (const std::u16string_view w : words)
        if (equalNoCase(name, w)) return true;
    return false;
}

// After a tag's name: whether c ends the name of an end tag that closes raw contents.
bool endsTagName(std::u16string_view html, size_t at) {
    return at < html.size() && (isSpace(html[at]) || html[at] == u'/' || html[at] == u'>');
}

// "</name" followed by a blank, "/" or ">" at at.
bool closingTagAt(std::u16string_view html, size_t at, std::u16string_view name) {
    return html.substr(at, 2) == u"</"sv && startsWithNoCase(html, at + 2, name) &&
           endsTagName(html, at + 2 + name.size());
}

// Where the raw contents of an element named name (lower case) end: at its end tag, else at
// the page's end.
size_t rawEnd(std::u16string_view html, size_t from, std::u16string_view name) {
    for (size_t i = FindUnit(html, u'<', from); i != npos; i = FindUnit(html, u'<', i + 1)) {
        if (closingTagAt(html, i, name)) return i;
    }
    return html.size();
}

// The letters from at, and where they end.
size_t lettersEnd(std::u16string_view html, size_t at) {
    while (at < html.size() && isLetter(html[at]))
        ++at;
    return at;
}

// Where a script element's contents end, through the escaped states that old pages use to hide
// a script from older browsers: inside "<!--", a "<script" starts a double escape in which
// "</script>" does not end the element; "-->" ends the escape.
size_t scriptEnd(std::u16string_view html, size_t from) {
    enum class Mode { Data, Escaped, DoubleEscaped } mode = Mode::Data;
    size_t dashes = 0;  // in a row, just before
    size_t i = from;
    while (i < html.size()) {
        if (mode == Mode::Data) {
            const size_t lt = FindUnit(html, u'<', i);
            if (lt == npos) return html.size();
            if (closingTagAt(html, lt, u"script")) return lt;
            if (html.substr(lt, 4) == u"<!--"sv) {
                mode = Mode::Escaped;
                dashes = 2;  // "<!-->" ends the escape at once
                i = lt + 4;
            } else {
                i = lt + 1;
            }
            continue;
        }
        const char16_t c = html[i];
        if (c == u'-') {
            ++dashes;
            ++i;
            continue;
        }
        const bool afterDashes = dashes >= 2;
        dashes = 0;
        if (c == u'>' && afterDashes) {
            mode = Mode::Data;
            ++i;
            continue;
        }
        if (c != u'<') {
            ++i;
            continue;
        }
        if (mode == Mode::Escaped) {
            if (closingTagAt(html, i, u"script")) return i;
            const size_t end = lettersEnd(html, i + 1);
            if (end > i + 1 && equalNoCase(html.substr(i + 1, end - i - 1), u"script") &&
                endsTagName(html, end)) {
                mode = Mode::DoubleEscaped;
                i = end + 1;
            } else {
                i = std::max(end, i + 1);
            }
        } else if (i + 1 < html.size() && html[i + 1] == u'/') {
            const size_t end = lettersEnd(html, i + 2);
            if (equalNoCase(html.substr(i + 2, end - i - 2), u"script") && endsTagName(html, end)) {
                mode = Mode::Escaped;
                i = end + 1;
            } else {
                i = end;
            }
        } else {
            ++i;
        }
    }
    return html.size();
}

// Reads a tag from its name's first character (just after "<" or "</") as a browser's
// attribute states do; attribute, when given, gets each attribute.
struct TagRead {
    size_t end = npos;  // just after its ">"; npos when the page ends first
    size_t nameEnd = 0;
    bool selfClosing = false;
};

TagRead readTag(std::u16string_view html, size_t nameStart,
                const std::function<bool(const Attribute&)>* attribute = nullptr) {
    TagRead r;
    size_t i = nameStart;
    while (i < html.size() && !isSpace(html[i]) && html[i] != u'/' && html[i] != u'>')
        ++i;
    r.nameEnd = i;
    enum class State { BeforeName, Name, AfterName, BeforeValue, Unquoted, AfterQuoted, Slash };
    State state = State::BeforeName;
    size_t nameBegin = 0, nameEnd = 0, valueBegin = 0;
    bool pending = false;  // a name waits for its value
    bool listening = attribute != nullptr;
    bool valued = false;  // the pending name has its "="
    // vEnd: where the value ends, its closing quote left out.
    const auto give = [&](size_t vBegin, size_t vEnd, bool quoted) {
        if (pending && listening) {
            const size_t end = quoted ? vEnd + 1 : valued ? vEnd : nameEnd;
            listening = (*attribute)({html.substr(nameBegin, nameEnd - nameBegin),
                                      html.substr(vBegin, vEnd - vBegin), vBegin, quoted, end});
        }
        pending = false;
        valued = false;
    };
    // The tag's ">" at at, after the last attribute has been given.
    const auto closedAt = [&](size_t at, bool selfClosing) {
        give(at, at, false);
        r.end = at + 1;
        r.selfClosing = selfClosing;
        return r;
    };
    const auto startName = [&](size_t at) {
        give(at, at, false);
        nameBegin = at;
        pending = true;
        state = State::Name;
    };
    for (; i < html.size(); ++i) {
        const char16_t c = html[i];
        switch (state) {
            case State::BeforeName:
                if (isSpace(c)) break;
                if (c == u'/') {
                    state = State::Slash;
                } else if (c == u'>') {
                    return closedAt(i, false);
                } else {
                    startName(i);
                }
                break;
            case State::Name:
                if (isSpace(c) || c == u'/' || c == u'>' || c == u'=') {
                    nameEnd = i;
                    state = State::AfterName;
                    --i;  // read again after the name
                }
                break;
            case State::AfterName:
                if (isSpace(c)) break;
                if (c == u'/') {
                    state = State::Slash;
                } else if (c == u'=') {
                    valued = true;
                    state = State::BeforeValue;
                } else if (c == u'>') {
                    return closedAt(i, false);
                } else {
                    startName(i);
                }
                break;
            case State::BeforeValue:
                if (isSpace(c)) break;
                if (c == u'"' || c == u'\'') {
                    const size_t close = html.find(c, i + 1);
                    if (close == npos) return r;
                    give(i + 1, close, true);
                    i = close;
                    state = State::AfterQuoted;
                } else if (c == u'>') {
                    return closedAt(i, false);
                } else {
                    valueBegin = i;
                    state = State::Unquoted;
                }
                break;
            case State::Unquoted:
                if (isSpace(c) || c == u'>') {
                    give(valueBegin, i, false);
                    if (c == u'>') return closedAt(i, false);
                    state = State::BeforeName;
                }
                break;
            case State::AfterQuoted:
            case State::Slash:
                if (c == u'>') return closedAt(i, state == State::Slash);
                if (state == State::AfterQuoted && c == u'/') {
                    state = State::Slash;
                } else {
                    state = State::BeforeName;
                    if (!isSpace(c)) --i;  // a name without a blank before it
                }
                break;
        }
    }
    return r;
}

enum class Space { Html, Svg, MathMl };

struct OpenElement {
    Space space;
    std::u16string name;  // lower case
    bool htmlPoint;       // an HTML integration point: its start tags are HTML
    bool textPoint;       // a MathML text integration point
};

constexpr std::array kBreakouts = {
    u"b"sv,      u"big"sv,    u"blockquote"sv, u"body"sv,    u"br"sv,    u"center"sv, u"code"sv,
    u"dd"sv,     u"div"sv,    u"dl"sv,         u"dt"sv,      u"em"sv,    u"embed"sv,  u"h1"sv,
    u"h2"sv,     u"h3"sv,     u"h4"sv,         u"h5"sv,      u"h6"sv,    u"head"sv,   u"hr"sv,
    u"i"sv,      u"img"sv,    u"li"sv,         u"listing"sv, u"menu"sv,  u"meta"sv,   u"nobr"sv,
    u"ol"sv,     u"p"sv,      u"pre"sv,        u"ruby"sv,    u"s"sv,     u"small"sv,  u"span"sv,
    u"strong"sv, u"strike"sv, u"sub"sv,        u"sup"sv,     u"table"sv, u"tt"sv,     u"u"sv,
    u"ul"sv,     u"var"sv};
constexpr std::array kVoid = {u"area"sv, u"base"sv,  u"br"sv,     u"col"sv,    u"embed"sv,
                              u"hr"sv,   u"img"sv,   u"input"sv,  u"keygen"sv, u"link"sv,
                              u"meta"sv, u"param"sv, u"source"sv, u"track"sv,  u"wbr"sv};
constexpr std::array kRawText = {u"style"sv, u"xmp"sv, u"iframe"sv, u"noembed"sv, u"noframes"sv};
constexpr std::array kRcData = {u"title"sv, u"textarea"sv};

class Tokenizer {
  public:
    Tokenizer(std::u16string_view html, const std::function<void(const Token&)>& visit)
        : html_(html), visit_(visit) {}

    void run() {
        size_t i = 0;
        while (i < html_.size()) {
            const size_t lt = FindUnit(html_, u'<', i);
            if (lt == npos) break;
            i = markupAt(lt);
            rest_ = open_.empty();
        }
        text(html_.size());
    }

  private:
    // Handles what starts at a "<" and gives the position after it.
    size_t markupAt(size_t lt) {
        const size_t n = html_.size();
        if (lt + 1 >= n) return lt + 1;
        const char16_t next = html_[lt + 1];
        if (isLetter(next)) return tag(lt, lt + 1, Kind::StartTag);
        if (next == u'/') {
            if (lt + 2 >= n) return lt + 2;  // "</" at the end is text
            if (isLetter(html_[lt + 2])) return tag(lt, lt + 2, Kind::EndTag);
            if (html_[lt + 2] == u'>') return emit({Kind::EndTag, lt, lt + 3});
            return bogusComment(lt, lt + 2);
        }
        if (next == u'?') return bogusComment(lt, lt + 1);
        if (next != u'!') return lt + 1;  // a "<" of the text
        if (html_.substr(lt, 4) == u"<!--"sv) return comment(lt);
        if (startsWithNoCase(html_, lt + 2, u"doctype")) {
            const size_t gt = FindUnit(html_, u'>', lt);
            return emit({Kind::Doctype, lt, gt == npos ? n : gt + 1});
        }
        if (html_.substr(lt + 2, 7) == u"[CDATA["sv && inForeignContent()) {
            const size_t close = html_.find(u"]]>", lt + 9);
            const size_t innerEnd = close == npos ? n : close;
            return emit({Kind::Cdata, lt, close == npos ? n : close + 3, lt + 9, innerEnd});
        }
        return bogusComment(lt, lt + 2);
    }

    // "<!--" up to "-->" or "--!>"; "<!-->" and "<!--->" close at once; the page's end closes
    // any.
    size_t comment(size_t lt) {
        const size_t n = html_.size();
        const size_t inner = lt + 4;
        if (html_.substr(inner, 1) == u">"sv)
            return emit({Kind::Comment, lt, inner + 1, inner, inner});
        if (html_.substr(inner, 2) == u"->"sv)
            return emit({Kind::Comment, lt, inner + 2, inner, inner});
        for (size_t k = html_.find(u"--", inner); k != npos; k = html_.find(u"--", k)) {
            size_t j = k + 2;
            while (j < n && html_[j] == u'-')
                ++j;
            if (j < n && html_[j] == u'>') return emit({Kind::Comment, lt, j + 1, inner, j - 2});
            if (html_.substr(j, 2) == u"!>"sv)
                return emit({Kind::Comment, lt, j + 2, inner, j - 2});
            k = j;
        }
        return emit({Kind::Comment, lt, n, inner, n});
    }

    size_t bogusComment(size_t lt, size_t inner) {
        const size_t gt = FindUnit(html_, u'>', inner);
        const size_t end = gt == npos ? html_.size() : gt + 1;
        return emit({Kind::Comment, lt, end, inner, gt == npos ? html_.size() : gt});
    }

    size_t tag(size_t lt, size_t nameStart, Kind kind) {
        const TagRead read = readTag(html_, nameStart);
        if (read.end == npos) return emit({Kind::Unclosed, lt, html_.size()});
        text(lt);  // the text before is read where it stands, before the tag opens or closes
        Token t{kind, lt, read.end};
        t.name = html_.substr(nameStart, read.nameEnd - nameStart);
        t.selfClosing = read.selfClosing;
        if (kind == Kind::EndTag) {
            t.foreign = !open_.empty() && open_.back().space != Space::Html;
            emit(t);
            endTag(t.name);
            return read.end;
        }
        const bool foreign = startTag(t);
        t.foreign = foreign;
        emit(t);
        if (foreign) return read.end;
        // What follows the start tag of an element whose contents are not markup.
        if (t.nameIs(u"script"))
            return contents(Kind::Script, read.end, scriptEnd(html_, read.end));
        if (t.nameIs(u"plaintext")) return contents(Kind::PlainText, read.end, html_.size());
        for (const std::u16string_view name : kRawText)
            if (t.nameIs(name))
                return contents(Kind::RawText, read.end, rawEnd(html_, read.end, name));
        for (const std::u16string_view name : kRcData)
            if (t.nameIs(name))
                return contents(Kind::RcData, read.end, rawEnd(html_, read.end, name));
        return read.end;
    }

    size_t contents(Kind kind, size_t begin, size_t end) {
        if (begin < end) emit({kind, begin, end});
        return end;
    }

    // Keeps the open svg and math elements as a browser's tree does; true when the tag stays
    // in foreign content.
    bool startTag(const Token& t) {
        if (!open_.empty() && !htmlStartTag(t)) {
            const bool breakout =
                oneOf(t.name, kBreakouts) ||
                (t.nameIs(u"font") && (hasAttribute(t, u"color") || hasAttribute(t, u"face") ||
                                       hasAttribute(t, u"size")));
            if (!breakout) {
                if (!t.selfClosing) open(open_.back().space, t);
                return true;
            }
            while (!open_.empty() && !htmlStartTag(t))
                open_.pop_back();
        }
        if (t.nameIs(u"svg") || t.nameIs(u"math")) {
            if (!t.selfClosing) open(t.nameIs(u"svg") ? Space::Svg : Space::MathMl, t);
        } else if (!open_.empty() && !oneOf(t.name, kVoid)) {
            open(Space::Html, t);  // inside an integration point, so that its end tag finds it
        }
        return false;
    }

    // Whether a start tag in the current place is read as HTML.
    bool htmlStartTag(const Token& t) const {
        const OpenElement& current = open_.back();
        if (current.space == Space::Html || current.htmlPoint) return true;
        if (current.textPoint && !t.nameIs(u"mglyph") && !t.nameIs(u"malignmark")) return true;
        return current.space == Space::MathMl && current.name == u"annotation-xml" &&
               t.nameIs(u"svg");
    }

    void open(Space space, const Token& t) {
        std::u16string name(t.name);
        for (char16_t& c : name)
            c = lower(c);
        bool htmlPoint = false, textPoint = false;
        if (space == Space::Svg) {
            htmlPoint = name == u"foreignobject" || name == u"desc" || name == u"title";
        } else if (space == Space::MathMl) {
            textPoint = name == u"mi" || name == u"mo" || name == u"mn" || name == u"ms" ||
                        name == u"mtext";
            if (name == u"annotation-xml") {
                const std::u16string_view tagText = html_.substr(t.begin, t.end - t.begin);
                ForEachAttribute(tagText, [&htmlPoint](const Attribute& a) {
                    if (!equalNoCase(a.name, u"encoding")) return true;
                    htmlPoint = equalNoCase(a.value, u"text/html") ||
                                equalNoCase(a.value, u"application/xhtml+xml");
                    return false;
                });
            }
        }
        open_.push_back({space, std::move(name), htmlPoint, textPoint});
    }

    void endTag(std::u16string_view name) {
        if (open_.empty()) return;
        if (open_.back().space != Space::Html) {
            if (equalNoCase(name, u"br") || equalNoCase(name, u"p")) {
                while (!open_.empty() && open_.back().space != Space::Html &&
                       !open_.back().htmlPoint && !open_.back().textPoint)
                    open_.pop_back();
                return;
            }
            // The nearest foreign element of that name closes, with all it holds; an HTML
            // element met first reads the tag as HTML.
            for (size_t k = open_.size(); k-- > 0 && open_[k].space != Space::Html;) {
                if (equalNoCase(name, open_[k].name)) {
                    open_.resize(k);
                    return;
                }
            }
        }
        // As HTML: the nearest HTML element of that name closes, unless an integration point
        // stands between.
        for (size_t k = open_.size(); k-- > 0;) {
            const OpenElement& e = open_[k];
            if (e.space == Space::Html && equalNoCase(name, e.name)) {
                open_.resize(k);
                return;
            }
            if (e.htmlPoint || e.textPoint) return;
        }
    }

    bool inForeignContent() const { return !open_.empty() && open_.back().space != Space::Html; }
    // Characters here become svg or math text: neither an HTML nor a text integration point.
    bool inForeignText() const {
        return inForeignContent() && !open_.back().htmlPoint && !open_.back().textPoint;
    }

    bool hasAttribute(const Token& t, std::u16string_view name) const {
        bool found = false;
        ForEachAttribute(html_.substr(t.begin, t.end - t.begin), [&](const Attribute& a) {
            found = equalNoCase(a.name, name);
            return !found;
        });
        return found;
    }

    // Hands on the text before the token, then the token; gives the token's end.
    size_t emit(Token t) {
        text(t.begin);
        t.atRest = rest_;
        visit_(t);
        textStart_ = t.end;
        rest_ = false;  // until the caller has seen what the token opened
        return t.end;
    }

    void text(size_t upTo) {
        if (textStart_ >= upTo) return;
        Token t{Kind::Text, textStart_, upTo};
        t.atRest = rest_;
        t.foreign = inForeignText();
        visit_(t);
        textStart_ = upTo;
    }

    std::u16string_view html_;
    const std::function<void(const Token&)>& visit_;
    std::vector<OpenElement> open_;  // svg and math elements, and what integration points hold
    size_t textStart_ = 0;
    bool rest_ = true;  // in the data state outside svg and math: as at a page's start
};

}  // namespace

bool Token::nameIs(std::u16string_view word) const {
    return equalNoCase(name, word);
}

void ForEachToken(std::u16string_view html, const std::function<void(const Token&)>& visit) {
    Tokenizer(html, visit).run();
}

void ForEachAttribute(std::u16string_view tag, const std::function<bool(const Attribute&)>& visit) {
    if (tag.size() < 2 || tag[0] != u'<') return;
    const size_t nameStart = tag[1] == u'/' ? 2 : 1;
    readTag(tag, nameStart, &visit);
}

}  // namespace html_tokens
