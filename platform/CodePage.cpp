#include "platform/CodePage.h"

#include "platform/Memory.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "UTF-16LE is handed to iconv as is");

namespace platform::codepage {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // lone surrogate U+DC00 + b stands for byte b

// Only the bytes 80 to FF ever fail to decode, so only their escapes are bytes again; any
// other lone surrogate is a character the code page lacks.
bool isByteEscape(char16_t u) {
    return u >= 0xDC80 && u <= 0xDCFF;
}

struct IconvHandle {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    IconvHandle() = default;
    IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    ~IconvHandle() {
        if (valid()) iconv_close(cd);
    }
    bool valid() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

struct CodePageState {
    std::string name;
    bool utf8 = true;
    std::unique_ptr<IconvHandle> toUtf16;
    std::unique_ptr<IconvHandle> fromUtf16;
    std::mutex handlesInUse;  // an iconv handle keeps state: one thread at a time
    std::once_flag singleByteBuilt;
    std::vector<bool> singleByte;  // indexed by code unit below 0x8000
};

std::unique_ptr<CodePageState>& state() {
    static std::unique_ptr<CodePageState> s;
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

std::string canonicalName(const std::string& raw) {
    const std::string n = upper(raw);
    if (n.empty() || n == "ANSI_X3.4-1968" || n == "ASCII" || n == "US-ASCII" || n == "UTF-8" ||
        n == "UTF8") {
        return "UTF-8";
    }
    if (n == "SHIFT_JIS" || n == "SJIS" || n == "SHIFT-JIS" || n == "WINDOWS-31J" || n == "MS932" ||
        n == "CP932") {
        return "CP932";
    }
    return n;
}

CodePageState& current_state() {
    if (!state()) useLocale();
    return *state();
}

// --- UTF-8, done by hand: it is the common case and needs no table ---

// The place of the first byte from 0x80 at or after i, sixteen bytes at a time where the
// processor can: pages are mostly ASCII.
size_t skipAscii(const unsigned char* p, size_t i, size_t n) {
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const int high =
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (high != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
#endif
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// The character of the sequence that starts at p[i] (a byte from 0x80): its length, or 0 when
// the bytes are no valid UTF-8 (overlong forms and encoded surrogates included).
size_t readSequence(const unsigned char* p, size_t i, size_t n, char32_t& cp) {
    const unsigned b = p[i];
    size_t len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0 || i + len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned c = p[i + k];
        if (c < (k == 1 ? lo : 0x80u) || c > (k == 1 ? hi : 0xBFu)) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

// Decodes p[i] to p[n] into o until the input ends or the next character does not fit before
// end; i and o move on.
void decodeUtf8Some(const unsigned char* p, size_t& i, size_t n, char16_t*& o, char16_t* end) {
    while (i < n) {
#if defined(__SSE2__)
        // Runs of ASCII are widened sixteen bytes at a time.
        while (i + 16 <= n && end - o >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(bytes) != 0) break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
            i += 16;
            o += 16;
        }
#endif
        // Only as far as the room goes: the run may reach far beyond it.
        const size_t ascii = skipAscii(p, i, std::min(n, i + static_cast<size_t>(end - o)));
        for (; i < ascii; ++i)
            *o++ = p[i];
        if (i >= n) return;
        char32_t cp = 0;
        const size_t len = readSequence(p, i, n, cp);
        if (end - o < (len != 0 && cp >= 0x10000 ? 2 : 1)) return;
        if (len == 0) {
            *o++ = escapeByte(p[i]);
            ++i;
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            i += len;
        } else {
            *o++ = static_cast<char16_t>(cp);
            i += len;
        }
    }
}

}  // namespace

std::u16string decodeUtf8(std::string_view in) {
    // Never more code units than bytes, so the room is taken once. The text is made in a small
    // buffer and appended from there: sizing the string first would write all of it twice.
    std::u16string out;
    out.reserve(in.size());
    adviseLargeBuffer(out.data(), in.size() * sizeof(char16_t));
    char16_t chunk[4096];
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t i = 0;
    while (i < in.size()) {
        char16_t* o = chunk;
        decodeUtf8Some(p, i, in.size(), o, std::end(chunk));
        out.append(chunk, static_cast<size_t>(o - chunk));
    }
    return out;
}

size_t decodeUtf8Into(std::string_view in, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t i = 0;
    char16_t* o = out;
    decodeUtf8Some(p, i, in.size(), o, out + in.size());
    return static_cast<size_t>(o - out);
}

bool isValidUtf8(std::string_view in) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    for (size_t i = skipAscii(p, 0, n); i < n; i = skipAscii(p, i, n)) {
        char32_t cp = 0;
        const size_t len = readSequence(p, i, n, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

size_t firstNonAscii(std::string_view bytes, size_t from) {
    return skipAscii(reinterpret_cast<const unsigned char*>(bytes.data()),
                     std::min(from, bytes.size()), bytes.size());
}

namespace {

// Whether eight units are all ASCII. Coded pages are almost all ASCII, and every unit of them
// passes here twice.
bool isAsciiBlock(const char16_t* in) {
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_and_si128(block, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
#else
    char16_t any = 0;
    for (int k = 0; k < 8; ++k)
        any |= in[k];
    return any < 0x80;
#endif
}

// Eight units that are all ASCII, written to o as eight bytes; false (nothing written) when
// any unit is not.
bool copyAsciiBlock(const char16_t* in, char* o) {
    if (!isAsciiBlock(in)) return false;
#if defined(__SSE2__)
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(block, block));
#else
    for (int k = 0; k < 8; ++k)
        o[k] = static_cast<char>(in[k]);
#endif
    return true;
}

template <class String>
void encodeUtf8Into(std::u16string_view in, String& out) {
    // Made in a small buffer and appended from there: sizing the string first would cost a pass
    // to count the bytes and one to clear them.
    char chunk[4096];
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        char* o = chunk;
        // A step writes eight bytes at most.
        for (const char* const last = std::end(chunk) - 8; i < n && o <= last;) {
            // Runs of ASCII go eight units at a time.
            if (i + 8 <= n && copyAsciiBlock(in.data() + i, o)) {
                o += 8;
                i += 8;
                continue;
            }
            const char32_t u = in[i];
            if (u < 0x80) {
                *o++ = static_cast<char>(u);
            } else if (u < 0x800) {
                *o++ = static_cast<char>(0xC0 | (u >> 6));
                *o++ = static_cast<char>(0x80 | (u & 0x3F));
            } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 &&
                       in[i + 1] <= 0xDFFF) {
                const char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00);
                *o++ = static_cast<char>(0xF0 | (cp >> 18));
                *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (cp & 0x3F));
                ++i;
            } else if (isByteEscape(static_cast<char16_t>(u))) {
                *o++ = static_cast<char>(u - kEscapeBase);
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                *o++ = '?';
            } else {
                *o++ = static_cast<char>(0xE0 | (u >> 12));
                *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (u & 0x3F));
            }
            ++i;
        }
        out.append(chunk, static_cast<size_t>(o - chunk));
    }
}

}  // namespace

std::string encodeUtf8(std::u16string_view in) {
    std::string out;
    encodeUtf8Into(in, out);
    return out;
}

namespace {

// --- Any other code page goes through iconv, one failing unit at a time ---

std::u16string decodeIconv(IconvHandle& h, std::string_view in) {
    std::u16string out(in.size() + 8, u'\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
    while (srcLeft > 0) {
        if (out.size() - used < 4) out.resize(out.size() * 2);
        char* dst = reinterpret_cast<char*>(out.data() + used);
        size_t dstLeft = (out.size() - used) * sizeof(char16_t);
        const size_t before = dstLeft;
        const size_t rc = iconv(h.cd, &src, &srcLeft, &dst, &dstLeft);
        used += (before - dstLeft) / sizeof(char16_t);
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL: the byte at src does not start a character.
        const auto b = static_cast<unsigned char>(*src);
        if (out.size() == used) out.resize(out.size() * 2);
        out[used++] = b < 0x80 ? static_cast<char16_t>(b) : escapeByte(b);
        ++src;
        --srcLeft;
        iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
}

// Writes what a converter holds back: the return to ASCII of a stateful encoding (ISO-2022-JP),
// or a character kept to see whether a combining one follows (BIG5-HKSCS). The converter is then
// in its initial state.
void finishState(IconvHandle& h, std::string& out, size_t& used) {
    for (;;) {
        if (out.size() - used < 16) out.resize(out.size() + 16);
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        const size_t before = dstLeft;
        const size_t rc = iconv(h.cd, nullptr, nullptr, &dst, &dstLeft);
        used += before - dstLeft;
        if (rc != static_cast<size_t>(-1) || errno != E2BIG) return;
        out.resize(out.size() * 2);
    }
}

std::string encodeIconv(IconvHandle& h, std::u16string_view in) {
    std::string out(in.size() * 2 + 8, '\0');
    char* src = reinterpret_cast<char*>(const_cast<char16_t*>(in.data()));
    size_t srcLeft = in.size() * sizeof(char16_t);
    size_t used = 0;
    iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
    while (srcLeft > 0) {
        if (out.size() - used < 8) out.resize(out.size() * 2);
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        const size_t before = dstLeft;
        const size_t rc = iconv(h.cd, &src, &srcLeft, &dst, &dstLeft);
        used += before - dstLeft;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        finishState(h, out, used);
        const auto* unit = reinterpret_cast<const char16_t*>(src);
        const size_t unitsLeft = srcLeft / sizeof(char16_t);
        size_t skip = 1;
        if (unitsLeft >= 2 && unit[0] >= 0xD800 && unit[0] <= 0xDBFF && unit[1] >= 0xDC00 &&
            unit[1] <= 0xDFFF) {
            skip = 2;  // one character the code page lacks: one "?"
        }
        if (used == out.size()) out.resize(out.size() * 2);
        out[used++] = isByteEscape(unit[0]) ? static_cast<char>(unit[0] - kEscapeBase) : '?';
        src += skip * sizeof(char16_t);
        srcLeft -= std::min(srcLeft, skip * sizeof(char16_t));
    }
    finishState(h, out, used);
    out.resize(used);
    return out;
}

void buildSingleByteTable(CodePageState& s) {
    s.singleByte.assign(0x8000, true);
    std::lock_guard lock(s.handlesInUse);
    for (char32_t u = 0; u < 0x8000; ++u) {
        const char16_t c = static_cast<char16_t>(u);
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        s.singleByte[u] = encodeIconv(*s.fromUtf16, std::u16string_view(&c, 1)).size() == 1;
    }
}

}  // namespace

void useLocale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (!use(codeset ? codeset : "")) use("UTF-8");
}

bool use(const std::string& rawName) {
    auto next = std::make_unique<CodePageState>();
    next->name = canonicalName(rawName);
    next->utf8 = next->name == "UTF-8";
    if (!next->utf8) {
        next->toUtf16 = std::make_unique<IconvHandle>("UTF-16LE", next->name.c_str());
        next->fromUtf16 = std::make_unique<IconvHandle>(next->name.c_str(), "UTF-16LE");
        if (!next->toUtf16->valid() || !next->fromUtf16->valid()) return false;
    }
    state() = std::move(next);
    return true;
}

const std::string& current() {
    return current_state().name;
}

std::u16string decode(std::string_view bytes) {
    CodePageState& s = current_state();
    if (s.utf8) return decodeUtf8(bytes);
    std::lock_guard lock(s.handlesInUse);
    return decodeIconv(*s.toUtf16, bytes);
}

std::string encode(std::u16string_view text) {
    std::string out;
    encodeAppend(text, out);
    return out;
}

namespace {

template <class String>
void encodeInto(std::u16string_view text, String& out) {
    CodePageState& s = current_state();
    if (s.utf8) {
        encodeUtf8Into(text, out);
    } else {
        std::lock_guard lock(s.handlesInUse);
        out += encodeIconv(*s.fromUtf16, text);
    }
}

}  // namespace

void encodeAppend(std::u16string_view text, std::string& out) {
    encodeInto(text, out);
}

void encodeAppend(std::u16string_view text, std::pmr::string& out) {
    encodeInto(text, out);
}

std::u16string decodeAs(std::string_view bytes, const std::string& name) {
    const std::string n = canonicalName(name);
    if (n == current()) return decode(bytes);
    if (n == "UTF-8") return decodeUtf8(bytes);
    IconvHandle h("UTF-16LE", n.c_str());
    return h.valid() ? decodeIconv(h, bytes) : decode(bytes);
}

std::string encodeAs(std::u16string_view text, const std::string& name) {
    const std::string n = canonicalName(name);
    if (n == current()) return encode(text);
    if (n == "UTF-8") return encodeUtf8(text);
    IconvHandle h(n.c_str(), "UTF-16LE");
    return h.valid() ? encodeIconv(h, text) : encode(text);
}

std::optional<std::string> knownName(const std::string& name) {
    const std::string n = canonicalName(name);
    if (n == "UTF-8") return n;
    const IconvHandle h("UTF-16LE", n.c_str());
    if (!h.valid()) return std::nullopt;
    return n;
}

bool isSingleByte(char16_t c) {
    CodePageState& s = current_state();
    if (s.utf8) return c < 0x80;
    if (c >= 0x8000)
        return c < 0xD800 || c > 0xDFFF ? encode(std::u16string_view(&c, 1)).size() == 1 : true;
    std::call_once(s.singleByteBuilt, [&s] { buildSingleByteTable(s); });
    return s.singleByte[c];
}

}  // namespace platform::codepage
