#include "veilmark/mainwindow/MainOptions.h"

#include <string>

#include "common/cIniControl.h"
#include "engine/VeilmarkCore.h"

namespace {
constexpr char16_t kMain[] = u"Setting.Main";
}

MainOptions MainOptions::Load(const cIniControl& settings) {
    const MainOptions defaults;
    const auto box = [&settings](const char16_t* key, bool defaultValue) {
        return settings.ReadNumber(kMain, key, defaultValue ? 1 : 0) != 0;
    };
    const auto index = [&settings](const char16_t* key, int defaultValue, int count) {
        const int value = settings.ReadNumber(kMain, key, defaultValue);
        return value >= 0 && value < count ? value : defaultValue;
    };
    MainOptions o;
    o.noConvertHTMLTag = box(u"NoConvertHTMLTag", defaults.noConvertHTMLTag);
    o.convertINQuotes = box(u"ConvertINQuotes", defaults.convertINQuotes);
    o.insertBRTag = box(u"InsertBRTag", defaults.insertBRTag);
    o.convertTwoByteWord = box(u"ConvertTwoByteWord", defaults.convertTwoByteWord);
    o.encodeType = index(u"EncodeType", defaults.encodeType, kEncodeTypes);
    o.useHexCode = index(u"UseHexCode", defaults.useHexCode, kHexCodes);
    o.realTimeEncoding = box(u"RealTimeEncoding", defaults.realTimeEncoding);
    o.autoEncodingTag =
        settings.ReadBoolean(kMain, u"MakeTag.AutoEncoding", defaults.autoEncodingTag);
    return o;
}

bool MainOptions::Save(const cIniControl& settings) const {
    bool ok = true;
    const auto number = [&](const char16_t* key, int value) {
        const std::string digits = std::to_string(value);
        ok = settings.WriteINI(kMain, key, std::u16string(digits.begin(), digits.end())) != 0 && ok;
    };
    number(u"NoConvertHTMLTag", noConvertHTMLTag);
    number(u"ConvertINQuotes", convertINQuotes);
    number(u"InsertBRTag", insertBRTag);
    number(u"ConvertTwoByteWord", convertTwoByteWord);
    number(u"EncodeType", encodeType);
    number(u"UseHexCode", useHexCode);
    number(u"RealTimeEncoding", realTimeEncoding);
    return settings.WriteINI(kMain, u"MakeTag.AutoEncoding",
                             autoEncodingTag ? u"True" : u"False") != 0 &&
           ok;
}

void MainOptions::ApplyTo(VeilmarkCore& core) const {
    if (noConvertHTMLTag) core.setNotConvertHTMLTag(true);
    if (convertINQuotes) core.setConvertINQuotes(true);
    if (insertBRTag) core.setInsertBRTag(true);
    if (!convertTwoByteWord) core.setConvertTwoByte(false);
    core.setEncodeType(encodeType);
    core.setUseHexCode(useHexCode);
}
