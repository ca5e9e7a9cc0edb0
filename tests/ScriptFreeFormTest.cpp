#include <gtest/gtest.h>

#include <regex>

#include "HtmlDecode.h"
#include "TestSupport.h"
#include "engine/PageCoder.h"
#include "engine/ScriptFreeForm.h"
#include "engine/VeilmarkCore.h"

using testing_support::u16;
using testing_support::u8;

namespace {

// What a harvester that decodes references, percent codes and "[at]" spellings reads.
std::string tierOne(const std::u16string& html) {
    std::string s = u8(html_decode::percents(html_decode::references(html)));
    for (const char* at : {"[at]", "(at)", " at "})
        s = std::regex_replace(
            s, std::regex(std::regex_replace(at, std::regex(R"([\[\]()])"), R"(\$&)")), "@");
    return s;
}

// The value of each data attribute the decoder reads, decoded as the decoder does.
std::vector<std::pair<std::string, std::u16string>> carried(const std::u16string& html) {
    std::vector<std::pair<std::string, std::u16string>> found;
    const std::string text = u8(html);
    const std::regex attribute("(data-veilmark(?:-href)?)=\"([0-9a-f]*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it) {
        const auto decoded = script_free::Decode(u16((*it)[2].str()));
        EXPECT_TRUE(decoded) << (*it)[0];
        found.emplace_back((*it)[1], decoded.value_or(u""));
    }
    return found;
}

std::u16string scriptFree(std::u16string_view text, std::u16string_view noscript = u"",
                          uint64_t seed = 1) {
    VeilmarkCore core;
    core.Seed(seed);
    core.setEncodeType(script_free::kEncodeType);
    return core.ConvertStrings(text, noscript);
}

}  // namespace

TEST(ScriptFreeForm, CodesAndDecodesAnyText) {
    for (const std::u16string& text :
         {std::u16string(), std::u16string(u"a"), std::u16string(u"info@example.jp"),
          u16("こんにちは 😀 <b>&amp;</b>\r\n")}) {
        for (uint32_t key : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
            const std::u16string coded = script_free::Code(text, key);
            EXPECT_EQ(script_free::Decode(coded), text) << u8(coded);
            EXPECT_EQ(coded.find_first_not_of(u"0123456789abcdef"), std::u16string::npos);
        }
    }
    for (const char16_t* bad : {u"", u"1234567", u"12345678a", u"1234567g00", u"12345678zz"})
        EXPECT_FALSE(script_free::Decode(bad)) << u8(bad);
}

TEST(ScriptFreeForm, TextAndMailLinksBecomeElements) {
    const std::u16string span = scriptFree(u"Mail info@example.jp &amp; co", u"Mail us");
    EXPECT_TRUE(
        std::regex_match(u8(span), std::regex("<span data-veilmark=\"[0-9a-f]+\">.*</span>")))
        << u8(span);
    EXPECT_EQ(carried(span),
              (decltype(carried(span)){{"data-veilmark", u"Mail info@example.jp & co"}}));
    EXPECT_NE(html_decode::references(span).find(u">Mail us</span>"), std::u16string::npos);

    // A mail link keeps its other attributes; target and label travel coded.
    const std::u16string link = scriptFree(
        u"<a class=\"m\" HREF='mailto:info@example.jp?subject=Hi%20you' "
        u"title=x>info@example.jp</a>");
    EXPECT_TRUE(std::regex_match(
        u8(link), std::regex("<a class=\"m\" title=x data-veilmark-href=\"[0-9a-f]+\" "
                             "data-veilmark=\"[0-9a-f]+\">\\(e-mail address, shown with "
                             "JavaScript\\)</a>")))
        << u8(link);
    EXPECT_EQ(carried(link), (decltype(carried(link)){
                                 {"data-veilmark-href", u"mailto:info@example.jp?subject=Hi%20you"},
                                 {"data-veilmark", u"info@example.jp"}}));
    // Anything else is text: another scheme, markup in the label, no end tag.
    for (const char16_t* text :
         {u"<a href=\"http://x/\">x@y</a>", u"<a href=\"mailto:x@y\"><b>x</b></a>",
          u"<a href=\"mailto:x@y\">x@y"}) {
        EXPECT_EQ(scriptFree(text).substr(0, 5), u"<span") << u8(text);
    }
}

TEST(ScriptFreeForm, NothingReadableBeforeDecodingAndKeysDifferPerElement) {
    const std::u16string out =
        scriptFree(u"<a href=\"mailto:info@example.jp\">info@example.jp</a>");
    const std::string read = tierOne(out);
    EXPECT_EQ(read.find("info"), std::string::npos) << read;
    EXPECT_EQ(read.find('@'), std::string::npos) << read;
    const std::regex key("=\"([0-9a-f]{8})");
    std::vector<std::string> keys;
    const std::string text = u8(out);
    for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it)
        keys.push_back((*it)[1]);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
    // A seed makes the output repeatable; another seed changes it.
    EXPECT_EQ(scriptFree(u"x@y", u"", 7), scriptFree(u"x@y", u"", 7));
    EXPECT_NE(scriptFree(u"x@y", u"", 7), scriptFree(u"x@y", u"", 8));
}

TEST(ScriptFreeForm, ProtectedPagesCarryEveryAddressInItsPlace) {
    const std::u16string page =
        u"<p>Write to <a href=\"mailto:x@y.example\">x@y.example</a>.</p>"
        u"<script>var k = \"k@l.example\";</script>";
    VeilmarkCore core;
    core.Seed(3);
    const auto out = ProtectMailText(core, page, 0, script_free::kEncodeType);
    ASSERT_TRUE(out);
    EXPECT_EQ(carried(*out), (decltype(carried(*out)){{"data-veilmark-href", u"mailto:x@y.example"},
                                                      {"data-veilmark", u"x@y.example"}}));
    EXPECT_NE(out->find(u"<a data-veilmark-href=\""), std::u16string::npos) << u8(*out);
    EXPECT_EQ(out->find(u"k@l.example"), std::u16string::npos);  // hidden in its string
    const std::string read = tierOne(out->substr(0, out->find(u"<script>")));
    EXPECT_EQ(read.find("x@y"), std::string::npos) << read;
    // Inside a tag or a comment no element can stand: the mixed form, as for the script forms.
    const auto attribute = ProtectMailText(core, u"<p title=\"x@y\"><!-- x@y -->", 0, 6);
    ASSERT_TRUE(attribute);
    EXPECT_EQ(attribute->find(u"x@y"), std::u16string::npos);
    EXPECT_EQ(html_decode::references(*attribute), u"<p title=\"x@y\"><!-- x@y -->");
}

TEST(ScriptFreeForm, TheDecoderIsIncludedOnce) {
    const std::u16string src = u"../js/veilmark-decode.js";
    const std::u16string tag = u"<script src=\"../js/veilmark-decode.js\" defer></script>";
    const struct {
        std::u16string page, expected;
    } cases[] = {
        {u"<html><head><title>t</title></HEAD><body>x</body></html>",
         u"<html><head><title>t</title>" + tag + u"</HEAD><body>x</body></html>"},
        {u"<body class=\"a>b\">x</body>", u"<body class=\"a>b\">" + tag + u"x</body>"},
        {u"<p>x</p>", tag + u"<p>x</p>"},
        {u"<!-- </head> --><p>x</p>", tag + u"<!-- </head> --><p>x</p>"},
        {u"<head>" + tag + u"</head>", u"<head>" + tag + u"</head>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(script_free::WithDecoder(c.page, src), c.expected) << u8(c.page);
    // A folder name with a blank, "#" or a quote stays part of the path.
    EXPECT_EQ(script_free::WithDecoder(u"", u"a b/#\"é/veilmark-decode.js"),
              u"<script src=\"a%20b/%23%22%C3%A9/veilmark-decode.js\" defer></script>");
}
