#include "veilmark/exposure/ExposureCheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/Text.h"
#include "engine/HtmlChars.h"
#include "engine/HtmlSegments.h"
#include "engine/HtmlTokenizer.h"
#include "engine/PageElements.h"
#include "engine/ScriptFreeForm.h"
#include "engine/ScriptStrings.h"
#include "engine/UnicodeWords.h"
#include "engine/VeilmarkCore.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

namespace {

using namespace std::literals;

using html_chars::isSpace;
using html_chars::lower;
using html_chars::lowered;
using html_chars::startsWithNoCase;

// A letter, digit or mark of any script, or "_": Python's \w (with marks).
bool isWord(char32_t c) {
    return unicode_words::ClassOf(c) != unicode_words::WordClass::None;
}
bool isLocalChar(char32_t c) {
    return isWord(c) || c == U'.' || c == U'%' || c == U'+' || c == U'-' || c == U'\'';
}
using html_chars::hexValue;

// --- Tier 1: what a decoding harvester makes of the text ---

// Named references a harvester decodes; only these can stand for a character of an address
// or break one up.
constexpr std::array<std::pair<std::u16string_view, char16_t>, 12> kNamed{{
    {u"commat", u'@'},
    {u"period", u'.'},
    {u"lowbar", u'_'},
    {u"hyphen", u'-'},
    {u"plus", u'+'},
    {u"percnt", u'%'},
    {u"amp", u'&'},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"quot", u'"'},
    {u"apos", u'\''},
    {u"nbsp", u'\xA0'},
}};

// One decoding step over a text whose characters come from the positions in from.
template <typename Step>
DecodedText pass(const DecodedText& in, Step step) {
    DecodedText out;
    out.text.reserve(in.text.size());
    out.from.reserve(in.text.size());
    for (size_t i = 0; i < in.text.size();) {
        char32_t c = 0;
        const size_t used = step(std::u16string_view(in.text), i, c);
        if (used == 0) {
            out.text.push_back(in.text[i]);
            out.from.push_back(in.from[i]);
            ++i;
        } else if (c > 0xFFFF) {  // a surrogate pair, both halves from where it was written
            out.text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            out.from.insert(out.from.end(), 2, in.from[i]);
            i += used;
        } else {
            out.text.push_back(static_cast<char16_t>(c));
            out.from.push_back(in.from[i]);
            i += used;
        }
    }
    return out;
}

// "&#64;", "&#x40;", "&commat;" (the ";" may be missing after digits, as browsers allow).
size_t reference(std::u16string_view t, size_t i, char32_t& c) {
    if (t[i] != u'&' || i + 2 >= t.size()) return 0;
    size_t k = i + 1;
    if (t[k] == u'#') {
        char32_t value = 0;
        const size_t length = ReferenceAt(t, i, false, &value);
        if (length == 0 || value == 0) return 0;
        c = value;
        return length;
    }
    for (const auto& [name, ch] : kNamed) {
        if (startsWithNoCase(t, k, name) && k + name.size() < t.size() &&
            t[k + name.size()] == u';') {
            c = ch;
            return name.size() + 2;
        }
    }
    return 0;
}

// "%40", and "%C3%A9" for "\u00E9": the bytes of one UTF-8 character, as a link's percent codes
// are read.
size_t percent(std::u16string_view t, size_t i, char32_t& c) {
    const auto byteAt = [t](size_t at) {
        if (at + 2 >= t.size() || t[at] != u'%') return -1;
        const int high = hexValue(t[at + 1]), low = hexValue(t[at + 2]);
        return high < 0 || low < 0 ? -1 : high * 16 + low;
    };
    const int lead = byteAt(i);
    if (lead <= 0) return 0;
    const size_t more = lead < 0x80                   ? 0
                        : lead >= 0xC2 && lead < 0xE0 ? 1
                        : lead >= 0xE0 && lead < 0xF0 ? 2
                        : lead >= 0xF0 && lead < 0xF5 ? 3
                                                      : 4;
    if (more > 3) return 0;
    char32_t value = static_cast<char32_t>(lead) & (0x7Fu >> more);
    for (size_t k = 1; k <= more; ++k) {
        const int next = byteAt(i + 3 * k);
        if (next < 0x80 || next > 0xBF) return 0;
        value = value << 6 | static_cast<char32_t>(next & 0x3F);
    }
    // Overlong forms and surrogates are no characters.
    constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (value < kLeast[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    c = value;
    return 3 * (more + 1);
}

// " at " and " dot " as words between two words ("a07 at example dot com"), the blanks
// included; k is where the word after the blanks at i begins.
size_t bare(std::u16string_view t, size_t i, size_t k, char32_t& c) {
    if (i == 0 || k == i || !isLocalChar(unicode_words::Before(t, i).value)) return 0;
    const bool at = startsWithNoCase(t, k, u"at");
    if (!at && !startsWithNoCase(t, k, u"dot")) return 0;
    size_t after = k + (at ? 2 : 3);
    if (after >= t.size() || !isSpace(t[after])) return 0;
    while (after < t.size() && isSpace(t[after]))
        ++after;
    if (after >= t.size() || !isWord(unicode_words::At(t, after).value)) return 0;
    c = at ? u'@' : u'.';
    return after - i;
}

// " [at] ", "(at)", "{dot}" and the like, blanks around them included.
size_t spelled(std::u16string_view t, size_t i, char32_t& c) {
    size_t k = i;
    while (k < t.size() && isSpace(t[k]))
        ++k;
    if (k >= t.size()) return 0;
    const char16_t open = t[k];
    const char16_t close = open == u'[' ? u']' : open == u'(' ? u')' : open == u'{' ? u'}' : 0;
    if (close == 0) return bare(t, i, k, c);
    ++k;
    while (k < t.size() && isSpace(t[k]))
        ++k;
    char32_t meant = 0;
    if (startsWithNoCase(t, k, u"at")) {
        meant = u'@';
        k += 2;
    } else if (startsWithNoCase(t, k, u"dot")) {
        meant = u'.';
        k += 3;
    } else {
        return 0;
    }
    while (k < t.size() && isSpace(t[k]))
        ++k;
    if (k >= t.size() || t[k] != close) return 0;
    ++k;
    // Blanks after the spelling belong to it only up to the next word.
    while (k < t.size() && isSpace(t[k]))
        ++k;
    c = meant;
    return k - i;
}

// --- Where in the page a position stands ---

class PageMap {
  public:
    struct Script {
        size_t begin;
        size_t end;
        bool runnable;            // JavaScript, not data such as JSON-LD
        bool json;                // JSON-LD
        std::u16string_view src;  // an external script's address, its text then unused
        AddressPlace place;       // of its text
    };

    // What the page holds for the tiers: scripts, handlers and data values. The places of the
    // page are walked again for the addresses found (see places), and its lines counted as
    // they are asked for: neither is kept, so that a page of millions of elements costs little.
    explicit PageMap(std::u16string_view page) : page_(page) { walk(true, nullptr); }

    // The place of each position next gives, in page order (SIZE_MAX: no more), to placed.
    void places(const std::function<size_t()>& next,
                const std::function<void(AddressPlace)>& placed) {
        size_t at = next();
        const Ranges ranges = [&](size_t begin, size_t end, AddressPlace place) {
            for (; at < begin; at = next())
                placed(AddressPlace::Text);
            for (; at < end; at = next())
                placed(place);
        };
        walk(false, &ranges);
        for (; at != SIZE_MAX; at = next())
            placed(AddressPlace::Text);
    }
    // Counted on from the line last asked for, so that lines asked for in page order cost one
    // pass: a line ends at LF, or at a CR without LF.
    size_t lineAt(size_t at) const {
        const auto lineEnd = [this](size_t i) {
            return page_[i] == u'\n' ||
                   (page_[i] == u'\r' && (i + 1 == page_.size() || page_[i + 1] != u'\n'));
        };
        at = std::min(at, page_.size());
        for (; lineAt_ < at; ++lineAt_)
            lines_ += lineEnd(lineAt_) ? 1 : 0;
        for (; lineAt_ > at; --lineAt_)
            lines_ -= lineEnd(lineAt_ - 1) ? 1 : 0;
        return lines_ + 1;
    }
    const std::vector<Script>& scripts() const { return scripts_; }
    // Event handler attributes, in page order. A body's (or frameset's) onload and onpageshow
    // are the window's load handlers; other elements' load and error handlers run as the
    // browser loads what the element names, which no reading of the source follows.
    struct Handler {
        size_t valueBegin;
        size_t valueEnd;
        bool windowLoad;
        std::u16string_view name;  // the attribute's, as written
    };
    const std::vector<Handler>& handlers() const { return handlers_; }
    // The values of the script-free form's data attributes.
    struct Carried {
        size_t valueBegin;
        size_t valueEnd;
        bool link;
    };
    const std::vector<Carried>& carried() const { return carried_; }
    // The values of the other data attributes, where pages keep coded addresses for scripts.
    const std::vector<Carried>& dataValues() const { return dataValues_; }

    // The memory its lists hold.
    size_t bytes() const {
        return scripts_.capacity() * sizeof(Script) + handlers_.capacity() * sizeof(Handler) +
               (carried_.capacity() + dataValues_.capacity()) * sizeof(Carried);
    }

  private:
    using Ranges = std::function<void(size_t begin, size_t end, AddressPlace place)>;

    // One pass of the tokenizer: with collect, it lists what the tiers need; each stretch of
    // the page that stands in another place than text goes to ranges, in page order.
    void walk(bool collect, const Ranges* ranges) {
        collect_ = collect;
        ranges_ = ranges;
        std::u16string_view startTag;  // the text of the last start tag
        bool style = false;            // which is a style sheet's
        bool noscript = false;
        bool json = false;  // the script element just opened holds JSON-LD
        html_tokens::ForEachToken(page_, [&](const html_tokens::Token& t) {
            switch (t.kind) {
                case html_tokens::Kind::StartTag:
                case html_tokens::Kind::EndTag:
                    if (!t.foreign && t.nameIs(u"noscript"))
                        noscript = t.kind == html_tokens::Kind::StartTag;
                    tag(t, noscript);
                    if (t.kind == html_tokens::Kind::StartTag) {
                        startTag = page_.substr(t.begin, t.end - t.begin);
                        style = t.nameIs(u"style");
                        if (!t.foreign && t.nameIs(u"script"))
                            json = script(t.end, startTag, noscript);
                    }
                    break;
                case html_tokens::Kind::Comment:
                    add(t.begin, t.innerBegin, AddressPlace::Attribute, noscript);
                    add(t.innerBegin, t.innerEnd, AddressPlace::Comment, noscript);
                    add(t.innerEnd, t.end, AddressPlace::Attribute, noscript);
                    break;
                case html_tokens::Kind::Doctype:
                case html_tokens::Kind::Unclosed:
                    add(t.begin, t.end, AddressPlace::Attribute, noscript);
                    break;
                case html_tokens::Kind::RawText:
                    add(t.begin, t.end, style ? AddressPlace::Style : AddressPlace::Text, noscript);
                    break;
                case html_tokens::Kind::Script: {
                    // The contents of the script element just opened.
                    const AddressPlace place = json ? AddressPlace::JsonLd : AddressPlace::Script;
                    add(t.begin, t.end, place, noscript);
                    if (collect_) {
                        scripts_.back().end = t.end;
                        scripts_.back().place = noscript ? AddressPlace::NoScript : place;
                    }
                    break;
                }
                default:
                    add(t.begin, t.end, AddressPlace::Text, noscript);
                    break;
            }
        });
    }

    void add(size_t begin, size_t end, AddressPlace place, bool noscript) {
        if (ranges_ && begin < end)
            (*ranges_)(begin, end, noscript ? AddressPlace::NoScript : place);
    }

    // A script element opened at contents (its text, if any, follows); whether it holds JSON-LD.
    bool script(size_t contents, std::u16string_view startTag, bool noscript) {
        const auto kind = script_strings::KindOf(
            HtmlAttribute(startTag, u"type").value_or(std::u16string_view()));
        if (collect_) {
            scripts_.push_back({contents, contents,
                                kind == script_strings::ScriptKind::JavaScript && !noscript,
                                kind == script_strings::ScriptKind::Json,
                                HtmlAttribute(startTag, u"src").value_or(std::u16string_view()),
                                AddressPlace::Text});
        }
        return kind == script_strings::ScriptKind::Json;
    }

    // Each attribute value of a tag gets the place it stands for; the rest is the tag's.
    void tag(const html_tokens::Token& t, bool noscript) {
        const std::u16string_view text = page_.substr(t.begin, t.end - t.begin);
        const bool meta = t.nameIs(u"meta");
        const bool window = !t.foreign && (t.nameIs(u"body") || t.nameIs(u"frameset"));
        size_t done = t.begin;
        html_tokens::ForEachAttribute(text, [&](const html_tokens::Attribute& a) {
            std::u16string name(a.name);
            for (char16_t& c : name)
                c = lower(c);
            const size_t valueBegin = t.begin + a.valueBegin;
            const size_t valueEnd = valueBegin + a.value.size();
            add(done, valueBegin, AddressPlace::Attribute, noscript);
            if (collect_ &&
                (name == script_free::kTextAttribute || name == script_free::kLinkAttribute))
                carried_.push_back({valueBegin, valueEnd, name == script_free::kLinkAttribute});
            else if (collect_ && name.starts_with(u"data-"))
                dataValues_.push_back({valueBegin, valueEnd, false});
            if (collect_ && t.kind == html_tokens::Kind::StartTag && !noscript &&
                (name == u"onload" || name == u"onpageshow" || name == u"onerror")) {
                handlers_.push_back({valueBegin, valueEnd, window && name != u"onerror", a.name});
            }
            const bool link =
                name == u"href" || name == u"action" || name == u"src" || name == u"xlink:href";
            add(valueBegin, valueEnd,
                meta               ? AddressPlace::Meta
                : link             ? AddressPlace::LinkValue
                : name == u"style" ? AddressPlace::Style
                                   : AddressPlace::Attribute,
                noscript);
            done = std::max(done, valueEnd);
            return true;
        });
        add(done, t.end, AddressPlace::Attribute, noscript);
    }

    std::u16string_view page_;
    bool collect_ = false;
    const Ranges* ranges_ = nullptr;
    mutable size_t lineAt_ = 0;  // where lines_ were counted up to
    mutable size_t lines_ = 0;
    std::vector<Script> scripts_;
    std::vector<Handler> handlers_;
    std::vector<Carried> carried_;
    std::vector<Carried> dataValues_;
};

AddressForm formOf(std::u16string_view source) {
    if (source.find(u'[') != source.npos || source.find(u'(') != source.npos ||
        source.find(u'{') != source.npos)
        return AddressForm::Spelled;
    std::u16string words(source);
    for (char16_t& c : words)
        c = lower(c);
    if (words.find(u" at ") != words.npos || words.find(u" dot ") != words.npos)
        return AddressForm::Spelled;
    return AddressForm::References;
}

// The coded forms a harvester undoes without running a script, for a data attribute's value:
// hexadecimal bytes XORed with their first (a common CDN form), base64, and ROT13.
std::vector<std::u16string> undoneCodes(std::u16string_view value) {
    std::vector<std::u16string> out;
    if (value.size() < 4 || value.size() > 4096) return out;
    if (value.size() % 2 == 0 &&
        std::all_of(value.begin(), value.end(), [](char16_t c) { return hexValue(c) >= 0; })) {
        const auto byteAt = [&value](size_t i) {
            return static_cast<char>(hexValue(value[i]) * 16 + hexValue(value[i + 1]));
        };
        std::string bytes;
        for (size_t i = 2; i < value.size(); i += 2)
            bytes.push_back(static_cast<char>(byteAt(i) ^ byteAt(0)));
        out.push_back(platform::codepage::decodeUtf8(bytes));
    }
    std::string bits;
    uint32_t buffer = 0;
    int held = 0;
    bool base64 = true;
    for (const char16_t c : value) {
        int v = c >= u'A' && c <= u'Z'   ? c - u'A'
                : c >= u'a' && c <= u'z' ? c - u'a' + 26
                : c >= u'0' && c <= u'9' ? c - u'0' + 52
                : c == u'+' || c == u'-' ? 62
                : c == u'/' || c == u'_' ? 63
                                         : -1;
        if (c == u'=') break;
        if (v < 0) {
            base64 = false;
            break;
        }
        buffer = buffer << 6 | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bits.push_back(static_cast<char>((buffer >> held) & 0xFF));
        }
    }
    if (base64 && !bits.empty()) out.push_back(platform::codepage::decodeUtf8(bits));
    std::u16string rot13(value);
    for (char16_t& c : rot13) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(u'a' + (c - u'a' + 13) % 26);
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(u'A' + (c - u'A' + 13) % 26);
    }
    out.push_back(std::move(rot13));
    return out;
}

// A script as a browser reads it: the old "<!--" and "-->" lines that hide it from ancient
// browsers are comments there.
std::u16string asBrowserReadsIt(std::u16string_view script) {
    std::u16string out(script);
    size_t lineStart = 0;
    while (lineStart < out.size()) {
        size_t k = lineStart;
        while (k < out.size() && (out[k] == u' ' || out[k] == u'\t'))
            ++k;
        if (out.compare(k, 4, u"<!--") == 0) {
            out.replace(k, 4, u"//  ");
        } else if (out.compare(k, 3, u"-->") == 0) {
            out.replace(k, 3, u"// ");
        }
        const size_t lineEnd = out.find_first_of(u"\r\n", lineStart);
        if (lineEnd == out.npos) break;
        lineStart = lineEnd + 1;
    }
    return out;
}

// Every address read so far, at each tier, and where each reading stands in the page: the
// readings of one tier follow each other in page order without overlapping. An address is
// kept as its entry in the report, not as a copy.
class Seen {
  public:
    explicit Seen(const AddressList& report) : report_(report) {}
    void add(size_t tier, size_t entry, size_t begin, size_t end) {
        tiers_[tier].push_back(
            {begin, static_cast<uint32_t>(end - begin), static_cast<uint32_t>(entry)});
    }
    // The address was read already from a stretch that overlaps begin to end.
    bool readBefore(std::u16string_view address, size_t begin, size_t end) const {
        const std::string utf8 = text::toUtf8(address);
        for (const std::deque<Reading>& readings : tiers_) {
            auto it = std::lower_bound(readings.begin(), readings.end(), end,
                                       [](const Reading& r, size_t at) { return r.begin < at; });
            while (it != readings.begin()) {
                --it;
                if (it->begin + it->size <= begin) break;
                if (report_[it->entry].address == utf8) return true;
            }
        }
        return false;
    }
    struct Reading {
        size_t begin;
        uint32_t size;
        uint32_t entry;
    };
    // The readings of a tier, in page order.
    size_t count(size_t tier) const { return tiers_[tier].size(); }
    const Reading& reading(size_t tier, size_t k) const { return tiers_[tier][k]; }
    size_t bytes() const { return (tiers_[0].size() + tiers_[1].size()) * sizeof(Reading); }
    void clear() { tiers_ = {}; }

  private:
    const AddressList& report_;
    std::array<std::deque<Reading>, 2> tiers_;  // which never move what they hold as they grow
};

}  // namespace

ExposedAddress::ExposedAddress(const AddressView& a)
    : address(text::fromUtf8(a.address)),
      line(a.line),
      place(a.place),
      form(a.form),
      tier(a.tier) {}

void AddressList::add(std::u16string_view address, size_t line, AddressPlace place,
                      AddressForm form, int tier) {
    push_back({text::toUtf8(address), line, place, form, tier});
}

void AddressList::push_back(const AddressView& a) {
    // Blocks as large as all before them, from 256 bytes up to 1 MB (a longer address: one of
    // its own), so that a short list stays small.
    constexpr size_t kBlock = size_t{1} << 20;
    if (blocks_.empty() || blocks_.back().size() + a.address.size() > blocks_.back().capacity()) {
        blocks_.emplace_back().reserve(
            std::max(std::clamp<size_t>(blockBytes_, 256, kBlock), a.address.size()));
        blockBytes_ += blocks_.back().capacity();
    }
    std::string& block = blocks_.back();
    entries_.push_back({a.line, static_cast<uint32_t>(blocks_.size() - 1),
                        static_cast<uint32_t>(block.size()),
                        static_cast<uint32_t>(a.address.size()), static_cast<uint8_t>(a.place),
                        static_cast<uint8_t>(a.form), static_cast<uint8_t>(a.tier)});
    block += a.address;
}

void AddressList::append(const AddressList& other) {
    for (const AddressView a : other)
        push_back(a);
}

void AddressList::sortByLine() {
    const auto byLine = [](const Entry& a, const Entry& b) { return a.line < b.line; };
    if (std::is_sorted(entries_.begin(), entries_.end(), byLine)) return;
    std::stable_sort(entries_.begin(), entries_.end(), byLine);
}

void AddressList::keepUpToTier(int tier) {
    std::erase_if(entries_, [tier](const Entry& e) { return e.tier > tier; });
}

std::u16string_view PlaceName(AddressPlace place) {
    switch (place) {
        case AddressPlace::Text:
            return u"text";
        case AddressPlace::LinkValue:
            return u"link";
        case AddressPlace::Attribute:
            return u"attribute";
        case AddressPlace::Comment:
            return u"comment";
        case AddressPlace::Script:
            return u"script";
        case AddressPlace::JsonLd:
            return u"json-ld";
        case AddressPlace::Meta:
            return u"meta";
        case AddressPlace::NoScript:
            return u"noscript";
        case AddressPlace::Style:
            return u"style";
    }
    return u"text";
}

std::u16string_view FormName(AddressForm form) {
    switch (form) {
        case AddressForm::Plain:
            return u"plain";
        case AddressForm::References:
            return u"references";
        case AddressForm::Spelled:
            return u"spelled";
        case AddressForm::Script:
            return u"script";
        case AddressForm::Escaped:
            return u"escaped";
        case AddressForm::Decoder:
            return u"decoder";
        case AddressForm::Coded:
            return u"coded";
    }
    return u"plain";
}

namespace {

// A harvester reads an address in one writing, CJK or not, on each side of its "@" (in each
// label of its domain): Japanese text right before or after an address is not part of it.
class Writing {
  public:
    // Whether c goes on with what was read so far: its letters, digits and marks are all CJK
    // or none.
    bool takes(char32_t c) {
        const unicode_words::WordClass k = unicode_words::ClassOf(c);
        if (k == unicode_words::WordClass::None || c == U'_') return true;
        if (seen_ != unicode_words::WordClass::None && seen_ != k) return false;
        seen_ = k;
        return true;
    }

  private:
    unicode_words::WordClass seen_ = unicode_words::WordClass::None;
};

// Where the domain label that starts at text[at] ends: letters, digits and marks, "_" and "-".
size_t labelEnd(std::u16string_view text, size_t at) {
    Writing writing;
    while (at < text.size()) {
        const unicode_words::Char c = unicode_words::At(text, at);
        if (!(isWord(c.value) || c.value == U'-') || !writing.takes(c.value)) break;
        at += c.size;
    }
    return at;
}

}  // namespace

void ForEachHarvestedAddress(std::u16string_view text,
                             const std::function<void(size_t, size_t)>& found) {
    // A Unicode-aware harvester's pattern, as Python's re reads [\w.+'-]+@[\w-]+(\.[\w-]+)+:
    // letters, digits and marks of any script. Leading dots, "%" and quotes are left out, and so
    // is a domain whose last label is digits alone (a version number: "lodash@4.17.21").
    size_t restStart = 0;
    for (size_t at = text.find(u'@'); at != text.npos; at = text.find(u'@', at + 1)) {
        if (at < restStart) continue;
        size_t begin = at;
        Writing local;
        while (begin > restStart) {
            const unicode_words::Char c = unicode_words::Before(text, begin, restStart);
            if (!isLocalChar(c.value) || !local.takes(c.value)) break;
            begin -= c.size;
        }
        while (begin < at && (text[begin] == u'.' || text[begin] == u'%' || text[begin] == u'\''))
            ++begin;
        size_t end = labelEnd(text, at + 1);
        size_t lastLabel = at + 1;
        size_t labels = end > at + 1 ? 1 : 0;
        while (labels > 0 && end < text.size() && text[end] == u'.') {
            const size_t next = labelEnd(text, end + 1);
            if (next == end + 1) break;
            lastLabel = end + 1;
            end = next;
            ++labels;
        }
        const std::u16string_view last = text.substr(lastLabel, end - lastLabel);
        const bool number = std::all_of(last.begin(), last.end(), [](char16_t c) {
            return (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        });
        if (begin < at && labels >= 2 && !number) {
            found(begin, end);
            restStart = end;
        }
    }
}

DecodedText DecodeForHarvest(std::u16string_view text) {
    DecodedText d{std::u16string(text), std::vector<size_t>(text.size())};
    for (size_t i = 0; i < text.size(); ++i)
        d.from[i] = i;
    // References may hide percent codes, and either may spell out "[at]". The escapes of
    // script strings are read only by running or parsing the scripts: tier 2.
    d = pass(d, reference);
    d = pass(d, percent);
    return pass(d, spelled);
}

namespace {
// The text of a page's external script, or nothing where it is not read.
using ScriptLoader = std::function<std::optional<std::u16string>(std::u16string_view src)>;
void runScripts(std::u16string_view page, const PageMap& map, const page_elements::PageNodes& nodes,
                ScriptRunner& runner, const ScriptLoader& load, const Seen& seen,
                PageExposure& report);

// A same-site script from disk: its address counts from the page's folder (a leading "/" too),
// its query and fragment left out. Another site's script, one outside the folder (a link out of
// it too) and one that cannot be read are not read, as a harvester that stays on the site would
// not.
std::optional<std::u16string> sameSiteScript(const std::u16string& folder,
                                             std::u16string_view attribute) {
    // The address as the browser has it: references decoded, then its path's percent codes.
    const std::u16string value = DecodeReferences(attribute, true);
    const std::u16string_view src =
        std::u16string_view(value).substr(0, value.find_first_of(u"?#"));
    if (folder.empty() || src.empty() || src.starts_with(u"//") ||
        src.find(u':') != std::u16string_view::npos)
        return std::nullopt;
    std::vector<std::string> parts;
    const std::string bytes = text::toUtf8(src);
    for (size_t at = 0; at <= bytes.size();) {
        const size_t slash = std::min(bytes.find('/', at), bytes.size());
        std::string part;
        for (size_t i = at; i < slash; ++i) {
            if (bytes[i] == '%' && i + 2 < slash && html_chars::hexValue(bytes[i + 1]) >= 0 &&
                html_chars::hexValue(bytes[i + 2]) >= 0) {
                part += static_cast<char>(html_chars::hexValue(bytes[i + 1]) * 16 +
                                          html_chars::hexValue(bytes[i + 2]));
                i += 2;
            } else {
                part += bytes[i];
            }
        }
        at = slash + 1;
        // A coded "/" or NUL names no file of the folder.
        if (part.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            return std::nullopt;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
    }
    std::string path;
    for (const std::string& part : parts)
        path += (path.empty() ? "" : "/") + part;
    constexpr size_t kLargest = 4 << 20;
    std::string script;
    // Links are followed only as far as they stay in the folder, as the browser's site does.
    if (parts.empty() ||
        !platform::readFileBeneath(text::toBytes(folder), path, script, nullptr, kLargest))
        return std::nullopt;
    if (script.starts_with("\xEF\xBB\xBF")) script.erase(0, 3);
    return platform::codepage::decodeUtf8(script);
}
}  // namespace

struct PageCheck::State {
    State(std::u16string_view text, std::u16string_view where, size_t memory)
        : page(text), folder(where), map(text), memoryBytes(memory) {}
    // Whether what the readings hold went past their memory; the report is then dropped.
    bool overMemory() {
        if (!over &&
            report.addresses.bytes() + seen.bytes() + map.bytes() + stretch * kDecodedBytes >
                memoryBytes) {
            over = true;
            report = {};
        }
        return over;
    }
    // Tier 1 decodes the page a stretch at a time, each character held twice with where it
    // came from while a decoding step makes its copy.
    static constexpr size_t kStretch = size_t{1} << 18;
    static constexpr size_t kDecodedBytes = 2 * (sizeof(char16_t) + sizeof(size_t));

    std::u16string_view page;
    std::u16string folder;  // where its same-site scripts are read from ("": none)
    PageMap map;
    size_t memoryBytes;
    size_t stretch = 0;  // the characters of the stretch tier 1 decodes
    bool over = false;
    PageExposure report;
    Seen seen{report.addresses};  // every address read at tiers 0 and 1
};

PageCheck::PageCheck(std::u16string_view page, std::u16string_view folder, size_t memoryBytes)
    : state_(std::make_unique<State>(page, folder, memoryBytes)) {
    State& state = *state_;
    PageMap& map = state.map;
    Seen& seen = state.seen;
    AddressList& addresses = state.report.addresses;
    if (state.overMemory()) return;

    // Lines are counted as the addresses come, in page order; places once all have come.
    ForEachHarvestedAddress(page, [&](size_t b, size_t e) {
        if (state.over) return;
        const std::u16string address = lowered(page.substr(b, e - b));
        seen.add(0, addresses.size(), b, e);
        addresses.add(address, map.lineAt(b), AddressPlace::Text, AddressForm::Plain, 0);
        state.overMemory();
    });

    // Tier 1 a stretch at a time, cut before a "<" (or, where none comes soon, at a line end):
    // no decoding reaches across either, and the decoded copies stay small whatever the page.
    for (size_t from = 0; from < page.size() && !state.over;) {
        size_t to = std::min(page.size(), from + State::kStretch);
        if (to < page.size()) {
            size_t cut = page.find(u'<', to);
            if (cut == std::u16string_view::npos || cut - to > State::kStretch) {
                const size_t lineEnd = page.find(u'\n', to);
                if (lineEnd < cut) cut = lineEnd + 1;
            }
            to = std::min(cut, page.size());
        }
        state.stretch = to - from;
        if (state.overMemory()) break;
        const DecodedText decoded = DecodeForHarvest(page.substr(from, to - from));
        ForEachHarvestedAddress(decoded.text, [&](size_t b, size_t e) {
            if (state.over) return;
            const size_t begin = from + decoded.from[b];
            const size_t end = from + decoded.from[e - 1] + 1;
            const std::u16string address =
                lowered(std::u16string_view(decoded.text).substr(b, e - b));
            if (seen.readBefore(address, begin, end)) return;
            seen.add(1, addresses.size(), begin, end);
            addresses.add(address, map.lineAt(begin), AddressPlace::Text,
                          formOf(page.substr(begin, end - begin)), 1);
            state.overMemory();
        });
        from = to;
    }
    state.stretch = 0;
    if (state.over) return;

    // The places of tiers 0 and 1, in one more walk of the page: each tier's readings are in
    // page order, and the two are merged.
    std::array<size_t, 2> taken{0, 0};
    size_t tier = 0;  // of the reading whose place comes next
    const auto nextOf = [&](size_t t) {
        return taken[t] < seen.count(t) ? seen.reading(t, taken[t]).begin : SIZE_MAX;
    };
    map.places(
        [&] {
            tier = nextOf(1) < nextOf(0) ? 1 : 0;
            return nextOf(tier);
        },
        [&](AddressPlace place) {
            addresses.setPlace(seen.reading(tier, taken[tier]++).entry, place);
        });

    // Coded forms whose decoding is public: the script-free form (its decoder ships with every
    // page that uses it) and the data attributes' common codes.
    const auto undone = [&](const PageMap::Carried& value, const std::u16string& text,
                            AddressPlace place, AddressForm form) {
        ForEachHarvestedAddress(text, [&](size_t b, size_t e) {
            if (state.over) return;
            const std::u16string address = lowered(std::u16string_view(text).substr(b, e - b));
            if (seen.readBefore(address, value.valueBegin, value.valueEnd)) return;
            addresses.add(address, map.lineAt(value.valueBegin), place, form, 1);
            state.overMemory();
        });
    };
    for (const PageMap::Carried& carried : map.carried()) {
        if (const auto value = script_free::Decode(
                page.substr(carried.valueBegin, carried.valueEnd - carried.valueBegin)))
            undone(carried, *value, carried.link ? AddressPlace::LinkValue : AddressPlace::Text,
                   AddressForm::Decoder);
    }
    for (const PageMap::Carried& data : map.dataValues()) {
        for (const std::u16string& text :
             undoneCodes(page.substr(data.valueBegin, data.valueEnd - data.valueBegin)))
            undone(data, text, AddressPlace::Attribute, AddressForm::Coded);
    }
}

PageCheck::~PageCheck() = default;

bool PageCheck::HasScripts() const {
    const auto& scripts = state_->map.scripts();
    return !state_->map.handlers().empty() ||
           std::any_of(scripts.begin(), scripts.end(),
                       [](const PageMap::Script& s) { return s.runnable || s.json; });
}

bool PageCheck::OverMemory() const {
    return state_->over;
}

PageExposure PageCheck::ScriptReadings(ScriptRunner& runner) const {
    PageExposure readings;
    const std::u16string& folder = state_->folder;
    // The scripts' document, read where they run.
    const PageMap& map = state_->map;
    const auto& scripts = map.scripts();
    page_elements::PageNodes nodes;
    if (!map.handlers().empty() || std::any_of(scripts.begin(), scripts.end(),
                                               [](const PageMap::Script& s) { return s.runnable; }))
        nodes = page_elements::ReadPageNodes(state_->page);
    runScripts(
        state_->page, map, nodes, runner,
        [&folder](std::u16string_view src) { return sameSiteScript(folder, src); }, state_->seen,
        readings);
    return readings;
}

PageExposure PageCheck::Report(PageExposure scripts) {
    PageExposure report = std::move(state_->report);
    state_->report = {};
    state_->seen.clear();
    report.addresses.append(scripts.addresses);
    report.scripts = std::move(scripts.scripts);
    report.addresses.sortByLine();
    return report;
}

PageExposure CheckPageExposure(std::u16string_view page, ScriptRunner* runner) {
    PageCheck check(page);
    if (!runner) return check.Report();
    PageExposure scripts = check.ScriptReadings(*runner);
    return check.Report(std::move(scripts));
}

namespace {

void runScripts(std::u16string_view page, const PageMap& map, const page_elements::PageNodes& nodes,
                ScriptRunner& runner, const ScriptLoader& load, const Seen& seen,
                PageExposure& report) {
    const auto readBefore = [&seen](const std::u16string& address, size_t begin, size_t end) {
        return seen.readBefore(address, begin, end);
    };
    // A harvester that runs or parses scripts reads their strings, escapes and all, and the
    // structured data as any reader of it does.
    for (const PageMap::Script& script : map.scripts()) {
        if (!script.runnable && !script.json) continue;
        const std::u16string_view text = page.substr(script.begin, script.end - script.begin);
        const auto strings = script.json
                                 ? script_strings::JsonStrings(text)
                                 : script_strings::JavaScriptStrings(asBrowserReadsIt(text));
        if (!strings) continue;
        for (const script_strings::Range& r : *strings) {
            const std::u16string value =
                script_strings::LiteralValue(text.substr(r.begin, r.end - r.begin));
            ForEachHarvestedAddress(value, [&](size_t b, size_t e) {
                const std::u16string address = lowered(std::u16string_view(value).substr(b, e - b));
                const size_t begin = script.begin + r.begin, end = script.begin + r.end;
                if (readBefore(address, begin, end)) return;
                report.addresses.add(address, map.lineAt(begin), script.place, AddressForm::Escaped,
                                     2);
            });
        }
    }
    // What a script wrote is HTML to the browser: its references decoded, as at tier 1.
    const auto read = [&](const ScriptRunner::Outcome& ran, const PageMap::Script& script) {
        if (ran.timedOut || !ran.error.empty())
            report.scripts.push_back({map.lineAt(script.begin), ran.timedOut, ran.error});
        const DecodedText written = DecodeForHarvest(ran.written);
        std::unordered_set<std::u16string> fromThisScript;
        ForEachHarvestedAddress(written.text, [&](size_t b, size_t e) {
            const std::u16string address =
                lowered(std::u16string_view(written.text).substr(b, e - b));
            if (readBefore(address, script.begin, script.end) ||
                !fromThisScript.insert(address).second)
                return;
            report.addresses.add(address, map.lineAt(script.begin), AddressPlace::Script,
                                 AddressForm::Script, 2);
        });
    };
    std::optional<PageMap::Script> last;
    bool begun = false;
    const auto begin = [&] {
        if (!begun) runner.Page(nodes.json, page);
        begun = true;
    };
    // A window's load handler attribute is its onload, set where the tag stands; the other
    // load and error handlers leave the page unknown.
    const auto& handlers = map.handlers();
    size_t h = 0;
    const auto handlersBefore = [&](size_t at) {
        for (; h < handlers.size() && handlers[h].valueBegin < at; ++h) {
            const PageMap::Handler& handler = handlers[h];
            const PageMap::Script where{handler.valueBegin,     handler.valueEnd, true, false, {},
                                        AddressPlace::Attribute};
            if (!handler.windowLoad) {
                report.scripts.push_back(
                    {map.lineAt(handler.valueBegin), false,
                     u"its " + std::u16string(handler.name) +
                         u" attribute runs as the browser loads what the element names"});
                continue;
            }
            begin();
            const std::u16string body = DecodeReferences(
                page.substr(handler.valueBegin, handler.valueEnd - handler.valueBegin), true);
            read(runner.Run(u"this.onload = function (event) {\n" + body + u"\n};", SIZE_MAX),
                 where);
            last = where;
        }
    };
    for (size_t k = 0; k < map.scripts().size(); ++k) {
        const PageMap::Script& script = map.scripts()[k];
        if (!script.runnable) continue;
        handlersBefore(script.begin);
        begin();
        // The script elements of the page's nodes are the map's, one for one.
        const size_t element = k < nodes.scripts.size() ? nodes.scripts[k] : SIZE_MAX;
        // A browser runs an external script in place of the element's own text.
        if (script.src.empty()) {
            read(runner.Run(asBrowserReadsIt(page.substr(script.begin, script.end - script.begin)),
                            element),
                 script);
        } else if (const std::optional<std::u16string> text = load(script.src)) {
            read(runner.Run(*text, element), script);
        } else {
            continue;
        }
        last = script;
    }
    handlersBefore(page.size() + 1);
    // The load listeners and timers, told at the page's last script.
    if (last) read(runner.Finish(), *last);
}

}  // namespace
