#include "engine/ScriptFreeForm.h"

#include <algorithm>

#include "engine/HtmlChars.h"
#include "engine/HtmlSegments.h"
#include "engine/HtmlTokenizer.h"
#include "engine/VeilmarkCore.h"
#include "platform/CodePage.h"

namespace script_free {
namespace {

// The key stream: the top byte of each state of a 32-bit linear congruential generator (the
// decoder script computes the same with Math.imul).
class KeyStream {
  public:
    explicit KeyStream(uint32_t key) : state_(key) {}
    uint8_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state_ >> 24);
    }

  private:
    uint32_t state_;
};

constexpr char16_t kHex[] = u"0123456789abcdef";
constexpr char16_t kUpperHex[] = u"0123456789ABCDEF";

using html_chars::hexValue;

using html_chars::isSpace;
using html_chars::startsWithNoCase;

// A carried link taken apart: the start tag's attributes without the href, the href's value
// and the label.
struct MailLink {
    std::u16string attributes;
    std::u16string_view target;
    std::u16string_view label;
};

// text is one "<a …>label</a>" whose href the decoder carries, the label without tags.
std::optional<MailLink> mailLink(std::u16string_view text) {
    std::optional<html_tokens::Token> tag;
    html_tokens::ForEachToken(text, [&tag](const html_tokens::Token& t) {
        if (!tag) tag = t;
    });
    if (!tag || tag->kind != html_tokens::Kind::StartTag || !tag->nameIs(u"a")) return std::nullopt;
    const std::u16string_view start = text.substr(0, tag->end);
    MailLink link;
    bool href = false;
    html_tokens::ForEachAttribute(start, [&](const html_tokens::Attribute& a) {
        const size_t name = static_cast<size_t>(a.name.data() - start.data());
        if (a.name.size() == 4 && startsWithNoCase(a.name, 0, u"href")) {
            if (!href) link.target = a.value;  // a browser keeps the first
            href = true;
            return true;
        }
        link.attributes += u" " + std::u16string(start.substr(name, a.end - name));
        return true;
    });
    if (!CarriedTarget(DecodeReferences(link.target, true)) || text.size() < tag->end + 4 ||
        !startsWithNoCase(text, text.size() - 4, u"</a>"))
        return std::nullopt;
    link.label = text.substr(tag->end, text.size() - 4 - tag->end);
    if (link.label.find(u'<') != std::u16string_view::npos) return std::nullopt;
    return link;
}

std::u16string attribute(std::u16string_view name, std::u16string_view value, uint32_t key) {
    return u" " + std::u16string(name) + u"=\"" + Code(value, key) + u"\"";
}

}  // namespace

std::u16string Code(std::u16string_view text, uint32_t key) {
    const std::string bytes = platform::codepage::encodeUtf8(text);
    std::u16string out;
    out.reserve(8 + bytes.size() * 2);
    for (int shift = 28; shift >= 0; shift -= 4)
        out += kHex[(key >> shift) & 0xF];
    KeyStream stream(key);
    for (const char b : bytes) {
        const uint8_t coded = static_cast<uint8_t>(b) ^ stream.next();
        out += kHex[coded >> 4];
        out += kHex[coded & 0xF];
    }
    return out;
}

std::optional<std::u16string> Decode(std::u16string_view coded) {
    if (coded.size() < 8 || coded.size() % 2 != 0) return std::nullopt;
    uint32_t key = 0;
    for (size_t i = 0; i < 8; ++i) {
        const int v = hexValue(coded[i]);
        if (v < 0) return std::nullopt;
        key = key << 4 | static_cast<uint32_t>(v);
    }
    KeyStream stream(key);
    std::string bytes;
    for (size_t i = 8; i < coded.size(); i += 2) {
        const int high = hexValue(coded[i]), low = hexValue(coded[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(static_cast<uint8_t>(high << 4 | low) ^ stream.next());
    }
    return platform::codepage::decodeUtf8(bytes);
}

}  // namespace script_free

namespace script_free {

bool CarriedTarget(std::u16string_view target) {
    // As the decoder's test: the scheme at the very start, so no blank or control character
    // can hide another scheme in front of it.
    for (const std::u16string_view scheme : {u"mailto:", u"tel:", u"sms:"}) {
        if (startsWithNoCase(target, 0, scheme)) return true;
    }
    return false;
}

std::u16string_view DefaultNoscript(Hidden what) {
    switch (what) {
        case Hidden::Mail:
            return u"(e-mail address, shown with JavaScript)";
        case Hidden::Phone:
            return u"(phone number, shown with JavaScript)";
        case Hidden::Text:
            break;
    }
    return u"(text shown with JavaScript)";
}

std::u16string Element(std::u16string_view text, std::u16string_view noscript,
                       const std::function<uint32_t()>& key) {
    if (const std::optional<MailLink> link = mailLink(text)) {
        // What the browser would have read: the page's references decoded.
        const std::u16string target = DecodeReferences(link->target, true);
        if (noscript.empty())
            noscript = DefaultNoscript(startsWithNoCase(target, 0, u"mailto:") ? Hidden::Mail
                                                                               : Hidden::Phone);
        // The label travels even when empty: the decoder then takes the no-script text away.
        return u"<a" + link->attributes + attribute(kLinkAttribute, target, key()) +
               attribute(kTextAttribute, DecodeReferences(link->label, false), key()) + u">" +
               std::u16string(noscript) + u"</a>";
    }
    const std::u16string shown = DecodeReferences(text, false);
    if (noscript.empty()) {
        // One word with an "@" in it: an address.
        const bool address =
            shown.find(u'@') != std::u16string::npos &&
            std::none_of(shown.begin(), shown.end(), [](char16_t c) { return isSpace(c); });
        noscript = DefaultNoscript(address ? Hidden::Mail : Hidden::Text);
    }
    return u"<span" + attribute(kTextAttribute, shown, key()) + u">" + std::u16string(noscript) +
           u"</span>";
}

}  // namespace script_free

namespace script_free {

std::u16string WithDecoder(std::u16string_view page, std::u16string_view path) {
    constexpr size_t npos = std::u16string_view::npos;
    size_t headStart = npos, headEnd = npos;
    // Past the DOCTYPE, the comments, blanks and html start tag that lead the page: an element
    // before the DOCTYPE would put the page in quirks mode.
    size_t lead = 0;
    bool leading = true, htmlSeen = false;
    bool included = false;
    html_tokens::ForEachToken(page, [&](const html_tokens::Token& t) {
        const bool wasLeading = leading;
        if (leading) {
            const std::u16string_view text = page.substr(t.begin, t.end - t.begin);
            const bool blank =
                t.kind == html_tokens::Kind::Text && std::all_of(text.begin(), text.end(), isSpace);
            const bool html = t.kind == html_tokens::Kind::StartTag && t.nameIs(u"html");
            leading = blank || t.kind == html_tokens::Kind::Doctype ||
                      t.kind == html_tokens::Kind::Comment || (html && !htmlSeen);
            htmlSeen = htmlSeen || html;
            if (leading && !blank) lead = t.end;
        }
        if (t.foreign) return;
        if (t.kind == html_tokens::Kind::EndTag && t.nameIs(u"head"))
            headEnd = std::min(headEnd, t.begin);
        if (t.kind != html_tokens::Kind::StartTag) return;
        // A head start tag after the page's content is one the browser drops.
        if (t.nameIs(u"head") && headStart == npos && wasLeading) headStart = t.end;
        if (t.nameIs(u"script")) {
            const auto src = HtmlAttribute(page.substr(t.begin, t.end - t.begin), u"src");
            included = included || (src && src->find(kDecoderFile) != std::u16string_view::npos);
        }
    });
    if (included) return std::u16string(page);
    const size_t at = headEnd != npos ? headEnd : headStart != npos ? headStart : lead;
    // The path as a URL: every byte but letters, digits, "-._~" and "/" percent-coded, so a
    // "#", "?", quote or space in a folder's name stays part of the path.
    std::u16string src;
    for (const char b : platform::codepage::encodeUtf8(path)) {
        const auto c = static_cast<unsigned char>(b);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            src += static_cast<char16_t>(c);
        } else {
            src += u'%';
            src += kUpperHex[c >> 4];
            src += kUpperHex[c & 0xF];
        }
    }
    return std::u16string(page.substr(0, at)) + u"<script src=\"" + src + u"\" defer></script>" +
           std::u16string(page.substr(at));
}

}  // namespace script_free
