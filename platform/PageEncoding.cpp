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

// How far into a page its head is looked for (as browsers do, the declaration must come early).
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

// The label after "charset=" in a meta element, taken as browsers take it: in quotes up to the
// closing quote, else up to a blank or ";" (or the quote that ends the content attribute).
std::optional<std::string_view> charsetLabel(std::string_view tag) {
    for (size_t at = findNoCase(tag, "charset", 0); at != std::string_view::npos;
         at = findNoCase(tag, "charset", at)) {
        at += 7;
        while (at < tag.size() && asciiWhitespace(tag[at]))
            ++at;
        if (at >= tag.size() || tag[at] != '=') continue;
        ++at;
        while (at < tag.size() && asciiWhitespace(tag[at]))
            ++at;
        if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
            const size_t close = tag.find(tag[at], at + 1);
            if (close == std::string_view::npos) return std::nullopt;
            return tag.substr(at + 1, close - at - 1);
        }
        size_t stop = at;
        while (stop < tag.size() && !asciiWhitespace(tag[stop]) && tag[stop] != ';' &&
               tag[stop] != '"' && tag[stop] != '\'')
            ++stop;
        return tag.substr(at, stop - at);
    }
    return std::nullopt;
}

// The encoding that a meta element of the head declares, either form.
std::optional<std::string> declaredCharset(std::string_view page) {
    page = page.substr(0, kHeadLimit);
    const size_t headEnd = findNoCase(page, "</head", 0);
    if (headEnd != std::string_view::npos) page = page.substr(0, headEnd);
    for (size_t meta = findNoCase(page, "<meta", 0); meta != std::string_view::npos;
         meta = findNoCase(page, "<meta", meta + 5)) {
        const size_t end = page.find('>', meta);
        const std::string_view tag =
            page.substr(meta, end == std::string_view::npos ? end : end - meta);
        const std::optional<std::string_view> label = charsetLabel(tag);
        if (!label) continue;
        const std::optional<std::string> name = encodingOfLabel(*label);
        if (!name || !codepage::knownName(*name)) continue;
        // A head that could be read byte by byte is not UTF-16: browsers read such a page as UTF-8.
        if (isUtf16(*name)) return "UTF-8";
        return name;
    }
    return std::nullopt;
}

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
    if (auto declared = declaredCharset(bytes)) return *declared;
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
