/*
 * Runs ProtectMailText, EncodePageText and CutPageStretches on small pages and compares what a
 * browser would show before and after. The comparison uses html_decode's references and percents
 * without script unwrapping, so only forms that stay out of script frames are compared this way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "HtmlDecode.h"
#include "TestSupport.h"
#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"

using testing_support::u8;

namespace {

// Decodes references first, so percent codes written as references are also undone.
std::u16string shown(std::u16string_view html) {
    return html_decode::percents(html_decode::references(html));
}

// Each call uses a new core seeded with seed, so the same arguments always give the same output.
// An empty result means nothing was coded.
std::optional<std::u16string> protect(std::u16string_view page, int useHexCode, int defaultForm,
                                      uint64_t seed = 1) {
    VeilmarkCore core;
    core.Seed(seed);
    return ProtectMailText(core, page, useHexCode, defaultForm);
}

}  // namespace

TEST(ProtectMailText, CodesEachFormOfAddress) {
    const std::u16string page =
        u"<a href=\"mailto:x@y\">x@y</a> <img alt=\"x@y\"> name=\"x@y\" and x@y.";
    // Coding varies with the seed, so twenty seeds are tried. Each one must hide every "x@y", show
    // the page unchanged and keep the link's opening as it was.
    for (uint64_t seed = 0; seed < 20; ++seed) {
        const auto out = protect(page, 0, 2, seed);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->find(u"x@y"), std::u16string::npos) << u8(*out);
        EXPECT_EQ(shown(*out), page);
        EXPECT_EQ(out->substr(0, 9), u"<a href=\"");
    }
    // Under number format 1 the link value holds percent codes; "@" always "%40".
    const auto percent = protect(page, 1, 0);
    ASSERT_TRUE(percent);
    EXPECT_NE(percent->find(u"%40"), std::u16string::npos);
    EXPECT_EQ(shown(*percent), page);
    // Neither a page without an address nor one whose address lies only inside a script gives a
    // result.
    EXPECT_FALSE(protect(u"no address here", 0, 2));
    EXPECT_FALSE(protect(u"<script>a@b</script>", 0, 2));
}

TEST(ProtectMailText, EachRunOfMailCharactersIsCodedWhole) {
    // The finder's address around each "@" is what gets replaced, whatever else is listed.
    const auto first = protect(u"<p>b@c and xb@c</p>", 0, 0);
    ASSERT_TRUE(first);
    // Form 0 writes each character as a decimal reference: b is 98, @ is 64, c is 99 and x is 120.
    EXPECT_EQ(*first, u"<p>&#98;&#64;&#99; and &#120;&#98;&#64;&#99;</p>") << u8(*first);
    // The finder lists only a@b of a chain; the other "@" are coded too, or a plain "b" of
    // a@b's coding would show b@c. An "@" without mail characters on both sides stays.
    for (uint64_t seed = 0; seed < 20; ++seed) {
        const auto chained = protect(u"<p>a@b@c@d@e b@c @x y@ <i @click=\"f\"></p>", 0, 2, seed);
        ASSERT_TRUE(chained);
        const std::u16string tail = u" @x y@ <i @click=\"f\"></p>";
        // The first "@" left is the one in " @x", one character into the tail, so every "@" of the
        // chain was coded.
        EXPECT_EQ(chained->find(u'@'), chained->size() - tail.size() + 1) << u8(*chained);
        EXPECT_EQ(chained->substr(chained->size() - tail.size()), tail);
    }
    // "+" belongs to the local part: a+b@c is coded whole.
    const auto second = protect(u"<p>xb@c and b@c a+b@c</p>", 0, 0);
    ASSERT_TRUE(second);
    // Here a is 97 and + is 43; the whole of "a+b@c" is coded, not only "b@c".
    EXPECT_EQ(*second,
              u"<p>&#120;&#98;&#64;&#99; and &#98;&#64;&#99; &#97;&#43;&#98;&#64;&#99;</p>")
        << u8(*second);
}

TEST(ProtectMailText, ScriptDefaultOnlyInRunningText) {
    const std::u16string page =
        u"<head><title>t@u</title><meta content=\"m@n?\"></head>\r\n"
        u"<!-- c@d--><p>p@q</p><select><option>o@p</option></select><textarea>w@v</textarea>"
        u"<a href=\"mailto:l@k?subject=hi\">l@k</a><script>var s = \"s@t\";</script>";
    // Form 3 wraps addresses in script elements. The title, meta, comment, option, textarea and
    // link value must still be coded in some other way.
    const auto out = protect(page, 0, 3);
    ASSERT_TRUE(out);
    // Script elements only for the running text p@q and the link text l@k.
    std::vector<size_t> scripts;
    for (size_t at = out->find(u"<script type="); at != std::u16string::npos;
         at = out->find(u"<script type=", at + 1)) {
        scripts.push_back(at);
    }
    ASSERT_EQ(scripts.size(), 2u) << u8(*out);
    // The first script comes right after "<p>", and the second right after the link tag's closing
    // "\">".
    EXPECT_EQ(out->rfind(u"<p>", scripts[0]), scripts[0] - 3);
    EXPECT_EQ(out->rfind(u"\">", scripts[1]), scripts[1] - 2);
    // A script's string keeps its value, with the "@" escaped.
    const size_t script = out->find(u"<script>var s = \"");
    ASSERT_NE(script, std::u16string::npos) << u8(*out);
    // 17 is the length of "<script>var s = \"", so the literal starts just after its opening
    // quote.
    const std::u16string literal =
        out->substr(script + 17, out->find(u'"', script + 17) - script - 17);
    EXPECT_EQ(html_decode::unicodeEscapes(literal), u"s@t") << u8(literal);
    EXPECT_EQ(literal.find(u'@'), std::u16string::npos);
    EXPECT_NE(out->find(u"-->"), std::u16string::npos);
    for (const char16_t* address : {u"t@u", u"m@n", u"c@d", u"o@p", u"w@v", u"l@k"}) {
        EXPECT_EQ(out->find(address), std::u16string::npos) << u8(address);
    }
}

TEST(EncodePageText, CodesTextAndKeepsTagsScriptsAndReferences) {
    const std::u16string page =
        u"<p class=\"c\">A&B &amp; &copy;&#169;&#xA9; x@y</p>\r\n<a href=\"http://x/y#z\">go</a>"
        u"<STYLE>p { color: red }</STYLE><script>if (a < b) document.write(\"<b>\");</script>";
    VeilmarkCore first, second;
    first.Seed(1);
    second.Seed(2);
    // Two seeds must give different output that shows the same text.
    const std::u16string one = EncodePageText(first, page);
    const std::u16string two = EncodePageText(second, page);
    EXPECT_NE(one, two);
    for (const std::u16string& out : {one, two}) {
        EXPECT_EQ(shown(out), shown(page)) << u8(out);
        EXPECT_EQ(out.substr(0, 13), u"<p class=\"c\">");
        EXPECT_NE(out.find(u"<STYLE>p { color: red }</STYLE><script>if (a < b) "
                           u"document.write(\"<b>\");</script>"),
                  std::u16string::npos);
        EXPECT_NE(out.find(u"&amp;"), std::u16string::npos);
        EXPECT_EQ(out.find(u"x@y"), std::u16string::npos);
        // The scheme, every "/", the "#" and the fragment never become percent codes.
        const size_t href = out.find(u"href=\"");
        const std::u16string value = out.substr(href, out.find(u'"', href + 6) - href);
        // These are the codes of h, t, p, ':', '/', '#' and z, none of which may appear in the
        // link value.
        for (const char16_t* barred : {u"%68", u"%74", u"%70", u"%3A", u"%2F", u"%23", u"%7A"}) {
            EXPECT_EQ(value.find(barred), std::u16string::npos) << u8(value);
        }
    }
}

TEST(EncodePageText, StretchesOfAPageThatArrivesInPartsCodeAsThePage) {
    // Comments, raw text and references that a part may end inside of.
    const std::u16string block =
        u"<p title=\"a>b\">Mail x@y, &amp; &copy; R&D</p>\r\n<!-- <p>x@y</p> -->"
        u"<title>T <b>&lt;</b></title><script>if (a < b) x = \"</p>\";</script>\r\n"
        u"<a href=\"mailto:x@y?subject=Hi%20you\">x@y</a> <textarea>a\r\nb</textarea>"
        // Where a part must not be cut: inside svg, and in a script's escapes.
        u"<svg><title>s <b>T</b></title><![CDATA[ a&amp;b ]]></svg>"
        u"<script><!--<script>x</script> y --></script>";
    std::u16string page;
    for (int i = 0; i < 12; ++i)
        page += block;
    // Each stretch size is combined with each arrival step, so cuts fall in many different places
    // in the page.
    for (size_t size : {1, 16, 100}) {
        for (size_t step : {1, 7, 50, 333}) {
            std::vector<std::u16string> stretches;
            size_t from = 0;
            for (size_t arrived = 0; arrived < page.size();) {
                arrived = std::min(page.size(), arrived + step);
                // The last call passes more as false so that the remaining text is handed out and
                // from reaches the end of the page.
                const bool more = arrived < page.size();
                from =
                    CutPageStretches(std::u16string_view(page).substr(0, arrived), from, size, more,
                                     [&](std::u16string_view s) { stretches.emplace_back(s); });
            }
            EXPECT_EQ(from, page.size());
            std::u16string joined, coded;
            // One core codes all the stretches in order, as it would for a page arriving in parts.
            // Joining the coded stretches must show the same text as the page.
            VeilmarkCore core;
            for (const std::u16string& s : stretches) {
                joined += s;
                coded += EncodePageText(core, s);
            }
            ASSERT_EQ(joined, page) << size << " " << step;
            EXPECT_EQ(shown(coded), shown(page)) << size << " " << step << ": " << u8(coded);
            EXPECT_NE(coded.find(u"<script>if (a < b) x = \"</p>\";</script>"),
                      std::u16string::npos);
            EXPECT_NE(coded.find(u"<![CDATA[ a&amp;b ]]>"), std::u16string::npos);
            EXPECT_NE(coded.find(u"<script><!--<script>x</script> y --></script>"),
                      std::u16string::npos);
            EXPECT_GT(stretches.size(), 20u);  // many parts end inside something
        }
    }
}
