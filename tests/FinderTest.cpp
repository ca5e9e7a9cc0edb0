#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/HtmlSegments.h"
#include "engine/cReplaceText.h"
#include "engine/cSearchMA.h"

using testing_support::u8;

TEST(SearchMailAddress, ListsWhatLooksLikeAnAddress) {
    const struct {
        const char16_t* text;
        const char16_t* list;
    } cases[] = {
        {u"Mail a.b-c@d-e.f, or x_y@z.", u"a.b-c@d-e.f\r\nx_y@z.\r\n"},
        {u"a+b@c", u"b@c\r\n"},
        {u"@abc", u""},
        {u"abc@", u""},
        {u"a @ b", u""},
        {u"メールtest@host", u"test@host\r\n"},
        {u"x@y and x@y", u"x@y\r\nx@y\r\n"},
        {u"a@b@c", u"a@b\r\n"},
        {u"ａ@ｂ x@\u00E9", u""},  // full-width and Latin-1 letters are not mail characters
        {u"", u""},
    };
    const cSearchMA finder;
    for (const auto& c : cases) {
        std::u16string list;
        finder.SearchMailAddress(c.text, list);
        EXPECT_EQ(list, c.list) << u8(c.text);
    }
}

TEST(ReplaceText, ReplacesLeftToRightWithoutRescanning) {
    const struct {
        const char16_t* text;
        const char16_t* from;
        const char16_t* to;
        const char16_t* expected;
    } cases[] = {
        {u"aaa", u"aa", u"b", u"ba"},      {u"AbAb", u"ab", u"x", u"AbAb"},
        {u"abc", u"", u"x", u"abc"},       {u"x@y", u"x@y", u"[x@y]", u"[x@y]"},
        {u"x@y, x@y", u"x@y", u"", u", "},
    };
    const cReplaceText replacer;
    for (const auto& c : cases) {
        EXPECT_EQ(replacer.ReplaceText(c.text, c.from, c.to), c.expected) << u8(c.text);
    }
}

namespace {

// The segments as "part:text" items, for comparing whole cuts at once.
std::vector<std::string> cut(std::u16string_view html) {
    static const char* names[] = {"text", "markup", "comment", "raw", "quiet", "literal"};
    std::vector<std::string> out;
    for (const HtmlSegment& s : SplitHtml(html)) {
        out.push_back(std::string(names[static_cast<int>(s.part)]) + ":" +
                      u8(html.substr(s.begin, s.end - s.begin)));
    }
    return out;
}

}  // namespace

TEST(SplitHtml, FindsTheKindsOfText) {
    using V = std::vector<std::string>;
    EXPECT_EQ(cut(u"a<b>c</b>"), (V{"text:a", "markup:<b>", "text:c", "markup:</b>"}));
    EXPECT_EQ(
        cut(u"<SCRIPT type=x>if (a<b) x='</b>';</script >z"),
        (V{"markup:<SCRIPT type=x>", "raw:if (a<b) x='</b>';", "markup:</script >", "text:z"}));
    EXPECT_EQ(cut(u"<style>p{}</styles></style>"),
              (V{"markup:<style>", "raw:p{}</styles>", "markup:</style>"}));
    EXPECT_EQ(cut(u"<!-- a@b-->x"), (V{"markup:<!--", "comment: a@b", "markup:-->", "text:x"}));
    EXPECT_EQ(cut(u"<a title=\"1>2\" href='x'>t"),
              (V{"markup:<a title=\"1>2\" href='x'>", "text:t"}));
    EXPECT_EQ(cut(u"<title>a@b</title><option>c@d<b>e"),
              (V{"markup:<title>", "quiet:a@b", "markup:</title><option>", "quiet:c@d",
                 "markup:<b>", "text:e"}));
    EXPECT_EQ(cut(u"5 < 6 <3 <"), (V{"text:5 < 6 <3 <"}));
    EXPECT_EQ(cut(u"<script>no end"), (V{"markup:<script>", "raw:no end"}));
    EXPECT_EQ(cut(u""), V{});
    // Where no script runs, and what browsers read as raw text.
    EXPECT_EQ(cut(u"<noscript><p>a@b</p></noscript>c"),
              (V{"markup:<noscript><p>", "quiet:a@b", "markup:</p></noscript>", "text:c"}));
    EXPECT_EQ(cut(u"<XMP><b>&amp;</xmp><iframe>i</iframe><plaintext></plaintext>"),
              (V{"markup:<XMP>", "literal:<b>&amp;", "markup:</xmp><iframe>", "literal:i",
                 "markup:</iframe><plaintext>", "literal:</plaintext>"}));
}
