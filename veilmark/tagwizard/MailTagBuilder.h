#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileResult.h"

// What the pages of the send-mail tag wizard hold when the tag is built, and what `veilmark tag`
// adds to it.
struct MailTagChoices {
    bool saveToFile = false;    // Opt01(1): the tag also goes to a file
    std::u16string folder{};    // Txt(0)
    std::u16string fileName{};  // Txt(1)
    std::u16string address{};   // Txt02, as typed: the recipient
    int encodeType = 2;         // Combo, the engine's output type 0 to 4 (the command also takes
                                // 5 and the script-free form)
    int style = 0;              // the chosen Opt03: 0 the address, 1 a text shown as typed, 2 a
                                // text whose tags stay tags
    std::u16string text{};      // Txt04, with any line ends

    // The rest of the link (RFC 6068), which the command fills and the wizard leaves empty:
    // further recipients, copies, blind copies, the subject and the body.
    std::vector<std::u16string> moreTo{};
    std::vector<std::u16string> cc{};
    std::vector<std::u16string> bcc{};
    std::u16string subject{};
    std::u16string body{};
    // The command's further choices; the wizard keeps these.
    int useHexCode = 0;              // the engine's number format
    std::u16string noscript{};       // shown as typed where scripts do not run (script forms)
    std::optional<uint64_t> seed{};  // repeatable random draws

    static constexpr int kEncodeTypes = 5;
    static constexpr int kStyles = 3;
};

// The link value (RFC 6068): "mailto:", the recipients joined by ",", then "?" and the header
// fields cc, bcc, subject and body that are given, "&" between them. An address keeps "@" and
// the characters RFC 6068 leaves it; every other reserved or non-ASCII character, in the path
// and in the fields ("+" too), is percent-coded as UTF-8, and the body's line breaks are CR LF.
std::u16string MailtoLink(const MailTagChoices& choices);

// The send-mail tag the choices ask for, coded in their output type so that a browser shows
// the text as typed (style 2: as HTML) and the link opens the addresses as typed, in every
// type: quotes, "&", "<" and ">" are references, and the script forms write exactly that tag.
// Line breaks of the text get "<br />".
std::u16string BuildMailTag(const MailTagChoices& choices);

// The folder, a "/" unless it ends with one, and the file name as typed.
std::u16string TagFilePath(std::u16string_view folder, std::u16string_view fileName);

// The tag followed by CR LF in the code page, written atomically over any earlier file. A
// missing folder is not created.
platform::FileResult SaveTagFile(std::u16string_view path, std::u16string_view tag);
