#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class VeilmarkCore;

// Whole-page encoding: the page in the mixed form with its tags kept and link values coded
// with percent codes mixed in. The contents of script and style elements stay as they are.
// Sets the engine's fixed options for this. The coded page goes to sink piece by piece, in
// order, so a large page need not be held twice.
void EncodePageText(VeilmarkCore& core, std::u16string_view page,
                    const std::function<void(std::u16string_view)>& sink);
std::u16string EncodePageText(VeilmarkCore& core, std::u16string_view page);

// Mail-address protection: every address of the page replaced by a coded form (in a mail link
// as a link value, as an attribute value in the mixed form, elsewhere in defaultForm). Nothing
// inside script and style changes; where a script element would not work (inside a tag, a
// comment, a title, textarea or option) a script default gives way to the mixed form.
// Nothing when the page holds no address to protect.
std::optional<std::u16string> ProtectMailText(VeilmarkCore& core, std::u16string_view page,
                                              int useHexCode, int defaultForm);
