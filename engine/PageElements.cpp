/*
 * Builds the JSON node list that PageElements.h describes by feeding each tokenizer token to a
 * Builder, which keeps a stack of open elements. Texts in a row gather into one string node,
 * flushed before each tag, so node indices stay in document order. A non-void element's end,
 * innerEnd and outerEnd are not yet known when it is written, so fixed-width blank slots are
 * reserved and filled in place when it closes. The script indices are collected along the way and
 * returned with the JSON.
 */
#include "engine/PageElements.h"

#include <array>
#include <cstdio>

#include "engine/HtmlChars.h"
#include "engine/HtmlTokenizer.h"
#include "engine/VeilmarkCore.h"

namespace page_elements {
namespace {

using html_chars::lowered;
using namespace std::literals;

// Void elements never hold contents, so they are written already closed and never pushed on the
// stack.
constexpr std::array kVoid{u"area"sv,  u"base"sv,   u"br"sv,    u"col"sv,  u"embed"sv,
                           u"hr"sv,    u"img"sv,    u"input"sv, u"link"sv, u"meta"sv,
                           u"param"sv, u"source"sv, u"track"sv, u"wbr"sv,  u"keygen"sv};
// The start tags that end an open p.
constexpr std::array kEndsP{
    u"address"sv, u"article"sv, u"aside"sv,    u"blockquote"sv, u"details"sv, u"dialog"sv,
    u"div"sv,     u"dl"sv,      u"fieldset"sv, u"figcaption"sv, u"figure"sv,  u"footer"sv,
    u"form"sv,    u"h1"sv,      u"h2"sv,       u"h3"sv,         u"h4"sv,      u"h5"sv,
    u"h6"sv,      u"header"sv,  u"hgroup"sv,   u"hr"sv,         u"main"sv,    u"menu"sv,
    u"nav"sv,     u"ol"sv,      u"p"sv,        u"pre"sv,        u"section"sv, u"table"sv,
    u"ul"sv,      u"li"sv,      u"dd"sv,       u"dt"sv};

template <size_t N>
bool isOneOf(std::u16string_view name, const std::array<std::u16string_view, N>& names) {
    for (const std::u16string_view n : names)
        if (n == name) return true;
    return false;
}

void appendString(std::u16string& json, std::u16string_view s) {
    json.push_back(u'"');
    for (const char16_t c : s) {
        if (c == u'"' || c == u'\\') {
            json.push_back(u'\\');
            json.push_back(c);
        } else if (c < 0x20) {
            constexpr char16_t kHex[] = u"0123456789abcdef";
            json += u"\\u00";
            json.push_back(kHex[c >> 4]);
            json.push_back(kHex[c & 15]);
        } else {
            json.push_back(c);
        }
    }
    json.push_back(u'"');
}

// Writes n in decimal, e.g. -1 for an element with no parent.
void appendNumber(std::u16string& json, long long n) {
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%lld", n);
    for (int i = 0; i < length; ++i)
        json.push_back(static_cast<char16_t>(digits[i]));
}

// Room for a number that is known only when the element closes: spaces, which JSON skips.
constexpr size_t kSlot = 11;  // ten digits and a comma

class Builder {
  public:
    explicit Builder(std::u16string_view page) : page_(page) { json_.push_back(u'['); }

    // Start and end tags flush the pending text first, so the text is numbered before the element
    // that follows it.
    void token(const html_tokens::Token& t) {
        switch (t.kind) {
            case html_tokens::Kind::Text:
            case html_tokens::Kind::RcData:
                // Only ordinary text and RCDATA have their references decoded; raw text, script
                // and plaintext are copied as they stand.
                text_ += DecodeReferences(page_.substr(t.begin, t.end - t.begin), false);
                break;
            case html_tokens::Kind::RawText:
            case html_tokens::Kind::Script:
            case html_tokens::Kind::PlainText:
                text_ += page_.substr(t.begin, t.end - t.begin);
                break;
            case html_tokens::Kind::Cdata:
                // A CDATA section gives only what lies between its delimiters.
                text_ += page_.substr(t.innerBegin, t.innerEnd - t.innerBegin);
                break;
            case html_tokens::Kind::StartTag:
                flush();
                start(t);
                break;
            case html_tokens::Kind::EndTag:
                flush();
                end(t);
                break;
            default:
                break;  // comments, doctypes and what a browser drops hold no text
        }
    }

    // Closes whatever is still open at the page's end, so every reserved slot is filled.
    PageNodes finish() {
        flush();
        while (!open_.empty())
            close(page_.size(), page_.size());
        json_.push_back(u']');
        return {std::move(json_), std::move(scripts_)};
    }

  private:
    struct Open {
        uint32_t index;
        std::u16string name;
        // Offset of the first of three 11-unit slots in json_.
        size_t slot;  // where its end, innerEnd and outerEnd go in the JSON
    };

    // count_ is the index the next node will get; a comma goes before every node but the first.
    void separate() {
        if (count_ > 0) json_.push_back(u',');
        ++count_;
    }

    void flush() {
        if (text_.empty()) return;
        separate();
        appendString(json_, text_);
        text_.clear();
    }

    std::u16string_view top() const { return open_.empty() ? u""sv : open_.back().name; }

    // Fills the top element's three slots. end is count_, the index just past its last descendant,
    // because pending text was flushed first.
    void close(size_t innerEnd, size_t outerEnd) {
        const Open& e = open_.back();
        char16_t* slot = json_.data() + e.slot;
        // For example, closing at count_ 7 with innerEnd 120 writes "7", "120" and "120" over the
        // spaces; the unused spaces stay and JSON skips them.
        for (const size_t n : {static_cast<size_t>(count_), innerEnd, outerEnd}) {
            char digits[24];
            const int length = std::snprintf(digits, sizeof digits, "%zu", n);
            // At most ten digits fit before the slot's comma.
            for (int i = 0; i < length && i < 10; ++i)
                slot[i] = static_cast<char16_t>(digits[i]);
            slot += kSlot;
        }
        open_.pop_back();
    }

    void start(const html_tokens::Token& t) {
        const std::u16string name = lowered(t.name);
        if (!t.foreign) {
            // What a browser's tree builder ends before it opens this one.
            if (top() == u"p" && isOneOf(name, kEndsP)) close(t.begin, t.begin);
            if ((name == u"li" && top() == u"li") ||
                ((name == u"dt" || name == u"dd") && (top() == u"dt" || top() == u"dd")) ||
                ((name == u"option" || name == u"optgroup") && top() == u"option") ||
                ((name == u"td" || name == u"th" || name == u"tr") &&
                 (top() == u"td" || top() == u"th")) ||
                (name == u"body" && top() == u"head"))
                close(t.begin, t.begin);
            // Comes after the td/th check, so a tr that has just closed an open cell also closes
            // its row.
            if (name == u"tr" && top() == u"tr") close(t.begin, t.begin);
            // count_ here is this script's own index, since separate has not yet run.
            if (name == u"script") scripts_.push_back(count_);
        }
        const uint32_t index = count_;
        separate();
        json_.push_back(u'[');
        appendString(json_, name);
        json_.push_back(u',');
        appendNumber(json_, open_.empty() ? -1 : static_cast<long long>(open_.back().index));
        json_.push_back(u',');
        appendNumber(json_, static_cast<long long>(t.begin));
        json_.push_back(u',');
        appendNumber(json_, static_cast<long long>(t.end));
        json_.push_back(u',');
        // A foreign element is empty only when self-closed; an HTML one only when it is void.
        const bool empty = t.foreign ? t.selfClosing : isOneOf(name, kVoid);
        const size_t slot = json_.size();
        if (empty) {
            // An empty element ends at index+1, and its inner and outer ends both fall at its
            // start tag's end.
            for (const size_t n : {static_cast<size_t>(index) + 1, t.end, t.end}) {
                appendNumber(json_, static_cast<long long>(n));
                json_.push_back(u',');
            }
        } else {
            for (int i = 0; i < 3; ++i)
                json_ += u"          ,"sv;
        }
        // The attributes, the first of each name.
        std::vector<std::u16string> names;
        // A later attribute with a name already seen is skipped.
        html_tokens::ForEachAttribute(page_.substr(t.begin, t.end - t.begin),
                                      [&](const html_tokens::Attribute& a) {
                                          std::u16string attribute = lowered(a.name);
                                          for (const std::u16string& n : names)
                                              if (n == attribute) return true;
                                          appendString(json_, attribute);
                                          json_.push_back(u',');
                                          appendString(json_, DecodeReferences(a.value, true));
                                          json_.push_back(u',');
                                          names.push_back(std::move(attribute));
                                          return true;
                                      });
        // Replaces the last trailing comma, which the slots always leave, with the closing
        // bracket.
        json_.back() = u']';
        if (!empty) open_.push_back({index, name, slot});
    }

    // Closes up to the nearest open element of the same name; an end tag that matches nothing open
    // is ignored.
    void end(const html_tokens::Token& t) {
        const std::u16string name = lowered(t.name);
        if (name.empty()) return;
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k].name != name) continue;
            while (open_.size() > k + 1)
                close(t.begin, t.begin);
            close(t.begin, t.end);
            return;
        }
    }

    std::u16string_view page_;
    std::u16string json_;
    std::u16string text_;  // the text not yet written: texts in a row are one node
    std::vector<Open> open_;
    std::vector<uint32_t> scripts_;
    uint32_t count_ = 0;
};

}  // namespace

PageNodes ReadPageNodes(std::u16string_view page) {
    Builder builder(page);
    html_tokens::ForEachToken(page, [&](const html_tokens::Token& t) { builder.token(t); });
    return builder.finish();
}

}  // namespace page_elements
