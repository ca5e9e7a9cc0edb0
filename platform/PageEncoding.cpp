#include "platform/PageEncoding.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/CodePage.h"
#include "platform/EncodingLabels.h"

namespace platform::pageencoding {
namespace {

// Browsers look at the first 1,024 bytes for a declaration, and on while they meet only what a
// head may hold; past this they stop in any case.
constexpr size_t kPrescanLimit = 1024;
constexpr size_t kHeadLimit = 64 * 1024;
// How much of a page's text the detector reads: plenty for an answer, and a page of 1 GB costs
// no more than a small one.
constexpr size_t kSampleLimit = 64 * 1024;
// A run of ASCII this long (markup, a script, a style sheet) is left out of what it reads.
constexpr size_t kAsciiGap = 64;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool asciiWhitespace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

size_t findNoCase(std::string_view text, std::string_view what, size_t from) {
    const auto it = std::search(
        text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
        what.begin(), what.end(), [](char a, char b) { return lower(a) == lower(b); });
    return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

// The label after "charset=" in a meta element's content, taken as browsers take it: in quotes
// up to the closing quote, else up to a blank or ";".
std::optional<std::string_view> charsetLabel(std::string_view content) {
    for (size_t at = findNoCase(content, "charset", 0); at != std::string_view::npos;
         at = findNoCase(content, "charset", at)) {
        at += 7;
        while (at < content.size() && asciiWhitespace(content[at]))
            ++at;
        if (at >= content.size() || content[at] != '=') continue;
        ++at;
        while (at < content.size() && asciiWhitespace(content[at]))
            ++at;
        if (at >= content.size()) return std::nullopt;
        if (content[at] == '"' || content[at] == '\'') {
            const size_t close = content.find(content[at], at + 1);
            if (close == std::string_view::npos) return std::nullopt;
            return content.substr(at + 1, close - at - 1);
        }
        size_t stop = at;
        while (stop < content.size() && !asciiWhitespace(content[stop]) && content[stop] != ';')
            ++stop;
        return content.substr(at, stop - at);
    }
    return std::nullopt;
}

// Walks a page's start as the HTML Standard's prescan for a meta declaration does: comments and
// the attributes of other tags are stepped over, and a meta element counts only with a charset,
// or with http-equiv="content-type" and a content naming one.
class Prescan {
  public:
    explicit Prescan(std::string_view page) : page_(page.substr(0, kHeadLimit)) {}

    std::optional<std::string> declared() {
        while (at_ < page_.size()) {
            if (startsWith("<!--")) {
                const size_t close = page_.find("-->", at_ + 2);
                if (close == std::string_view::npos) return std::nullopt;
                at_ = close + 3;
            } else if (startsWith("<meta") && at_ + 5 < page_.size() &&
                       (asciiWhitespace(page_[at_ + 5]) || page_[at_ + 5] == '/')) {
                at_ += 5;
                if (std::optional<std::string> name = meta()) return name;
                if (ended_) return std::nullopt;
            } else if (page_[at_] == '<' && at_ + 1 < page_.size() &&
                       (letter(page_[at_ + 1]) ||
                        (page_[at_ + 1] == '/' && at_ + 2 < page_.size() &&
                         letter(page_[at_ + 2])))) {
                if (!otherTag()) return std::nullopt;
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                const size_t close = page_.find('>', at_);
                if (close == std::string_view::npos) return std::nullopt;
                at_ = close + 1;
            } else {
                ++at_;
            }
        }
        return std::nullopt;
    }

  private:
    struct Attribute {
        std::string name, value;
    };

    static bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    bool startsWith(std::string_view what) const {
        return page_.size() - at_ >= what.size() &&
               findNoCase(page_.substr(at_, what.size()), what, 0) == 0;
    }

    // The meta element's attributes; its encoding when it declares one browsers read pages in.
    std::optional<std::string> meta() {
        std::vector<std::string> seen;
        bool gotPragma = false;
        std::optional<bool> needPragma;
        std::optional<std::string> charset;
        while (std::optional<Attribute> a = attribute()) {
            if (std::find(seen.begin(), seen.end(), a->name) != seen.end()) continue;
            seen.push_back(a->name);
            if (a->name == "http-equiv") {
                gotPragma = gotPragma || a->value == "content-type";
            } else if (a->name == "content") {
                if (const auto label = charsetLabel(a->value); label && !charset) {
                    charset = encodingOfLabel(*label).value_or("");
                    needPragma = true;
                }
            } else if (a->name == "charset") {
                charset = encodingOfLabel(a->value).value_or("");
                needPragma = false;
            }
        }
        if (ended_ || !needPragma || (*needPragma && !gotPragma) || !charset || charset->empty() ||
            !codepage::knownName(*charset))
            return std::nullopt;
        // A head that could be read byte by byte is not UTF-16: browsers read such a page as UTF-8.
        if (isUtf16(*charset)) return "UTF-8";
        return charset;
    }

    // Any other tag: its attributes are stepped over, and the text of an element that holds no
    // markup (a script, a title) with it. False where the search ends: past the first 1,024 bytes
    // at a tag a head does not hold, as browsers end it, or at the end of the bytes.
    bool otherTag() {
        const bool end = page_[at_ + 1] == '/';
        const size_t nameStart = at_ + (end ? 2 : 1);
        size_t nameEnd = nameStart;
        while (nameEnd < page_.size() && !asciiWhitespace(page_[nameEnd]) &&
               page_[nameEnd] != '>' && page_[nameEnd] != '/')
            ++nameEnd;
        std::string name;
        for (const char c : page_.substr(nameStart, nameEnd - nameStart))
            name += lower(c);
        if (at_ >= kPrescanLimit && !headHolds(name, end)) return false;
        at_ = nameEnd;
        while (attribute()) {
        }
        if (ended_) return false;
        if (!end && (name == "script" || name == "style" || name == "title" || name == "textarea" ||
                     name == "xmp" || name == "noembed" || name == "noframes")) {
            const size_t close = findNoCase(page_, "</" + name, at_);
            if (close == std::string_view::npos) return false;
            at_ = close;
        }
        return true;
    }

    static bool headHolds(std::string_view name, bool end) {
        for (const std::string_view held :
             {"script", "noscript", "style", "link", "meta", "object", "title", "base"}) {
            if (name == held) return true;
        }
        return !end && (name == "html" || name == "head");
    }

    // The next attribute of a tag, with its name and value in lower case, as the prescan reads
    // them; none at the tag's end. Running out of bytes sets ended_.
    std::optional<Attribute> attribute() {
        const auto more = [this] {
            if (at_ < page_.size()) return true;
            ended_ = true;
            return false;
        };
        while (more() && (asciiWhitespace(page_[at_]) || page_[at_] == '/'))
            ++at_;
        if (!more() || page_[at_] == '>') return std::nullopt;
        Attribute a;
        for (;; ++at_) {
            if (!more()) return std::nullopt;
            const char c = page_[at_];
            if (c == '=' && !a.name.empty()) break;
            if (asciiWhitespace(c)) {
                while (more() && asciiWhitespace(page_[at_]))
                    ++at_;
                if (!more()) return std::nullopt;
                if (page_[at_] != '=') return a;
                break;
            }
            if (c == '/' || c == '>') return a;
            a.name += lower(c);
        }
        ++at_;  // past "="
        while (more() && asciiWhitespace(page_[at_]))
            ++at_;
        if (!more()) return std::nullopt;
        if (const char quote = page_[at_]; quote == '"' || quote == '\'') {
            for (++at_; more(); ++at_) {
                if (page_[at_] == quote) {
                    ++at_;
                    return a;
                }
                a.value += lower(page_[at_]);
            }
            return std::nullopt;
        }
        if (page_[at_] == '>') return a;
        for (; more(); ++at_) {
            if (asciiWhitespace(page_[at_]) || page_[at_] == '>') return a;
            a.value += lower(page_[at_]);
        }
        return std::nullopt;
    }

    std::string_view page_;
    size_t at_ = 0;
    bool ended_ = false;
};

// What the detector reads of a page: the stretches around its non-ASCII bytes, without the long
// runs of ASCII between them, kSampleLimit bytes in all. A stretch ends after an ASCII byte, which
// ends a character in every encoding found this way (in Shift_JIS it may be a trail byte, so it
// is kept), unless the limit falls inside a long run of text.
std::vector<std::string_view> textSample(std::string_view page) {
    std::vector<std::string_view> sample;
    const size_t n = page.size();
    size_t budget = kSampleLimit;
    for (size_t at = codepage::firstNonAscii(page, 0); at < n && budget > 0;
         at = codepage::firstNonAscii(page, at)) {
        const size_t start = at;
        while (at < n && at - start < budget) {
            while (at < n && at - start < budget && !isAscii(page[at]))
                ++at;
            if (at == n || at - start >= budget) break;
            const size_t next = codepage::firstNonAscii(page, at);
            if (next == n || next - at >= kAsciiGap) {
                ++at;
                break;
            }
            at = next;
        }
        sample.push_back(page.substr(start, at - start));
        // Scattered characters in a long page count for a gap each, so the search for them ends.
        budget -= std::min(budget, std::max(at - start, kAsciiGap));
    }
    return sample;
}

// Without a last UTF-8 sequence that the end of the sample cut short.
std::string_view withoutCutSequence(std::string_view s) {
    for (size_t back = 1; back <= std::min<size_t>(3, s.size()); ++back) {
        const auto b = static_cast<unsigned char>(s[s.size() - back]);
        if (b < 0x80) break;
        if (b >= 0xC0) {
            const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return length > back ? s.substr(0, s.size() - back) : s;
        }
    }
    return s;
}

bool validUtf8(const std::vector<std::string_view>& sample) {
    for (size_t i = 0; i < sample.size(); ++i) {
        const std::string_view s =
            i + 1 == sample.size() ? withoutCutSequence(sample[i]) : sample[i];
        if (!codepage::isValidUtf8(s)) return false;
    }
    return true;
}

// The encoding the detector finds in the sample, when it is one browsers read pages in. UTF-16
// is not taken: browsers find it by its mark only.
std::optional<std::string> detected(const std::vector<std::string_view>& sample) {
    const std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                         uchardet_delete);
    if (!detector) return std::nullopt;
    for (const std::string_view s : sample) {
        if (uchardet_handle_data(detector.get(), s.data(), s.size()) != 0) return std::nullopt;
    }
    uchardet_data_end(detector.get());
    std::optional<std::string> name = encodingOfLabel(uchardet_get_charset(detector.get()));
    if (!name || isUtf16(*name) || !codepage::knownName(*name)) return std::nullopt;
    return name;
}

// The file is decoded once more after this: UTF-8, the usual case, is checked without decoding.
bool decodesCleanly(std::span<const std::string_view> text, const std::string& name) {
    return std::all_of(text.begin(), text.end(), [&name](std::string_view bytes) {
        if (name == "UTF-8") return codepage::isValidUtf8(bytes);
        const std::u16string decoded = codepage::decodeAs(bytes, name);
        return std::none_of(decoded.begin(), decoded.end(),
                            [](char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
    });
}

// The code page in force, unless the text does not decode in it but decodes cleanly as CP932.
std::string codePageOrCp932(std::span<const std::string_view> text) {
    const std::string& local = codepage::current();
    if (!decodesCleanly(text, local) && decodesCleanly(text, "CP932")) return "CP932";
    return local;
}

std::optional<std::string> utf16ByMark(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
    if (bytes.substr(0, 2) == "\xFE\xFF") return "UTF-16BE";
    return std::nullopt;
}

}  // namespace

std::string detectHtml(std::string_view bytes) {
    if (auto mark = utf16ByMark(bytes)) return *mark;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8";
    if (auto declared = Prescan(bytes).declared()) return *declared;
    const std::vector<std::string_view> sample = textSample(bytes);
    // Plain ASCII reads alike in all of them. Valid UTF-8 beyond ASCII is hardly ever anything
    // else, and what the detector says otherwise of it is a guess at a short text ("Café" as
    // windows-1250), where browsers read UTF-8 too.
    if (validUtf8(sample)) return "UTF-8";
    // It also says UTF-8 of some short Shift_JIS texts that are not.
    if (auto found = detected(sample); found && *found != "UTF-8") return *found;
    return codePageOrCp932(sample);
}

std::string detectText(std::string_view bytes) {
    if (auto mark = utf16ByMark(bytes)) return *mark;
    return codePageOrCp932({&bytes, 1});
}

bool isUtf16(std::string_view encoding) {
    return encoding == "UTF-16LE" || encoding == "UTF-16BE";
}

}  // namespace platform::pageencoding
