#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"
#include "common/SettingKeys.h"
#include "common/cIniControl.h"

using testing_support::TempDir;
using testing_support::u16;
using testing_support::u8;
using testing_support::writeBytes;

namespace {
using namespace setting_keys;

std::string line(const Key& key, const char* stored) {
    return "[" + u8(std::u16string(key.section)) + "]\r\n" + u8(std::u16string(key.name)) + "=" +
           stored + "\r\n";
}
}  // namespace

TEST(SettingKeys, EveryKeyReadsMissingOddAndOutOfRangeValuesOneWay) {
    struct Case {
        const Key& key;
        const char* stored;  // nullptr: no such key
        int read;
    };
    const Case cases[] = {
        {kEncodeType, nullptr, 2},
        {kEncodeType, "x", 2},
        {kEncodeType, "-1", 2},
        {kEncodeType, "0", 0},
        {kEncodeType, "5", 5},
        {kEncodeType, "6", 6},  // the script-free form
        {kEncodeType, "7", 2},
        {kEncodeType, "True", 2},
        {kUseHexCode, nullptr, 0},
        {kUseHexCode, "3", 3},
        {kUseHexCode, "4", 0},
        {kUseHexCode, "-1", 0},
        {kUseHexCode, "yes", 0},
        {kNoConvertHTMLTag, nullptr, 0},
        {kNoConvertHTMLTag, "7", 1},
        {kNoConvertHTMLTag, "TRUE", 1},
        {kConvertINQuotes, "x", 0},
        {kInsertBRTag, "-1", 1},
        {kRealTimeEncoding, "0", 0},
        {kConvertTwoByteWord, nullptr, 1},
        {kConvertTwoByteWord, "0", 0},
        {kConvertTwoByteWord, "maybe", 1},
        {kAutoEncodingTag, nullptr, 1},
        {kAutoEncodingTag, "False", 0},
        {kAutoEncodingTag, "x", 1},
        {kLanguage, nullptr, 0},
        {kLanguage, "1", 1},
        {kLanguage, "2", 0},
        {kLanguage, "-1", 0},
        {kLanguage, "True", 0},
        {kLanguage, "en", 0},
        {kForcedUseSystemFont, nullptr, 0},
        {kForcedUseSystemFont, "1", 1},
        {kForcedUseSystemFont, "x", 0},
        {kUseFontName, nullptr, 0},
        {kNoShowMenu, nullptr, 1},  // no settings file starts with the main window
        {kNoShowMenu, "yes", 1},
        {kNoShowMenu, "0", 0},
        {kNoShowMenu, "2", 0},
        {kNoShowMenu, "True", 0},
        {kAgentEnabled, nullptr, 1},
        {kAgentEnabled, "False", 0},
        {kAgentAutoConvert, nullptr, 0},
        {kAgentAutoConvert, "True", 1},
    };
    const TempDir dir;
    const cIniControl settings(u16(dir.file("Veilmark.ini")));
    std::set<const Key*> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(std::u16string(c.key.name)) + "=" + (c.stored ? c.stored : "(none)"));
        writeBytes(dir.file("Veilmark.ini"), c.stored ? line(c.key, c.stored) : "");
        EXPECT_EQ(Read(settings, c.key), c.read);
        covered.insert(&c.key);
    }
    for (const Key* key : AllKeys())
        EXPECT_TRUE(covered.count(key)) << u8(std::u16string(key->name));
}

TEST(SettingKeys, EachKeyIsWrittenInItsOwnForm) {
    struct Case {
        const Key& key;
        int value;
        const char* written;
    };
    const Case cases[] = {
        {kEncodeType, 6, "6"},
        {kUseHexCode, 3, "3"},
        {kNoConvertHTMLTag, 7, "1"},
        {kConvertTwoByteWord, 0, "0"},
        {kAutoEncodingTag, 0, "False"},
        {kForcedUseSystemFont, 1, "True"},
        {kAgentEnabled, 1, "True"},
        {kNoShowMenu, 1, "1"},
        {kLanguage, 1, "1"},
    };
    const TempDir dir;
    const cIniControl settings(u16(dir.file("Veilmark.ini")));
    for (const Case& c : cases) {
        writeBytes(dir.file("Veilmark.ini"), "");
        ASSERT_TRUE(Write(settings, c.key, c.value));
        EXPECT_EQ(testing_support::readBytes(dir.file("Veilmark.ini")), line(c.key, c.written));
    }
    writeBytes(dir.file("Veilmark.ini"), "");
    EXPECT_EQ(ReadText(settings, kUseFontName), u"");
    ASSERT_TRUE(WriteText(settings, kUseFontName, u"Noto Sans"));
    EXPECT_EQ(ReadText(settings, kUseFontName), u"Noto Sans");
}
