// Runs Mailshade's walk (start-up, tree walk, one real Veilmark per page) without its pickers:
// the source and destination come from the command line. Prints files per second.
#include <chrono>
#include <cstdio>

#include "batch/FolderBatch.h"
#include "common/Text.h"
#include "common/cExecute.h"
#include "platform/CodePage.h"

namespace {

class GivenFolders final : public BatchUi {
  public:
    explicit GivenFolders(std::u16string destination) : destination_(std::move(destination)) {}
    std::u16string SelectFolder(std::u16string_view, std::u16string_view, int32_t) override {
        return destination_;
    }
    void Message(std::u16string_view, Icon) override {}

  private:
    std::u16string destination_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: batch_walk_bench PROGRAM-FOLDER SOURCE DESTINATION FILES\n");
        return 2;
    }
    GivenFolders ui(text::fromBytes(argv[3]));
    cExecute launcher;
    const auto start = std::chrono::steady_clock::now();
    RunFolderBatch(kMailshade, text::fromBytes(argv[1]), {text::fromBytes(argv[2])}, ui, launcher);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Mailshade walk:               %.1f files/s (%.2f s)\n",
                std::atof(argv[4]) / seconds, seconds);
    return 0;
}
