#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// A page cut into the parts that decide how an address in it may be coded.
enum class HtmlPart {
    Text,         // running text
    Markup,       // a tag, a doctype, or the "<!--" and "-->" of a comment
    Comment,      // what stands between "<!--" and "-->"
    RawText,      // the contents of script and style elements: never touched
    QuietText,    // title, textarea, option and noscript text, where a script would not run, and
                  // svg and math text, where an HTML element would break out of the graphic
    LiteralText,  // xmp, plaintext, iframe, noembed and noframes: references show as typed
};

struct HtmlSegment {
    HtmlPart part;
    size_t begin;
    size_t end;
    // A browser reads from here as from a page's start (no svg or math open, no raw contents):
    // the page may be cut here, or anywhere in such a text, and read in parts.
    bool atRest = false;
    // In a template's contents, which a page clones when it likes (before or after it has
    // loaded): only forms that need no script run where they stand work there.
    bool inTemplate = false;
};

// The segments in page order, covering the whole text, handed to visit one by one, as a
// browser's tokenizer reads the page (engine/HtmlTokenizer).
void ForEachHtmlSegment(std::u16string_view html,
                        const std::function<void(const HtmlSegment&)>& visit);
std::vector<HtmlSegment> SplitHtml(std::u16string_view html);

// The value of the attribute name (lower case) of a start tag, its quotes taken off, the first
// where the name is given twice; nothing when the tag has no such attribute.
std::optional<std::u16string_view> HtmlAttribute(std::u16string_view tag, std::u16string_view name);
