#pragma once

#include <string>
#include <string_view>

// Path operations of the batch converters, on "/" paths.
class cFileName final {
  public:
    static std::u16string AddDelimiter(std::u16string_view path);
    static std::u16string CutDelimiter(std::u16string_view path);
    static std::u16string GetParentPathName(std::u16string_view path);
    // After the last dot of the name, unless the name starts with that dot; "" without one.
    static std::u16string GetExtension(std::u16string_view path);
    // Quotes removed, then put back only when the text holds a blank or a comma.
    static std::u16string AddQuotesToFN(std::u16string_view path);
    // Without the quotes when the text both begins and ends with one.
    static std::u16string CutQuotesToFN(std::u16string_view path);
    // The desktop folder (the only special folder the programs ask for), ending with "/".
    static std::u16string GetSpecialFolder(int lngFolderType);
};
