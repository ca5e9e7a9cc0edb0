#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a browser makes of converted text, for checking conversions from the outside.
namespace html_decode {

// The HTML 4.01 entity names of the characters 160 to 255, in order.
const std::array<const char*, 96>& latin1Names();

// Numeric references and the HTML 4.01 entities of the special and Latin-1 characters become
// their characters; everything else stays.
std::u16string references(std::u16string_view html);

// "%XX" percent codes become their characters.
std::u16string percents(std::u16string_view text);

// The "\uXXXX" escapes of a script's or JSON's string literal become their characters.
std::u16string unicodeEscapes(std::u16string_view literal);

// A script element as the engine writes it: the pieces of its document.write lines, each
// unescaped as JavaScript would, and the noscript text if any. Nothing when the frame is off.
struct ScriptParts {
    std::vector<std::u16string> pieces;
    std::optional<std::u16string> noscript;
};
std::optional<ScriptParts> scriptParts(std::u16string_view html);

// What a browser shows of a page: the engine's script elements replaced by what they write
// (nothing when one is malformed), then references and percent codes decoded.
std::u16string shownText(std::u16string html);

}  // namespace html_decode
