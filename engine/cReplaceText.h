#pragma once

#include <string>
#include <string_view>

// Replaces every occurrence of one text by another.
class cReplaceText final {
  public:
    // Left to right, without overlaps; what String2 brings in is not scanned again. An empty
    // String1 gives OrgText unchanged.
    std::u16string ReplaceText(std::u16string_view OrgText, std::u16string_view String1,
                               std::u16string_view String2) const;
};
