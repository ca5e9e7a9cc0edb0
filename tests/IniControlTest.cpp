/*
 * Checks cIniControl against real files in a temporary folder. The tests cover defaults when the
 * file or its name is missing, how strings become booleans and numbers, and how long values are
 * cut to whole characters of the code page.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/cIniControl.h"

using testing_support::PinCodePage;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::writeBytes;

TEST(IniControl, MissingFileGivesEachReaderItsDefault) {
    const TempDir dir;
    // The file does not exist yet, so each read returns whatever default it is passed, until
    // WriteINI creates the file and a later read sees "1".
    const cIniControl ini(u16(dir.file("Veilmark.ini")));
    EXPECT_EQ(ini.ReadINI(u"Setting.Main", u"EncodeType", u"2"), u"2");
    EXPECT_EQ(ini.ReadINI(u"Setting.Main", u"EncodeType", u"3"), u"3");
    EXPECT_EQ(ini.ReadNumber(u"Setting.Main", u"EncodeType", 3), 3);
    EXPECT_NE(ini.WriteINI(u"Setting.Main", u"EncodeType", u"1"), 0);
    EXPECT_EQ(ini.ReadINI(u"Setting.Main", u"EncodeType", u"3"), u"1");

    // With no file name, reads give an empty string and WriteINI reports failure with 0.
    const cIniControl unnamed;
    EXPECT_EQ(unnamed.ReadINI(u"Setting.Main", u"EncodeType", u"2"), u"");
    EXPECT_EQ(unnamed.WriteINI(u"Setting.Main", u"EncodeType", u"2"), 0);
}

TEST(IniControl, TypedValues) {
    const TempDir dir;
    writeBytes(dir.file("v.ini"),
               "[S]\r\none=1\r\nzero=0\r\nlower=true\r\nupper=FALSE\r\nminus=-1\r\nword=yes\r\n"
               "empty=\r\nbig=99999999999\r\nspaced= 7 \r\n");
    const cIniControl ini(u16(dir.file("v.ini")));
    // "true" reads as -1 when read as a number, and "FALSE" as 0. Words, empty values, the
    // overflowing "big" and missing keys give the number default of 42. " 7 " still reads as 7.
    const struct {
        const char16_t* key;
        bool boolean;  // read with default true
        int number;    // read with default 42
    } cases[] = {
        {u"one", true, 1},    {u"zero", false, 0},    {u"lower", true, -1}, {u"upper", false, 0},
        {u"minus", true, -1}, {u"word", true, 42},    {u"empty", true, 42}, {u"big", true, 42},
        {u"spaced", true, 7}, {u"missing", true, 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadBoolean(u"S", c.key, true), c.boolean) << testing_support::u8(c.key);
        EXPECT_EQ(ini.ReadNumber(u"S", c.key, 42), c.number) << testing_support::u8(c.key);
    }
    // A word that is not a boolean gives back the default, whichever default is passed.
    EXPECT_FALSE(ini.ReadBoolean(u"S", u"word", false));
}

TEST(IniControl, LongValuesAreCutTo254BytesBetweenCharacters) {
    const TempDir dir;
    const cIniControl ini(u16(dir.file("v.ini")));
    ini.WriteINI(u"S", u"Long", std::u16string(300, u'x'));
    EXPECT_EQ(ini.ReadINI(u"S", u"Long", u""), std::u16string(254, u'x'));

    // With CP932, each U+3042 takes two bytes, so 1 + 126 * 2 = 253 bytes; a 127th character would
    // reach 255, past 254.
    const PinCodePage pin("CP932");
    ini.WriteINI(u"S", u"Japanese", u"a" + std::u16string(200, u'\u3042'));
    // "a" and 126 two-byte characters fill 253 bytes; the next would not fit whole.
    EXPECT_EQ(ini.ReadINI(u"S", u"Japanese", u""), u"a" + std::u16string(126, u'\u3042'));
}
