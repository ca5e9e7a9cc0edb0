#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The names by which pages declare their encoding: every label that browsers know, each leading
// to the encoding they read for it, by the name iconv knows it under.
namespace platform::pageencoding {

struct LabelledEncoding {
    std::string_view name;       // as browsers name it in document.characterSet ("Shift_JIS")
    std::string_view iconvName;  // "" for an encoding no text can be read in ("replacement")
    std::string_view labels;     // separated by one blank, in lower case
};

// The whole table, grouped as browsers group the encodings.
std::span<const LabelledEncoding> labelledEncodings();

// The iconv name of the encoding a label stands for, the label compared without regard to ASCII
// case and without leading or trailing ASCII whitespace. None for an unknown label and for those
// that stand for no text encoding.
std::optional<std::string> encodingOfLabel(std::string_view label);

}  // namespace platform::pageencoding
