#include "engine/cSearchMA.h"

#include <array>

#include "engine/UnicodeWords.h"

namespace {

using unicode_words::WordClass;

// What a character may be in an address. Either: ".", "-" and "_", which go with CJK characters
// and without them alike. Inner: the rest of RFC 5322's atext and the quotes, which a local part
// holds only after its first character.
enum class Kind { None, Word, Cjk, Either, Inner };

constexpr Kind asciiKind(char32_t c) {
    switch (c) {
        case U'.':
        case U'-':
        case U'_':
            return Kind::Either;
        case U'!':
        case U'$':
        case U'%':
        case U'*':
        case U'+':
        case U'^':
        case U'{':
        case U'|':
        case U'}':
        case U'~':
        case U'\'':
        case U'`':
            return Kind::Inner;
        default:
            break;
    }
    const bool word =
        (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    return word ? Kind::Word : Kind::None;
}

constexpr std::array<Kind, 128> kAsciiKinds = [] {
    std::array<Kind, 128> kinds{};
    for (char32_t c = 0; c < 128; ++c)
        kinds[c] = asciiKind(c);
    return kinds;
}();

Kind kindOf(char32_t c) {
    if (c < 0x80) return kAsciiKinds[c];
    switch (unicode_words::ClassBeyondAscii(c)) {
        case WordClass::Word:
            return Kind::Word;
        case WordClass::Cjk:
            return Kind::Cjk;
        case WordClass::None:
            break;
    }
    return Kind::None;
}

// Which writing a local part or a domain label is in, once a character has told.
enum class Writing { Open, Latin, Cjk };

// Whether a character of this kind goes on a local part or a label (domain: no inner
// characters) in the writing it has so far; the first character that tells sets the writing.
bool takes(Kind kind, bool domain, Writing& writing) {
    switch (kind) {
        case Kind::Either:
            return true;
        case Kind::Cjk:
            if (writing == Writing::Latin) return false;
            writing = Writing::Cjk;
            return true;
        case Kind::Inner:
            if (domain) return false;
            [[fallthrough]];
        case Kind::Word:
            if (writing == Writing::Cjk) return false;
            writing = Writing::Latin;
            return true;
        case Kind::None:
            break;
    }
    return false;
}

bool isAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

bool cSearchMA::IsMailChar(char32_t c) {
    return kindOf(c) != Kind::None;
}

size_t cSearchMA::LocalPartStart(std::u16string_view text, size_t at, size_t from) {
    Writing writing = Writing::Open;
    size_t start = at;
    while (start > from) {
        const unicode_words::Char c = unicode_words::Before(text, start, from);
        if (FollowsUndecodableByte(text, start - c.size)) break;
        if (!takes(kindOf(c.value), false, writing)) break;
        start -= c.size;
    }
    // After "&" or "&#" the letters and digits are a character reference's name or number (or
    // may be read as one, without its ";"): coded, they would change what the page says.
    if (start > from) {
        size_t name = text[start - 1] == u'&' ? start : std::u16string_view::npos;
        if (text[start - 1] == u'#' && start >= 2 && text[start - 2] == u'&') name = start;
        while (name < at && isAsciiAlnum(text[name]))
            ++name;
        if (name != std::u16string_view::npos) start = name;
    }
    // At the start, inner characters are an attribute's or a quotation's own quotes, or the
    // text's punctuation ("*bold*", "{{template}}").
    while (start < at && kindOf(text[start]) == Kind::Inner)
        ++start;
    return start;
}

size_t cSearchMA::DomainEnd(std::u16string_view text, size_t at) {
    Writing writing = Writing::Open;
    size_t end = at + 1;
    while (end < text.size()) {
        const unicode_words::Char c = unicode_words::At(text, end);
        if (FollowsUndecodableByte(text, end)) break;
        if (c.value == U'.') {
            writing = Writing::Open;  // each label in its own writing
        } else if (!takes(kindOf(c.value), true, writing)) {
            break;
        }
        end += c.size;
    }
    return end;
}

bool cSearchMA::JoinsAddressCharacters(std::u16string_view text, size_t at) {
    if (at == 0 || at + 1 >= text.size() || FollowsUndecodableByte(text, at)) return false;
    const Kind before = kindOf(unicode_words::Before(text, at).value);
    const Kind after = kindOf(unicode_words::At(text, at + 1).value);
    return before != Kind::None && after != Kind::None && after != Kind::Inner;
}

void cSearchMA::SearchMailAddress(std::u16string_view strText, std::u16string& ResultBuffer) const {
    ForEachAddress(strText, [&](size_t begin, size_t end) {
        ResultBuffer.append(strText.substr(begin, end - begin));
        ResultBuffer.append(u"\r\n");
    });
}
