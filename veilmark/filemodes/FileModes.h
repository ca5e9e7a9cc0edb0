#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "engine/PageCoder.h"
#include "platform/AtomicFile.h"

class cIniControl;

// How a file mode ended: ok, or one line saying what went wrong; a window words its own
// message from the failure, the file and the system's reason.
struct FileModeResult {
    enum class Failure { None, Usage, Read, Write, Convert, Cancelled, NotText };
    bool ok = true;
    std::u16string error;
    Failure failure = Failure::None;
    std::u16string path{};
    std::u16string reason{};
    // Why the source is no page, where it was refused or copied as it is for that.
    std::u16string notText{};
};

// How much of a page a run has coded, written by the run for a window to read.
struct JobProgress {
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
};

// One page for a file mode, beyond the two paths of /E and /FE.
struct PageJob {
    std::u16string source{};
    std::u16string destination{};
    // "-" names standard input (as the source) and standard output (as the destination).
    bool streams = false;
    // How messages name the two files where their paths are not the names the user knows
    // ("" for the paths themselves).
    std::u16string sourceName{};
    std::u16string destinationName{};
    // A relative destination counts from the source's folder (as /E and /FE do), else from the
    // current folder.
    bool destinationFromSource = true;
    std::optional<uint64_t> seed{};  // every random draw repeatable: same page, same result
    // The page's own last line end closes the written page (nothing where it had none), in
    // place of the CR LF that /E and /FE add, as Unix tools leave a file's end as it was.
    bool ownLastLineEnd = false;
    // For the script-free form: where the page finds the decoder script, from its own folder
    // ("/" between folders); a protected page gets its include.
    std::u16string decoderPath{u"veilmark-decode.js"};
    bool decoderIsUrl = false;  // decoderPath is a URL, included as it is
    // For ProtectMailPage: the no-script text, the spelled fallback and phone links.
    ProtectExtras extras{};
    // For EncodePage run off a window's thread: how far it is, and a stop, which leaves the
    // destination as it was.
    JobProgress* progress = nullptr;
    std::stop_token stop{};
    // How the destination is written: InFolder for a page of a destination tree.
    platform::Reach reach = platform::Reach::Follow;
    // A source that is no text (see ModuleMain::NotTextReason): converted as any other (as /E
    // and /FE do), refused with nothing written, or copied as it is.
    enum class NotText { Convert, Refuse, Copy };
    NotText notText = NotText::Convert;
    // Without a seed, the random draws come from the page's bytes and pageSalt (its place in a
    // tree), so the same page gives the same output on every run; else they are fresh.
    bool seedFromPage = false;
    uint64_t pageSalt = 0;
};

// /E: the page with every mail address coded, written to destination. A relative source
// counts from the current folder, a relative destination from the source's folder. A page
// without addresses is copied (nothing happens when both paths name one file). With
// HideTelLinks on, phone links are hidden too.
FileModeResult ProtectMailFile(std::u16string_view source, std::u16string_view destination,
                               const cIniControl& settings);

// /FE: the whole page coded in the mixed form, written to destination; paths as above. An empty
// page is copied.
FileModeResult EncodePageFile(std::u16string_view source, std::u16string_view destination);

// The same two modes for any job; ProtectMailPage takes the number format and the default form
// that /E reads from the settings file.
FileModeResult ProtectMailPage(const PageJob& job, int useHexCode, int defaultForm);
FileModeResult EncodePage(const PageJob& job);

// The seed of one of several runs made from one seed (the pages of a tree, the stretches of
// a page): apart for each index, the same for the same index.
uint64_t DerivedSeed(uint64_t seed, uint64_t index);
