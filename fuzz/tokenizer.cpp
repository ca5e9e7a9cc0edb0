// The HTML tokenizer: the tokens cover the page end to end, in order; comments and CDATA hold
// their insides; attributes lie within their tags; and a page cut where a token is at rest
// reads from there as the rest of the whole page did (what encoding a page in parts needs).
#include <array>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "engine/HtmlTokenizer.h"

namespace {

using html_tokens::Kind;
using html_tokens::Token;

// Bytes below 0x20 stand for the pieces of markup that switch the tokenizer's states, so that
// short inputs reach them all.
constexpr std::array<std::u16string_view, 32> kPieces = {u"<script>",
                                                         u"</script>",
                                                         u"<!--",
                                                         u"-->",
                                                         u"<svg>",
                                                         u"</svg>",
                                                         u"<title>",
                                                         u"</title>",
                                                         u"<![CDATA[",
                                                         u"]]>",
                                                         u"<math>",
                                                         u"<mi>",
                                                         u"<style>",
                                                         u"<desc>",
                                                         u"<b>",
                                                         u"</p>",
                                                         u"<font color=x>",
                                                         u"<plaintext>",
                                                         u"<?",
                                                         u"</",
                                                         u"<!",
                                                         u"\"",
                                                         u"'",
                                                         u"=",
                                                         u">",
                                                         u"/>",
                                                         u"<textarea>",
                                                         u"<foreignObject>",
                                                         u"<annotation-xml encoding=text/html>",
                                                         u"<!DOCTYPE ",
                                                         u"--!>",
                                                         u"<a href='"};

// Each UTF-16 unit below 32 becomes the markup piece at that index, and other units stay as they
// are: unit 2 becomes "<!--" and 0x41 stays "A", so the page can be longer than the fuzz text.
std::u16string page(FuzzInput& in) {
    std::u16string text;
    for (const char16_t c : in.text())
        text += c < kPieces.size() ? std::u16string(kPieces[c]) : std::u16string(1, c);
    return text;
}

std::vector<Token> tokensOf(std::u16string_view html) {
    std::vector<Token> tokens;
    html_tokens::ForEachToken(html, [&tokens](const Token& t) { tokens.push_back(t); });
    return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::u16string html = page(in);
    // Every check below reads this list, so the page is tokenized whole only once.
    const std::vector<Token> tokens = tokensOf(html);
    // covered is where the last token ended, and each token must start there and be non-empty, so
    // the tokens tile the page with no gap or overlap.
    size_t covered = 0;
    std::vector<size_t> atRest;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        require(t.begin == covered && t.begin < t.end && t.end <= html.size());
        covered = t.end;
        // The inside starts after the token's first unit, since the opening marker takes room, and
        // may be empty when innerBegin equals innerEnd.
        if (t.kind == Kind::Comment || t.kind == Kind::Cdata)
            require(t.begin < t.innerBegin && t.innerBegin <= t.innerEnd && t.innerEnd <= t.end);
        if (t.kind == Kind::StartTag || t.kind == Kind::EndTag) {
            const std::u16string_view tag =
                std::u16string_view(html).substr(t.begin, t.end - t.begin);
            // Attributes are parsed from the tag's own slice, so valueBegin counts from the tag's
            // start; the check makes sure each value is exactly the text at that offset and does
            // not run past the tag.
            html_tokens::ForEachAttribute(tag, [&tag](const html_tokens::Attribute& a) {
                require(a.valueBegin + a.value.size() <= tag.size() &&
                        tag.substr(a.valueBegin, a.value.size()) == a.value);
                return true;
            });
        }
        // Token 0 is left out because cutting at offset 0 would just tokenize the same page again
        // and test nothing.
        if (t.atRest && k > 0) atRest.push_back(k);
    }
    require(covered == html.size());

    if (atRest.empty()) return 0;
    // The fuzz number picks one candidate: with atRest {3, 7} and number 5, 5 % 2 = 1 selects
    // token 7.
    const size_t from = atRest[in.number() % atRest.size()];
    const size_t cut = tokens[from].begin;
    // Offsets in rest count from the cut, which is why each check adds cut back before comparing.
    const std::vector<Token> rest = tokensOf(std::u16string_view(html).substr(cut));
    // The tail must give exactly the tokens from index from onward, with none merged or split at
    // the cut.
    require(rest.size() == tokens.size() - from);
    for (size_t k = 0; k < rest.size(); ++k) {
        const Token& whole = tokens[from + k];
        require(rest[k].kind == whole.kind && rest[k].begin + cut == whole.begin &&
                rest[k].end + cut == whole.end && rest[k].foreign == whole.foreign &&
                rest[k].atRest == whole.atRest);
    }
    return 0;
}
