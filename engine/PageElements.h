#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A page's elements and texts as a browser's tree holds them once the page is read, for the
// script engine of the exposure check (tier 2): one JSON array of the page's nodes in document
// order, which the engine reads as data. A text node is a string (its character references
// decoded where a browser decodes them); an element is an array
//   [tag, parent, outerBegin, innerBegin, end, innerEnd, outerEnd, name, value, name, value, …]
// with its tag and attribute names in lower case, the first of a name given twice, the values
// decoded; parent: the index of its parent element (-1: none); end: the index just after its
// last descendant; the positions: where the element and its contents begin and end in the page.
// The tree is built with a stack of open elements: void elements and a self-closed foreign one
// hold nothing, an end tag closes up to the open element of its name, and the few start tags
// that end an open element without its end tag (p, li, dt, dd, option, tr, td, th) do so.
namespace page_elements {

struct PageNodes {
    std::u16string json;
    // The index of each script element (not in svg or math) in page order.
    std::vector<uint32_t> scripts;
};

PageNodes ReadPageNodes(std::u16string_view page);

}  // namespace page_elements
