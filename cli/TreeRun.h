#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/PageCoder.h"

// `veilmark tree`: the batch converters' walk done in this process, the listed pages converted
// by worker threads while the walk goes on.
struct TreeJob {
    std::u16string source;       // the source root, absolute
    std::u16string destination;  // the destination root, absolute, outside the source
    bool protect = true;         // the /E conversion; false: /FE
    int useHexCode = 0;          // for protect
    int defaultForm = 2;         // for protect
    ProtectExtras extras{};      // for protect: fallbacks and phone links
    std::optional<uint64_t> seed{};
    unsigned jobs = 1;
    std::vector<std::u16string> extensions{};  // the variant's list
    bool update = false;                       // copies older than their source are replaced
};

struct TreeFailure {
    std::u16string path;  // "" when the reason names it
    std::u16string reason;
};

struct TreeSummary {
    size_t converted = 0;
    size_t copied = 0;
    size_t kept = 0;                    // copies left as they were, as DST had the file already
    std::vector<TreeFailure> skipped;   // links not followed, pipes, sockets, devices: the reason
                                        // says what each is
    std::vector<TreeFailure> failures;  // in the order they happened
};

// progress, when given, is called now and then with the counts so far (from any thread, one
// call at a time).
TreeSummary RunTree(const TreeJob& job,
                    const std::function<void(const TreeSummary&)>& progress = nullptr);
