#include "platform/PageEncoding.h"

#include <algorithm>
#include <optional>

#include "platform/CodePage.h"

namespace platform::pageencoding {
namespace {

// How far into a page its head is looked for (as browsers do, the declaration must come early).
constexpr size_t kHeadLimit = 64 * 1024;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

size_t findNoCase(std::string_view text, std::string_view what, size_t from) {
    const auto it = std::search(
        text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
        what.begin(), what.end(), [](char a, char b) { return lower(a) == lower(b); });
    return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

bool nameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

// The charset that a meta element of the head declares, either form.
std::optional<std::string> declaredCharset(std::string_view page) {
    page = page.substr(0, kHeadLimit);
    const size_t headEnd = findNoCase(page, "</head", 0);
    if (headEnd != std::string_view::npos) page = page.substr(0, headEnd);
    for (size_t meta = findNoCase(page, "<meta", 0); meta != std::string_view::npos;
         meta = findNoCase(page, "<meta", meta + 5)) {
        const size_t end = page.find('>', meta);
        const std::string_view tag =
            page.substr(meta, end == std::string_view::npos ? end : end - meta);
        size_t at = findNoCase(tag, "charset", 0);
        if (at == std::string_view::npos) continue;
        at += 7;
        while (at < tag.size() && (tag[at] == ' ' || tag[at] == '\t'))
            ++at;
        if (at >= tag.size() || tag[at] != '=') continue;
        ++at;
        while (at < tag.size() &&
               (tag[at] == ' ' || tag[at] == '\t' || tag[at] == '"' || tag[at] == '\''))
            ++at;
        size_t stop = at;
        while (stop < tag.size() && nameChar(tag[stop]))
            ++stop;
        if (stop == at) continue;
        std::string name(tag.substr(at, stop - at));
        for (char& c : name)
            c = lower(c);
        // The names browsers read as Shift_JIS all mean the Windows variant, CP932.
        if (name == "shift_jis" || name == "x-sjis" || name == "sjis" || name == "windows-31j" ||
            name == "ms_kanji" || name == "csshiftjis")
            name = "CP932";
        if (auto known = codepage::knownName(name)) return known;
    }
    return std::nullopt;
}

// The file is decoded once more after this: UTF-8, the usual case, is checked without decoding.
bool decodesCleanly(std::string_view bytes, const std::string& name) {
    if (name == "UTF-8") return codepage::isValidUtf8(bytes);
    const std::u16string text = codepage::decodeAs(bytes, name);
    return std::none_of(text.begin(), text.end(),
                        [](char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
}

std::optional<std::string> byMark(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8";
    return std::nullopt;
}

}  // namespace

std::string detectHtml(std::string_view bytes) {
    if (auto mark = byMark(bytes)) return *mark;
    if (auto declared = declaredCharset(bytes)) return *declared;
    // Where the code page is UTF-8 either answer is UTF-8: the page need not be read through.
    const std::string& local = codepage::current();
    if (local == "UTF-8" || codepage::isValidUtf8(bytes)) return "UTF-8";
    return local;
}

std::string detectText(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") return "UTF-16LE";
    if (!decodesCleanly(bytes, codepage::current()) && decodesCleanly(bytes, "CP932"))
        return "CP932";
    return codepage::current();
}

}  // namespace platform::pageencoding
