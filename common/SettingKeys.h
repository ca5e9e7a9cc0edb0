#pragma once

#include <span>
#include <string>
#include <string_view>

class cIniControl;

// Every key of the settings file, with the one reading all its readers share: a missing key
// or a value that is no number reads as fallback, a number outside [low, high] as outside.
namespace setting_keys {

enum class Kind {
    Number,   // written in decimal digits
    Digit,    // a box written as 0 or 1; any number other than 0 (True too) reads as on
    Boolean,  // a box written as True or False; read as Digit
    Text,
};

struct Key {
    std::u16string_view section;
    std::u16string_view name;
    Kind kind;
    int fallback;
    int low = 0;
    int high = 0;
    int outside = 0;
};

inline constexpr std::u16string_view kMain = u"Setting.Main";
inline constexpr std::u16string_view kMenu = u"Setting.Menu";
inline constexpr std::u16string_view kAgent = u"Setting.Agent";

// 0 to 5 the output types, 6 the script-free form (which only the command and the file give).
inline constexpr Key kEncodeType{kMain, u"EncodeType", Kind::Number, 2, 0, 6, 2};
inline constexpr Key kUseHexCode{kMain, u"UseHexCode", Kind::Number, 0, 0, 3, 0};
inline constexpr Key kNoConvertHTMLTag{kMain, u"NoConvertHTMLTag", Kind::Digit, 0};
inline constexpr Key kConvertINQuotes{kMain, u"ConvertINQuotes", Kind::Digit, 0};
inline constexpr Key kInsertBRTag{kMain, u"InsertBRTag", Kind::Digit, 0};
inline constexpr Key kConvertTwoByteWord{kMain, u"ConvertTwoByteWord", Kind::Digit, 1};
inline constexpr Key kRealTimeEncoding{kMain, u"RealTimeEncoding", Kind::Digit, 0};
inline constexpr Key kAutoEncodingTag{kMain, u"MakeTag.AutoEncoding", Kind::Boolean, 1};
// 0 Japanese, 1 English.
inline constexpr Key kLanguage{kMain, u"Language", Kind::Number, 0, 0, 1, 0};
inline constexpr Key kForcedUseSystemFont{kMain, u"ForcedUseSystemFont", Kind::Boolean, 0};
inline constexpr Key kUseFontName{kMain, u"UseFontName", Kind::Text, 0};
// Ticked only for 1; without the key the program starts with the main window.
inline constexpr Key kNoShowMenu{kMenu, u"NoShowMenu", Kind::Number, 1, 0, 1, 0};
inline constexpr Key kAgentEnabled{kAgent, u"Enabled", Kind::Boolean, 1};
inline constexpr Key kAgentAutoConvert{kAgent, u"AutoConvert", Kind::Boolean, 0};

// The keys above, in this order.
std::span<const Key* const> AllKeys();

// Number: the key's value by the rules above; Digit and Boolean: 1 on, 0 off.
int Read(const cIniControl& settings, const Key& key);
bool ReadOn(const cIniControl& settings, const Key& key);
std::u16string ReadText(const cIniControl& settings, const Key& key);

// In the key's own form (digits, 0/1 or True/False); false when the write failed.
bool Write(const cIniControl& settings, const Key& key, int value);
bool WriteText(const cIniControl& settings, const Key& key, std::u16string_view value);

}  // namespace setting_keys
