#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Mail addresses inside the strings of a page's scripts and structured data, hidden without a
// change of meaning: in a JavaScript or JSON string "\u0040" is the same character as "@".
namespace script_strings {

// Where the string values of a script stand: each range holds a literal's text between its
// quotes (of a template literal, a plain part between its substitutions).
struct Range {
    size_t begin = 0;
    size_t end = 0;
};

// The string literals of JavaScript source, as a tokenizer finds them around comments, regular
// expressions and template substitutions; nothing when the source cannot be read with
// confidence (an unterminated string, comment or regular expression, unbalanced braces).
std::optional<std::vector<Range>> JavaScriptStrings(std::u16string_view source);
// The strings (names and values) of a JSON text; nothing when it is not JSON.
std::optional<std::vector<Range>> JsonStrings(std::u16string_view json);

// A literal's text (between its quotes) as the string the script or JSON gets: its escapes
// read.
std::u16string LiteralValue(std::u16string_view literal);

// What a script element holds, by its type attribute ("" when it has none).
enum class ScriptKind { JavaScript, Json, Other };
ScriptKind KindOf(std::u16string_view type);
// The same for the raw text after markup: by the last script start tag in it (a style element,
// or anything else, is Other).
ScriptKind KindAfter(std::u16string_view markup);

// source with every address inside its strings written with its "@" (and, where coin says so,
// other characters) as "\uXXXX" escapes. Nothing when the script cannot be read with
// confidence or is of another kind; the source itself when no string holds an address.
// With which, only the addresses it takes.
std::optional<std::u16string> HideAddresses(
    std::u16string_view source, ScriptKind kind, const std::function<bool()>& coin,
    const std::function<bool(std::u16string_view)>& which = {});

// The addresses inside the strings of source, as positions in it (for the scan and the
// exposure check); empty when the script cannot be read with confidence.
std::vector<Range> AddressesInStrings(std::u16string_view source, ScriptKind kind);

}  // namespace script_strings
