#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a browser and a mail program make of a page, independent of how it is coded: for
// comparing a converted page with its source.
namespace page_meaning {

// Text as a browser decodes it: numeric references with or without ";", the HTML 4.01 names
// with ";", and the legacy names without it (in an attribute value not before "=" or a letter
// or digit).
std::u16string decodeReferences(std::u16string_view text, bool inAttribute);

// A link value taken apart at its literal delimiters, each part percent-decoded: a mailto
// value into its address and query pairs, any other URL into scheme, user, host, port, path
// segments, query pairs and fragment.
std::vector<std::u16string> linkParts(std::u16string_view value);

// The page as a list of items: running text (decoded, runs joined), each tag's name and
// attributes (values decoded, link values by linkParts), raw text as it stands. Comments
// are left out.
std::vector<std::u16string> meaning(std::u16string_view page);

// The href values of the page's tags, decoded as attribute values.
std::vector<std::u16string> links(std::u16string_view page);

}  // namespace page_meaning
