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
    bool random = false;  // without a seed: a fresh mix, not one from each page's bytes
    // For the script-free form: the decoder's file (default: at the destination's root), which
    // pages include by a path from their folder, or the URL they include it by (nothing placed).
    std::u16string decoderFile{};
    std::optional<std::u16string> decoderUrl{};
    unsigned jobs = 1;
    std::vector<std::u16string> extensions{};  // the variant's list
    // A page whose source, options and written file are as the record (kRecordName) says is
    // left as it is; the record is kept.
    bool update = false;
    std::string options{};      // what makes a page besides its source, as text, for the record
    bool removeStrays = false;  // what DST holds without a source goes
};

// The record of the pages --update leaves as they are, at the destination's root.
constexpr std::string_view kRecordName = ".veilmark-tree";

struct TreeFailure {
    std::u16string path;  // "" when the reason names it
    std::u16string reason;
};

struct TreeSummary {
    size_t converted = 0;
    size_t copied = 0;
    size_t kept = 0;  // copies (and with --update pages) left as they were in DST
    size_t removed = 0;
    std::vector<TreeFailure> notPages;  // files of a page's name that are no text: the reason
    bool destinationMade = true;
    std::vector<TreeFailure> skipped;   // links not followed, pipes, sockets, devices: the reason
                                        // says what each is
    std::vector<TreeFailure> failures;  // in the order they happened
};

// progress, when given, is called now and then with the counts so far (from any thread, one
// call at a time).
TreeSummary RunTree(const TreeJob& job,
                    const std::function<void(const TreeSummary&)>& progress = nullptr);
