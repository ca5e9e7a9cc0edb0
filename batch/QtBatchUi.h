#pragma once

#include "batch/FolderBatch.h"

#include <deque>
#include <optional>

// The batch converters' pickers and message boxes, shown with Qt. For runs without a person
// (tests, benchmarks), VEILMARK_BATCH_FOLDERS holds the pickers' answers, one folder per line
// (none left: cancel); the message boxes are then not shown but written to standard output,
// one line each ("title: text").
class QtBatchUi final : public BatchUi {
  public:
    explicit QtBatchUi(std::u16string_view title);

    std::u16string SelectFolder(std::u16string_view title, std::u16string_view startFolder,
                                int32_t flags) override;
    void Message(std::u16string_view text, Icon icon) override;
    void UseLanguage(bool japanese) override;
    // The pickers are answered from VEILMARK_BATCH_FOLDERS and the messages printed.
    bool unattended() const { return answers_.has_value(); }

  private:
    std::u16string title_;
    std::optional<std::deque<std::u16string>> answers_;
};

// The whole program: Foldwrap's and Mailshade's main.
int RunBatchProgram(const BatchVariant& variant, int argc, char** argv);
