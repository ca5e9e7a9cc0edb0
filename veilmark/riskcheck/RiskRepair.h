#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

class VeilmarkCore;

// One line of the risk checker's list: the text the repair looks for, the line the user sees
// and whether it is to be repaired.
struct RiskItem {
    std::u16string SearchText{};
    std::u16string Label{};
    bool Checked = false;
    // False for an address where the repair cannot reach it (script code and comments, style
    // sheets, what a browser shows as typed): listed with the reason, never checked.
    bool Repairable = true;
};

// The three output choices of the repair, in the order of the output page's buttons.
enum class RiskOutput { References = 0, Script = 1, Delete = 2 };

// What stands in place of each occurrence with the deletion choice.
inline constexpr std::u16string_view kDeletionNotice =
    u"&lt;&#32;情報保護のため、この部分の情報は削除されました。&#32;&gt;";

// The page with every checked item replaced, item by item in list order: first a mail link
// to it (href="mailto:item") in a tag, then a quoted attribute value that is exactly the item,
// then every other occurrence. The engine gets the repair's fixed options. Where a script
// cannot stand (in a tag, a comment, title, textarea, option, noscript and the like) an
// occurrence gets references instead of the script form; in scripts and structured data only
// a checked address inside a string changes (to "\u" escapes of the same value, also with the
// deletion choice), style contents and what a browser shows as typed (xmp, plaintext, CDATA)
// never, and what an earlier replacement put in is not searched again. Places are those of the
// page as given. onItem hears of each checked item as its turn comes. Once stop is requested
// it ends soon, and what it gives is of no use.
std::u16string RepairPage(VeilmarkCore& core, std::u16string_view page,
                          const std::vector<RiskItem>& items, RiskOutput output, int useHexCode,
                          const std::function<void(std::u16string_view)>& onItem = {},
                          std::stop_token stop = {});
