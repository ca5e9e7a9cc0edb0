#include <gtest/gtest.h>
#include <algorithm>

#include <array>
#include <map>
#include <random>
#include <set>

#include "HtmlDecode.h"
#include "TestSupport.h"
#include "engine/VeilmarkCore.h"
#include "platform/CodePage.h"

using testing_support::u8;

namespace {

struct Options {
    int encodeType = 0;
    int useHexCode = 0;
    bool notConvertHTMLTag = false;
    bool convertINQuotes = false;
    bool insertBRTag = false;
    bool convertTwoByte = true;
};

void apply(VeilmarkCore& core, const Options& o) {
    core.setEncodeType(o.encodeType);
    core.setUseHexCode(o.useHexCode);
    core.setNotConvertHTMLTag(o.notConvertHTMLTag);
    core.setConvertINQuotes(o.convertINQuotes);
    core.setInsertBRTag(o.insertBRTag);
    core.setConvertTwoByte(o.convertTwoByte);
}

std::u16string convert(std::u16string_view text, const Options& o, uint64_t seed = 1,
                       std::u16string_view noscript = u"") {
    VeilmarkCore core;
    core.Seed(seed);
    apply(core, o);
    return core.ConvertStrings(text, noscript);
}

// The converted text of a script form: its pieces joined.
std::u16string scriptText(std::u16string_view html) {
    const auto parts = html_decode::scriptParts(html);
    EXPECT_TRUE(parts) << u8(html);
    std::u16string joined;
    if (parts) {
        for (const auto& p : parts->pieces)
            joined += p;
    }
    return joined;
}

}  // namespace

TEST(VeilmarkCore, ExactOutputs) {
    const struct {
        const char16_t* text;
        Options options;
        const char16_t* expected;
    } cases[] = {
        {u"a@b", {0, 0}, u"&#97;&#64;&#98;"},
        {u"a@b", {1, 0}, u"&#97;&#64;&#98;"},
        {u"a@b", {0, 2}, u"&#x61;&#x40;&#x62;"},
        {u"<b>©</b>", {1, 0}, u"&lt;&#98;&gt;&copy;&lt;&#47;&#98;&gt;"},
        {u"<b>©</b>", {1, 0, true}, u"<b>&copy;</b>"},
        {u"Tom & Jerry", {1, 0}, u"&#84;&#111;&#109;&#32;&amp;&#32;&#74;&#101;&#114;&#114;&#121;"},
        {u"\t", {0, 0}, u"&#09;"},
        {u"\t", {0, 2}, u"&#x09;"},
        {u"\n\r", {0, 0}, u"&#10;&#13;"},
        {u"\n", {0, 2}, u"&#x0A;"},
        {u"a\r\nb", {0, 0, false, false, true}, u"&#97;\r\n<br />&#98;"},
        {u"a\r\nb", {0, 0}, u"&#97;\r\n&#98;"},
        {u"'", {0, 0}, u"&#39;"},
        {u"'", {1, 0}, u"&#39;"},
        {u"<", {1, 0}, u"&lt;"},
        {u"<", {0, 0}, u"&#60;"},
        {u"\u3042", {0, 0}, u"&#12354;"},
        {u"\u3042", {0, 2}, u"&#x3042;"},
        {u"\u8A9E\uFF71\U0001F600", {1, 2}, u"\u8A9E\uFF71\U0001F600"},
        {u"©¨", {0, 0}, u"&#169;&#168;"},
        {u"©¨ÆÐÞæðþÿ", {1, 0}, u"&copy;&uml;&AElig;&ETH;&THORN;&aelig;&eth;&thorn;&yuml;"},
        {u"\"&<>", {1, 0}, u"&quot;&amp;&lt;&gt;"},
        {u"<a href=\"mailto:x@y\">", {0, 0, true}, u"<a href=\"mailto:x&#64;y\">"},
        // A stray ">" in text does not make the next tag count as text.
        {u"5 > 3<i>k</i>", {0, 0, true}, u"&#53;&#32;>&#32;&#51;<i>&#107;</i>"},
        // NUL and C1 controls would show as other characters when referenced.
        {u"a\u0085\u009F", {0, 0}, u"&#97;\u0085\u009F"},
        {u"", {0, 0}, u""},
        {u"", {3, 0}, u""},
        {u"", {5, 1, true, true, true}, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert(c.text, c.options), c.expected)
            << u8(c.text) << " form " << c.options.encodeType;
    }
    EXPECT_EQ(convert(std::u16string(u"\0b", 2), {0, 0}), std::u16string(u"\0&#98;", 6));
}

TEST(VeilmarkCore, LinkValueWithPercentCodes) {
    // Every coin outcome: "x" and "y" each as a percent code or a decimal reference.
    const std::u16string head = u"<a href=\"&#109;&#97;&#105;&#108;&#116;&#111;&#58;";
    std::set<std::u16string> allowed;
    for (const char16_t* x : {u"%78", u"&#120;"}) {
        for (const char16_t* y : {u"%79", u"&#121;"}) {
            allowed.insert(head + x + u"%40" + y + u"\">&#120;</a>");
        }
    }
    std::set<std::u16string> seen;
    for (uint64_t seed = 0; seed < 64; ++seed) {
        const std::u16string out =
            convert(u"<a href=\"mailto:x@y\">x</a>", {0, 1, true, true}, seed);
        EXPECT_TRUE(allowed.count(out)) << u8(out);
        seen.insert(out);
    }
    EXPECT_EQ(seen, allowed);
}

// Which characters of a link value may become percent codes: "p" marks them in the mask.
// Only unreserved characters outside the scheme, the port, an escape's digits and the
// fragment, and "@" in the address part of a mailto value: any other changes the URL.
TEST(VeilmarkCore, PercentFormOnlyWhereTheLinkKeepsItsMeaning) {
    const struct {
        const char16_t* value;
        const char* mask;
    } cases[] = {
        {u"mailto:bob@example.org?subject=Hello%20Bob",
         ".......ppppppppppppppp.ppppppp.ppppp...ppp"},
        {u"list.php?id=3", "pppppppp.pp.p"},
        {u"http://host:8080/", ".......pppp......"},
        {u"javascript:alert(1)", "...........ppppp.p."},
        {u"http://user@host/", ".......pppp.pppp."},
        {u"https://social.example/@ann#top", "........pppppppppppppp..ppp...."},
        {u"MAILTO:a@b?cc=c@d", ".......ppp.pp.p.p"},
        {u"h\u00E9~!$'()*+,;[]", "p.p..........."},
    };
    for (const auto& c : cases) {
        const std::u16string value = c.value;
        ASSERT_EQ(value.size(), std::string(c.mask).size()) << u8(value);
        std::string seen(value.size(), '.');
        for (uint64_t seed = 0; seed < 64; ++seed) {
            const std::u16string out =
                convert(u"<a href=\"" + value + u"\">", {0, 1, true, true}, seed);
            // Every character comes out as one reference or one percent code.
            size_t at = 9;
            for (size_t k = 0; k < value.size(); ++k) {
                ASSERT_LT(at, out.size()) << u8(out);
                const size_t len = out[at] == u'%' ? 3 : out.find(u';', at) + 1 - at;
                if (out[at] == u'%') seen[k] = 'p';
                at += len;
            }
            EXPECT_EQ(out.substr(at), u"\">") << u8(out);
        }
        EXPECT_EQ(seen, c.mask) << u8(value);
    }
    // "@" in a mailto address is always "%40" under this number format.
    for (uint64_t seed = 0; seed < 8; ++seed) {
        EXPECT_NE(convert(u"<a href=\"mailto:x@y\">", {0, 1, true, true}, seed).find(u"%40"),
                  std::u16string::npos);
    }
}

TEST(VeilmarkCore, UnclosedTagCarriesOverToTheNextText) {
    VeilmarkCore core;
    core.setNotConvertHTMLTag(true);
    EXPECT_EQ(core.ConvertStrings(u"<b a", u""), u"<b a");
    EXPECT_EQ(core.ConvertStrings(u"xy@\r\nz>w", u""), u"xy&#64;\r\nz>&#119;");
    // InitializeProperty keeps the output options and the tag depth.
    core.setEncodeType(2);
    core.setUseHexCode(2);
    core.ConvertStrings(u"<", u"");
    core.InitializeProperty();
    EXPECT_EQ(core.EncodeType(), 2);
    EXPECT_EQ(core.UseHexCode(), 2);
    EXPECT_FALSE(core.NotConvertHTMLTag());
    EXPECT_TRUE(core.ConvertTwoByte());
    EXPECT_EQ(core.ConvertStrings(u"q", u""), u"q");  // still inside the tag
    core.setUseHexCode(70000);                        // does not fit: decimal
    EXPECT_EQ(core.UseHexCode(), 0);
}

TEST(VeilmarkCore, WidthRuleFollowsTheCodePage) {
    VeilmarkCore::SetSingleByteTest(&platform::codepage::isSingleByte);
    const testing_support::PinCodePage pin("CP932");
    const Options narrow{0, 0, false, false, false, false};
    // U+3042 is two bytes in CP932; "é" is not in CP932 and counts as "?", one byte.
    EXPECT_EQ(convert(u"a\u3042\u00E9\uFF71", narrow), u"&#97;\u3042&#233;\uFF71");
    EXPECT_EQ(convert(u"\u3042", {0, 0}), u"&#12354;");
    VeilmarkCore::SetSingleByteTest(nullptr);
}

TEST(VeilmarkCore, ScriptForms) {
    const std::u16string out = convert(u"a@b", {3, 0});
    const auto parts = html_decode::scriptParts(out);
    ASSERT_TRUE(parts);
    std::u16string joined;
    for (const auto& p : parts->pieces) {
        EXPECT_GE(p.size(), 1u);
        EXPECT_LE(p.size(), 4u);  // L = 7 gives pieces of at most 4
        joined += p;
    }
    EXPECT_EQ(joined, u"a&#64;b");
    EXPECT_FALSE(parts->noscript);
    // Form 3 converts only "@".
    EXPECT_EQ(scriptText(convert(u"x@#\u00E9<", {3, 2})), u"x&#x40;#\u00E9<");

    // One character: one line; two characters: two lines of one (M = 1).
    EXPECT_EQ(convert(u"a", {3, 0}),
              u"<script "
              u"type=\"text/javascript\">\r\n<!--\r\ndocument.write(\"a\");\r\n//-->\r\n</script>");
    EXPECT_EQ(html_decode::scriptParts(convert(u"ab", {3, 0}))->pieces,
              (std::vector<std::u16string>{u"a", u"b"}));

    // A tag's double quotes become apostrophes, which then delimit the link value.
    EXPECT_EQ(scriptText(convert(u"<a href=\"mailto:x@y\">", {3, 2, true, true})),
              u"<a href='mailto:x&#x40;y'>");
    // A text that starts with href= has no link value: the output before the quote is short.
    // Outside a tag a double quote is text, shown as typed.
    EXPECT_EQ(scriptText(convert(u"href=\"x@y\"", {3, 1, true, true})), u"href=&#34;x&#64;y&#34;");
    // With <br />, the line break itself is dropped; without, it is escaped in the string.
    EXPECT_EQ(scriptText(convert(u"a\r\nb", {3, 0, false, false, true})), u"a<br />b");
    const std::u16string raw = convert(u"a\r\nb\\</script>\u2028", {3, 0}, 5);
    EXPECT_EQ(scriptText(raw), u"a\r\nb\\</script>\u2028");
    EXPECT_EQ(raw.find(u"</script>"), raw.size() - 9);

    // The noscript text keeps its double quotes; inside its tag only "@" is converted.
    const auto withNoscript =
        html_decode::scriptParts(convert(u"x", {3, 0, true}, 1, u"<a href=\"mailto:x@y\">x</a>"));
    ASSERT_TRUE(withNoscript && withNoscript->noscript);
    EXPECT_EQ(*withNoscript->noscript, u"<a href=\"mailto:x&#64;y\">x</a>");
}

TEST(VeilmarkCore, RandomChoicesAreFair) {
    VeilmarkCore core;
    core.Seed(42);
    constexpr int kChars = 30000;
    std::map<std::u16string, int> mixed;
    core.setEncodeType(2);
    const std::u16string mixedOut = core.ConvertStrings(std::u16string(kChars, u'©'), u"");
    for (size_t i = 0; i < mixedOut.size();) {
        const size_t len = mixedOut[i] == u'&' ? mixedOut.find(u';', i) + 1 - i : 1;
        ++mixed[mixedOut.substr(i, len)];
        i += len;
    }
    EXPECT_EQ(mixed.size(), 3u);
    for (const char16_t* form : {u"©", u"&#169;", u"&copy;"}) {
        EXPECT_NEAR(mixed[form], kChars / 3, kChars / 30) << u8(form);
    }

    // "@" in a mailto value under mode 1 is always "%40", so each drawn mode shows.
    core.setEncodeType(0);
    core.setUseHexCode(3);
    core.setNotConvertHTMLTag(true);
    core.setConvertINQuotes(true);
    const std::u16string codes =
        core.ConvertStrings(u"<a href=\"mailto:" + std::u16string(kChars, u'@') + u"\">", u"");
    const auto count = [&codes](std::u16string_view what) {
        int n = 0;
        for (size_t at = codes.find(what); at != std::u16string::npos;
             at = codes.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_NEAR(count(u"&#64;"), kChars / 3, kChars / 30);
    EXPECT_NEAR(count(u"%40"), kChars / 3, kChars / 30);
    EXPECT_NEAR(count(u"&#x40;"), kChars / 3, kChars / 30);
}

TEST(VeilmarkCore, SameSeedSameResult) {
    const Options o{4, 3, true, true, true};
    const std::u16string text = u"<a href=\"mailto:someone@example.jp\">mail me</a>";
    EXPECT_EQ(convert(text, o, 9), convert(text, o, 9));
    EXPECT_NE(convert(text, o, 9), convert(text, o, 10));
}

// For random texts and every combination of options, the text a browser gets from the output
// is the input (with the designed changes: <br /> tags, apostrophes for quotes in script forms).
TEST(VeilmarkCore, RoundTripOverAllOptions) {
    const std::array<std::u16string, 26> atoms = {
        u"a",       u"Z",          u"7",  u" ",      u"\u00E9",  u"\u00A0", u"\u3042",
        u"\u8A9E",  u"\U0001F600", u"\r", u"\n",     u"\r\n",    u"\"",     u"'",
        u"<",       u">",          u"@",  u"#",      u"href=\"", u"HREF='", u"mailto:",
        u"http://", u"/",          u"\\", u"\u2028", u"\u0085",
    };
    std::mt19937 gen(2024);
    for (int type = 0; type <= 5; ++type) {
        for (int hex = 0; hex <= 3; ++hex) {
            for (int flags = 0; flags < 16; ++flags) {
                const Options o{
                    type, hex, bool(flags & 1), bool(flags & 2), bool(flags & 4), bool(flags & 8)};
                for (int round = 0; round < 6; ++round) {
                    std::u16string text, noscript;
                    for (int k = 1 + static_cast<int>(gen() % 30); k > 0; --k)
                        text += atoms[gen() % atoms.size()];
                    for (int k = static_cast<int>(gen() % 8); k > 0; --k)
                        noscript += atoms[gen() % atoms.size()];
                    const uint64_t seed = gen();
                    const std::u16string out = convert(text, o, seed, noscript);
                    const bool script = type > 2;

                    std::u16string expected = text;
                    if (script) {
                        for (char16_t& c : expected)
                            c = c == u'"' ? u'\'' : c;
                    }
                    const auto withBreaks = [&](std::u16string s) {
                        if (!o.insertBRTag) return s;
                        std::u16string r;
                        for (size_t i = 0; i < s.size(); ++i) {
                            if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') {
                                r += script ? u"<br />" : u"\r\n<br />";
                                ++i;
                            } else {
                                r.push_back(s[i]);
                            }
                        }
                        return r;
                    };
                    const auto shown = [](std::u16string_view html) {
                        return html_decode::percents(html_decode::references(html));
                    };
                    const std::string context = "type " + std::to_string(type) + " hex " +
                                                std::to_string(hex) + " flags " +
                                                std::to_string(flags) + " text " + u8(text);
                    if (!script) {
                        ASSERT_EQ(shown(out), withBreaks(expected))
                            << context << "\nout " << u8(out);
                        continue;
                    }
                    const auto parts = html_decode::scriptParts(out);
                    ASSERT_TRUE(parts) << context << "\nout " << u8(out);
                    std::u16string joined;
                    for (const auto& p : parts->pieces)
                        joined += p;
                    const size_t half = joined.size() / 2;  // L / 2, a half to the even neighbour
                    const size_t longest =
                        std::max<size_t>(1, joined.size() % 2 && half % 2 ? half + 1 : half);
                    // A piece never parts a surrogate pair: one that is a whole pair may pass
                    // a drawn length of one unit.
                    const auto high = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
                    for (const auto& p : parts->pieces) {
                        ASSERT_TRUE(!p.empty() &&
                                    (p.size() <= longest || (p.size() == 2 && high(p[0]))))
                            << context;
                        ASSERT_FALSE(high(p.back())) << context;
                    }
                    // Quotes inside attribute values keep their kind (BrowserTest); the rest of
                    // the double quotes turn single.
                    std::u16string seen = shown(joined);
                    std::replace(seen.begin(), seen.end(), u'"', u'\'');
                    ASSERT_EQ(seen, withBreaks(expected)) << context << "\nout " << u8(out);
                    ASSERT_EQ(parts->noscript.has_value(), !noscript.empty()) << context;
                    if (parts->noscript) {
                        ASSERT_EQ(shown(*parts->noscript), withBreaks(noscript))
                            << context << "\nout " << u8(out);
                    }
                }
            }
        }
    }
}

namespace {

// A text handed out in parts of random sizes, other ones on each reading.
class RandomParts final : public TextParts {
  public:
    RandomParts(std::u16string_view text, unsigned seed) : text_(text), gen_(seed) {}
    std::u16string_view Next() override {
        const size_t n = gen_() % 8 == 0 ? text_.size() : 1 + gen_() % 9;
        const std::u16string_view part = text_.substr(std::min(at_, text_.size()), n);
        at_ += part.size();
        return part;
    }
    void Restart() override { at_ = 0; }

  private:
    std::u16string_view text_;
    size_t at_ = 0;
    std::mt19937 gen_;
};

}  // namespace

// A long text converted in parts (the command's streaming) gives what the whole text gives,
// the engine's state carried into the next call included.
TEST(VeilmarkCore, TextInPartsGivesTheWholeTextsOutput) {
    const std::array<std::u16string_view, 16> atoms = {
        u"a", u"\u8A9E", u" ",       u"\r\n", u"\"", u"'",        u"<",      u"</",
        u"=", u"&amp;",  u"href=\"", u"%41",  u"\\", u"mailto:x", u"\u2028", u">",
    };
    std::mt19937 gen(7);
    for (int round = 0; round < 3000; ++round) {
        std::u16string text;
        for (int k = static_cast<int>(gen() % 40); k > 0; --k)
            text += atoms[gen() % atoms.size()];
        if (round % 500 == 0) text += std::u16string((1 << 20) + 7, u'w');  // a word too long
        const Options o{static_cast<int>(gen() % 6), static_cast<int>(gen() % 4), gen() % 2 == 0,
                        gen() % 2 == 0, gen() % 2 == 0};
        const std::u16string noscript = gen() % 3 == 0 ? u"no \"script\"" : u"";
        VeilmarkCore whole, parts;
        for (VeilmarkCore* core : {&whole, &parts}) {
            core->Seed(round);
            apply(*core, o);
        }
        std::u16string expected, got;
        for (int call = 0; call < 2; ++call) {
            expected += whole.ConvertStrings(text, noscript);
            RandomParts source(text, round * 2 + call);
            parts.ConvertStrings(source, noscript, [&got](std::u16string_view p) { got += p; });
        }
        ASSERT_EQ(got, expected) << "round " << round << " type " << o.encodeType << " text "
                                 << u8(text.substr(0, 200));
    }
}

// The page's references as a browser reads them, for the script-free form's values: every
// plane, not just the first half of the basic one.
TEST(DecodeReferences, ReadsEveryCharacterAReferenceNames) {
    EXPECT_EQ(DecodeReferences(u"&#40657;&#x1F600;&#12354 &amp;&copy=&#xD800;&#0;", false),
              u"\u9ED1\U0001F600\u3042 &\u00A9=&#xD800;&#0;");
    EXPECT_EQ(DecodeReferences(u"a&copy=b", true), u"a&copy=b");  // legacy name before "="
}
