#include "cli/TreeRun.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "batch/FolderBatch.h"
#include "common/Text.h"
#include "engine/ScriptFreeForm.h"
#include "veilmark/filemodes/FileModes.h"

namespace {

// A page's seed from the run's seed and the page's place in the tree, so the same tree gives
// the same pages whichever thread converts which page.
uint64_t pageSeed(uint64_t seed, std::u16string_view relative) {
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (const char16_t c : relative) {
        hash = (hash ^ static_cast<uint64_t>(c)) * 0x100000001B3ull;
    }
    return DerivedSeed(seed, hash);
}

// Pages converted at once: the jobs the user asked for. Writing a page ends in a wait for the
// disk (the file is made durable before it replaces anything), which needs no processor, so
// a few more threads than jobs each write while the others convert.
constexpr unsigned kThreadsPerJob = 4;

class Workers final : public TreeWalkEvents {
  public:
    Workers(const TreeJob& job, const std::function<void(const TreeSummary&)>& progress)
        : job_(job), progress_(progress) {
        for (unsigned i = 0; i < std::max(1u, job.jobs) * kThreadsPerJob; ++i)
            threads_.emplace_back([this] { work(); });
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() override { finish(); }

    bool Convert(const WalkedPage& page) override {
        std::unique_lock lock(mutex_);
        // A few pages wait at most: the walk does not run far ahead of the workers.
        room_.wait(lock, [this] { return todo_.size() < 8 * threads_.size(); });
        todo_.push_back(page);
        ready_.notify_one();
        return true;  // a failure is counted when the page is done
    }

    void Copied(const std::u16string&) override {
        std::lock_guard lock(mutex_);
        ++summary_.copied;
        report();
    }

    void Kept(const std::u16string&) override {
        std::lock_guard lock(mutex_);
        ++summary_.kept;
        report();
    }

    void Skipped(const std::u16string& path, const std::u16string& what) override {
        std::lock_guard lock(mutex_);
        summary_.skipped.push_back({path, what});
        report();
    }

    void Failed(const std::u16string& path, const std::u16string& reason) override {
        std::lock_guard lock(mutex_);
        summary_.failures.push_back({path, reason});
        report();
    }

    TreeSummary finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        return summary_;
    }

  private:
    void work() {
        for (;;) {
            WalkedPage page;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !todo_.empty() || done_; });
                if (todo_.empty()) return;
                page = std::move(todo_.front());
                todo_.pop_front();
            }
            room_.notify_one();
            const FileModeResult result = convert(page);
            std::lock_guard lock(mutex_);
            if (result.ok) {
                ++summary_.converted;
            } else {
                summary_.failures.push_back({u"", result.error});  // the error names the file
            }
            report();
        }
    }

    FileModeResult convert(const WalkedPage& page) const {
        // Messages name the page as the user knows it, not by the path it is reached through.
        PageJob pageJob{.source = page.sourcePath,
                        .destination = page.destinationPath,
                        .sourceName = page.source,
                        .destinationName = page.destination,
                        .destinationFromSource = false,
                        .ownLastLineEnd = true,
                        .extras = job_.extras,
                        .reach = platform::Reach::InFolder};
        // The decoder of the script-free form lies at the destination's root.
        const std::u16string_view inTree =
            std::u16string_view(page.source).substr(job_.source.size());
        pageJob.decoderPath.clear();
        for (size_t slash = inTree.find(u'/', 1); slash != std::u16string_view::npos;
             slash = inTree.find(u'/', slash + 1))
            pageJob.decoderPath += u"../";
        pageJob.decoderPath += script_free::kDecoderFile;
        if (job_.seed)
            pageJob.seed =
                pageSeed(*job_.seed, std::u16string_view(page.source).substr(job_.source.size()));
        try {
            return job_.protect ? ProtectMailPage(pageJob, job_.useHexCode, job_.defaultForm)
                                : EncodePage(pageJob);
        } catch (const std::exception& e) {
            return {false, u"cannot convert: " + text::fromBytes(e.what())};
        }
    }

    // Called with the lock held.
    void report() {
        if (!progress_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport_ < std::chrono::milliseconds(100)) return;
        lastReport_ = now;
        progress_(summary_);
    }

    const TreeJob& job_;
    const std::function<void(const TreeSummary&)>& progress_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<WalkedPage> todo_;
    bool done_ = false;
    TreeSummary summary_;
    std::chrono::steady_clock::time_point lastReport_{};
    std::vector<std::thread> threads_;
};

}  // namespace

TreeSummary RunTree(const TreeJob& job, const std::function<void(const TreeSummary&)>& progress) {
    Workers workers(job, progress);
    WalkTree(job.source, job.destination, job.extensions, workers, job.update);
    return workers.finish();
}
