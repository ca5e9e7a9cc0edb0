#pragma once

#include <string>
#include <string_view>

#include "platform/FileResult.h"

// What the pages of the send-mail tag wizard hold when the tag is built.
struct MailTagChoices {
    bool saveToFile = false;    // Opt01(1): the tag also goes to a file
    std::u16string folder{};    // Txt(0)
    std::u16string fileName{};  // Txt(1)
    std::u16string address{};   // Txt02, as typed
    int encodeType = 2;         // Combo, the engine's output type 0 to 4
    int style = 0;              // the chosen Opt03: 0 the address, 1 a text shown as typed, 2 a
                                // text whose tags stay tags
    std::u16string text{};      // Txt04, CR LF line ends

    static constexpr int kEncodeTypes = 5;
    static constexpr int kStyles = 3;
};

// The send-mail tag the choices ask for, converted by a new engine that keeps the tag's syntax
// and codes the link value and the link text; line breaks of the text get "<br />".
std::u16string BuildMailTag(const MailTagChoices& choices);

// The folder, a "/" unless it ends with one, and the file name as typed.
std::u16string TagFilePath(std::u16string_view folder, std::u16string_view fileName);

// The tag followed by CR LF in the code page, written atomically over any earlier file. A
// missing folder is not created.
platform::FileResult SaveTagFile(std::u16string_view path, std::u16string_view tag);
