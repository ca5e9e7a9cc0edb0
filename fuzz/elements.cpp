// The page's elements for tier 2's scripts: any page gives one JSON array, and its script
// elements in order; the sanitizers watch the tree's stack and the slots filled in later.
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "engine/PageElements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::u16string page = in.text();
    const page_elements::PageNodes nodes = page_elements::ReadPageNodes(page);
    if (nodes.json.size() < 2 || nodes.json.front() != u'[' || nodes.json.back() != u']')
        std::abort();
    for (size_t k = 1; k < nodes.scripts.size(); ++k)
        if (nodes.scripts[k] <= nodes.scripts[k - 1]) std::abort();
    return 0;
}
