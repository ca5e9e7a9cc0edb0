/*
 * Checks setting_keys, where each key has a reading rule per reader: Read returns an int, ReadText
 * a string, and Write and WriteText store them. Each case writes one key into an otherwise empty
 * file with the line helper, so every reading sees only that key. The first test ties its case
 * list to AllReadings and AllKeys, so a key or reading added to the table without a case here
 * makes it fail.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "TestSupport.h"
#include "common/SettingKeys.h"
#include "common/cIniControl.h"

using testing_support::TempDir;
using testing_support::u16;
using testing_support::u8;
using testing_support::writeBytes;

namespace {
using namespace setting_keys;

// Builds the exact file text for one key: a section header and a name=value line, each ending in
// CRLF. The key's UTF-16 section and name are turned into UTF-8 first.
std::string line(const Key& key, const char* stored) {
    return "[" + u8(std::u16string(key.section)) + "]\r\n" + u8(std::u16string(key.name)) + "=" +
           stored + "\r\n";
}
}  // namespace

// Readers of one key differ on purpose; every reading is listed here with its default.
TEST(SettingKeys, EachReaderReadsAMissingKeyAsItsOwnDefault) {
    using R = Reader;
    struct Case {
        // Held by reference, so the address of each named Key can be collected and matched against
        // AllKeys.
        const Key& key;
        Reader reader;
        int read;
    };
    // A missing key reads as the reader's own default, and one key can differ by reader.
    // EncodeType reads as 2 for the windows but 3 for the agent. UseHexCode reads as 0 for the
    // windows but 1 for RiskRepair and the agent. NoShowMenu reads as 1 at Start but 0 in the task
    // menu.
    const Case cases[] = {
        {kEncodeType, R::MainWindow, 2},
        {kEncodeType, R::SettingsWindow, 2},
        {kEncodeType, R::TagWizard, 2},
        {kEncodeType, R::FileProtect, 2},
        {kEncodeType, R::Agent, 3},
        {kUseHexCode, R::MainWindow, 0},
        {kUseHexCode, R::SettingsWindow, 0},
        {kUseHexCode, R::FileProtect, 0},
        {kUseHexCode, R::RiskRepair, 1},
        {kUseHexCode, R::Agent, 1},
        {kNoConvertHTMLTag, R::MainWindow, 0},
        {kConvertINQuotes, R::MainWindow, 0},
        {kInsertBRTag, R::MainWindow, 0},
        {kConvertTwoByteWord, R::MainWindow, 1},
        {kConvertTwoByteWord, R::Agent, 1},
        {kRealTimeEncoding, R::MainWindow, 0},
        {kAutoEncodingTag, R::MainWindow, 1},
        {kLanguage, R::Start, 0},
        {kLanguage, R::TaskMenu, 0},
        {kForcedUseSystemFont, R::WindowFont, 0},
        {kForcedUseSystemFont, R::Typepick, 0},
        {kUseFontName, R::WindowFont, 0},
        {kUseFontName, R::Typepick, 0},
        {kNoShowMenu, R::Start, 1},     // the main window
        {kNoShowMenu, R::TaskMenu, 0},  // the box unticked
        {kAgentEnabled, R::Agent, 1},
        {kAgentAutoConvert, R::Agent, 0},
        {kCheckTierMax, R::Check, 3},        // as deep as the machine allows
        {kHideTelLinks, R::FileProtect, 0},  // phone links stay as they are
    };
    const TempDir dir;
    // The file is never written here, so every reading below sees a missing key.
    const cIniControl settings(u16(dir.file("Veilmark.ini")));
    std::set<const Key*> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(std::u16string(c.key.name)) + " reader " +
                     std::to_string(static_cast<int>(c.reader)));
        EXPECT_EQ(Read(settings, c.key, c.reader), c.read);
        keys.insert(&c.key);
    }
    // The case count must equal the number of readings the table defines, and every key must
    // appear in at least one case.
    EXPECT_EQ(std::size(cases), AllReadings().size());
    for (const Key* key : AllKeys())
        EXPECT_TRUE(keys.count(key)) << u8(std::u16string(key->name));
    EXPECT_EQ(ReadText(settings, kUseFontName, R::Typepick), u"");
    // A reader with no rule for a key throws rather than returning a default; the agent has no
    // Language reading.
    EXPECT_THROW(Read(settings, kLanguage, R::Agent), std::logic_error);
}

TEST(SettingKeys, OddAndOutOfRangeValuesReadAsEachReaderSays) {
    using R = Reader;
    struct Case {
        const Key& key;
        Reader reader;
        const char* stored;
        int read;
    };
    // EncodeType for FileProtect keeps 0 through 6 and reads 7, -1 and text as 2. The agent keeps
    // 5 but reads 6 as its default 3. UseHexCode keeps only indexes the reader's list has, so 4
    // and 9 fall back, while the agent keeps 0. Numeric flags read any nonzero number, or TRUE, as
    // 1. Language reads any number but 0 as 1, even 99999999999, and text as 0. NoShowMenu at
    // Start treats everything but 0 as 1, but the task menu treats everything but 1 as 0.
    const Case cases[] = {
        {kEncodeType, R::FileProtect, "x", 2},
        {kEncodeType, R::FileProtect, "-1", 2},
        {kEncodeType, R::FileProtect, "0", 0},
        {kEncodeType, R::FileProtect, "6", 6},  // the script-free form
        {kEncodeType, R::FileProtect, "7", 2},
        {kEncodeType, R::FileProtect, "True", 2},
        {kEncodeType, R::MainWindow, "5", 5},
        {kEncodeType, R::SettingsWindow, "6", 6},
        {kEncodeType, R::TagWizard, "6", 6},
        {kEncodeType, R::MainWindow, "9", 2},
        // The agent has no use for the script-free form: its own default.
        {kEncodeType, R::Agent, "5", 5},
        {kEncodeType, R::Agent, "6", 3},
        {kEncodeType, R::Agent, "x", 3},
        {kUseHexCode, R::MainWindow, "3", 3},
        {kUseHexCode, R::SettingsWindow, "4", 0},
        {kUseHexCode, R::FileProtect, "-1", 0},
        {kUseHexCode, R::RiskRepair, "9", 1},
        {kUseHexCode, R::Agent, "9", 1},
        {kUseHexCode, R::Agent, "0", 0},
        {kUseHexCode, R::Agent, "yes", 1},
        {kNoConvertHTMLTag, R::MainWindow, "7", 1},
        {kNoConvertHTMLTag, R::MainWindow, "TRUE", 1},
        {kConvertINQuotes, R::MainWindow, "x", 0},
        {kInsertBRTag, R::MainWindow, "-1", 1},
        {kRealTimeEncoding, R::MainWindow, "0", 0},
        {kConvertTwoByteWord, R::MainWindow, "0", 0},
        {kConvertTwoByteWord, R::MainWindow, "maybe", 1},
        {kConvertTwoByteWord, R::Agent, "False", 0},
        {kConvertTwoByteWord, R::Agent, "maybe", 1},
        {kAutoEncodingTag, R::MainWindow, "False", 0},
        {kAutoEncodingTag, R::MainWindow, "0", 0},
        {kAutoEncodingTag, R::MainWindow, "x", 1},
        // 0 Japanese, any other number English; no number: the default.
        {kLanguage, R::Start, "1", 1},
        {kLanguage, R::Start, "2", 1},
        {kLanguage, R::Start, "-1", 1},
        {kLanguage, R::Start, "99999999999", 1},
        {kLanguage, R::Start, "True", 0},
        {kLanguage, R::TaskMenu, "2", 1},
        {kLanguage, R::TaskMenu, "en", 0},
        {kForcedUseSystemFont, R::WindowFont, "1", 1},
        {kForcedUseSystemFont, R::Typepick, "true", 1},
        {kForcedUseSystemFont, R::Typepick, "x", 0},
        {kNoShowMenu, R::Start, "0", 0},
        {kNoShowMenu, R::Start, "yes", 1},
        {kNoShowMenu, R::Start, "2", 1},
        {kNoShowMenu, R::TaskMenu, "1", 1},
        {kNoShowMenu, R::TaskMenu, "2", 0},
        {kNoShowMenu, R::TaskMenu, "True", 0},
        {kAgentEnabled, R::Agent, "False", 0},
        {kAgentEnabled, R::Agent, "0", 0},
        {kAgentAutoConvert, R::Agent, "True", 1},
        {kAgentAutoConvert, R::Agent, "1", 1},
        {kAgentAutoConvert, R::Agent, "true", 1},
    };
    const TempDir dir;
    const cIniControl settings(u16(dir.file("Veilmark.ini")));
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(std::u16string(c.key.name)) + "=" + c.stored + " reader " +
                     std::to_string(static_cast<int>(c.reader)));
        // Each case overwrites the whole file with its one key line, so no earlier case's value
        // can leak into a reading.
        writeBytes(dir.file("Veilmark.ini"), line(c.key, c.stored));
        EXPECT_EQ(Read(settings, c.key, c.reader), c.read);
    }
}

TEST(SettingKeys, EachKeyIsWrittenInItsOwnForm) {
    struct Case {
        const Key& key;
        int value;
        const char* written;
    };
    // Numbers are written as digits, with any nonzero flag such as NoConvertHTMLTag 7 collapsing
    // to 1. AutoEncodingTag, ForcedUseSystemFont and AgentEnabled are written as the words True
    // and False instead.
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
        // Emptied before each write, so the file ends up holding exactly one section and one line.
        writeBytes(dir.file("Veilmark.ini"), "");
        ASSERT_TRUE(Write(settings, c.key, c.value));
        EXPECT_EQ(testing_support::readBytes(dir.file("Veilmark.ini")), line(c.key, c.written));
    }
    writeBytes(dir.file("Veilmark.ini"), "");
    // A missing font name reads as empty text, and the stored name then reads back unchanged.
    EXPECT_EQ(ReadText(settings, kUseFontName, Reader::WindowFont), u"");
    ASSERT_TRUE(WriteText(settings, kUseFontName, u"Noto Sans"));
    EXPECT_EQ(ReadText(settings, kUseFontName, Reader::WindowFont), u"Noto Sans");
}
