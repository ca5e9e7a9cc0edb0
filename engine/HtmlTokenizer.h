#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// A page cut into tokens as a browser's tokenizer cuts it: the tokenizer's states (data,
// RCDATA, RAWTEXT, script data with its escapes, PLAINTEXT, tags with their attribute states,
// every form of comment, DOCTYPE, CDATA sections) and the few facts of the tree that switch
// them (svg and math content with its HTML integration points, the elements whose contents are
// not markup). Scripting counts as disabled: noscript holds markup. Positions point into the
// text, which the tokens cover in order, end to end; one pass, linear in the page.
namespace html_tokens {

enum class Kind {
    Text,       // characters of the data state
    RcData,     // title and textarea contents: references count, tags do not
    RawText,    // style, xmp, iframe, noembed and noframes contents: neither counts
    Script,     // a script element's contents, up to its end tag
    PlainText,  // everything after <plaintext>
    Cdata,      // a CDATA section of svg or math content, "<![CDATA[" and "]]>" included
    StartTag,
    EndTag,   // also "</>", which a browser drops
    Comment,  // "<!--" to "-->", or a bogus comment ("<?…>", "</#…>", "<!…>") up to its ">"
    Doctype,
    Unclosed,  // a tag that the page ends in before it closes: a browser drops it
};

struct Token {
    Kind kind;
    size_t begin;
    size_t end;
    // Of a Comment: what stands between its opening ("<!--", "<?", "</", "<!") and its closing
    // ("-->", "--!>", ">"; none at the end of the page); of Cdata, between its brackets.
    size_t innerBegin = 0;
    size_t innerEnd = 0;
    // Of a tag: its name as written (compare with nameIs), and whether it ends in "/>".
    std::u16string_view name{};
    bool selfClosing = false;
    // The tag stands in svg or math content, where title, style, script and the like hold
    // markup. Of Text: the parser takes these characters as svg or math content (outside
    // their HTML integration points), where an HTML element would break out of the graphic.
    bool foreign = false;
    // The tokenizer is here as at a page's start: a page cut here reads the same in parts.
    bool atRest = false;

    // The tag's name is word (lower case), in any letter case.
    bool nameIs(std::u16string_view word) const;
};

void ForEachToken(std::u16string_view html, const std::function<void(const Token&)>& visit);

struct Attribute {
    std::u16string_view name;   // as written
    std::u16string_view value;  // without its quotes
    size_t valueBegin;          // in the tag
    bool quoted;
    size_t end;  // just after the attribute (its closing quote included), in the tag
};

// The attributes of a tag's text ("<" to ">") in order, read as a browser reads them; a name
// given twice is listed twice (the browser keeps the first). visit returns false to stop.
void ForEachAttribute(std::u16string_view tag, const std::function<bool(const Attribute&)>& visit);

}  // namespace html_tokens
