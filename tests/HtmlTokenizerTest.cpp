// The tokenizer against the smallest page that shows each of its states, and the attributes of
// a tag as a browser reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/HtmlTokenizer.h"

using html_tokens::Kind;
using testing_support::u16;
using testing_support::u8;

namespace {

// The tokens as "K[text]" items: T text (t svg or math text), Q title/textarea, W raw text,
// J script, P plaintext, D CDATA, S start tag (s in svg or math), E end tag, C comment,
// Y doctype, U unclosed.
std::string tokens(const std::string& page) {
    const std::u16string html = u16(page);
    std::string out;
    size_t covered = 0;
    html_tokens::ForEachToken(html, [&](const html_tokens::Token& t) {
        EXPECT_EQ(t.begin, covered) << page;  // end to end, in order
        covered = t.end;
        static const char kLetters[] = "TQWJPDSECYU";
        char letter = kLetters[static_cast<int>(t.kind)];
        if ((t.kind == Kind::StartTag || t.kind == Kind::Text) && t.foreign)
            letter = static_cast<char>(letter + ('a' - 'A'));
        out += (out.empty() ? "" : " ") + std::string(1, letter) + "[" +
               u8(std::u16string_view(html).substr(t.begin, t.end - t.begin)) + "]";
    });
    EXPECT_EQ(covered, html.size()) << page;
    return out;
}

struct TokenCase {
    const char* page;
    const char* tokens;
};

}  // namespace

TEST(HtmlTokenizer, EachStateOnItsSmallestPage) {
    const std::vector<TokenCase> cases{
        // data, and "<" that opens nothing
        {"a<b>c", "T[a] S[<b>] T[c]"},
        {"a < b <3 </", "T[a < b <3 </]"},
        // RCDATA: tags are text, only the element's own end tag (then a blank, "/" or ">") ends it
        {"<title>a<b>&amp;</title>x", "S[<title>] Q[a<b>&amp;] E[</title>] T[x]"},
        {"<textarea></textareax></TEXTAREA >", "S[<textarea>] Q[</textareax>] E[</TEXTAREA >]"},
        {"<title>a</title", "S[<title>] Q[a</title]"},
        // RAWTEXT
        {"<style>p{}</p></style>", "S[<style>] W[p{}</p>] E[</style>]"},
        {"<xmp><b></xmp>", "S[<xmp>] W[<b>] E[</xmp>]"},
        // script data and its escapes
        {"<script>a</b></script>", "S[<script>] J[a</b>] E[</script>]"},
        {"<script><!--</script>x", "S[<script>] J[<!--] E[</script>] T[x]"},
        {"<script><!--<script></script>--></script>",
         "S[<script>] J[<!--<script></script>-->] E[</script>]"},
        {"<script><!--<script></script></script>x",
         "S[<script>] J[<!--<script></script>] E[</script>] T[x]"},
        {"<script><!-- document.write('<script>x</script>') --></script>",
         "S[<script>] J[<!-- document.write('<script>x</script>') -->] E[</script>]"},
        {"<script><!-->a</script>", "S[<script>] J[<!-->a] E[</script>]"},
        {"<script><!--<scripts></script>", "S[<script>] J[<!--<scripts>] E[</script>]"},
        // PLAINTEXT
        {"<plaintext></plaintext><b>", "S[<plaintext>] P[</plaintext><b>]"},
        // tags and their attribute states
        {"<a title=\"x>y\" b=c>d", "S[<a title=\"x>y\" b=c>] T[d]"},
        {"<a b=c>d>", "S[<a b=c>] T[d>]"},
        {"<a b=\"1\"c='2'/>", "S[<a b=\"1\"c='2'/>]"},
        {"<a b='1>", "U[<a b='1>]"},
        {"<a <b>", "S[<a <b>]"},
        // end tag open and the bogus comments
        {"</#x>y", "C[</#x>] T[y]"},
        {"</>y", "E[</>] T[y]"},
        {"<?php echo 1?>y", "C[<?php echo 1?>] T[y]"},
        {"<!x>y", "C[<!x>] T[y]"},
        {"<![CDATA[a>b]]>", "C[<![CDATA[a>] T[b]]>]"},
        // comments, short and odd
        {"<!-->a", "C[<!-->] T[a]"},
        {"<!--->a", "C[<!--->] T[a]"},
        {"<!---->a", "C[<!---->] T[a]"},
        {"<!--a--!>b", "C[<!--a--!>] T[b]"},
        {"<!--a -- b--->c", "C[<!--a -- b--->] T[c]"},
        {"<!--a<!--b-->c", "C[<!--a<!--b-->] T[c]"},
        {"<!--a", "C[<!--a]"},
        // DOCTYPE
        {"<!DOCTYPE html>x", "Y[<!DOCTYPE html>] T[x]"},
        {"<!doctype x \"a>b\">", "Y[<!doctype x \"a>] T[b\">]"},
        // CDATA, in foreign content only
        {"<svg><![CDATA[a<b]]></svg>", "S[<svg>] D[<![CDATA[a<b]]>] E[</svg>]"},
        {"<svg><title><![CDATA[a]]></title>", "S[<svg>] s[<title>] D[<![CDATA[a]]>] E[</title>]"},
        // foreign content: svg's title, style and plaintext hold markup
        {"<svg><title><p>x</p></title></svg>",
         "S[<svg>] s[<title>] S[<p>] T[x] E[</p>] E[</title>] E[</svg>]"},
        {"<svg><style>a<g>c</style>", "S[<svg>] s[<style>] t[a] s[<g>] t[c] E[</style>]"},
        {"<svg><plaintext>a<g>", "S[<svg>] s[<plaintext>] t[a] s[<g>]"},
        {"<svg><font><title>a<b>", "S[<svg>] s[<font>] s[<title>] T[a] S[<b>]"},
        // ... and what takes the page back to HTML
        {"<svg><b><title>a<b>", "S[<svg>] S[<b>] S[<title>] Q[a<b>]"},
        {"<svg><font color=red><title>a<b>", "S[<svg>] S[<font color=red>] S[<title>] Q[a<b>]"},
        {"<svg></p><title>a<b>", "S[<svg>] E[</p>] S[<title>] Q[a<b>]"},
        {"<svg></svg><title>a<b>", "S[<svg>] E[</svg>] S[<title>] Q[a<b>]"},
        {"<svg/><title>a<b>", "S[<svg/>] S[<title>] Q[a<b>]"},
        {"<svg><g/><title>a<b>", "S[<svg>] s[<g/>] s[<title>] T[a] S[<b>]"},
        // integration points: HTML inside svg and math
        {"<svg><desc><style>a<b></style>", "S[<svg>] s[<desc>] S[<style>] W[a<b>] E[</style>]"},
        {"<math><mi><textarea>x<y</textarea>",
         "S[<math>] s[<mi>] S[<textarea>] Q[x<y] E[</textarea>]"},
        {"<math><annotation-xml encoding='text/html'><style>a<b>",
         "S[<math>] s[<annotation-xml encoding='text/html'>] S[<style>] W[a<b>]"},
        {"<math><annotation-xml><style>a<b>",
         "S[<math>] s[<annotation-xml>] s[<style>] t[a] S[<b>]"},
        {"<svg><foreignObject><div><svg><title>a<b>",
         "S[<svg>] s[<foreignObject>] S[<div>] S[<svg>] s[<title>] T[a] S[<b>]"},
        // svg and math text up to the tag that opens or closes around it; HTML text in the
        // integration points
        {"a<svg>b<text>c</text>d</svg>e",
         "T[a] S[<svg>] t[b] s[<text>] t[c] E[</text>] t[d] E[</svg>] T[e]"},
        {"<svg>a<p>b", "S[<svg>] t[a] S[<p>] T[b]"},
        {"<svg><desc>a</desc><foreignObject>b<i>c</i></foreignObject>",
         "S[<svg>] s[<desc>] T[a] E[</desc>] s[<foreignObject>] T[b] S[<i>] T[c] E[</i>] "
         "E[</foreignObject>]"},
        {"<math><mi>a</mi><mrow>b</mrow><annotation-xml encoding=text/html>c",
         "S[<math>] s[<mi>] T[a] E[</mi>] s[<mrow>] t[b] E[</mrow>] "
         "s[<annotation-xml encoding=text/html>] T[c]"},
        // noscript holds markup, as where scripting is off
        {"<noscript><b>x</b></noscript>", "S[<noscript>] S[<b>] T[x] E[</b>] E[</noscript>]"},
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(tokens(c.page), c.tokens) << c.page;
}

// A page may be cut where the reader is as at its start: outside svg and math, and not in the
// contents of a script, style or title.
TEST(HtmlTokenizer, TellsWhereThePageMayBeCut) {
    const std::u16string page = u"a<svg><g>b</g></svg>c<title>d</title>e<!--f-->g";
    std::string atRest;
    html_tokens::ForEachToken(page, [&](const html_tokens::Token& t) {
        if (t.atRest) atRest += u8(page.substr(t.begin, t.end - t.begin)) + "|";
    });
    EXPECT_EQ(atRest, "a|<svg>|c|<title>|</title>|e|<!--f-->|g|");
}

TEST(HtmlTokenizer, AttributesAsABrowserReadsThem) {
    const std::u16string tag = u"<a href=x title=\"a b\" c d='e' =f g=\"h\"i/ j = k>";
    std::vector<std::string> seen;
    html_tokens::ForEachAttribute(tag, [&](const html_tokens::Attribute& a) {
        const auto from = static_cast<size_t>(a.name.data() - tag.data());
        seen.push_back(u8(tag.substr(from, a.end - from)) + " -> " + u8(a.name) + "=" +
                       u8(a.value) + (a.quoted ? " quoted" : ""));
        EXPECT_EQ(tag.substr(a.valueBegin, a.value.size()), a.value);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "href=x -> href=x", "title=\"a b\" -> title=a b quoted",
                        "c -> c=", "d='e' -> d=e quoted", "=f -> =f=", "g=\"h\" -> g=h quoted",
                        "i -> i=", "j = k -> j=k"}));
}
