/*
 * Checks that the page coders keep what a page means. Each converted page is reduced by
 * page_meaning (links, linkParts, meaning) and compared with the same reduction of its source.
 * encodePage and protectPage build a fresh VeilmarkCore seeded with the draw number, so each seed
 * gives a repeatable draw. The tests sweep many seeds and each hex and form setting listed. Lists
 * are compared as joined text, so a failure prints both lists whole.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PageMeaning.h"
#include "TestSupport.h"
#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"

using testing_support::u8;

namespace {

// One item per line in UTF-8. Comparing two joined lists fails on any differing item or count, and
// the message shows both lists in full.
std::string joined(const std::vector<std::u16string>& items) {
    std::string s;
    for (const auto& i : items)
        s += u8(i) + "\n";
    return s;
}

// A new core per call, so the output depends only on the page and the seed, and a failing seed can
// be rerun alone.
std::u16string encodePage(std::u16string_view page, uint64_t seed) {
    VeilmarkCore core;
    core.Seed(seed);
    return EncodePageText(core, page);
}

std::u16string protectPage(std::u16string_view page, int useHexCode, int form, uint64_t seed) {
    VeilmarkCore core;
    core.Seed(seed);
    // When ProtectMailText gives no result, the source itself is returned, so that draw compares
    // the source with itself.
    return ProtectMailText(core, page, useHexCode, form).value_or(std::u16string(page));
}

// Links as site owners write them; each lost its meaning in some coding before.
const std::u16string kLinks =
    u"<a href=\"mailto:bob@example.org?subject=Hello%20Bob&amp;cc=ann@example.org\">bob</a>\r\n"
    u"<a href=\"list.php?id=3&lang=en\">list</a> <a href=\"http://host:8080/a/b%2Fc?q=a+b#top\">"
    u"port</a> <a href=\"javascript:void(0)\">js</a> <a href=\"http://user@host/\">user</a>\r\n"
    u"<a href=\"https://social.example/@ann\">ann</a> <a href=\"MAILTO:x@y\">x</a>"
    u"<a href=\"ftp://f.example/~me/\">ftp</a> <a href=\"/rel/p.htm?x=%7E\">rel</a>";

}  // namespace

// A mail program and a browser read every converted link as its source, whatever the draws
// and the number format.
TEST(PageMeaning, LinksDecodeToTheirSource) {
    // Reference values: the href values of kLinks, decoded as attribute values, so the first one's
    // "&amp;" already reads "&".
    const std::vector<std::u16string> source = page_meaning::links(kLinks);
    std::vector<std::vector<std::u16string>> expected;
    for (const auto& link : source)
        expected.push_back(page_meaning::linkParts(link));
    // kLinks holds nine anchors, so links() must find each of them before any coder is judged.
    ASSERT_EQ(source.size(), 9u);
    std::u16string typed = kLinks;
    // Only the first "&amp;", in the mailto query, is replaced. The engine gets this typed text,
    // where "&" is not a reference, so it must reduce to the same parts as the decoded source.
    typed.replace(typed.find(u"&amp;"), 5, u"&");
    // Links are matched by position, so a coder must keep their number and order. An ASSERT here
    // ends only this call of check, and later draws still run.
    const auto check = [&](const std::u16string& out, const std::string& how) {
        const std::vector<std::u16string> got = page_meaning::links(out);
        ASSERT_EQ(got.size(), source.size()) << how << "\n" << u8(out);
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(joined(page_meaning::linkParts(got[i])), joined(expected[i]))
                << how << "\nsource " << u8(source[i]) << "\ncoded " << u8(got[i]);
        }
    };
    // 200 seeds. Each is checked once with EncodePageText, and 12 times each with ProtectMailText
    // and with the bare engine: 200 × 25 = 5000 conversions.
    for (uint64_t seed = 0; seed < 200; ++seed) {
        check(encodePage(kLinks, seed), "/FE seed " + std::to_string(seed));
        for (int hex = 0; hex <= 3; ++hex) {
            for (int form = 0; form <= 2; ++form) {
                const std::string how = "/E hex " + std::to_string(hex) + " form " +
                                        std::to_string(form) + " seed " + std::to_string(seed);
                check(protectPage(kLinks, hex, form, seed), how);
                // The engine on its own, as the main window and the tag dialogs use it: there
                // the text is typed, so "&" stands for itself.
                VeilmarkCore core;
                core.Seed(seed);
                core.setEncodeType(form);
                core.setUseHexCode(hex);
                core.setNotConvertHTMLTag(true);
                core.setConvertINQuotes(true);
                check(core.ConvertStrings(typed, u""), "engine " + how);
            }
        }
    }
}

// The smallest pages that read differently after conversion before; each must now mean what
// its source means, over many draws.
TEST(PageMeaning, ConvertedPagesMeanWhatTheirSourceMeans) {
    // 16500 letters with no line break put the tag that follows past the first piece, as the case
    // names it; LinkValuePastTheFirstPieceIsCoded uses the same length.
    const std::u16string longText(16500, u'a');
    // Each case gives a label printed on failure, a page, and the conversion run for each seed.
    // The unconverted page's meaning is the reference.
    const struct {
        const char* point;
        std::u16string page;
        std::function<std::u16string(std::u16string_view, uint64_t)> convert;
    } cases[] = {
        {"references without \";\" stay whole",
         u"<p>a&nbsp b &copy 2026 &#169x &#xA9 AT&T &amp;copy &notin; &notit &AMP</p>"
         u"<a href=\"x?a=1&copy=2&amp;b=&lt\" title=\"&copy=&copy;\">x</a>",
         encodePage},
        {"a quoted \">\" does not end the tag",
         u"<p title=\"a>b\" class=\"c\">x</p><img alt='1 > 0' src=\"i.png\">", encodePage},
        {"a tag after a line break past the first piece",
         longText + u"<a\r\nhref=\"mailto:x@y?subject=s%20t\">x</a>", encodePage},
        {"a long page without line breaks",
         [] {
             // 3000 anchors with no line break. The id digit cycles 0 to 9, and each anchor
             // carries a quoted ">", "&amp;", "&copy" without ";" and a bare "<".
             std::u16string p;
             for (int i = 0; i < 3000; ++i)
                 p += u"<a href=\"list.php?id=" + std::u16string(1, u'0' + i % 10) +
                      u"\" title=\"t>&amp;\">T&amp;C &copy 5 < 6</a>";
             return p;
         }(),
         encodePage},
        {"raw-text elements stay as they are",
         u"<xmp>&lt;b&gt; &amp; x</xmp><iframe>a&amp;b</iframe><noembed>&copy;</noembed>"
         u"<noframes>&lt;</noframes><p>&lt;</p><plaintext>a&amp;b<c>&lt;",
         encodePage},
        {"the first line break of pre and textarea",
         u"<pre>\nx\n</pre><textarea>\n&lt;y</textarea>", encodePage},
        {"link text in visible text gets the plain form",
         u"<pre>&lt;a href=\"mailto:x@y\"&gt;</pre><p>href=\"mailto:x@y\" alt=\"x@y\"</p>",
         [](std::u16string_view p, uint64_t seed) { return protectPage(p, 1, 0, seed); }},
        {"link text in visible text, mixed form",
         u"<p>href=\"mailto:x@y\" =\"x@y\"</p><a href=\"mailto:x@y\" title=\"x@y\">x@y</a>",
         [](std::u16string_view p, uint64_t seed) { return protectPage(p, 1, 2, seed); }},
        {"noscript gets no script element", u"<noscript><p>Mail <b>x@y</b></p></noscript>",
         [](std::u16string_view p, uint64_t seed) { return protectPage(p, 3, 3, seed); }},
    };
    for (const auto& c : cases) {
        const std::string expected = joined(page_meaning::meaning(c.page));
        // 40 draws for each of the nine cases: 360 conversions.
        for (uint64_t seed = 0; seed < 40; ++seed) {
            const std::u16string out = c.convert(c.page, seed);
            ASSERT_EQ(joined(page_meaning::meaning(out)), expected)
                << c.point << ", seed " << seed << "\n"
                << u8(out.substr(0, 2000));
            // Holds for every case and draw, the address-protecting ones included.
            EXPECT_EQ(out.find(u"<script"), std::u16string::npos) << c.point;
        }
    }
}

TEST(PageMeaning, LinkValuePastTheFirstPieceIsCoded) {
    // Before, the value after the cut kept every character but "@" plain.
    const std::u16string page = std::u16string(16500, u'a') + u"<a\r\nhref=\"mailto:x@y\">x</a>";
    size_t coded = 0;
    for (uint64_t seed = 0; seed < 10; ++seed) {
        const std::u16string out = encodePage(page, seed);
        // 6 is the length of href=" so the substring is the text between the quotes.
        const size_t open = out.find(u"href=\"") + 6;
        const std::u16string value = out.substr(open, out.find(u'"', open) - open);
        // The value in which only "@" is coded.
        EXPECT_NE(value, u"mailto:x%40y");
        // Unconverted, "mailto:x@y" is 10 characters, so a value over 20 counts as coded.
        coded += value.size() > 20;
    }
    // At least eight of the ten draws must give such a value.
    EXPECT_GE(coded, 8u);
}

TEST(PageMeaning, RawTextElementsUnderAddressProtection) {
    // Their references show as typed, so a coded address would show its code: /FE and /E both
    // leave their contents as they are (the risk scan names such addresses).
    const std::u16string page =
        u"<xmp>x@y</xmp><iframe>x@y</iframe><noembed>x@y</noembed><noframes>x@y</noframes>"
        u"<svg><![CDATA[x@y]]></svg><p>a@b</p><plaintext>x@y";
    const std::u16string kept = u"<xmp>x@y</xmp><iframe>x@y</iframe><noembed>x@y</noembed>"
                                u"<noframes>x@y</noframes><svg><![CDATA[x@y]]></svg>";
    // The five raw-text and CDATA blocks must come out unchanged as the output's first part.
    EXPECT_EQ(encodePage(page, 1).substr(0, kept.size()), kept);
    for (uint64_t seed = 0; seed < 20; ++seed) {
        const std::u16string out = protectPage(page, 0, 3, seed);
        EXPECT_EQ(out.substr(0, kept.size()), kept) << u8(out);
        // plaintext runs to the end of the page, so its content must stay as the page's last text,
        // as typed.
        EXPECT_TRUE(out.ends_with(u"<plaintext>x@y")) << u8(out);
        // The paragraph's address is ordinary text and must not remain plain.
        EXPECT_EQ(out.find(u"a@b"), std::u16string::npos) << u8(out);
    }
}
