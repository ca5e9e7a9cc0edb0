#include "engine/ScriptStrings.h"

#include <algorithm>
#include <array>

#include "engine/HtmlChars.h"
#include "engine/HtmlTokenizer.h"
#include "engine/HtmlSegments.h"
#include "engine/cSearchMA.h"

namespace script_strings {
namespace {

using html_chars::hexValue;

// Only CR and LF count here; U+2028 and U+2029 pass as ordinary characters.
bool isLineEnd(char16_t c) {
    return c == u'\n' || c == u'\r';
}

// Every unit at or above 0x80 counts, so non-ASCII letters need no table; the two non-ASCII blanks
// the scanner knows are skipped before this test is reached.
bool isIdentifierPart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'$' || c >= 0x80;
}

// After these words an expression starts, so a "/" opens a regular expression.
bool keywordBeforeExpression(std::u16string_view word) {
    // A "/" right after one of these words opens a regular expression, as in "return /a/g", while
    // after any other word it divides, as in "x / 2".
    static constexpr std::array<std::u16string_view, 16> kWords = {
        u"return", u"typeof", u"instanceof", u"in",   u"of",    u"new",   u"delete",  u"void",
        u"throw",  u"case",   u"do",         u"else", u"yield", u"await", u"extends", u"with"};
    for (const std::u16string_view w : kWords) {
        if (word == w) return true;
    }
    return false;
}

// A light tokenizer: it only needs to tell string literals apart from comments and regular
// expressions, and regexAllowed guesses from the previous token whether a "/" divides or opens a
// pattern.
class JavaScriptScanner {
  public:
    explicit JavaScriptScanner(std::u16string_view s) : s_(s) {}

    std::optional<std::vector<Range>> run() {
        // code(false) returns true only at the end of input with balanced braces; a stray
        // top-level "}" returns false because substitution is false.
        if (!code(false) || at_ != s_.size()) return std::nullopt;
        return std::move(strings_);
    }

  private:
    // Code up to the end, or (inside a template substitution) up to its closing "}".
    bool code(bool substitution) {
        // depth counts only braces opened in this call, so in "${ {a:1} }" the object's braces go
        // 1 and back to 0, and the next "}" ends the substitution.
        int depth = 0;
        bool regexAllowed = true;
        // Starts true so that "-->" on the first line counts as a comment too.
        bool lineStart = true;
        while (at_ < s_.size()) {
            const char16_t c = s_[at_];
            if (isLineEnd(c)) {
                lineStart = true;
                ++at_;
                continue;
            }
            if (c == u' ' || c == u'\t' || c == u'\f' || c == u'\v' || c == 0xA0 || c == 0xFEFF) {
                ++at_;
                continue;
            }
            // Keeps the flag for this character before it is cleared, for the "-->" test below.
            const bool wasLineStart = lineStart;
            lineStart = false;
            if (c == u'/' && next(1) == u'/') {
                skipLine();
                continue;
            }
            if (c == u'/' && next(1) == u'*') {
                const size_t close = s_.find(u"*/", at_ + 2);
                // An unterminated block comment makes the whole source unreadable.
                if (close == std::u16string_view::npos) return false;
                at_ = close + 2;
                continue;
            }
            // The comments of scripts in HTML: "<!--" anywhere, "-->" at a line's start.
            if (s_.substr(at_, 4) == u"<!--" || (wasLineStart && s_.substr(at_, 3) == u"-->")) {
                skipLine();
                continue;
            }
            if (c == u'"' || c == u'\'') {
                if (!quoted(c)) return false;
                // After a string a "/" divides: in "'a' / 2" the slash is no pattern.
                regexAllowed = false;
                continue;
            }
            if (c == u'`') {
                if (!templateLiteral()) return false;
                regexAllowed = false;
                continue;
            }
            if (c == u'/') {
                if (regexAllowed) {
                    if (!regularExpression()) return false;
                    regexAllowed = false;
                } else {
                    ++at_;
                    // After a division sign an operand follows, so the next "/" opens a pattern.
                    regexAllowed = true;
                }
                continue;
            }
            if (isIdentifierPart(c) || c == u'\\') {
                const size_t start = at_;
                while (at_ < s_.size() && (isIdentifierPart(s_[at_]) || s_[at_] == u'\\'))
                    ++at_;
                const std::u16string_view word = s_.substr(start, at_ - start);
                const bool number = word[0] >= u'0' && word[0] <= u'9';
                // A number, and any word outside the list, lets a "/" after it divide.
                regexAllowed = !number && keywordBeforeExpression(word);
                continue;
            }
            // A decimal fraction such as ".5"; a "." before a letter is member access and falls to
            // the punctuation case below.
            if (c == u'.' && next(1) >= u'0' && next(1) <= u'9') {
                ++at_;
                while (at_ < s_.size() && isIdentifierPart(s_[at_]))
                    ++at_;
                regexAllowed = false;
                continue;
            }
            // Any other punctuation is taken one unit at a time; after it, except after ")" or
            // "]", a "/" opens a pattern.
            ++at_;
            if (c == u'{') {
                ++depth;
            } else if (c == u'}') {
                if (depth == 0) return substitution;  // the end of a substitution
                --depth;
            }
            if ((c == u'+' || c == u'-') && next(0) == c) {
                // Taking both units keeps "i++ / 2" a division.
                ++at_;  // "++" and "--" mostly follow an operand
                regexAllowed = false;
                continue;
            }
            regexAllowed = c != u')' && c != u']';
        }
        // Input that ends inside a substitution, or with an unclosed brace, fails.
        return !substitution && depth == 0;
    }

    // Past the end this gives 0, which is no hex digit, so a truncated escape fails its checks.
    char16_t next(size_t ahead) const { return at_ + ahead < s_.size() ? s_[at_ + ahead] : 0; }

    static bool isHex(char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }

    // Steps over the escape at a backslash; false for a "\\x" or "\\u" escape that JavaScript
    // refuses.
    bool escape() {
        const char16_t kind = next(1);
        if (kind == u'x') {
            if (!isHex(next(2)) || !isHex(next(3))) return false;
            at_ += 4;
        } else if (kind == u'u' && next(2) == u'{') {
            size_t k = 3;
            while (isHex(next(k)))
                ++k;
            if (k == 3 || next(k) != u'}') return false;
            at_ += k + 1;
        } else if (kind == u'u') {
            for (size_t k = 2; k < 6; ++k) {
                if (!isHex(next(k))) return false;
            }
            at_ += 6;
        } else {
            at_ += kind == u'\r' && next(2) == u'\n' ? 3 : 2;
        }
        // A backslash as the last unit steps past the end and fails here.
        return at_ <= s_.size();
    }

    void skipLine() {
        while (at_ < s_.size() && !isLineEnd(s_[at_]))
            ++at_;
    }

    // A string literal: a line may go on only after a backslash.
    bool quoted(char16_t quote) {
        // The range starts after the opening quote and ends before the closing one; an unescaped
        // line end fails, while a backslash before one is a line continuation handled by escape.
        const size_t begin = ++at_;
        while (at_ < s_.size()) {
            const char16_t c = s_[at_];
            if (c == quote) {
                strings_.push_back({begin, at_});
                ++at_;
                return true;
            }
            if (isLineEnd(c)) return false;
            if (c == u'\\') {
                if (!escape()) return false;
                continue;
            }
            ++at_;
        }
        return false;
    }

    // Template text may span lines. "`a${x}b`" yields a range for "a", then any strings inside x,
    // then one for "b", keeping source order.
    bool templateLiteral() {
        size_t begin = ++at_;
        while (at_ < s_.size()) {
            const char16_t c = s_[at_];
            if (c == u'`') {
                strings_.push_back({begin, at_});
                ++at_;
                return true;
            }
            if (c == u'\\') {
                if (!escape()) return false;
                continue;
            }
            if (c == u'$' && next(1) == u'{') {
                strings_.push_back({begin, at_});
                at_ += 2;
                if (!code(true)) return false;
                // code(true) has already stepped past the closing "}", so the next plain part
                // starts right after it.
                begin = at_;
                continue;
            }
            ++at_;
        }
        return false;
    }

    // A backslash skips the next unit unchecked; a "/" inside a character class does not close the
    // pattern, as in "/[/]/"; the flags are read as identifier characters. Strings inside a
    // pattern are never recorded.
    bool regularExpression() {
        ++at_;
        bool inClass = false;
        while (at_ < s_.size()) {
            const char16_t c = s_[at_];
            if (isLineEnd(c)) return false;
            if (c == u'\\') {
                at_ += 2;
                continue;
            }
            ++at_;
            if (c == u'[') inClass = true;
            if (c == u']') inClass = false;
            if (c == u'/' && !inClass) {
                while (at_ < s_.size() && isIdentifierPart(s_[at_]))
                    ++at_;  // the flags
                return true;
            }
        }
        return false;
    }

    std::u16string_view s_;
    size_t at_ = 0;
    std::vector<Range> strings_;
};

// Strict JSON: the four JSON blanks only, no comments, no trailing commas; both names and values
// are recorded.
class JsonScanner {
  public:
    explicit JsonScanner(std::u16string_view s) : s_(s) {}

    std::optional<std::vector<Range>> run() {
        space();
        if (!value(0)) return std::nullopt;
        space();
        if (at_ != s_.size()) return std::nullopt;
        return std::move(strings_);
    }

  private:
    // Caps nesting, and with it the recursion of value, at 512 levels.
    static constexpr int kDeepest = 512;

    void space() {
        while (at_ < s_.size() &&
               (s_[at_] == u' ' || s_[at_] == u'\t' || s_[at_] == u'\r' || s_[at_] == u'\n'))
            ++at_;
    }

    bool literal(std::u16string_view word) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool string() {
        if (at_ >= s_.size() || s_[at_] != u'"') return false;
        const size_t begin = ++at_;
        while (at_ < s_.size()) {
            const char16_t c = s_[at_];
            if (c == u'"') {
                strings_.push_back({begin, at_});
                ++at_;
                return true;
            }
            // Raw control characters are refused inside a JSON string.
            if (c < 0x20) return false;
            if (c == u'\\') {
                const char16_t e = at_ + 1 < s_.size() ? s_[at_ + 1] : 0;
                if (e == u'u') {
                    for (size_t k = 2; k < 6; ++k) {
                        const char16_t h = at_ + k < s_.size() ? s_[at_ + k] : 0;
                        if (!((h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') ||
                              (h >= u'A' && h <= u'F')))
                            return false;
                    }
                    at_ += 6;
                    continue;
                }
                if (std::u16string_view(u"\"\\/bfnrt").find(e) == std::u16string_view::npos ||
                    e == 0)
                    return false;
                at_ += 2;
                continue;
            }
            ++at_;
        }
        return false;
    }

    // Optional minus, then "0" or digits, an optional fraction and exponent, as in "-0.5e+3". With
    // "012" only "0" is taken, and run then fails on the leftover "12".
    bool number() {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == u'-') ++at_;
        const auto digits = [this] {
            const size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= u'0' && s_[at_] <= u'9')
                ++at_;
            return at_ > from;
        };
        if (at_ < s_.size() && s_[at_] == u'0') {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        if (at_ < s_.size() && s_[at_] == u'.') {
            ++at_;
            if (!digits()) return false;
        }
        if (at_ < s_.size() && (s_[at_] == u'e' || s_[at_] == u'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == u'+' || s_[at_] == u'-')) ++at_;
            if (!digits()) return false;
        }
        return at_ > start;
    }

    bool value(int depth) {
        if (depth > kDeepest || at_ >= s_.size()) return false;
        const char16_t c = s_[at_];
        if (c == u'"') return string();
        if (c == u'{' || c == u'[') {
            const char16_t close = c == u'{' ? u'}' : u']';
            ++at_;
            space();
            // Empty containers are closed here, so the loop below always expects a member; a comma
            // before the close therefore fails.
            if (at_ < s_.size() && s_[at_] == close) {
                ++at_;
                return true;
            }
            for (;;) {
                if (c == u'{') {
                    if (!string()) return false;
                    space();
                    if (at_ >= s_.size() || s_[at_] != u':') return false;
                    ++at_;
                    space();
                }
                if (!value(depth + 1)) return false;
                space();
                if (at_ >= s_.size()) return false;
                if (s_[at_] == close) {
                    ++at_;
                    return true;
                }
                if (s_[at_] != u',') return false;
                ++at_;
                space();
            }
        }
        // Anything that is not a string or container must be one of the three words or a number.
        return literal(u"true") || literal(u"false") || literal(u"null") || number();
    }

    std::u16string_view s_;
    size_t at_ = 0;
    std::vector<Range> strings_;
};

std::optional<std::vector<Range>> stringsOf(std::u16string_view source, ScriptKind kind) {
    switch (kind) {
        case ScriptKind::JavaScript:
            return JavaScriptStrings(source);
        case ScriptKind::Json:
            return JsonStrings(source);
        case ScriptKind::Other:
            break;
    }
    // Other, and any kind without a scanner, gives nothing, so HideAddresses returns nothing for
    // it.
    return std::nullopt;
}

// Which characters of a literal's text stand for themselves, not inside an escape.
std::vector<bool> plainCharacters(std::u16string_view text) {
    std::vector<bool> plain(text.size(), true);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') continue;
        size_t length = 2;  // "\n", "\'", a line continuation...
        if (i + 1 < text.size() && text[i + 1] == u'u') {
            const size_t close = text.find(u'}', i);
            const bool braced = i + 2 < text.size() && text[i + 2] == u'{';
            length = !braced                              ? 6
                     : close == std::u16string_view::npos ? text.size() - i
                                                          : close + 1 - i;
        } else if (i + 1 < text.size() && text[i + 1] == u'x') {
            length = 4;
        }
        for (size_t k = i; k < i + length && k < text.size(); ++k)
            plain[k] = false;
        // With the loop's own step this lands right after the escape.
        i += length - 1;
    }
    return plain;
}

// Calls found(begin, end) for each address of text whose "@" stands for itself.
template <typename Found>
void forEachPlainAddress(std::u16string_view text, const std::vector<bool>& plain, Found&& found) {
    // An address is reported once, as soon as one plain "@" is found inside it.
    cSearchMA::ForEachAddress(text, [&](size_t begin, size_t end) {
        for (size_t at = begin; at < end; ++at) {
            if (text[at] == u'@' && plain[at]) {
                found(begin, end);
                return;
            }
        }
    });
}

}  // namespace

std::optional<std::vector<Range>> JavaScriptStrings(std::u16string_view source) {
    return JavaScriptScanner(source).run();
}

std::optional<std::vector<Range>> JsonStrings(std::u16string_view json) {
    return JsonScanner(json).run();
}

ScriptKind KindOf(std::u16string_view type) {
    // Spaces and tabs are dropped and letters lowered, so " Text/JavaScript ; charset=utf-8"
    // becomes "text/javascript"; an empty type counts as JavaScript.
    std::u16string t;
    for (const char16_t c : type) {
        if (c == u';') break;  // parameters such as "; charset=utf-8"
        if (c != u' ' && c != u'\t') t += html_chars::lower(c);
    }
    if (t.empty() || t == u"module" || t == u"text/javascript" || t == u"application/javascript" ||
        t == u"text/ecmascript" || t == u"application/ecmascript" || t == u"text/jscript" ||
        t == u"application/x-javascript")
        return ScriptKind::JavaScript;
    if (t == u"application/ld+json") return ScriptKind::Json;
    return ScriptKind::Other;
}

ScriptKind KindAfter(std::u16string_view markup) {
    // Only the last start tag in markup decides; a script tag without a type attribute is
    // JavaScript.
    std::optional<html_tokens::Token> last;
    html_tokens::ForEachToken(markup, [&last](const html_tokens::Token& t) {
        if (t.kind == html_tokens::Kind::StartTag) last = t;
    });
    if (!last || !last->nameIs(u"script")) return ScriptKind::Other;
    const std::optional<std::u16string_view> type =
        HtmlAttribute(markup.substr(last->begin, last->end - last->begin), u"type");
    return type ? KindOf(*type) : ScriptKind::JavaScript;
}

std::optional<std::u16string> HideAddresses(std::u16string_view source, ScriptKind kind,
                                            const std::function<bool()>& coin,
                                            const std::function<bool(std::u16string_view)>& which) {
    // Unreadable source or another kind gives nothing, not the source unchanged.
    const std::optional<std::vector<Range>> strings = stringsOf(source, kind);
    if (!strings) return std::nullopt;
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string out;
    size_t done = 0;
    for (const Range& r : *strings) {
        const std::u16string_view text = source.substr(r.begin, r.end - r.begin);
        const std::vector<bool> plain = plainCharacters(text);
        forEachPlainAddress(text, plain, [&](size_t begin, size_t end) {
            // An address which turns down is left alone; it is copied later with the text around
            // it.
            if (which && !which(text.substr(begin, end - begin))) return;
            // done is a position in source, so the text between the previous address and this one
            // goes out unchanged.
            out.append(source.substr(done, r.begin + begin - done));
            for (size_t i = begin; i < end; ++i) {
                const char16_t c = text[i];
                // Every plain "@" is escaped, and coin is not called for it; other plain units are
                // escaped when coin returns true; units of an existing escape are copied as they
                // are.
                if (plain[i] && (c == u'@' || coin())) {
                    out += u"\\u";
                    for (int shift = 12; shift >= 0; shift -= 4)
                        out += kHex[(c >> shift) & 0xF];
                } else {
                    out += c;
                }
            }
            done = r.begin + end;
        });
    }
    // With no address found this copies the whole source.
    out.append(source.substr(done));
    return out;
}

std::u16string LiteralValue(std::u16string_view t) {
    std::u16string out;
    for (size_t i = 0; i < t.size(); ++i) {
        // A backslash as the last unit is kept as it is.
        if (t[i] != u'\\' || i + 1 >= t.size()) {
            out += t[i];
            continue;
        }
        const char16_t e = t[++i];
        size_t digits = e == u'x' ? 2 : e == u'u' ? 4 : 0;
        size_t from = i + 1;
        if (e == u'u' && from < t.size() && t[from] == u'{') {
            const size_t close = t.find(u'}', from);
            if (close == std::u16string_view::npos) break;
            ++from;
            digits = close - from;
        }
        if (digits == 0) {
            switch (e) {
                case u'n':
                    out += u'\n';
                    break;
                case u'r':
                    out += u'\r';
                    break;
                case u't':
                    out += u'\t';
                    break;
                case u'b':
                    out += u'\b';
                    break;
                case u'f':
                    out += u'\f';
                    break;
                case u'v':
                    out += u'\v';
                    break;
                case u'0':
                    out += u'\0';
                    break;
                // A backslash before CR LF is one continuation and gives nothing.
                case u'\r':  // a line continuation gives nothing, CR LF included
                    if (i + 1 < t.size() && t[i + 1] == u'\n') ++i;
                    break;
                case u'\n':
                case 0x2028:
                case 0x2029:
                    break;
                default:
                    out += e;
                    break;
            }
            continue;
        }
        char32_t value = 0;
        for (size_t k = from; k < from + digits && k < t.size(); ++k)
            value = value * 16 + static_cast<char32_t>(std::max(0, hexValue(t[k])));
        // Code points beyond the BMP become a surrogate pair: 0x1F600 gives 0xD83D then 0xDE00.
        if (value >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(value);
        }
        i = from + digits - (t[from - 1] == u'{' ? 0 : 1);
    }
    return out;
}

std::vector<Range> AddressesInStrings(std::u16string_view source, ScriptKind kind) {
    // Unreadable source and source without addresses both give an empty list.
    std::vector<Range> found;
    const std::optional<std::vector<Range>> strings = stringsOf(source, kind);
    if (!strings) return found;
    for (const Range& r : *strings) {
        const std::u16string_view text = source.substr(r.begin, r.end - r.begin);
        forEachPlainAddress(text, plainCharacters(text), [&](size_t begin, size_t end) {
            // Positions are turned from literal-relative into source-relative.
            found.push_back({r.begin + begin, r.begin + end});
        });
    }
    return found;
}

}  // namespace script_strings
