#pragma once

#include <span>
#include <string>
#include <string_view>

class cIniControl;

// Every key of the settings file, and how each of its readers reads it. Readers of one key may
// differ in default and range on purpose: each read names its reader.
namespace setting_keys {

enum class Kind {
    Number,   // written in decimal digits; True and False are no number
    Digit,    // a box written as 0 or 1; True and False read as 1 and 0
    Boolean,  // a box written as True or False; 1 and 0 read as True and False
    Text,     // read as it is; a missing key reads as ""
};

struct Key {
    std::u16string_view section;
    std::u16string_view name;
    Kind kind;
};

enum class Reader {
    Start,           // the start of Veilmark, Foldwrap and Mailshade (language, first window)
    TaskMenu,        // the task menu
    MainWindow,      // the main window and `veilmark encode`
    SettingsWindow,  // the settings window
    TagWizard,       // the send-mail tag wizard
    FileProtect,     // file mail-address protection: /E, `veilmark protect` and `tree`
    RiskRepair,      // the risk checker's repair
    Agent,           // the clipboard agent
    WindowFont,      // the window-font rule
    Typepick,        // Typepick's window
    Check,           // `veilmark check`
};

// How one reader reads one key: a missing key or a value that is no number reads as fallback,
// a number outside [low, high] as outside. Text keys use none of the numbers.
struct Reading {
    const Key* key;
    Reader reader;
    int fallback;
    int low;
    int high;
    int outside;
};

inline constexpr std::u16string_view kMain = u"Setting.Main";
inline constexpr std::u16string_view kMenu = u"Setting.Menu";
inline constexpr std::u16string_view kAgent = u"Setting.Agent";

// 0 to 5 the output types the engine makes, 6 the script-free form.
inline constexpr Key kEncodeType{kMain, u"EncodeType", Kind::Number};
inline constexpr Key kUseHexCode{kMain, u"UseHexCode", Kind::Number};
inline constexpr Key kNoConvertHTMLTag{kMain, u"NoConvertHTMLTag", Kind::Digit};
inline constexpr Key kConvertINQuotes{kMain, u"ConvertINQuotes", Kind::Digit};
inline constexpr Key kInsertBRTag{kMain, u"InsertBRTag", Kind::Digit};
inline constexpr Key kConvertTwoByteWord{kMain, u"ConvertTwoByteWord", Kind::Digit};
inline constexpr Key kRealTimeEncoding{kMain, u"RealTimeEncoding", Kind::Digit};
inline constexpr Key kAutoEncodingTag{kMain, u"MakeTag.AutoEncoding", Kind::Boolean};
// 0 Japanese, any other number English.
inline constexpr Key kLanguage{kMain, u"Language", Kind::Number};
inline constexpr Key kForcedUseSystemFont{kMain, u"ForcedUseSystemFont", Kind::Boolean};
inline constexpr Key kUseFontName{kMain, u"UseFontName", Kind::Text};
// 1: Veilmark starts with the main window instead of the task menu.
inline constexpr Key kNoShowMenu{kMenu, u"NoShowMenu", Kind::Number};
inline constexpr Key kAgentEnabled{kAgent, u"Enabled", Kind::Boolean};
inline constexpr Key kAgentAutoConvert{kAgent, u"AutoConvert", Kind::Boolean};
// The deepest tier `veilmark check` reads to (3: a real browser, where one is installed).
inline constexpr Key kCheckTierMax{kMain, u"CheckTierMax", Kind::Number};
// 1: file protection (/E, `veilmark protect` and `tree`) hides tel: and sms: links too.
inline constexpr Key kHideTelLinks{kMain, u"HideTelLinks", Kind::Digit};

// The keys above, in this order.
std::span<const Key* const> AllKeys();
// Every reader of every key.
std::span<const Reading> AllReadings();
// The reading of key by reader; std::logic_error when that reader has none.
const Reading& ReadingOf(const Key& key, Reader reader);

// Number: the value by the reader's reading; Digit and Boolean: 1 on, 0 off.
int Read(const cIniControl& settings, const Key& key, Reader reader);
bool ReadOn(const cIniControl& settings, const Key& key, Reader reader);
std::u16string ReadText(const cIniControl& settings, const Key& key, Reader reader);

// In the key's own form (digits, 0/1 or True/False); false when the write failed.
bool Write(const cIniControl& settings, const Key& key, int value);
bool WriteText(const cIniControl& settings, const Key& key, std::u16string_view value);

}  // namespace setting_keys
