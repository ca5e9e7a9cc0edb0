/*
 * Reduces an HTML page to a list of strings that record what a browser would take from it: text
 * runs with character references decoded, raw-text content kept as written, and one item per tag
 * with its attributes, where each href is broken into its scheme, mail recipient, user, host,
 * port, path segments, query pairs and fragment. meaning walks the segments from SplitHtml,
 * gathering neighbouring text and emitting it whenever markup or raw text interrupts it. tagsIn
 * cuts a markup segment into single tags and parseTag tokenizes each one. decodeReferences serves
 * both text and attribute values, and linkParts relies on percentDecoded, split and addQuery.
 * links reuses the same tag path but returns only href values.
 */
#include "PageMeaning.h"

#include "HtmlDecode.h"
#include "engine/HtmlSegments.h"

namespace page_meaning {
namespace {

// One named character reference; legacy marks names that may match without a closing ";".
struct Named {
    std::string name;
    char16_t value;
    bool legacy;
};

// Built once on first call and shared by every later decodeReferences call.
const std::vector<Named>& names() {
    static const std::vector<Named> all = [] {
        std::vector<Named> v;
        const auto& latin1 = html_decode::latin1Names();
        // The i-th Latin-1 name stands for code point 160 + i, so index 0 gives U+00A0.
        for (size_t i = 0; i < latin1.size(); ++i)
            v.push_back({latin1[i], static_cast<char16_t>(160 + i), true});
        for (const auto& [n, c] : {std::pair{"amp", u'&'},
                                   {"lt", u'<'},
                                   {"gt", u'>'},
                                   {"quot", u'"'},
                                   {"AMP", u'&'},
                                   {"LT", u'<'},
                                   {"GT", u'>'},
                                   {"QUOT", u'"'},
                                   {"COPY", u'\u00A9'},
                                   {"REG", u'\u00AE'}})
            v.push_back({n, c, true});
        return v;
    }();
    return all;
}

bool alnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}
char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}
bool space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

// Each "%" followed by two hex digits becomes one code unit with that byte's value; "%41" gives
// "A", while "%4" or "%G1" is copied unchanged.
std::u16string percentDecoded(std::u16string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
            hexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char16_t>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Always returns at least one part: an empty input gives one empty part, and "a//b" gives "a", ""
// and "b".
std::vector<std::u16string> split(std::u16string_view s, char16_t by) {
    std::vector<std::u16string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(by, from);
        parts.emplace_back(s.substr(from, at - from));
        if (at == std::u16string_view::npos) return parts;
        from = at + 1;
    }
}

// Every "&"-separated pair yields a "key" item, even an empty one; a "value" item follows only
// when the pair holds "=".
void addQuery(std::u16string_view query, std::vector<std::u16string>& out) {
    for (const std::u16string& pair : split(query, u'&')) {
        const size_t eq = pair.find(u'=');
        out.push_back(u"key " + percentDecoded(std::u16string_view(pair).substr(0, eq)));
        if (eq != std::u16string::npos)
            out.push_back(u"value " + percentDecoded(std::u16string_view(pair).substr(eq + 1)));
    }
}

}  // namespace

// Numeric references are decoded first; otherwise the longest run of ASCII letters and digits
// after "&" is matched against names(). A bare "&" is copied as is.
std::u16string decodeReferences(std::u16string_view text, bool inAttribute) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'&') {
            out.push_back(text[i++]);
            continue;
        }
        size_t k = i + 1;
        if (k < text.size() && text[k] == u'#') {
            const bool hex = k + 1 < text.size() && lower(text[k + 1]) == u'x';
            k += hex ? 2 : 1;
            const size_t digits = k;
            uint32_t v = 0;
            while (k < text.size() &&
                   (hex ? hexValue(text[k]) >= 0 : (text[k] >= u'0' && text[k] <= u'9'))) {
                // Clamping at 0x110000 keeps long digit runs from overflowing; the clamped value
                // then falls to U+FFFD below.
                v = std::min<uint32_t>(v * (hex ? 16 : 10) + hexValue(text[k]), 0x110000);
                ++k;
            }
            // "&#" or "&#x" with no digits: only the "&" is copied, and the rest is read again as
            // plain text.
            if (k == digits) {
                out.push_back(text[i++]);
                continue;
            }
            if (k < text.size() && text[k] == u';') ++k;
            // Zero and values of 0x10000 or more, surrogate code points included in the latter
            // range, become U+FFFD. For example, "&#x41;" gives 65, which is "A".
            out.push_back(v < 0x10000 && v != 0 ? static_cast<char16_t>(v) : u'\uFFFD');
            i = k;
            continue;
        }
        while (k < text.size() && alnum(text[k]))
            ++k;
        const std::u16string_view name = text.substr(i + 1, k - i - 1);
        // "&name;" as a whole, else the longest legacy name at the start without ";".
        const bool semicolon = k < text.size() && text[k] == u';';
        const Named* found = nullptr;
        bool whole = false;
        // Names are compared case-sensitively, so "AMP" and "amp" are separate entries.
        for (const Named& n : names()) {
            if (n.name.size() > name.size()) continue;
            bool same = true;
            for (size_t c = 0; c < n.name.size() && same; ++c)
                same = name[c] == static_cast<char16_t>(n.name[c]);
            if (!same) continue;
            // An exact match followed by ";" wins at once; otherwise the longest prefix match is
            // kept.
            if (semicolon && n.name.size() == name.size()) {
                found = &n;
                whole = true;
                break;
            }
            if (n.legacy && (!found || n.name.size() > found->name.size())) found = &n;
        }
        // For "&ampx" the run is "ampx" with no ";", so "amp" matches as a prefix and after points
        // at "x".
        const size_t after = whole ? k + 1 : found ? i + 1 + found->name.size() : i + 1;
        // Inside an attribute, a prefix match followed by a letter, digit or "=" stays literal, so
        // "&ampx" there is left as is. In text the same input gives "&x".
        if (!found || (!whole && inAttribute && after < text.size() &&
                       (alnum(text[after]) || text[after] == u'='))) {
            out.push_back(text[i++]);
            continue;
        }
        out.push_back(found->value);
        i = after;
    }
    return out;
}

std::vector<std::u16string> linkParts(std::u16string_view value) {
    std::vector<std::u16string> parts;
    size_t colon = 0;
    while (colon < value.size() && (alnum(value[colon]) || value[colon] == u'+' ||
                                    value[colon] == u'-' || value[colon] == u'.'))
        ++colon;
    // A scheme needs at least one character, must end at ":" and must not start with a digit, so
    // "1a:b" is read as a path.
    const bool scheme = colon > 0 && colon < value.size() && value[colon] == u':' &&
                        !(value[0] >= u'0' && value[0] <= u'9');
    std::u16string_view rest = value;
    if (scheme) {
        std::u16string name;
        for (char16_t c : value.substr(0, colon))
            name.push_back(lower(c));
        parts.push_back(u"scheme " + name);
        rest.remove_prefix(colon + 1);
        if (name == u"mailto") {
            // A mail program splits at the first literal "?" and decodes each part.
            const size_t q = rest.find(u'?');
            parts.push_back(u"to " + percentDecoded(rest.substr(0, q)));
            if (q != std::u16string_view::npos) addQuery(rest.substr(q + 1), parts);
            return parts;
        }
    }
    // The fragment is cut off first, so a "?" after "#" belongs to the fragment, not the query.
    const size_t hash = rest.find(u'#');
    const std::u16string_view fragment =
        hash == std::u16string_view::npos ? std::u16string_view() : rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    const size_t q = rest.find(u'?');
    const std::u16string_view query =
        q == std::u16string_view::npos ? std::u16string_view() : rest.substr(q + 1);
    rest = rest.substr(0, q);
    if (rest.substr(0, 2) == u"//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find(u'/');
        std::u16string_view authority = rest.substr(0, slash);
        rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash);
        // The last "@" ends the user part, and the last ":" in what remains starts the port; the
        // port text is kept undecoded.
        const size_t at = authority.rfind(u'@');
        if (at != std::u16string_view::npos) {
            parts.push_back(u"user " + percentDecoded(authority.substr(0, at)));
            authority.remove_prefix(at + 1);
        }
        const size_t port = authority.rfind(u':');
        parts.push_back(u"host " + percentDecoded(authority.substr(0, port)));
        if (port != std::u16string_view::npos)
            parts.push_back(u"port " + std::u16string(authority.substr(port + 1)));
    }
    // A leading "/" yields an empty first path segment, and an empty rest yields one empty
    // segment.
    for (const std::u16string& segment : split(rest, u'/'))
        parts.push_back(u"path " + percentDecoded(segment));
    if (q != std::u16string_view::npos) addQuery(query, parts);
    if (hash != std::u16string_view::npos) parts.push_back(u"fragment " + percentDecoded(fragment));
    return parts;
}

namespace {

// The tags of a markup part (several may stand in one), comment marks left out.
std::vector<std::u16string_view> tagsIn(std::u16string_view part) {
    std::vector<std::u16string_view> tags;
    size_t at = 0;
    while (at < part.size()) {
        size_t end = at + 1;
        char16_t quote = 0;
        // A quote counts only right after "=". A ">" inside such a quoted value does not end the
        // tag; without a ">" the tag runs to the end of the part.
        for (; end < part.size(); ++end) {
            if (quote) {
                if (part[end] == quote) quote = 0;
            } else if ((part[end] == u'"' || part[end] == u'\'') && part[end - 1] == u'=') {
                quote = part[end];
            } else if (part[end] == u'>') {
                break;
            }
        }
        const std::u16string_view tag = part.substr(at, end + 1 - at);
        at = end + 1;
        // Comment openers and the closing "-->" are dropped, so comment content never appears as
        // tags.
        if (tag.substr(0, 4) != u"<!--" && tag != u"-->") tags.push_back(tag);
    }
    return tags;
}

struct Attribute {
    std::u16string name, value;
};

// The tag's name and attributes, as a browser's tokenizer reads them.
std::vector<Attribute> parseTag(std::u16string_view tag, std::u16string& name) {
    // Index 0 is taken to be "<". A leading "/" is skipped, so "</a>" and "<a>" both yield the
    // name "a".
    std::vector<Attribute> attributes;
    size_t i = 1;
    if (i < tag.size() && tag[i] == u'/') ++i;
    while (i < tag.size() && !space(tag[i]) && tag[i] != u'>' && tag[i] != u'/')
        name.push_back(lower(tag[i++]));
    for (;;) {
        while (i < tag.size() && (space(tag[i]) || tag[i] == u'/'))
            ++i;
        if (i >= tag.size() || tag[i] == u'>') return attributes;
        // An "=" is allowed as the first character of a name, but it ends the name anywhere later.
        Attribute a;
        while (i < tag.size() && !space(tag[i]) && tag[i] != u'>' && tag[i] != u'/' &&
               (tag[i] != u'=' || a.name.empty()))
            a.name.push_back(lower(tag[i++]));
        // Spaces are looked ahead without being consumed: with no "=", the attribute keeps an
        // empty value, and parsing resumes at those spaces.
        size_t k = i;
        while (k < tag.size() && space(tag[k]))
            ++k;
        if (k < tag.size() && tag[k] == u'=') {
            i = k + 1;
            while (i < tag.size() && space(tag[i]))
                ++i;
            std::u16string raw;
            if (i < tag.size() && (tag[i] == u'"' || tag[i] == u'\'')) {
                const char16_t quote = tag[i++];
                while (i < tag.size() && tag[i] != quote)
                    raw.push_back(tag[i++]);
                // Steps past the closing quote; if the quote is missing, i passes the end and the
                // loop returns.
                ++i;
            } else {
                // An unquoted value stops only at a space or ">", so a "/" belongs to the value.
                while (i < tag.size() && !space(tag[i]) && tag[i] != u'>')
                    raw.push_back(tag[i++]);
            }
            a.value = decodeReferences(raw, true);
        }
        attributes.push_back(std::move(a));
    }
}

}  // namespace

std::vector<std::u16string> meaning(std::u16string_view page) {
    std::vector<std::u16string> items;
    std::u16string text;
    // Text is decoded only when flushed, so a reference split across neighbouring text segments
    // still decodes.
    const auto flushText = [&] {
        if (!text.empty()) items.push_back(u"text " + decodeReferences(text, false));
        text.clear();
    };
    for (const HtmlSegment& s : SplitHtml(page)) {
        const std::u16string_view part = page.substr(s.begin, s.end - s.begin);
        switch (s.part) {
            case HtmlPart::Text:
            case HtmlPart::QuietText:
                text += part;
                break;
            // Comments do not flush, so the text on either side of a comment joins into one item.
            case HtmlPart::Comment:
                break;
            case HtmlPart::RawText:
            case HtmlPart::LiteralText:
                flushText();
                items.push_back(u"raw " + std::u16string(part));
                break;
            case HtmlPart::Markup: {
                flushText();
                for (const std::u16string_view tag : tagsIn(part)) {
                    std::u16string name;
                    std::u16string item = u"tag ";
                    for (const Attribute& a : parseTag(tag, name)) {
                        if (a.name != u"href") {
                            item += u" " + a.name + u"=[" + a.value + u"]";
                            continue;
                        }
                        item += u" href=";
                        for (const std::u16string& p : linkParts(a.value))
                            item += u" {" + p + u"}";
                    }
                    // Items read as name + "tag " + attributes, for example "atag  href= {scheme
                    // mailto} {to x@y}". Closing tags give the same name as opening ones.
                    items.push_back(name + item);
                }
                break;
            }
        }
    }
    flushText();
    return items;
}

// Returns every href value in page order, with references decoded but the link not split.
std::vector<std::u16string> links(std::u16string_view page) {
    std::vector<std::u16string> found;
    for (const HtmlSegment& s : SplitHtml(page)) {
        if (s.part != HtmlPart::Markup) continue;
        for (const std::u16string_view tag : tagsIn(page.substr(s.begin, s.end - s.begin))) {
            std::u16string name;
            for (const Attribute& a : parseTag(tag, name)) {
                if (a.name == u"href") found.push_back(a.value);
            }
        }
    }
    return found;
}

}  // namespace page_meaning
