#include "veilmark/settings/SettingOptions.h"

#include <string>

#include "common/cIniControl.h"

namespace {

int listIndex(const cIniControl& settings, std::u16string_view key, int fallback, int count) {
    const int value = settings.ReadNumber(u"Setting.Main", key, fallback);
    return value >= 0 && value < count ? value : fallback;
}

std::u16string digits(int value) {
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

}  // namespace

SettingOptions SettingOptions::Load(const cIniControl& settings) {
    SettingOptions options;
    options.encodeType = listIndex(settings, u"EncodeType", options.encodeType, kEncodeTypes);
    options.useHexCode = listIndex(settings, u"UseHexCode", options.useHexCode, kHexCodes);
    return options;
}

bool SettingOptions::Save(const cIniControl& settings) const {
    const bool encode = settings.WriteINI(u"Setting.Main", u"EncodeType", digits(encodeType)) != 0;
    return settings.WriteINI(u"Setting.Main", u"UseHexCode", digits(useHexCode)) != 0 && encode;
}
