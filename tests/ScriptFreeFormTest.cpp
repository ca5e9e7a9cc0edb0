/*
 * Tests the form of address protection that needs no inline script. script_free::Code and Decode
 * turn text into lowercase hex and back. VeilmarkCore::ConvertStrings and ProtectMailText put text
 * and mailto, tel and sms links into span or a elements whose data attributes hold the coded text,
 * and WithDecoder adds the tag that loads the decoder. Two helpers read each output twice. tierOne
 * reads it as a harvester would, to show nothing readable is left, and carried reads it as the
 * decoder would, to show each value comes back intact. Further tests cover the text shown without
 * scripts, phone links, and the svg, math and template regions where only character references are
 * used.
 */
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
    // References are decoded before percent codes, so a percent code written with references is
    // still decoded by the second pass.
    std::string s = u8(html_decode::percents(html_decode::references(html)));
    // The inner regex_replace puts a backslash before each bracket and parenthesis ($& is the
    // whole match). This makes "[at]" a literal pattern rather than a character class. " at "
    // keeps its blanks, so it matches only the word standing alone.
    for (const char* at : {"[at]", "(at)", " at "})
        s = std::regex_replace(
            s, std::regex(std::regex_replace(at, std::regex(R"([\[\]()])"), R"(\$&)")), "@");
    return s;
}

// The value of each data attribute the decoder reads, decoded as the decoder does.
std::vector<std::pair<std::string, std::u16string>> carried(const std::u16string& html) {
    std::vector<std::pair<std::string, std::u16string>> found;
    const std::string text = u8(html);
    // Matches data-veilmark, data-veilmark-href and data-veilmark-xlink-href, and also admits
    // data-veilmark-xlink. A value with anything but lowercase hex is not found at all rather than
    // failing here.
    const std::regex attribute("(data-veilmark(?:-xlink)?(?:-href)?)=\"([0-9a-f]*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it) {
        // A value that fails to decode fails the test and is stored as an empty string, so the
        // pair comparison still shows where it was.
        const auto decoded = script_free::Decode(u16((*it)[2].str()));
        EXPECT_TRUE(decoded) << (*it)[0];
        // Pairs stay in document order, so comparing them against an expected list also checks
        // which element carries which value.
        found.emplace_back((*it)[1], decoded.value_or(u""));
    }
    return found;
}

// A fresh core per call makes equal seeds give equal keys. The encode type is set before
// converting so ConvertStrings gives the script-free elements.
std::u16string scriptFree(std::u16string_view text, std::u16string_view noscript = u"",
                          uint64_t seed = 1) {
    VeilmarkCore core;
    core.Seed(seed);
    core.setEncodeType(script_free::kEncodeType);
    return core.ConvertStrings(text, noscript);
}

}  // namespace

// Round trips cover the empty string, one letter, an address, and non-ASCII text with a surrogate
// pair, markup and CRLF. Each is coded under keys at both ends of the 32-bit range and in between.
TEST(ScriptFreeForm, CodesAndDecodesAnyText) {
    for (const std::u16string& text :
         {std::u16string(), std::u16string(u"a"), std::u16string(u"info@example.jp"),
          u16("こんにちは 😀 <b>&amp;</b>\r\n")}) {
        for (uint32_t key : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
            const std::u16string coded = script_free::Code(text, key);
            EXPECT_EQ(script_free::Decode(coded), text) << u8(coded);
            // Whatever the key, the coded text is lowercase hex only, which is the set the carried
            // pattern accepts.
            EXPECT_EQ(coded.find_first_not_of(u"0123456789abcdef"), std::u16string::npos);
        }
    }
    // Decode refuses empty input, seven digits, a single trailing digit after eight, and
    // characters outside lowercase hex.
    for (const char16_t* bad : {u"", u"1234567", u"12345678a", u"1234567g00", u"12345678zz"})
        EXPECT_FALSE(script_free::Decode(bad)) << u8(bad);
}

TEST(ScriptFreeForm, TextAndMailLinksBecomeElements) {
    // The text's &amp; is carried decoded as "&", and the noscript argument becomes the span's
    // visible content.
    const std::u16string span = scriptFree(u"Mail info@example.jp &amp; co", u"Mail us");
    EXPECT_TRUE(
        std::regex_match(u8(span), std::regex("<span data-veilmark=\"[0-9a-f]+\">.*</span>")))
        << u8(span);
    EXPECT_EQ(carried(span),
              (decltype(carried(span)){{"data-veilmark", u"Mail info@example.jp & co"}}));
    // Visible content is compared after decoding references, since it may be written with them.
    EXPECT_NE(html_decode::references(span).find(u">Mail us</span>"), std::u16string::npos);

    // A mail link keeps its other attributes; target and label travel coded.
    const std::u16string link = scriptFree(
        u"<a class=\"m\" HREF='mailto:info@example.jp?subject=Hi%20you' "
        u"title=x>info@example.jp</a>");
    // The other attributes keep their order and quoting (title=x stays unquoted). HREF in capitals
    // with single quotes is still found, removed and carried. The label is replaced by the
    // placeholder.
    EXPECT_TRUE(std::regex_match(
        u8(link), std::regex("<a class=\"m\" title=x data-veilmark-href=\"[0-9a-f]+\" "
                             "data-veilmark=\"[0-9a-f]+\">\\(e-mail address, shown with "
                             "JavaScript\\)</a>")))
        << u8(link);
    // The target is carried as written, with its percent code, not percent-decoded.
    EXPECT_EQ(carried(link), (decltype(carried(link)){
                                 {"data-veilmark-href", u"mailto:info@example.jp?subject=Hi%20you"},
                                 {"data-veilmark", u"info@example.jp"}}));
    // Anything else is text: another scheme, markup in the label, no end tag.
    for (const char16_t* text :
         {u"<a href=\"http://x/\">x@y</a>", u"<a href=\"mailto:x@y\"><b>x</b></a>",
          u"<a href=\"mailto:x@y\">x@y"}) {
        // Each of these falls back to the span form for the whole link: another scheme, a label
        // holding markup, and a link with no end tag.
        EXPECT_EQ(scriptFree(text).substr(0, 5), u"<span") << u8(text);
    }
}

TEST(ScriptFreeForm, NothingReadableBeforeDecodingAndKeysDifferPerElement) {
    const std::u16string out =
        scriptFree(u"<a href=\"mailto:info@example.jp\">info@example.jp</a>");
    // The harvester reading must find neither the local part nor any at sign.
    const std::string read = tierOne(out);
    EXPECT_EQ(read.find("info"), std::string::npos) << read;
    EXPECT_EQ(read.find('@'), std::string::npos) << read;
    // Each data value starts with eight hex digits, taken here as the element's key. The mail link
    // yields two values, target and label, so exactly two keys appear and they must differ.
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
    // Hex level 0 with the script-free form. The result is an optional, empty when nothing was
    // protected, as the tel-only page at the end of the phone test shows.
    const auto out = ProtectMailText(core, page, 0, script_free::kEncodeType);
    ASSERT_TRUE(out);
    EXPECT_EQ(carried(*out), (decltype(carried(*out)){{"data-veilmark-href", u"mailto:x@y.example"},
                                                      {"data-veilmark", u"x@y.example"}}));
    // The link stays an a element whose first attribute is now the carried target.
    EXPECT_NE(out->find(u"<a data-veilmark-href=\""), std::u16string::npos) << u8(*out);
    // The address in the script string is escaped inside the script, not moved into an element.
    EXPECT_EQ(out->find(u"k@l.example"), std::u16string::npos);  // hidden in its string
    // Only the markup before the script is read as a harvester would here.
    const std::string read = tierOne(out->substr(0, out->find(u"<script>")));
    EXPECT_EQ(read.find("x@y"), std::string::npos) << read;
    // Inside a tag or a comment no element can stand: the mixed form, as for the script forms.
    const auto attribute = ProtectMailText(core, u"<p title=\"x@y\"><!-- x@y -->", 0, 6);
    ASSERT_TRUE(attribute);
    EXPECT_EQ(attribute->find(u"x@y"), std::u16string::npos);
    EXPECT_EQ(html_decode::references(*attribute), u"<p title=\"x@y\"><!-- x@y -->");
}

// The tag goes before the closing head tag when the head is closed, and otherwise right after the
// head start tag. Without a head it goes after the DOCTYPE, html start tag and leading comments,
// or else at the very start. A page that already has the tag is left alone.
TEST(ScriptFreeForm, TheDecoderIsIncludedOnce) {
    const std::u16string src = u"../js/veilmark-decode.js";
    const std::u16string tag = u"<script src=\"../js/veilmark-decode.js\" defer></script>";
    const struct {
        std::u16string page, expected;
    } cases[] = {
        {u"<html><head><title>t</title></HEAD><body>x</body></html>",
         u"<html><head><title>t</title>" + tag + u"</HEAD><body>x</body></html>"},
        {u"<!DOCTYPE html><html>\n<head><title>t</title><body>x",
         u"<!DOCTYPE html><html>\n<head>" + tag + u"<title>t</title><body>x"},
        // Without a head: in the head the browser makes, never before the DOCTYPE (which
        // would switch the page to quirks mode) nor the comments that lead the page.
        {u"<!DOCTYPE html>\r\n<!-- a -->\r\n<body class=\"a>b\">x</body>",
         u"<!DOCTYPE html>\r\n<!-- a -->" + tag + u"\r\n<body class=\"a>b\">x</body>"},
        {u"<!doctype html>\n<html lang=\"en\">\n<title>t</title>x",
         u"<!doctype html>\n<html lang=\"en\">" + tag + u"\n<title>t</title>x"},
        {u"<body class=\"a>b\">x</body>", tag + u"<body class=\"a>b\">x</body>"},
        {u"<p>x</p>", tag + u"<p>x</p>"},
        {u"<!-- </head> --><p>x</p>", u"<!-- </head> -->" + tag + u"<p>x</p>"},
        {u"<p>x</p><head><p>y</p>", tag + u"<p>x</p><head><p>y</p>"},
        {u"<head>" + tag + u"</head>", u"<head>" + tag + u"</head>"},
    };
    // Each page is compared whole, so any other change to it fails too. An empty page gets just
    // the tag, and the path is percent-encoded as UTF-8 with its slashes kept.
    for (const auto& c : cases)
        EXPECT_EQ(script_free::WithDecoder(c.page, src), c.expected) << u8(c.page);
    // A folder name with a blank, "#" or a quote stays part of the path.
    EXPECT_EQ(script_free::WithDecoder(u"", u"a b/#\"é/veilmark-decode.js"),
              u"<script src=\"a%20b/%23%22%C3%A9/veilmark-decode.js\" defer></script>");
}

// --- Fallbacks for readers without scripts, and phone links ---

TEST(ScriptFreeFallback, EachElementHoldsTextUntilItsDecoderRuns) {
    // The javascript: and data: cases become spans with no carried target. A scheme spelled partly
    // with a character reference is still found as a phone link, and an empty label still gets the
    // placeholder. A noscript argument replaces the placeholder.
    const struct {
        const char16_t* text;
        const char16_t* noscript;
        const char16_t* starts;  // the element
        const char16_t* holds;   // what it shows until decoded
    } cases[] = {
        {u"x@y.example", u"", u"<span ", u"(e-mail address, shown with JavaScript)"},
        {u"Open 9 to 5", u"", u"<span ", u"(text shown with JavaScript)"},
        {u"<a href=\"mailto:x@y\">x@y</a>", u"", u"<a ",
         u"(e-mail address, shown with JavaScript)"},
        {u"<a href=\"tel:+81312345678\">03-1234-5678</a>", u"", u"<a ",
         u"(phone number, shown with JavaScript)"},
        {u"<a href=\"SMS:+1555\">Text us</a>", u"Text +1 555", u"<a ", u"Text +1 555"},
        {u"<a href=\"&#116;el:1\"></a>", u"", u"<a ", u"(phone number, shown with JavaScript)"},
        // Targets that can run are never carried: the whole link stays text.
        {u"<a href=\"javascript:alert(1)\">x</a>", u"", u"<span ", u"(text shown with JavaScript)"},
        {u"<a href=\"data:text/html,x\">x</a>", u"", u"<span ", u"(text shown with JavaScript)"},
    };
    for (const auto& c : cases) {
        const std::u16string out = scriptFree(c.text, c.noscript);
        SCOPED_TRACE(u8(c.text));
        // rfind with position 0 is a starts-with check.
        EXPECT_EQ(out.rfind(c.starts, 0), 0u) << u8(out);
        // The no-script text shows as in the mixed form.
        EXPECT_NE(html_decode::references(out).find(u">" + std::u16string(c.holds) + u"</"),
                  std::u16string::npos)
            << u8(out);
        // Before decoding no href may appear anywhere, so the target lives only in the data
        // attribute.
        EXPECT_EQ(out.find(u" href="), std::u16string::npos) << u8(out);  // no target yet
    }
    // mailto, tel and sms are accepted in any letter case when followed by a colon. Scripting
    // schemes, http, a leading blank or tab, a bare "tel" and empty input are refused.
    for (const char16_t* target : {u"mailto:x@y", u"MAILTO:x@y", u"tel:1", u"Sms:1"})
        EXPECT_TRUE(script_free::CarriedTarget(target)) << u8(target);
    for (const char16_t* target : {u"javascript:alert(1)", u"JavaScript:x", u"data:text/html,x",
                                   u" tel:1", u"\ttel:1", u"vbscript:x", u"http://x/", u"tel", u""})
        EXPECT_FALSE(script_free::CarriedTarget(target)) << u8(target);
}

TEST(ScriptFreeFallback, ProtectedPagesGiveEachAddressItsFallback) {
    // Each dot becomes " [dot] " and the at sign " [at] ".
    EXPECT_EQ(SpelledAddress(u"first.last@mail.example.com"),
              u"first [dot] last [at] mail [dot] example [dot] com");
    const std::u16string page = u"<p>Write to x@y.example today.</p>";
    // Forms 3 to 5 put the fallback in a noscript after the script, and form 6 puts it inside the
    // span. When both extras are given, form 6 shows the spelled address. Form 2 has no fallback
    // even when spelling is asked for.
    const struct {
        int form;
        ProtectExtras extras;
        const char16_t* shows;  // references decoded; "" : no fallback at all
    } cases[] = {
        {3, {}, u""},
        {3, {.noscript = u"Mail us"}, u"</script><noscript>Mail us</noscript> today"},
        {5, {.spelled = true}, u"</script><noscript>x [at] y [dot] example</noscript> today"},
        {6, {}, u">(e-mail address, shown with JavaScript)</span>"},
        {6, {.noscript = u"<b>Mail</b> us"}, u"><b>Mail</b> us</span>"},
        {6, {.noscript = u"Mail us", .spelled = true}, u">x [at] y [dot] example</span>"},
        // The forms without scripts need none.
        {2, {.spelled = true}, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("form " + std::to_string(c.form) + " noscript " + u8(c.extras.noscript) +
                     (c.extras.spelled ? " spelled" : ""));
        VeilmarkCore core;
        core.Seed(9);
        const auto out = ProtectMailText(core, page, 0, c.form, c.extras);
        ASSERT_TRUE(out);
        const std::u16string decoded = html_decode::references(*out);
        // An empty shows string means neither a noscript nor a spelled address may appear
        // anywhere.
        if (*c.shows) {
            EXPECT_NE(decoded.find(c.shows), std::u16string::npos) << u8(*out);
        } else {
            EXPECT_EQ(decoded.find(u"<noscript>"), std::u16string::npos) << u8(*out);
            EXPECT_EQ(decoded.find(u"[at]"), std::u16string::npos) << u8(*out);
        }
        // Spelled in references only: "[at]" never stands plain, but a harvester that decodes
        // references and spellings reads the address, as it reads the forms without scripts.
        EXPECT_EQ(out->find(u"[at]"), std::u16string::npos) << u8(*out);
        // For form 3 with no extras both sides are false, so tierOne must find no at sign. For
        // form 2 the address is readable once references are decoded.
        EXPECT_EQ(tierOne(*out).find('@') != std::string::npos, c.extras.spelled || c.form <= 2)
            << u8(*out);
    }
}

TEST(ScriptFreeFallback, PhoneLinksAreHiddenInEveryForm) {
    const std::u16string page =
        u"<p>Call <a class=c href='tel:+81-3-1234-5678'>03-1234-5678</a>, text "
        u"<A HREF=\"sms:+1555?body=a&amp;b\" title=\"t@u.example\"> +1 555 </A> or "
        u"<a href=\"https://x.example/tel:1\">web</a>.</p>";
    // Forms 0 to 6 are each run with hex levels 0 to 3. The seed form*4+hex differs per pair, for
    // example form 1 with hex 2 gives seed 6.
    for (const int form : {0, 1, 2, 3, 4, 5, 6}) {
        for (const int hex : {0, 1, 2, 3}) {
            SCOPED_TRACE("form " + std::to_string(form) + " hex " + std::to_string(hex));
            VeilmarkCore core;
            core.Seed(static_cast<uint64_t>(form * 4 + hex));
            const auto out = ProtectMailText(core, page, hex, form, {.hideTel = true});
            ASSERT_TRUE(out);
            // Neither target nor label of either phone link may stand plain, nor the address in
            // the sms link's title.
            for (const char16_t* plain : {u"tel:+", u"sms:", u"t@u", u"03-1234-5678"})
                EXPECT_EQ(out->find(plain), std::u16string::npos) << u8(plain) << "\n" << u8(*out);
            // A link whose path merely contains "tel:" is not a phone link and is kept as written.
            EXPECT_NE(out->find(u"https://x.example/tel:1"),
                      std::u16string::npos);                               // not a phone link
            // The output holds no percent sign at all, so phone targets are never hidden with
            // percent codes.
            EXPECT_EQ(out->find(u'%'), std::u16string::npos) << u8(*out);  // no percent codes
            // In form 6 the &amp; in the sms target is carried as "&". The blanks around the sms
            // label stay outside the inner span.
            if (form == 6) {
                EXPECT_EQ(carried(*out),
                          (decltype(carried(*out)){{"data-veilmark-href", u"tel:+81-3-1234-5678"},
                                                   {"data-veilmark", u"03-1234-5678"},
                                                   {"data-veilmark-href", u"sms:+1555?body=a&b"},
                                                   {"data-veilmark", u"+1 555"}}));
                EXPECT_NE(out->find(u"> <span data-veilmark="), std::u16string::npos);
                EXPECT_NE(out->find(u">(phone number, shown with JavaScript)</span> </A>"),
                          std::u16string::npos)
                    << u8(*out);
            } else if (form <= 2) {
                // The browser reads the page as before.
                EXPECT_EQ(html_decode::references(*out),
                          u"<p>Call <a class=c href=\"tel:+81-3-1234-5678\">03-1234-5678</a>, text "
                          u"<A href=\"sms:+1555?body=a&b\" title=\"t@u.example\"> +1 555 </A> or "
                          u"<a href=\"https://x.example/tel:1\">web</a>.</p>");
            } else {
                // Forms 3 to 5 write the links from a script.
                EXPECT_NE(out->find(u"document.write("), std::u16string::npos);
            }
        }
    }
    // Without hideTel, a page with phone links only has nothing to protect.
    VeilmarkCore core;
    // The core here is never seeded. Without hideTel a page holding only a phone link has nothing
    // to protect, and the result is empty.
    EXPECT_FALSE(ProtectMailText(core, u"<a href=\"tel:1\">1</a>", 0, 2));
    EXPECT_TRUE(ProtectMailText(core, u"<a href=\"tel:1\">1</a>", 0, 2, {.hideTel = true}));
}

// What scripts show is the source: a fallback adds no blank beside its address, which would show
// inside a link; without scripts the link holds the fallback.
TEST(PageForms, FallbacksAddNothingThatScriptsShow) {
    const std::u16string page =
        u"<p>Press: <a href=\"mailto:press@example.com\">press@example.com</a>.</p>";
    // Non-greedy, and [\s\S] lets a noscript's content span lines.
    const std::regex noscript("<noscript>([\\s\\S]*?)</noscript>");
    for (const int form : {3, 4, 5}) {
        for (const ProtectExtras& extras :
             {ProtectExtras{.noscript = u"Mail us"}, ProtectExtras{.spelled = true}}) {
            SCOPED_TRACE("form " + std::to_string(form) + (extras.spelled ? " spelled" : ""));
            VeilmarkCore core;
            core.Seed(4);
            const auto out = ProtectMailText(core, page, 0, form, extras);
            ASSERT_TRUE(out);
            const std::string html = u8(*out);
            // Removing every noscript and reading the shown text must give back the original page
            // exactly. So the script writes nothing extra, not even a blank, next to the address.
            EXPECT_EQ(html_decode::shownText(u16(std::regex_replace(html, noscript, ""))), page)
                << html;
            // With scripts off, scripts are dropped and each noscript is replaced by its content.
            const std::string off = std::regex_replace(
                std::regex_replace(html, std::regex("<script[\\s\\S]*?</script>"), ""), noscript,
                "$1");
            // Everything up to the first quote-and-angle-bracket is cut. What follows must be the
            // fallback, then the link's end and the rest of the paragraph.
            EXPECT_EQ(u8(html_decode::references(u16(off.substr(off.find("\">") + 2)))),
                      extras.spelled ? "press [at] example [dot] com</a>.</p>" : "Mail us</a>.</p>")
                << html;
        }
    }
}

// Where a script element or an element for the decoder would not work, every form gives the
// mixed one: svg and math text outside their HTML integration points (there a span breaks out
// of the graphic, a script is the graphic's own), and a template's contents, which the page
// clones when it likes. Their integration points and what follows a template keep the form.
TEST(PageForms, SvgMathAndTemplatesGetReferencesOnly) {
    // Here the address sits where neither a span nor a script can work: svg text and style, math
    // elements other than those kept below, annotation-xml without an HTML encoding, and anything
    // inside a template, including links and phone links there.
    const std::u16string referencesOnly[] = {
        u"<svg><text x=\"1\">s@example.com</text><g><tspan>t@example.com</tspan></g></svg>",
        u"<svg><style>a::after { content: 'st@example.com' }</style></svg>",
        u"<math><mrow>m@example.com</mrow><annotation-xml>x@example.com</annotation-xml></math>",
        u"<template><p>t@example.com <a href=\"mailto:t@example.com?subject=Hi\">t@example.com"
        u"</a> <a href=\"tel:+1555\">+1 555</a></p></template>",
        u"<template><svg><a href=\"mailto:u@example.com\"><text>u@example.com</text></a></svg>"
        u"</template>",
    };
    // These keep the chosen form: foreignObject, desc, mi, annotation-xml declared text/html, and
    // content after a closed template.
    const std::u16string formKept[] = {
        u"<svg><foreignObject><p>f@example.com</p></foreignObject></svg>",
        u"<svg><desc>d@example.com</desc></svg>",
        u"<math><mi>i@example.com</mi><mtext>x</mtext></math>",
        u"<math><annotation-xml "
        u"encoding=\"text/html\"><p>h@example.com</p></annotation-xml></math>",
        u"<template></template><p>a@example.com</p>",
    };
    // Every script and element form is run with three sets of extras, each with hideTel, so phone
    // links are also checked.
    for (const int form : {3, 4, 5, 6}) {
        for (const ProtectExtras& extras : {ProtectExtras{.hideTel = true},
                                            ProtectExtras{.noscript = u"Mail us", .hideTel = true},
                                            ProtectExtras{.spelled = true, .hideTel = true}}) {
            for (const std::u16string& page : referencesOnly) {
                SCOPED_TRACE("form " + std::to_string(form) + " " + u8(page));
                VeilmarkCore core;
                core.Seed(6);
                const auto out = ProtectMailText(core, page, 0, form, extras);
                ASSERT_TRUE(out);
                EXPECT_EQ(out->find(u"@example"), std::u16string::npos) << u8(*out);
                // No added element or data attribute may appear, whatever the extras ask for.
                for (const char16_t* element : {u"<script", u"<span", u"<noscript", u"data-"})
                    EXPECT_EQ(out->find(element), std::u16string::npos) << u8(*out);
                // Decoding references and then percent codes gives back the page exactly, so only
                // those two encodings are used.
                EXPECT_EQ(html_decode::percents(html_decode::references(*out)), page) << u8(*out);
            }
            for (const std::u16string& page : formKept) {
                SCOPED_TRACE("form " + std::to_string(form) + " " + u8(page));
                VeilmarkCore core;
                core.Seed(6);
                const auto out = ProtectMailText(core, page, 0, form, extras);
                ASSERT_TRUE(out);
                // Form 6 must give a span carrying the text, and forms 3 to 5 a script.
                EXPECT_NE(out->find(form == 6 ? u"<span data-veilmark=" : u"<script"),
                          std::u16string::npos)
                    << u8(*out);
            }
        }
    }
}

// An svg link keeps the script-free form: its target carried for the decoder, xlink:href as
// such; its text, svg text, in references.
TEST(PageForms, SvgLinksCarryTheirTargets) {
    // One link uses href and one uses xlink:href, each with a mailto target.
    const std::u16string page =
        u"<svg><a href=\"mailto:s@example.com\"><text>s@example.com</text></a>"
        u"<a xlink:href=\"mailto:x@example.com?subject=Hi\"><text>Old</text></a></svg>";
    VeilmarkCore core;
    core.Seed(2);
    const auto out = ProtectMailText(core, page, 0, script_free::kEncodeType);
    ASSERT_TRUE(out);
    // Only the targets are carried. The svg text is not turned into an element.
    EXPECT_EQ(carried(*out),
              (decltype(carried(*out)){
                  {"data-veilmark-href", u"mailto:s@example.com"},
                  {"data-veilmark-xlink-href", u"mailto:x@example.com?subject=Hi"}}));
    // The carried attribute takes href's place right after the a tag name. xlink:href gets its own
    // attribute name.
    EXPECT_NE(out->find(u"<svg><a data-veilmark-href="), std::u16string::npos) << u8(*out);
    EXPECT_NE(out->find(u"<a data-veilmark-xlink-href="), std::u16string::npos) << u8(*out);
    // The svg text stays in place, readable once references are decoded.
    EXPECT_NE(html_decode::references(*out).find(u"<text>s@example.com</text>"),
              std::u16string::npos)
        << u8(*out);
}
