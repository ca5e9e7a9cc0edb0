#include <gtest/gtest.h>

#include "HtmlDecode.h"
#include "TestSupport.h"
#include "engine/ScriptStrings.h"

using script_strings::ScriptKind;
using testing_support::u8;

namespace {

// Ranges are half-open, and each text is the raw content between the delimiters with escapes as
// written. The result is nullopt when the reader refuses the source.
std::optional<std::vector<std::u16string>> strings(std::u16string_view source, ScriptKind kind) {
    const auto ranges = kind == ScriptKind::Json ? script_strings::JsonStrings(source)
                                                 : script_strings::JavaScriptStrings(source);
    if (!ranges) return std::nullopt;
    std::vector<std::u16string> texts;
    for (const auto& r : *ranges)
        texts.emplace_back(source.substr(r.begin, r.end - r.begin));
    return texts;
}

using Texts = std::vector<std::u16string>;

}  // namespace

TEST(ScriptStrings, JavaScriptTokenizerFindsStringLiteralsOnly) {
    // A slash starts a regular expression only where an expression can begin, and there its quotes
    // are not strings. Template literals yield their text pieces and the strings inside ${}.
    // Unbalanced braces, anything left open, a raw newline in a quoted string, or an escape
    // JavaScript rejects give nullopt.
    const struct {
        std::u16string source;
        std::optional<Texts> expected;
    } cases[] = {
        {u"var a = \"x@y.jp\";", Texts{u"x@y.jp"}},
        {u"var a = 'it\\'s \"q\"', b = \"a\\\"b\";", Texts{u"it\\'s \"q\"", u"a\\\"b"}},
        {u"var r = /\"x@y\"/g; s = 'a';", Texts{u"a"}},  // a regular expression
        {u"x = a / 2 / \"b\";", Texts{u"b"}},            // two divisions
        {u"return /a'b/.test(s) ? \"y\" : 'n';", Texts{u"y", u"n"}},
        {u"if (x) /[/\"]/.exec(s); t = ')'", Texts{u")"}},          // "/" inside a class
        {u"// \"c@d\"\n/* 'e@f' */ s = 'g';", Texts{u"g"}},         // comments
        {u"<!--\ndocument.write(\"x@y\");\n//-->", Texts{u"x@y"}},  // an old page's comments
        {u"`a ${f('b') + `c${d}e`} f`", Texts{u"a ", u"b", u"c", u"e", u" f"}},
        {u"s = 'line \\\n go on';", Texts{u"line \\\n go on"}},
        {u"o = {a: {b: '}'}};", Texts{u"}"}},
        {u"var a = \"open", std::nullopt},  // unterminated string
        {u"var a = 'x\ny';", std::nullopt},
        {u"/* open", std::nullopt},
        {u"a = /open", std::nullopt},
        {u"function f() {", std::nullopt},
        {u"}", std::nullopt},
        {u"`${a`", std::nullopt},
        {u"s = '\\x4'", std::nullopt},  // escapes JavaScript refuses
        {u"s = \"\\u00g0\"", std::nullopt},
        {u"s = `\\u{}`", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strings(c.source, ScriptKind::JavaScript), c.expected) << u8(c.source);
}

TEST(ScriptStrings, JsonParserFindsNamesAndValues) {
    // Names and string values are both returned, with escapes as written. Numbers, true, null and
    // nested objects give nothing.
    EXPECT_EQ(strings(u" {\"@type\": \"Person\", \"email\": \"a\\u0040b\", \"n\": [1, -2.5e3, "
                      u"true, null, {}]}\r\n",
                      ScriptKind::Json),
              (Texts{u"@type", u"Person", u"email", u"a\\u0040b", u"n"}));
    // The parser refuses a trailing comma, single quotes, a missing comma, a name without a value,
    // a \x escape, a leading zero, trailing text, empty input and a raw tab inside a string.
    for (const char16_t* bad : {u"{\"a\": 1,}", u"{'a': 1}", u"[1 2]", u"{\"a\"}", u"\"\\x41\"",
                                u"[01]", u"{\"a\": 1} x", u"", u"\"tab\there\""})
        EXPECT_FALSE(strings(bad, ScriptKind::Json)) << u8(bad);
}

TEST(ScriptStrings, AddressesInStringsAreHiddenWithTheSameValue) {
    const auto never = [] { return false; };
    const auto always = [] { return true; };
    const std::u16string js =
        u"var contact = \"ann@example.com\"; // bob@example.com\n"
        u"var re = /c@d.jp/, done = 'x\\u0040y.jp', t = `mail ${a} e@f.jp`;";
    const auto hidden = script_strings::HideAddresses(js, ScriptKind::JavaScript, never);
    ASSERT_TRUE(hidden);
    // The comment, the regular expression and the already escaped string stay as they were. The
    // template piece after ${a} is escaped.
    EXPECT_EQ(*hidden,
              u"var contact = \"ann\\u0040example.com\"; // bob@example.com\n"
              u"var re = /c@d.jp/, done = 'x\\u0040y.jp', t = `mail ${a} e\\u0040f.jp`;");
    // Each string gives the script exactly the value it had.
    const auto before = strings(js, ScriptKind::JavaScript);
    for (const auto& coin : {std::function<bool()>(never), std::function<bool()>(always)}) {
        const auto out = script_strings::HideAddresses(js, ScriptKind::JavaScript, coin);
        ASSERT_TRUE(out);
        const auto after = strings(*out, ScriptKind::JavaScript);
        ASSERT_TRUE(after);
        ASSERT_EQ(after->size(), before->size());
        for (size_t i = 0; i < before->size(); ++i)
            EXPECT_EQ(html_decode::unicodeEscapes((*after)[i]),
                      html_decode::unicodeEscapes((*before)[i]))
                << u8(*out);
    }
    EXPECT_EQ(*script_strings::HideAddresses(u"'a@b'", ScriptKind::JavaScript, always),
              u"'\\u0061\\u0040\\u0062'");

    const std::u16string json = u"{\"@type\":\"Person\",\"email\":\"ann@example.com\"}";
    const auto data = script_strings::HideAddresses(json, ScriptKind::Json, never);
    ASSERT_TRUE(data);
    // JSON names stay as written, and the result still parses as JSON.
    EXPECT_EQ(*data, u"{\"@type\":\"Person\",\"email\":\"ann\\u0040example.com\"}");
    EXPECT_TRUE(strings(*data, ScriptKind::Json));

    // What cannot be read with confidence, and other kinds, stay as they are.
    EXPECT_FALSE(script_strings::HideAddresses(u"x = 'a@b", ScriptKind::JavaScript, never));
    EXPECT_FALSE(script_strings::HideAddresses(u"{\"e\": \"a@b\",}", ScriptKind::Json, never));
    EXPECT_FALSE(script_strings::HideAddresses(u"<p>{{a@b}}</p>", ScriptKind::Other, never));
    // Counts 2 for this script, whose comment and regular expression are not strings.
    EXPECT_EQ(script_strings::AddressesInStrings(js, ScriptKind::JavaScript).size(), 2u);
}

TEST(ScriptStrings, LiteralsReadAsTheScriptGetsThem) {
    const struct {
        std::u16string literal, value;
    } cases[] = {
        {u"a\\u0040b", u"a@b"},
        {u"\\x41\\u{1F600}", u"A\U0001F600"},
        {u"it\\'s \\\"q\\\" \\\\", u"it's \"q\" \\"},
        {u"\\n\\t\\0x", std::u16string(u"\n\t") + u'\0' + u"x"},
        {u"line \\\r\n go", u"line  go"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(script_strings::LiteralValue(c.literal), c.value) << u8(c.literal);
}

TEST(ScriptStrings, KindFollowsTheTypeAttribute) {
    const struct {
        std::u16string type;
        ScriptKind kind;
    } cases[] = {
        {u"", ScriptKind::JavaScript},
        {u"text/javascript", ScriptKind::JavaScript},
        {u"Text/JavaScript; charset=utf-8", ScriptKind::JavaScript},
        {u"module", ScriptKind::JavaScript},
        {u"application/ld+json", ScriptKind::Json},
        {u"text/template", ScriptKind::Other},
        {u"application/json", ScriptKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(script_strings::KindOf(c.type), c.kind) << u8(c.type);
    // From the markup before the raw text: its last script or style start tag.
    EXPECT_EQ(script_strings::KindAfter(u"</p><SCRIPT TYPE='application/ld+json'>"),
              ScriptKind::Json);
    EXPECT_EQ(script_strings::KindAfter(u"<script src=\"a.js\"type=text/template>"),
              ScriptKind::Other);
    EXPECT_EQ(script_strings::KindAfter(u"<script defer>"), ScriptKind::JavaScript);
    EXPECT_EQ(script_strings::KindAfter(u"<script data-type=\"x\">"), ScriptKind::JavaScript);
    EXPECT_EQ(script_strings::KindAfter(u"<style>"), ScriptKind::Other);
}
