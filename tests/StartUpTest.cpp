/*
 * Checks start-up and the main window's options. StartUp builds an AppContext from a settings name
 * and a program folder and takes the language from that file. ModuleMain::LoadText then serves
 * texts in the language of the most recent StartUp, which the first test's second half relies on.
 * SettingsFileName derives the file name from the program path. MainOptions loads and saves its
 * eight fields and applies them to a VeilmarkCore.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/AppContext.h"
#include "engine/VeilmarkCore.h"
#include "veilmark/mainwindow/MainOptions.h"
#include "veilmark/start/Main.h"
#include "veilmark/start/VeilmarkTexts.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::writeBytes;

TEST(StartUp, NamesTheSettingsFileAndTakesTheLanguageFromIt) {
    const TempDir dir;
    writeBytes(dir.file("Veilmark.ini"), "[Setting.Main]\r\nLanguage=1\r\n");
    // The folder is given with a trailing slash, and the settings path comes out equal to the
    // file's path in dir.
    AppContext context = StartUp({.texts = VeilmarkTexts(),
                                  .settingsName = "Veilmark.ini",
                                  .programFolder = dir.path() + "/"});
    ASSERT_TRUE(context.hasSettings());
    EXPECT_EQ(context.settings().INIFilename(), u16(dir.file("Veilmark.ini")));
    // Language=1 picks English, so japanese() is false.
    EXPECT_FALSE(context.japanese());
    EXPECT_EQ(context.codePage(), "UTF-8");  // the tests run under C.UTF-8
    EXPECT_EQ(ModuleMain::LoadText(151), u"&Original Text");

    // Without a settings file the language is Japanese.
    context = StartUp({.texts = VeilmarkTexts()});
    EXPECT_TRUE(context.japanese());
    EXPECT_EQ(ModuleMain::LoadText(151), u"元の文字列(&O)");
}

// EXPECT_DEATH runs StartUp({}).settings() in a child process, and the death is matched by its
// message.
TEST(StartUpDeathTest, SettingsOfAProgramThatNamedNoneEndTheProcess) {
    // A window handed such settings would read defaults and lose every write without a word.
    EXPECT_DEATH(StartUp({}).settings(), "named no settings file");
}

// Only the last extension of the file name is stripped, and a dot in a folder name is ignored. A
// leading dot stays. An empty program path falls back to Veilmark.ini.
TEST(StartUp, SettingsFileNameIsTheProgramNameWithoutItsExtension) {
    const struct {
        const char* program;
        const char* settings;
    } cases[] = {
        {"/opt/vm/Veilmark", "Veilmark.ini"},       {"/opt/vm/Veilmark.run", "Veilmark.ini"},
        {"/opt/vm/VeilmarkPro", "VeilmarkPro.ini"}, {"/a.b/Veilmark", "Veilmark.ini"},
        {"/opt/vm/.hidden", ".hidden.ini"},         {"", "Veilmark.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModuleMain::SettingsFileName(c.program), c.settings) << c.program;
}

// Flattens the options into one string, so a mismatch prints every field. The defaults give "0001
// type 2 hex 0 01".
std::string describe(const MainOptions& o) {
    return std::to_string(o.noConvertHTMLTag) + std::to_string(o.convertINQuotes) +
           std::to_string(o.insertBRTag) + std::to_string(o.convertTwoByteWord) + " type " +
           std::to_string(o.encodeType) + " hex " + std::to_string(o.useHexCode) + " " +
           std::to_string(o.realTimeEncoding) + std::to_string(o.autoEncodingTag);
}

TEST(MainOptions, LoadsDefaultsStoredAndBadValues) {
    const MainOptions defaults;
    // In the defaults only convertTwoByteWord and autoEncodingTag are on, with encodeType 2 and
    // useHexCode 0.
    EXPECT_EQ(describe(defaults), "0001 type 2 hex 0 01");
    EXPECT_FALSE(defaults.quotedOptionOffered());
    const MainOptions stored{.noConvertHTMLTag = true,
                             .convertINQuotes = true,
                             .insertBRTag = true,
                             .convertTwoByteWord = false,
                             .encodeType = 4,
                             .useHexCode = 3,
                             .realTimeEncoding = true,
                             .autoEncodingTag = false};
    EXPECT_TRUE(stored.quotedOptionOffered());
    const struct {
        const char* ini;  // nullptr: no settings file at all
        MainOptions expected;
    } cases[] = {
        {nullptr, defaults},
        {"[Setting.Main]\r\nNoConvertHTMLTag=1\r\nConvertINQuotes=1\r\nInsertBRTag=True\r\n"
         "ConvertTwoByteWord=0\r\nEncodeType=4\r\nUseHexCode=3\r\nRealTimeEncoding=1\r\n"
         "MakeTag.AutoEncoding=False\r\n",
         stored},
        // Values that are no number, or list indexes the lists lack, read as the defaults.
        {"[Setting.Main]\r\nConvertTwoByteWord=yes\r\nEncodeType=7\r\nUseHexCode=-1\r\n"
         "InsertBRTag=x\r\nMakeTag.AutoEncoding=maybe\r\n",
         defaults},
    };
    for (const auto& c : cases) {
        // A fresh TempDir per case, so the nullptr case truly has no settings file.
        const TempDir dir;
        if (c.ini) writeBytes(dir.file("Veilmark.ini"), c.ini);
        const MainOptions loaded = MainOptions::Load(cIniControl(u16(dir.file("Veilmark.ini"))));
        EXPECT_EQ(describe(loaded), describe(c.expected)) << (c.ini ? c.ini : "no file");
    }
}

TEST(MainOptions, SaveWritesEveryKeyAndReadsBackTheSame) {
    const TempDir dir;
    const cIniControl settings(u16(dir.file("Veilmark.ini")));
    MainOptions options;
    options.noConvertHTMLTag = true;
    options.encodeType = 3;
    options.useHexCode = 1;
    options.autoEncodingTag = false;
    ASSERT_TRUE(options.Save(settings));
    // All eight keys are written, defaults included. Flags are written as 1 or 0, except
    // MakeTag.AutoEncoding, which is written as False.
    EXPECT_EQ(readBytes(dir.file("Veilmark.ini")),
              "[Setting.Main]\r\nNoConvertHTMLTag=1\r\nConvertINQuotes=0\r\nInsertBRTag=0\r\n"
              "ConvertTwoByteWord=1\r\nEncodeType=3\r\nUseHexCode=1\r\nRealTimeEncoding=0\r\n"
              "MakeTag.AutoEncoding=False\r\n");
    EXPECT_EQ(describe(MainOptions::Load(settings)), describe(options));

    // Save reports failure when the folder for the settings file does not exist.
    EXPECT_FALSE(options.Save(cIniControl(u16(dir.file("no/such/folder/v.ini")))));
}

TEST(MainOptions, ApplyToTheEngine) {
    MainOptions options;
    options.encodeType = 0;
    VeilmarkCore plain;
    options.ApplyTo(plain);
    // encodeType 0 with the default flags turns every character into a decimal reference: < 60, a
    // 97, > 62, U+3042 12354.
    EXPECT_EQ(plain.ConvertStrings(u"<a>\u3042", u""), u"&#60;&#97;&#62;&#12354;");

    // Tags kept and two-byte characters left: the quoted-text box counts even when not offered.
    options.noConvertHTMLTag = true;
    options.convertTwoByteWord = false;
    options.useHexCode = 2;
    VeilmarkCore core;
    options.ApplyTo(core);
    // useHexCode 2 switches to hex references, so b becomes &#x62;. The tag is kept and U+3042 is
    // left as it is.
    EXPECT_EQ(core.ConvertStrings(u"<a>b\u3042", u""), u"<a>&#x62;\u3042");
    options.insertBRTag = true;
    VeilmarkCore withBreaks;
    options.ApplyTo(withBreaks);
    // insertBRTag adds "<br />" after the CRLF, which is itself kept, while the letters are still
    // coded in hex.
    EXPECT_EQ(withBreaks.ConvertStrings(u"b\r\nc", u""), u"&#x62;\r\n<br />&#x63;");
}
