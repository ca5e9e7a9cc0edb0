#pragma once

#include "batch/FolderBatch.h"

// The batch converters' pickers and message boxes, shown with Qt.
class QtBatchUi final : public BatchUi {
  public:
    explicit QtBatchUi(std::u16string_view title) : title_(title) {}

    std::u16string SelectFolder(std::u16string_view title, std::u16string_view startFolder,
                                int32_t flags) override;
    void Message(std::u16string_view text, Icon icon) override;
    void UseLanguage(bool japanese) override;

  private:
    std::u16string title_;
};

// The whole program: Foldwrap's and Mailshade's main.
int RunBatchProgram(const BatchVariant& variant, int argc, char** argv);
