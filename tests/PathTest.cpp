/*
 * Checks the path and command-line helpers against tables of input and expected output.
 * ToAbsolutePath resolves paths on a base folder, the folder helpers add or cut the trailing "/",
 * PopLine splits off the first line, and NextToken, StripQuotes and JoinArguments split and join
 * quoted arguments.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ModuleMain.h"
#include "common/mPath.h"

// Each row holds a path, a base folder and the result. Climbing above the root stops at "/":
// "../../../../x.htm" on "/a" gives "/x.htm".
TEST(Path, ToAbsolutePath) {
    const struct {
        const char16_t* path;
        const char16_t* base;
        const char16_t* expected;
    } cases[] = {
        {u"../../x.htm", u"/a/b/c", u"/a/x.htm"},
        {u"x.htm", u"/a", u"/a/x.htm"},
        {u"x.htm", u"/a/", u"/a/x.htm"},
        {u"/d/y.htm", u"/a/b", u"/d/y.htm"},
        {u"../x.htm", u"/", u"/x.htm"},
        {u"../../../../x.htm", u"/a", u"/x.htm"},
        {u"a.h", u"/a", u"/a/a.h"},
        {u"../", u"/a/b", u"/a/b/../"},  // 3 characters: appended as it is
        {u"../in.htm", u"/w/sub/", u"/w/in.htm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mPath::ToAbsolutePath(c.path, c.base), c.expected)
            << testing_support::u8(c.path) << " in " << testing_support::u8(c.base);
    }
}

// ParentFolder keeps the trailing "/" and gives "" for a bare name. "/" is its own parent, stays
// "/" under CutBackslash, and is what AddBackslash makes of "".
TEST(Path, FolderHelpers) {
    EXPECT_EQ(mPath::ParentFolder(u"/a/b/x.htm"), u"/a/b/");
    EXPECT_EQ(mPath::ParentFolder(u"x.htm"), u"");
    EXPECT_EQ(mPath::ParentFolder(u"/"), u"/");
    EXPECT_EQ(mPath::AddBackslash(u""), u"/");
    EXPECT_EQ(mPath::AddBackslash(u"/a"), u"/a/");
    EXPECT_EQ(mPath::AddBackslash(u"/a/"), u"/a/");
    EXPECT_EQ(mPath::CutBackslash(u"/a/"), u"/a");
    EXPECT_EQ(mPath::CutBackslash(u"/a"), u"/a");
    EXPECT_EQ(mPath::CutBackslash(u"/"), u"/");
}

TEST(Path, PopLine) {
    // rest starts as "leftover" to show that PopLine overwrites it. The "\r\n" is dropped from the
    // line but kept in the rest.
    std::u16string rest = u"leftover";
    EXPECT_EQ(ModuleMain::PopLine(u"a@b\r\nc@d\r\n", rest), u"a@b");
    EXPECT_EQ(rest, u"c@d\r\n");
    // The same string as input and output must still give the line and an empty rest.
    EXPECT_EQ(ModuleMain::PopLine(rest, rest), u"c@d");
    EXPECT_EQ(rest, u"");
    EXPECT_EQ(ModuleMain::PopLine(u"x", rest), u"x");
    EXPECT_EQ(rest, u"");
    EXPECT_EQ(ModuleMain::PopLine(u"", rest), u"");
}

TEST(CommandLine, NextTokenStripQuotesAndJoin) {
    const struct {
        const char16_t* text;
        const char16_t* token;
        const char16_t* rest;
    } cases[] = {
        {u"", u"", u""},
        {u"\"/My Site/a.htm\" \"/My Site/b.htm\"", u"/My Site/a.htm", u"\"/My Site/b.htm\""},
        {u"a.htm b.htm", u"a.htm", u"b.htm"},
        {u"a.htm", u"a.htm", u""},
        {u"\"unclosed x", u"", u"unclosed x"},
        {u"\"q\"", u"q", u""},
    };
    for (const auto& c : cases) {
        // Preset so that each case shows NextToken overwrites rest, even with "".
        std::u16string rest = u"leftover";
        EXPECT_EQ(ModuleMain::NextToken(c.text, rest), c.token) << testing_support::u8(c.text);
        EXPECT_EQ(rest, c.rest) << testing_support::u8(c.text);
    }
    EXPECT_EQ(ModuleMain::StripQuotes(u"\"/x/a b.htm\""), u"/x/a b.htm");
    EXPECT_EQ(ModuleMain::StripQuotes(u"\"a"), u"a");
    EXPECT_EQ(ModuleMain::StripQuotes(u"\""), u"");
    // Only arguments holding a space or a comma come back quoted.
    EXPECT_EQ(ModuleMain::JoinArguments({u"/E", u"/My Site/a.htm", u"x,y", u"plain"}),
              u"/E \"/My Site/a.htm\" \"x,y\" plain");
}
