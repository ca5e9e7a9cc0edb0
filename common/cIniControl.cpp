/*
 * Reads and writes settings keys through the platform's profile-file calls, converting every
 * UTF-16 text to bytes on the way in and back on the way out. ReadINI cuts what it reads at the
 * first NUL and then to the byte limit on whole characters. ReadNumber and ReadBoolean read with
 * an empty default and parse the result with ParseSettingNumber, so a missing, empty or unparsable
 * value falls back to the caller's default.
 */
#include "common/cIniControl.h"

#include <limits>

#include "common/Text.h"
#include "platform/ProfileFile.h"

namespace {

constexpr size_t kMaxValueBytes = 254;

// Keeps whole characters only, as many as fit in the byte limit.
std::u16string cutToBytes(std::u16string value) {
    // Values already within the limit skip the per-character measuring below.
    if (text::toBytes(value).size() <= kMaxValueBytes) return value;
    size_t bytes = 0;
    size_t i = 0;
    while (i < value.size()) {
        // A high surrogate followed by a low one is measured and kept as one character; a lone
        // surrogate counts as one unit.
        const bool pair = value[i] >= 0xD800 && value[i] <= 0xDBFF && i + 1 < value.size() &&
                          value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF;
        const size_t units = pair ? 2 : 1;
        const size_t len = text::toBytes(std::u16string_view(value).substr(i, units)).size();
        // Stops before the first character that would cross the limit: with 253 bytes used and a
        // 2-byte character next, the value ends at 253 bytes.
        if (bytes + len > kMaxValueBytes) break;
        bytes += len;
        i += units;
    }
    value.resize(i);
    return value;
}

// Folds only ASCII A-Z, which is enough for comparing against True and False.
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// The number or Boolean a settings value holds.
bool ParseSettingNumber(std::u16string_view value, int& number) {
    // Only blanks and tabs are trimmed.
    while (!value.empty() && (value.front() == u' ' || value.front() == u'\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == u' ' || value.back() == u'\t'))
        value.remove_suffix(1);
    if (equalsIgnoreCase(value, u"True")) {
        number = -1;
        return true;
    }
    if (equalsIgnoreCase(value, u"False")) {
        number = 0;
        return true;
    }
    bool negative = false;
    if (!value.empty() && (value.front() == u'-' || value.front() == u'+')) {
        negative = value.front() == u'-';
        value.remove_prefix(1);
    }
    if (value.empty()) return false;
    long long n = 0;
    for (char16_t c : value) {
        if (c < u'0' || c > u'9') return false;
        n = n * 10 + (c - u'0');
        // Checked after each digit, so any magnitude above int's maximum fails, including
        // -2147483648, whose 2147483648 is rejected before the sign is applied.
        if (n > std::numeric_limits<int>::max()) return false;
    }
    number = static_cast<int>(negative ? -n : n);
    return true;
}

}  // namespace

std::u16string cIniControl::ReadINI(std::u16string_view Section, std::u16string_view Entry,
                                    std::u16string_view Default) const {
    // With no file set this returns an empty text, even when Default is not empty.
    if (INIFilename_.empty()) return {};
    std::string value =
        platform::getProfileString(text::toBytes(INIFilename_), text::toBytes(Section),
                                   text::toBytes(Entry), text::toBytes(Default));
    // Without a NUL, find gives npos and min keeps the whole value.
    value.resize(std::min(value.size(), value.find('\0')));
    return cutToBytes(text::fromBytes(value));
}

long cIniControl::WriteINI(std::u16string_view Section, std::u16string_view Entry,
                           std::u16string_view WriteData) const {
    if (INIFilename_.empty()) return 0;
    return platform::writeProfileString(text::toBytes(INIFilename_), text::toBytes(Section),
                                        text::toBytes(Entry), text::toBytes(WriteData))
               ? 1
               : 0;
}

int cIniControl::ReadNumber(std::u16string_view Section, std::u16string_view Entry,
                            int Default) const {
    int number = Default;
    return ParseSettingNumber(ReadINI(Section, Entry, u""), number) ? number : Default;
}

bool cIniControl::ReadBoolean(std::u16string_view Section, std::u16string_view Entry,
                              bool Default) const {
    int number = 0;
    return ParseSettingNumber(ReadINI(Section, Entry, u""), number) ? number != 0 : Default;
}
