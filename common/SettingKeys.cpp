#include "common/SettingKeys.h"

#include <array>
#include <climits>

#include "common/cIniControl.h"

namespace setting_keys {

namespace {

constexpr std::array<const Key*, 14> kAll{
    &kEncodeType,   &kUseHexCode,          &kNoConvertHTMLTag, &kConvertINQuotes,
    &kInsertBRTag,  &kConvertTwoByteWord,  &kRealTimeEncoding, &kAutoEncodingTag,
    &kLanguage,     &kForcedUseSystemFont, &kUseFontName,      &kNoShowMenu,
    &kAgentEnabled, &kAgentAutoConvert,
};

}  // namespace

std::span<const Key* const> AllKeys() {
    return kAll;
}

int Read(const cIniControl& settings, const Key& key) {
    if (key.kind == Kind::Text) return key.fallback;
    if (key.kind != Kind::Number)
        return settings.ReadBoolean(key.section, key.name, key.fallback != 0) ? 1 : 0;
    // A sentinel no stored number can take tells a missing key from a stored fallback.
    constexpr int kNone = INT_MIN;
    const int value = settings.ReadNumber(key.section, key.name, kNone);
    if (value == kNone) return key.fallback;
    return value >= key.low && value <= key.high ? value : key.outside;
}

bool ReadOn(const cIniControl& settings, const Key& key) {
    return Read(settings, key) != 0;
}

std::u16string ReadText(const cIniControl& settings, const Key& key) {
    return settings.ReadINI(key.section, key.name, u"");
}

bool Write(const cIniControl& settings, const Key& key, int value) {
    if (key.kind == Kind::Boolean)
        return settings.WriteINI(key.section, key.name, value != 0 ? u"True" : u"False") != 0;
    if (key.kind == Kind::Digit) value = value != 0 ? 1 : 0;
    const std::string digits = std::to_string(value);
    return settings.WriteINI(key.section, key.name, std::u16string(digits.begin(), digits.end())) !=
           0;
}

bool WriteText(const cIniControl& settings, const Key& key, std::u16string_view value) {
    return settings.WriteINI(key.section, key.name, value) != 0;
}

}  // namespace setting_keys
