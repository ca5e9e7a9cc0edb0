/*
 * Reads and writes text files and holds the program's text table and display language.
 * ReadTextFileSource loads the bytes, mapping them when asked, and detects the encoding.
 * DecodeTextFile turns those bytes into UTF-16 and, outside UTF-16, joins the lines with CR LF;
 * NotTextReason says why a file is not text. TextPieces decodes a UTF-8 file piece by piece into
 * two alternating buffers. The rest are helpers for folders, tokens and quoting, plus LoadText,
 * which looks up numbers in the table set by UseTextTable in the language set by SetJapanese.
 */
#include "common/ModuleMain.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "common/Text.h"
#include "common/TextFileWriter.h"
#include "engine/FindUnit.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/PageEncoding.h"

namespace ModuleMain {
namespace {

// Unit by unit, so that lone surrogates stay as they are.
std::u16string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string out;
    out.reserve(bytes.size() / 2 + 1);
    size_t i = 0;
    // The test i + 1 < size stops before an odd last byte: 5 bytes give units from bytes 0-1 and
    // 2-3, then the escape for byte 4.
    for (; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        out.push_back(
            static_cast<char16_t>(bigEndian ? (first << 8) | second : first | (second << 8)));
    }
    if (i < bytes.size()) {
        // A last byte without its partner keeps its lossless escape.
        out.push_back(platform::codepage::escapeByte(static_cast<unsigned char>(bytes[i])));
    }
    return out;
}

// Joins the lines of s (ended by CR LF or a lone CR) with CR LF, leaving out the empty lines
// before the first line that has characters.
std::u16string joinLines(std::u16string s) {
    // Without lone CRs the lines are already joined: only the ends change.
    bool loneCR = false;
    // The loop stops at the first CR that is last in s or is not followed by LF.
    for (size_t cr = FindUnit(s, u'\r'); cr != std::u16string::npos && !loneCR;
         cr = FindUnit(s, u'\r', cr + 1)) {
        loneCR = cr + 1 == s.size() || s[cr + 1] != u'\n';
    }
    if (!loneCR) {
        size_t start = 0;
        // Leading empty lines go: "\r\n\r\nab\r\n" has start 4 and end 6, leaving "ab".
        while (s.compare(start, 2, u"\r\n") == 0)
            start += 2;
        size_t end = s.size();
        // Only one trailing line end is dropped, so "a\r\n\r\n" keeps "a\r\n".
        if (end >= start + 2 && s.compare(end - 2, 2, u"\r\n") == 0) end -= 2;
        s.resize(end);
        s.erase(0, start);
        return s;
    }
    std::u16string out;
    out.reserve(s.size());
    size_t start = 0;
    // While out is empty, an empty line assigns nothing, so empty lines before the first text
    // vanish; later empty lines still add a CR LF.
    const auto addLine = [&out](std::u16string_view line) {
        if (out.empty()) {
            out.assign(line);
        } else {
            out += u"\r\n";
            out += line;
        }
    };
    const std::u16string_view v(s);
    // A CR at the very end ends the loop without an empty last line: "a\rb\r" gives "a\r\nb".
    while (start < v.size()) {
        const size_t cr = v.find(u'\r', start);
        if (cr == std::u16string_view::npos) {
            addLine(v.substr(start));
            break;
        }
        addLine(v.substr(start, cr - start));
        start = cr + 1;
        if (start < v.size() && v[start] == u'\n') ++start;
    }
    return out;
}

// LoadText searches this with lower_bound, so it must be sorted by number.
std::span<const NumberedText> g_table;
bool g_japanese = true;

}  // namespace

platform::FileResult ReadTextFile(std::u16string_view path, std::u16string& text,
                                  TextFileSource* source, bool html) {
    // text is cleared first so a failed read leaves it empty; source is only filled on success.
    text.clear();
    TextFileSource read;
    const platform::FileResult result = ReadTextFileSource(path, read, html);
    if (!result) return result;
    text = DecodeTextFile(read);
    if (source) *source = std::move(read);
    return result;
}

platform::FileResult ReadTextFileSource(std::u16string_view path, TextFileSource& source, bool html,
                                        bool mapLarge) {
    // The reset means a failed read leaves no bytes or mapping from an earlier call.
    source = {};
    struct stat st {};
    const std::string file = text::toBytes(path);
    platform::FileResult result;
    if (mapLarge) source.mapped = platform::MappedFile::open(file, &st);
    // When no mapping is asked for, or mapping fails, the file is read into bytes; st comes from
    // whichever call ran.
    if (!source.mapped) result = platform::readFile(file, source.bytes, &st);
    if (!result) return result;
    source.encoding = html ? platform::pageencoding::detectHtml(source.data())
                           : platform::pageencoding::detectText(source.data());
    // Only the permission and special bits of the mode are kept.
    source.mode = st.st_mode & 07777u;
    source.modified = st.st_mtim;
    return result;
}

std::u16string DecodeTextFile(const TextFileSource& source) {
    // A UTF-16 text keeps its line ends.
    std::u16string text = DecodePageAsItStands(source);
    // Every other encoding gets CR LF line ends and loses its leading empty lines and one trailing
    // line end.
    return platform::pageencoding::isUtf16(source.encoding) ? text : joinLines(std::move(text));
}

std::u16string DecodePageAsItStands(const TextFileSource& source) {
    std::string_view data = source.data();
    if (platform::pageencoding::isUtf16(source.encoding))
        return decodeUtf16(data, source.encoding == "UTF-16BE");
    // A UTF-8 byte order mark is dropped whatever non-UTF-16 encoding was named.
    if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
    return platform::codepage::decodeAs(data, source.encoding);
}

std::string LastLineEnd(const TextFileSource& source) {
    // A UTF-16 text is decoded whole, its line ends kept.
    if (platform::pageencoding::isUtf16(source.encoding)) return "";
    const std::string_view bytes = source.data();
    // A final CR LF or lone CR both give CR LF, the end that joinLines removed; a final LF alone
    // gives nothing.
    return bytes.ends_with('\r') || bytes.ends_with("\r\n") ? "\r\n" : "";
}

namespace {

// The kind of file its first bytes say, where that kind is never text.
std::u16string_view binaryKind(std::string_view bytes) {
    static constexpr std::pair<std::string_view, std::u16string_view> kSignatures[] = {
        {std::string_view("\x89PNG\r\n\x1A\n", 8), u"a PNG image"},
        {"GIF87a", u"a GIF image"},
        {"GIF89a", u"a GIF image"},
        {"\xFF\xD8\xFF", u"a JPEG image"},
        {"\x1F\x8B", u"gzip data"},
        {"PK\x03\x04", u"a zip archive"},
        {"PK\x05\x06", u"a zip archive"},
        {"PK\x07\x08", u"a zip archive"},
        {"%PDF-", u"a PDF document"},
        {std::string_view("\0asm", 4), u"a WebAssembly module"},
    };
    // The first signature the bytes start with decides; an empty view means no binary kind
    // matched.
    for (const auto& [start, kind] : kSignatures)
        if (bytes.starts_with(start)) return kind;
    return {};
}

// The line of a byte, counted as the text's lines are: a LF, a CR LF or a lone CR ends one.
size_t lineOfByte(std::string_view bytes, size_t at) {
    size_t line = 1;
    for (size_t i = 0; i < at; ++i) {
        // A CR followed by LF is skipped so that the LF counts the line once; at must be an index
        // within bytes.
        if (bytes[i] == '\n' || (bytes[i] == '\r' && bytes[i + 1] != '\n')) ++line;
    }
    return line;
}

// The line of the first character that stands for a byte that did not decode; 0 when none does.
// skipped: the empty lines decoding dropped before the text.
size_t undecodableLine(std::u16string_view text, size_t skipped) {
    size_t line = 1 + skipped;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A unit in DC80–DCFF with no high surrogate before it is an escaped byte; after a high
        // surrogate it is half of a real character.
        if (c >= 0xDC80 && c <= 0xDCFF && (i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF))
            return line;
        // Lines are counted as lineOfByte counts them, so both kinds of report agree on numbering.
        if (c == u'\n' || (c == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) ++line;
    }
    return 0;
}

std::u16string lineText(size_t line) {
    return u"line " + text::fromBytes(std::to_string(line));
}

}  // namespace

std::u16string NotTextReason(const TextFileSource& source, const std::u16string* decoded) {
    const std::string_view bytes = source.data();
    // Known binary signatures are checked before any encoding test.
    if (const std::u16string_view kind = binaryKind(bytes); !kind.empty())
        return std::u16string(kind);
    const bool utf16 = platform::pageencoding::isUtf16(source.encoding);
    if (!utf16) {
        // Outside UTF-16 a NUL byte marks the file as not text; in UTF-16, zero bytes are
        // ordinary.
        if (const size_t nul = bytes.find('\0'); nul != std::string_view::npos)
            return lineText(lineOfByte(bytes, nul)) + u" holds a NUL byte";
        // Valid UTF-8 needs no decoding to prove it is text.
        if (source.encoding == "UTF-8" && platform::codepage::isValidUtf8(bytes)) return u"";
    }
    std::u16string own;
    // Callers that have already decoded pass the text in so it is not decoded twice.
    if (!decoded) {
        own = DecodeTextFile(source);
        decoded = &own;
    }
    // The empty lines DecodeTextFile dropped before the text count as lines of the file.
    size_t skipped = 0;
    if (!utf16) {
        std::string_view lead = bytes.substr(bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0);
        for (; lead.starts_with("\r\n"); lead.remove_prefix(2))
            ++skipped;
    }
    if (const size_t bad = undecodableLine(*decoded, skipped))
        return lineText(bad) + u" holds bytes that are not valid " +
               text::fromBytes(source.encoding);
    return u"";
}

TextPieces::TextPieces(const TextFileSource& source) {
    // Only UTF-8 can be cut at any character, and only without a lone CR are the lines joined
    // by leaving out the line ends before the first line and after the last.
    std::string_view data = source.data();
    // Any other encoding, or a lone CR below, returns before possible_ is set.
    if (source.encoding != "UTF-8") return;
    for (size_t cr = data.find('\r'); cr != std::string_view::npos; cr = data.find('\r', cr + 1)) {
        if (cr + 1 == data.size() || data[cr + 1] != '\n') return;
    }
    if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
    while (data.substr(0, 2) == "\r\n")
        data.remove_prefix(2);
    // The trimming matches joinLines: every leading CR LF, and one trailing.
    if (data.size() >= 2 && data.substr(data.size() - 2) == "\r\n") data.remove_suffix(2);
    data_ = data;
    possible_ = true;
}

std::u16string_view TextPieces::next(size_t bytes, size_t keep,
                                     const std::function<void()>& reuse) {
    // A piece ends before a byte that starts a character, so none is cut in two.
    size_t end = std::min(data_.size(), at_ + std::max<size_t>(bytes, 1));
    // Continuation bytes push the end forward: with at_ 0 and bytes 4, a three-byte character
    // starting at byte 3 ends the piece at 6.
    while (end < data_.size() && (static_cast<unsigned char>(data_[end]) & 0xC0) == 0x80)
        ++end;
    // A byte gives one code unit at most.
    const size_t most = end - at_;
    // The view's start moves keep units forward; only units from begin_ on are carried into a new
    // buffer.
    begin_ += keep;
    const size_t kept = length_ - begin_;
    if (length_ + most > buffers_[current_].room) {
        // Two large pages each: the buffers stay warm in memory and in the cache.
        constexpr size_t kRoom = 2 * 1024 * 1024 / sizeof(char16_t);
        // reuse runs just before the other buffer is overwritten or replaced.
        reuse();
        Buffer& other = buffers_[1 - current_];
        if (other.room < kept + most) {
            // Each buffer gets at least kRoom units, more when the carried text plus the new piece
            // need it.
            other.room = std::max(kRoom, kept + most);
            other.text = platform::makeLargeArray<char16_t>(other.room);
        }
        // Units not yet dropped move to the front of the other buffer, so the next view stays
        // contiguous.
        std::copy_n(buffers_[current_].text.get() + begin_, kept, other.text.get());
        current_ = 1 - current_;
        begin_ = 0;
        length_ = kept;
    }
    char16_t* const text = buffers_[current_].text.get();
    // decodeUtf8Into returns how many units it wrote after the kept text.
    length_ += platform::codepage::decodeUtf8Into(data_.substr(at_, end - at_), text + length_);
    at_ = end;
    return {text + begin_, length_ - begin_};
}

platform::FileResult WriteTextFile(std::u16string_view path, std::u16string_view text,
                                   std::optional<unsigned> newFileMode, const std::string& encoding,
                                   const std::string& closing) {
    // Open, write and commit run in order; a failure at any step returns that result and nothing
    // is committed.
    TextFileWriter file(path, newFileMode, encoding);
    file.closeWith(closing);
    platform::FileResult result = file.open();
    if (result) result = file.write(text);
    return result ? file.commit() : result;
}

bool SearchFile(std::u16string_view name, std::u16string& folder) {
    folder.clear();
    const std::optional<std::string> found = platform::searchFile(text::toBytes(name));
    if (!found) return false;
    const std::u16string full = text::fromBytes(*found);
    // The folder is the found path less the name's length: "/a/b/x.ini" for "x.ini" gives "/a/b/".
    folder = full.substr(0, full.size() - std::min(full.size(), name.size()));
    return true;
}

std::u16string GetTempFolder() {
    return text::fromBytes(platform::tempFolder());
}
std::u16string MakeTempFileName() {
    return text::fromBytes(platform::makeTempFile());
}
std::u16string ProgramFolder() {
    return text::fromBytes(platform::programFolder());
}
std::u16string CurrentFolder() {
    return text::fromBytes(platform::currentFolder());
}

std::u16string PopLine(std::u16string_view list, std::u16string& rest) {
    // list may be a view of rest itself: copy both parts before rest changes.
    const size_t crlf = list.find(u"\r\n");
    std::u16string line(list.substr(0, crlf));
    // Without a CR LF the whole list is the line and rest becomes empty.
    std::u16string after(crlf == std::u16string_view::npos ? std::u16string_view()
                                                           : list.substr(crlf + 2));
    rest = std::move(after);
    return line;
}

std::u16string NextToken(std::u16string_view text, std::u16string& rest) {
    std::u16string token;
    std::u16string after;
    // A quoted token runs to the next quote, and close + 2 also skips the character after it: "\"a
    // b\" c" gives "a b" with rest "c"; an unclosed quote gives an empty token.
    if (!text.empty() && text.front() == u'"') {
        const size_t close = text.find(u'"', 1);
        if (close == std::u16string_view::npos) {
            after.assign(text.substr(1));
        } else {
            token.assign(text.substr(1, close - 1));
            after.assign(text.substr(std::min(text.size(), close + 2)));
        }
    } else {
        // An unquoted token ends at the first space; with no space, rest is empty.
        const size_t blank = text.find(u' ');
        token.assign(text.substr(0, blank));
        if (blank != std::u16string_view::npos) after.assign(text.substr(blank + 1));
    }
    rest = std::move(after);
    return token;
}

std::u16string StripQuotes(std::u16string_view text) {
    // Each end loses at most one quote, on its own: "a\"" gives "a".
    if (!text.empty() && text.front() == u'"') text.remove_prefix(1);
    if (!text.empty() && text.back() == u'"') text.remove_suffix(1);
    return std::u16string(text);
}

std::u16string OneLine(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (c == u'\r') {
            out += u"\\r";
        } else if (c == u'\n') {
            out += u"\\n";
        } else if (c < 0x20 || c == 0x7F) {
            static constexpr char16_t kHex[] = u"0123456789ABCDEF";
            out += u"\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string QuoteIfNeeded(std::u16string_view text) {
    // Quotes are added only for a space or comma; quotes already inside are left as they are.
    if (text.find_first_of(u" ,") == std::u16string_view::npos) return std::u16string(text);
    return u"\"" + std::u16string(text) + u"\"";
}

std::u16string JoinArguments(const std::vector<std::u16string>& arguments) {
    std::u16string joined;
    for (const std::u16string& a : arguments) {
        if (!joined.empty()) joined += u' ';
        joined += QuoteIfNeeded(a);
    }
    return joined;
}

void UseTextTable(std::span<const NumberedText> table) {
    g_table = table;
}
void SetJapanese(bool japanese) {
    g_japanese = japanese;
}
bool IsJapanese() {
    return g_japanese;
}

std::u16string LoadText(int n) {
    const auto find = [](int number) -> std::u16string_view {
        const auto it =
            std::lower_bound(g_table.begin(), g_table.end(), number,
                             [](const NumberedText& t, int value) { return t.number < value; });
        // A missing number gives an empty view, which LoadText returns as an empty string.
        return it != g_table.end() && it->number == number ? it->text : std::u16string_view();
    };
    if (!g_japanese) {
        // English texts sit 2000 numbers above their Japanese ones: n 15 looks up 2015, falling
        // back to 15 when that is missing or empty.
        if (const std::u16string_view english = find(n + 2000); !english.empty()) {
            return std::u16string(english);
        }
    }
    return std::u16string(find(n));
}

}  // namespace ModuleMain
