/*
 * Holds every settings key and, in a table, each reader's default, range and out-of-range value
 * for it, and reads and writes keys through cIniControl. Read finds the reader's row, trims the
 * stored text and parses it as a number or box; a failed parse gives the row's fallback and a
 * number outside the range gives its outside value. Write stores a value in the key's own form,
 * which Read parses back. Read and ReadText throw std::logic_error for a reader with no row.
 */
#include "common/SettingKeys.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <stdexcept>

#include "common/cIniControl.h"

namespace setting_keys {

namespace {

// The count must match the keys listed; AllKeys hands out exactly these, in this order.
constexpr std::array<const Key*, 16> kAll{
    &kEncodeType,   &kUseHexCode,          &kNoConvertHTMLTag, &kConvertINQuotes,
    &kInsertBRTag,  &kConvertTwoByteWord,  &kRealTimeEncoding, &kAutoEncodingTag,
    &kLanguage,     &kForcedUseSystemFont, &kUseFontName,      &kNoShowMenu,
    &kAgentEnabled, &kAgentAutoConvert,    &kCheckTierMax,     &kHideTelLinks,
};

using R = Reader;

// key, reader, default, lowest, highest, what a number outside reads as. Boxes: any number
// other than 0 reads as on.
constexpr Reading kReadings[] = {
    // The agent's text goes where no decoder of the script-free form is sure to be: 6 is not
    // one of its types.
    {&kEncodeType, R::MainWindow, 2, 0, 6, 2},
    {&kEncodeType, R::SettingsWindow, 2, 0, 6, 2},
    {&kEncodeType, R::TagWizard, 2, 0, 6, 2},
    {&kEncodeType, R::FileProtect, 2, 0, 6, 2},
    {&kEncodeType, R::Agent, 3, 0, 5, 3},
    {&kUseHexCode, R::MainWindow, 0, 0, 3, 0},
    {&kUseHexCode, R::SettingsWindow, 0, 0, 3, 0},
    {&kUseHexCode, R::FileProtect, 0, 0, 3, 0},
    {&kUseHexCode, R::RiskRepair, 1, 0, 3, 1},
    {&kUseHexCode, R::Agent, 1, 0, 3, 1},
    {&kNoConvertHTMLTag, R::MainWindow, 0, 0, 1, 1},
    {&kConvertINQuotes, R::MainWindow, 0, 0, 1, 1},
    {&kInsertBRTag, R::MainWindow, 0, 0, 1, 1},
    {&kConvertTwoByteWord, R::MainWindow, 1, 0, 1, 1},
    {&kConvertTwoByteWord, R::Agent, 1, 0, 1, 1},
    {&kRealTimeEncoding, R::MainWindow, 0, 0, 1, 1},
    {&kAutoEncodingTag, R::MainWindow, 1, 0, 1, 1},
    // 0 Japanese, any other number English.
    {&kLanguage, R::Start, 0, 0, 1, 1},
    {&kLanguage, R::TaskMenu, 0, 0, 1, 1},
    {&kForcedUseSystemFont, R::WindowFont, 0, 0, 1, 1},
    {&kForcedUseSystemFont, R::Typepick, 0, 0, 1, 1},
    {&kUseFontName, R::WindowFont, 0, 0, 0, 0},
    {&kUseFontName, R::Typepick, 0, 0, 0, 0},
    // Without a settings file Veilmark starts with the main window, yet the menu shows its box
    // unticked.
    {&kNoShowMenu, R::Start, 1, 0, 1, 1},
    {&kNoShowMenu, R::TaskMenu, 0, 0, 1, 0},
    {&kAgentEnabled, R::Agent, 1, 0, 1, 1},
    {&kAgentAutoConvert, R::Agent, 0, 0, 1, 1},
    {&kCheckTierMax, R::Check, 3, 0, 3, 3},
    {&kHideTelLinks, R::FileProtect, 0, 0, 1, 1},
};

// Case-blind only on value's side: ASCII capitals in value are lowered before comparing, so word
// must be given in lower case; "TRUE" and "True" both match u"true".
bool sameLetters(std::u16string_view value, std::u16string_view word) {
    if (value.size() != word.size()) return false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i] >= u'A' && value[i] <= u'Z' ? value[i] + 32 : value[i];
        if (c != word[i]) return false;
    }
    return true;
}

// Only spaces and tabs come off, at both ends; any other blank stays and makes the value no
// number.
std::u16string_view trimmed(std::u16string_view value) {
    while (!value.empty() && (value.front() == u' ' || value.front() == u'\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == u' ' || value.back() == u'\t'))
        value.remove_suffix(1);
    return value;
}

// Digits after an optional sign. A number too large for an int reads as the nearest one,
// which lies outside every range.
std::optional<int> numberIn(std::u16string_view value) {
    // The sign is noted before it is stripped; a lone "-" or "+" leaves nothing and reads as no
    // number.
    const bool negative = !value.empty() && value.front() == u'-';
    if (!value.empty() && (value.front() == u'-' || value.front() == u'+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    long long n = 0;
    for (const char16_t c : value) {
        if (c < u'0' || c > u'9') return std::nullopt;
        // Capping at INT_MAX + 1 keeps n from overflowing on a long run of digits and lets the
        // most negative int come out exactly; "99999999999" caps and then clamps to INT_MAX.
        n = std::min(n * 10 + (c - u'0'), static_cast<long long>(INT_MAX) + 1);
    }
    return static_cast<int>(std::clamp(negative ? -n : n, static_cast<long long>(INT_MIN),
                                       static_cast<long long>(INT_MAX)));
}

// True and False, in any case, read as 1 and 0 for Digit and Boolean keys alike; anything else
// goes through numberIn.
std::optional<int> boxIn(std::u16string_view value) {
    if (sameLetters(value, u"true")) return 1;
    if (sameLetters(value, u"false")) return 0;
    return numberIn(value);
}

}  // namespace

std::span<const Key* const> AllKeys() {
    return kAll;
}

std::span<const Reading> AllReadings() {
    return kReadings;
}

// A linear search of kReadings, matching the key by address, not by section and name.
const Reading& ReadingOf(const Key& key, Reader reader) {
    for (const Reading& r : kReadings) {
        if (r.key == &key && r.reader == reader) return r;
    }
    throw std::logic_error("no reading of the settings key for this reader");
}

// Example: EncodeType for the main window stored as " 7 " trims to "7", lies outside [0, 6] and
// reads as 2; a missing key reads as "", parses to nothing and gives the fallback 2. Text keys
// return their fallback without reading the file.
int Read(const cIniControl& settings, const Key& key, Reader reader) {
    const Reading& r = ReadingOf(key, reader);
    if (key.kind == Kind::Text) return r.fallback;
    const std::u16string text = settings.ReadINI(key.section, key.name, u"");
    const std::u16string_view stored = trimmed(text);
    const std::optional<int> value = key.kind == Kind::Number ? numberIn(stored) : boxIn(stored);
    if (!value) return r.fallback;
    return *value >= r.low && *value <= r.high ? *value : r.outside;
}

bool ReadOn(const cIniControl& settings, const Key& key, Reader reader) {
    return Read(settings, key, reader) != 0;
}

std::u16string ReadText(const cIniControl& settings, const Key& key, Reader reader) {
    // Called only for its check: it throws when this reader has no reading of the key.
    ReadingOf(key, reader);
    return settings.ReadINI(key.section, key.name, u"");
}

bool Write(const cIniControl& settings, const Key& key, int value) {
    if (key.kind == Kind::Boolean)
        return settings.WriteINI(key.section, key.name, value != 0 ? u"True" : u"False") != 0;
    // A Digit key keeps to 0 or 1, so 5 is written as "1"; a Number key is written as its decimal
    // digits, minus sign included.
    if (key.kind == Kind::Digit) value = value != 0 ? 1 : 0;
    const std::string digits = std::to_string(value);
    return settings.WriteINI(key.section, key.name, std::u16string(digits.begin(), digits.end())) !=
           0;
}

bool WriteText(const cIniControl& settings, const Key& key, std::u16string_view value) {
    return settings.WriteINI(key.section, key.name, value) != 0;
}

}  // namespace setting_keys
