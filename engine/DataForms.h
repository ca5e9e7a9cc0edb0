#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VeilmarkCore;

// Feeds and data files that a site ships beside its pages (RSS and Atom feeds, sitemaps, search
// indexes, web app manifests): their addresses are hidden in forms their readers decode, so a
// feed reader or a site's own script still shows each address as written.
namespace data_forms {

enum class Kind { Xml, Json };

// The kind a file's name marks by its extension (any case), if any.
std::optional<Kind> KindOf(std::u16string_view name);
// The extensions taken besides the pages by default, without dots: xml, rss, atom, json,
// jsonld, webmanifest.
const std::vector<std::u16string>& Extensions();

// text with every address hidden; nothing when it holds none.
// Xml: in text, CDATA sections, attribute values and comments, as numeric character references
// in the number format (no other form is valid XML); a CDATA section is closed around each
// address. Processing instructions and the document type stay as they are.
// Json: in strings, as "\uXXXX" escapes (the "@" always, the rest at random); a text that is not
// JSON stays as it is.
std::optional<std::u16string> Protect(Kind kind, std::u16string_view text, VeilmarkCore& core,
                                      int useHexCode);

}  // namespace data_forms
