#include "HtmlDecode.h"

#include <array>

namespace html_decode {
namespace {

// Index i holds the name of character 160 + i, so the order must follow the code points exactly;
// entity relies on this.
constexpr std::array<const char*, 96> kLatin1 = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

}  // namespace

const std::array<const char*, 96>& latin1Names() {
    return kLatin1;
}

namespace {

// Matching is exact and case-sensitive, so "Agrave" and "agrave" give different characters. Any
// non-ASCII character in the name rejects it before any comparison. For example, "copy" is found
// at index 9, which gives 169.
std::optional<char16_t> entity(std::u16string_view name) {
    std::string ascii;
    for (char16_t c : name) {
        if (c > 0x7F) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    if (ascii == "quot") return u'"';
    if (ascii == "amp") return u'&';
    if (ascii == "lt") return u'<';
    if (ascii == "gt") return u'>';
    for (size_t i = 0; i < kLatin1.size(); ++i) {
        if (ascii == kLatin1[i]) return static_cast<char16_t>(160 + i);
    }
    return std::nullopt;
}

// The -1 result doubles as the "not a hex digit" test in percents and references.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

}  // namespace

// Any reference that is not recognised, including an unterminated one, is copied through one
// character at a time, so the output only ever shrinks from its input.
std::u16string references(std::u16string_view html) {
    std::u16string out;
    size_t i = 0;
    while (i < html.size()) {
        // The ";" may be at most 10 characters after the "&", which limits the body to 9
        // characters; "&frac14;" has a body of 6.
        const size_t semi = html[i] == u'&' ? html.find(u';', i) : std::u16string_view::npos;
        if (semi != std::u16string_view::npos && semi - i <= 10) {
            const std::u16string_view body = html.substr(i + 1, semi - i - 1);
            std::optional<char32_t> value;
            // "#" needs at least one digit after it, and "#x" needs at least one after that. For
            // example, "#x41" reads 4 and 1 to give 0x41, which is 'A'.
            if (body.size() >= 2 && body[0] == u'#') {
                const bool hex = body[1] == u'x' || body[1] == u'X';
                char32_t v = 0;
                bool ok = body.size() > (hex ? 2u : 1u);
                for (size_t k = hex ? 2 : 1; ok && k < body.size(); ++k) {
                    const int d = hex ? hexValue(body[k])
                                      : (body[k] >= u'0' && body[k] <= u'9' ? body[k] - u'0' : -1);
                    ok = d >= 0;
                    v = v * (hex ? 16 : 10) + static_cast<char32_t>(d);
                }
                if (ok) value = v;
            } else if (auto e = entity(body)) {
                value = *e;
            }
            // A value at or above 0x10000 would not fit one char16_t, so such a reference stays as
            // text.
            if (value && *value < 0x10000) {
                out.push_back(static_cast<char16_t>(*value));
                i = semi + 1;
                continue;
            }
        }
        out.push_back(html[i++]);
    }
    return out;
}

std::u16string unicodeEscapes(std::u16string_view literal) {
    std::u16string out;
    for (size_t i = 0; i < literal.size(); ++i) {
        if (literal.substr(i, 2) == u"\\u" && i + 6 <= literal.size()) {
            char16_t c = 0;
            for (size_t k = i + 2; k < i + 6; ++k) {
                const char16_t h = literal[k];
                c = static_cast<char16_t>(c * 16 + (h <= u'9' ? h - u'0' : (h | 0x20) - u'a' + 10));
            }
            out += c;
            i += 5;
        } else {
            out += literal[i];
        }
    }
    return out;
}

std::u16string percents(std::u16string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hex, otherwise the "%" is kept; "%40" becomes 4 * 16 + 0 =
        // 64. Each code becomes one char16_t, with no joining of UTF-8 bytes.
        if (text[i] == u'%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(
                static_cast<char16_t>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The frame must match byte for byte: the head, then zero or more "\r\ndocument.write(\"...\");"
// lines, then the tail. After that comes either the end of the input or a noscript block that runs
// exactly to the end. Any deviation gives nullopt.
std::optional<ScriptParts> scriptParts(std::u16string_view html) {
    constexpr std::u16string_view kHead = u"<script type=\"text/javascript\">\r\n<!--";
    constexpr std::u16string_view kTail = u"\r\n//-->\r\n</script>";
    constexpr std::u16string_view kLine = u"\r\ndocument.write(\"";
    if (html.substr(0, kHead.size()) != kHead) return std::nullopt;
    ScriptParts parts;
    size_t at = kHead.size();
    while (html.substr(at, kLine.size()) == kLine) {
        at += kLine.size();
        std::u16string piece;
        for (;;) {
            if (at >= html.size()) return std::nullopt;
            const char16_t c = html[at++];
            if (c == u'"') break;
            if (c == u'\r' || c == u'\n') return std::nullopt;  // a raw line break ends a JS string
            if (c == u'<' && at < html.size() && html[at] == u'/') return std::nullopt;
            if (c != u'\\') {
                piece.push_back(c);
                continue;
            }
            if (at >= html.size()) return std::nullopt;
            const char16_t e = html[at++];
            switch (e) {
                case u'r':
                    piece.push_back(u'\r');
                    break;
                case u'n':
                    piece.push_back(u'\n');
                    break;
                case u'u': {
                    char16_t v = 0;
                    for (int k = 0; k < 4; ++k)
                        v = static_cast<char16_t>(v * 16 + hexValue(html[at++]));
                    piece.push_back(v);
                    break;
                }
                default:
                    piece.push_back(e);  // \\ and \/
            }
        }
        if (html.substr(at, 2) != u");") return std::nullopt;
        at += 2;
        parts.pieces.push_back(std::move(piece));
    }
    if (html.substr(at, kTail.size()) != kTail) return std::nullopt;
    at += kTail.size();
    if (at == html.size()) return parts;
    constexpr std::u16string_view kOpen = u"\r\n<noscript>\r\n";
    constexpr std::u16string_view kClose = u"\r\n</noscript>";
    // The size check keeps the opening and closing noscript markers from overlapping in a short
    // input before the text between them is cut out.
    if (html.substr(at, kOpen.size()) != kOpen || html.size() < at + kOpen.size() + kClose.size() ||
        html.substr(html.size() - kClose.size()) != kClose) {
        return std::nullopt;
    }
    parts.noscript = std::u16string(
        html.substr(at + kOpen.size(), html.size() - at - kOpen.size() - kClose.size()));
    return parts;
}

std::u16string shownText(std::u16string html) {
    const std::u16string head = u"<script type=\"text/javascript\">\r\n<!--\r\ndocument.write(";
    // Only frames with at least one document.write line match this head. Moving at past the
    // inserted text keeps the search from rescanning what a frame wrote.
    for (size_t at = html.find(head); at != std::u16string::npos; at = html.find(head, at)) {
        const size_t close = html.find(u"</script>", at);
        // The slice ends just after the first "</script>" (9 characters), so a noscript block that
        // follows stays in the page and is decoded with the rest. Without a close, the slice runs
        // to the end of the page.
        const size_t end = close == std::u16string::npos ? html.size() : close + 9;
        const auto parts = scriptParts(std::u16string_view(html).substr(at, end - at));
        std::u16string joined;
        if (parts) {
            for (const auto& p : parts->pieces)
                joined += p;
        }
        html.replace(at, end - at, joined);
        at += joined.size();
    }
    // References are decoded before percent codes, so "&#37;41" first becomes "%41" and then "A".
    return percents(references(html));
}

}  // namespace html_decode
