#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "veilmark/filemodes/FileModes.h"

// What the page encoding run asks of its window: message boxes titled with the window's title.
class PageEncodeUi {
  public:
    virtual ~PageEncodeUi() = default;
    virtual void Inform(std::u16string_view text) = 0;
    virtual void Warn(std::u16string_view text) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool Ask(std::u16string_view text) = 0;
};

// The page encoding window without its widgets: the two paths, the overwrite box, the start
// rule and the run.
struct PageEncodeForm {
    std::u16string source{};       // txtOrgFile
    std::u16string destination{};  // txtNewFile
    bool overwrite = false;        // Chk(0): the source is written over

    // Start: a source, and a destination or the overwrite box.
    bool StartEnabled() const { return !source.empty() && (!destination.empty() || overwrite); }
    // The destination box and its button, while the source is not the destination.
    bool DestinationEnabled() const { return !overwrite; }

    // Encodes the source into the destination, or over itself while the overwrite box is
    // ticked (the destination keeps its text). An existing file other than the source is replaced
    // only after a Yes; the outcome is told either way: done, or the file and the reason.
    // True when the page was written. A window runs the steps apart, EncodePage off its own
    // thread.
    bool Run(PageEncodeUi& ui) const;
    // The job of a run, once the user allowed replacing an existing destination.
    std::optional<PageJob> Prepare(PageEncodeUi& ui) const;
    // The message for how the run ended; true when the page was written.
    bool Report(PageEncodeUi& ui, const FileModeResult& result) const;
};
