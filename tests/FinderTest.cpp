#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "HtmlDecode.h"
#include "TestSupport.h"
#include "engine/HtmlSegments.h"
#include "engine/PageCoder.h"
#include "engine/ScriptFreeForm.h"
#include "engine/VeilmarkCore.h"
#include "engine/cReplaceText.h"
#include "engine/cSearchMA.h"
#include "veilmark/exposure/ExposureCheck.h"

using testing_support::u8;

namespace {

// One text with addresses, each written as people write them: what the finder lists, and what
// `veilmark check` lists at tier 0 (a Unicode-aware harvester's reading, in lower case).
struct AddressRow {
    std::u16string text;
    std::vector<std::u16string> found;
    std::vector<std::u16string> listed;
    bool inText = true;  // running text only: the numeric form codes every character
};

const std::vector<AddressRow>& addressRows() {
    using V = std::vector<std::u16string>;
    static const std::vector<AddressRow> rows = {
        // The finder's first cases, "a+b@c" and the letters of other scripts taken whole.
        {u"Mail a.b-c@d-e.f, or x_y@z.", V{u"a.b-c@d-e.f", u"x_y@z."}, V{u"a.b-c@d-e.f"}},
        {u"a+b@c", V{u"a+b@c"}, V{}},
        {u"@abc abc@ a @ b", V{}, V{}},
        {u"メールtest@host", V{u"test@host"}, V{}},
        {u"x@y and x@y", V{u"x@y", u"x@y"}, V{}},
        {u"a@b@c", V{u"a@b"}, V{}},
        {u"ａ@ｂ x@\u00E9", V{u"ａ@ｂ", u"x@\u00E9"}, V{}},
        // Local parts: RFC 5322's atext and letters, digits and marks of any script.
        {u"Write to jos\u00E9@example.com, please", V{u"jos\u00E9@example.com"},
         V{u"jos\u00E9@example.com"}},
        {u"jose\u0301@example.com", V{u"jose\u0301@example.com"}, V{u"jose\u0301@example.com"}},
        {u"bob+sales@example.org", V{u"bob+sales@example.org"}, V{u"bob+sales@example.org"}},
        {u"O'Brien@Example.com", V{u"O'Brien@Example.com"}, V{u"o'brien@example.com"}},
        {u"a!b$c%d*e^f{g|h}i~j`k@example.com", V{u"a!b$c%d*e^f{g|h}i~j`k@example.com"},
         V{u"k@example.com"}},
        {u"\u0438\u0432\u0430\u043D@\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444",
         V{u"\u0438\u0432\u0430\u043D@\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444"},
         V{u"\u0438\u0432\u0430\u043D@\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444"}},
        {u"\u0909\u092A\u092F\u094B\u0917@\u0909\u0926\u093E\u0939\u0930\u0923.\u092D\u093E\u0930"
         u"\u0924",
         V{u"\u0909\u092A\u092F\u094B\u0917@\u0909\u0926\u093E\u0939\u0930\u0923.\u092D\u093E"
           u"\u0930\u0924"},
         V{u"\u0909\u092A\u092F\u094B\u0917@\u0909\u0926\u093E\u0939\u0930\u0923.\u092D\u093E"
           u"\u0930\u0924"}},
        // Domains of any script (IDN).
        {u"info@m\u00FCnchen.de", V{u"info@m\u00FCnchen.de"}, V{u"info@m\u00FCnchen.de"}},
        // Next to Japanese text: CJK or not, never both, on each side and in each label.
        {u"メールtest@example.com", V{u"test@example.com"}, V{u"test@example.com"}},
        {u"お問い合わせはinfo@example.comへ", V{u"info@example.com"}, V{u"info@example.com"}},
        {u"山田@例え.jp", V{u"山田@例え.jp"}, V{u"山田@例え.jp"}},
        {u"連絡先：山田.太郎@例え.jpまで", V{u"山田.太郎@例え.jp"}, V{u"山田.太郎@例え.jp"}},
        {u"ｔａｒｏ@example.jp、홍길동@한국.kr", V{u"ｔａｒｏ@example.jp", u"홍길동@한국.kr"},
         V{u"ｔａｒｏ@example.jp", u"홍길동@한국.kr"}},
        // Letters beyond the BMP, whose pairs stay whole (𝒜's second half is U+DC9C).
        {u"\U00020BB7野@例え.jp \U0001D49Clice@example.com",
         V{u"\U00020BB7野@例え.jp", u"\U0001D49Clice@example.com"},
         V{u"\U00020BB7野@例え.jp", u"\U0001D49Clice@example.com"}},
        // A byte that did not decode keeps the character after it out.
        {u"\xDC81"
         u"bob@example.com",
         V{u"ob@example.com"}, V{u"bob@example.com"}},
        // Quotes only inside a local part; punctuation and references around it stay out.
        {u"x='o'brien@example.com' {{tpl@example.jp}} *bold@example.jp*",
         V{u"o'brien@example.com", u"tpl@example.jp", u"bold@example.jp"},
         V{u"o'brien@example.com", u"tpl@example.jp", u"bold@example.jp"}},
        {u"&copy;bob@example.com &amp`a.b+c@example.jp &#x40-d@example.jp",
         V{u"bob@example.com", u"a.b+c@example.jp", u"-d@example.jp"},
         V{u"bob@example.com", u"a.b+c@example.jp", u"x40-d@example.jp"}},
        // Links and their queries: the local part starts after the last "/", "?", "=", "&", "#".
        {u"https://site.example/p?user=bob@example.com&amp;x=1", V{u"bob@example.com"},
         V{u"bob@example.com"}},
        {u"<a href=\"mailto:jos\u00E9@example.com\">jos\u00E9@example.com</a>",
         V{u"jos\u00E9@example.com", u"jos\u00E9@example.com"},
         V{u"jos\u00E9@example.com", u"jos\u00E9@example.com"}, false},
        {u"<a href=\"mailto:o'brien+x@m\u00FCnchen.de?subject=Hi&amp;cc=山田@例え.jp\">m</a>",
         V{u"o'brien+x@m\u00FCnchen.de", u"山田@例え.jp"},
         V{u"o'brien+x@m\u00FCnchen.de", u"山田@例え.jp"}, false},
        {u"<a href=\"https://site.example/p?u=bob@example.com\">s</a>", V{u"bob@example.com"},
         V{u"bob@example.com"}, false},
        {u"<img alt=\"o'brien@example.com\" title='bob@example.com'>",
         V{u"o'brien@example.com", u"bob@example.com"},
         V{u"o'brien@example.com", u"bob@example.com"}, false},
    };
    return rows;
}

std::vector<std::u16string> finderList(std::u16string_view text) {
    std::vector<std::u16string> found;
    cSearchMA::ForEachAddress(
        text, [&](size_t b, size_t e) { found.emplace_back(text.substr(b, e - b)); });
    return found;
}

std::vector<std::u16string> listedAtTierZero(std::u16string_view page) {
    std::vector<std::u16string> listed;
    for (const ExposedAddress& a : CheckPageExposure(page, nullptr).addresses) {
        if (a.tier == 0) listed.push_back(a.address);
    }
    return listed;
}

// Halves of surrogate pairs that stand alone.
size_t loneSurrogates(std::u16string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        const bool lowNext = i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (high && lowNext) {
            ++i;
        } else if (text[i] >= 0xD800 && text[i] <= 0xDFFF) {
            ++n;
        }
    }
    return n;
}

std::u16string lowered(std::u16string s) {
    for (char16_t& c : s)
        c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    return s;
}

// html without its character references ("&#64;", "&#x40;", "&amp;").
std::u16string withoutReferences(std::u16string_view html) {
    std::u16string out;
    for (size_t i = 0; i < html.size(); ++i) {
        const size_t semi = html[i] == u'&' ? html.find(u';', i) : std::u16string_view::npos;
        if (semi != std::u16string_view::npos && semi - i <= 10 &&
            std::all_of(html.begin() + i + 1, html.begin() + semi,
                        [](char16_t c) { return c == u'#' || (c < 0x80 && std::isalnum(c)); })) {
            i = semi;
            continue;
        }
        out += html[i];
    }
    return out;
}

// html with the script-free form's elements as its decoder leaves them: "<span>" elements
// replaced by their texts, links given their targets and labels.
std::u16string withoutScriptFreeForm(std::u16string html) {
    const auto value = [&html](size_t attribute) {
        const size_t open = html.find(u'"', attribute), close = html.find(u'"', open + 1);
        return std::pair{
            script_free::Decode(html.substr(open + 1, close - open - 1)).value_or(u"?"), close + 1};
    };
    for (size_t at = html.find(u"<span data-veilmark="); at != std::u16string::npos;
         at = html.find(u"<span data-veilmark=", at)) {
        // The element with what it holds until its decoder runs.
        const auto [text, end] = value(at);
        const size_t close = html.find(u"</span>", end);
        html.replace(at, close + std::u16string_view(u"</span>").size() - at, text);
    }
    for (size_t at = html.find(u" data-veilmark-href="); at != std::u16string::npos;
         at = html.find(u" data-veilmark-href=", at)) {
        const auto [target, end] = value(at);
        std::u16string label;
        size_t close = end;
        // A label carried by the link itself stands for what it holds; otherwise what it holds
        // (a carried span, read above) is the label.
        if (html.compare(end, 15, u" data-veilmark=") == 0) {
            std::tie(label, close) = value(end);
            html.replace(at, html.find(u"</a>", close) - at, u" href=\"" + target + u"\">" + label);
        } else {
            html.replace(at, close + 1 - at, u" href=\"" + target + u"\">");
        }
    }
    return html;
}

}  // namespace

// Each address is found whole, coded whole in every output form and number format (the
// output reads as the source, and no harvester's scan of its source finds an address), and
// listed by `veilmark check`.
TEST(Addresses, FoundCodedWholeAndListedByCheck) {
    for (const AddressRow& row : addressRows()) {
        SCOPED_TRACE(u8(row.text));
        EXPECT_EQ(finderList(row.text), row.found);
        std::u16string list, expectedList;
        cSearchMA().SearchMailAddress(row.text, list);
        for (const std::u16string& a : row.found)
            expectedList += a + u"\r\n";
        EXPECT_EQ(list, expectedList);
        const std::u16string page = u"<p>" + row.text + u"</p>";
        std::vector<std::u16string> listed;
        for (const std::u16string& a : row.listed)
            listed.push_back(lowered(a));
        EXPECT_EQ(listedAtTierZero(page), listed);

        for (const int form : {0, 1, 2, 3, 4, 5, script_free::kEncodeType}) {
            for (int hex = 0; hex <= 3; ++hex) {
                SCOPED_TRACE("form " + std::to_string(form) + " number format " +
                             std::to_string(hex));
                VeilmarkCore core;
                core.Seed(static_cast<uint64_t>(form * 4 + hex));
                const auto out = ProtectMailText(core, page, hex, form);
                if (row.found.empty()) {
                    EXPECT_FALSE(out);
                    continue;
                }
                ASSERT_TRUE(out);
                EXPECT_EQ(listedAtTierZero(*out), std::vector<std::u16string>{}) << u8(*out);
                EXPECT_EQ(loneSurrogates(*out), loneSurrogates(page)) << u8(*out);
                ForEachHtmlSegment(*out, [&](const HtmlSegment& s) {
                    if (s.part == HtmlPart::RawText) return;
                    const std::u16string_view part(*out);
                    EXPECT_EQ(finderList(part.substr(s.begin, s.end - s.begin)),
                              std::vector<std::u16string>{})
                        << u8(*out);
                });
                EXPECT_EQ(html_decode::shownText(withoutScriptFreeForm(*out)),
                          html_decode::shownText(page))
                    << u8(*out);
                // Whole: of each address nothing but the characters from U+8000 up, which
                // the engine never codes, is left as it was (nor an "@" the finder passed by
                // between address characters).
                if (form == 0 && hex == 0 && row.inText) {
                    std::vector<bool> coded(page.size());
                    cSearchMA::ForEachAddress(page, [&](size_t b, size_t e) {
                        for (size_t i = b; i < e; ++i)
                            coded[i] = page[i] < 0x8000;
                    });
                    std::u16string kept;
                    for (size_t i = 0; i < page.size(); ++i) {
                        if (!coded[i] &&
                            !(page[i] == u'@' && cSearchMA::JoinsAddressCharacters(page, i)))
                            kept += page[i];
                    }
                    EXPECT_EQ(withoutReferences(*out), withoutReferences(kept)) << u8(*out);
                }
            }
        }
    }
}

// `veilmark check` reads at least what a Unicode-aware harvester reads: where Python's
// [\w.+'-]+@[\w-]+(\.[\w-]+)+ matches, check reads an address around the same "@".
TEST(Addresses, CheckReadsWhatAPythonHarvesterReads) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const testing_support::TempDir dir;
    std::string texts;
    std::vector<std::u16string> rows;
    for (const AddressRow& row : addressRows()) {
        if (row.text.find(u'\xDC81') != std::u16string::npos) continue;  // no UTF-8 for it
        rows.push_back(row.text);
        texts += u8(row.text) + "\n";
    }
    testing_support::writeBytes(dir.file("texts"), texts);
    testing_support::writeBytes(dir.file("scan.py"), R"(import re, sys
pattern = re.compile(r"[\w.+'-]+@[\w-]+(\.[\w-]+)+")
for line in open(sys.argv[1], encoding="utf-8").read().split("\n")[:-1]:
    # Positions in UTF-16 code units, as the suite counts them.
    units = lambda i: len(line[:i].encode("utf-16-le")) // 2
    print(" ".join("%d:%d" % (units(m.start()), units(m.end())) for m in pattern.finditer(line)))
)");
    const std::string out =
        testing_support::commandOutput("python3 " + dir.file("scan.py") + " " + dir.file("texts"));
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), rows.size()) << out;
    size_t matches = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::pair<size_t, size_t>> read;
        ForEachHarvestedAddress(rows[i], [&](size_t b, size_t e) { read.emplace_back(b, e); });
        std::istringstream spans(lines[i]);
        for (std::string span; spans >> span; ++matches) {
            const size_t b = std::stoul(span), e = std::stoul(span.substr(span.find(':') + 1));
            const size_t sign = rows[i].find(u'@', b);
            EXPECT_TRUE(std::any_of(read.begin(), read.end(),
                                    [&](const auto& r) {
                                        return r.first >= b && r.second <= e && r.first < sign &&
                                               r.second > sign;
                                    }))
                << u8(rows[i]) << ": Python reads " << u8(rows[i].substr(b, e - b));
        }
    }
    EXPECT_GT(matches, 20u);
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
    EXPECT_EQ(cut(u"<svg><text>a@b</text><desc>c</desc></svg>"),
              (V{"markup:<svg><text>", "quiet:a@b", "markup:</text><desc>", "text:c",
                 "markup:</desc></svg>"}));
    EXPECT_EQ(cut(u"<XMP><b>&amp;</xmp><iframe>i</iframe><plaintext></plaintext>"),
              (V{"markup:<XMP>", "literal:<b>&amp;", "markup:</xmp><iframe>", "literal:i",
                 "markup:</iframe><plaintext>", "literal:</plaintext>"}));
}

TEST(SplitHtml, TellsWhatStandsInATemplate) {
    const std::u16string page =
        u"<template><p>a</p><template>b</template>c</template>d<svg><template>e</template></svg>";
    std::string inside;
    for (const HtmlSegment& s : SplitHtml(page))
        if (s.inTemplate) inside += u8(page.substr(s.begin, s.end - s.begin)) + "|";
    EXPECT_EQ(inside, "<p>|a|</p><template>|b|</template>|c|");
}
