#include "cli/TreeRun.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <map>

#include "batch/FolderBatch.h"
#include "common/Text.h"
#include "common/mPath.h"
#include "engine/ScriptFreeForm.h"
#include "platform/Files.h"
#include "veilmark/filemodes/FileModes.h"

namespace {

template <class Text>
uint64_t fnv1a(const Text& text) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const auto c : text)
        hash = (hash ^ static_cast<uint64_t>(c)) * 0x100000001B3ull;
    return hash;
}

// A page's seed from the run's seed and the page's place in the tree, so the same tree gives
// the same pages whichever thread converts which page.
uint64_t pageSeed(uint64_t seed, std::u16string_view relative) {
    return DerivedSeed(seed, fnv1a(relative));
}

// What --update compares: the source as it was converted and the file written from it.
struct Stamp {
    intmax_t sourceSize = -1, sourceSeconds = 0, sourceNanoseconds = 0;
    intmax_t writtenSize = -1, writtenSeconds = 0, writtenNanoseconds = 0;
    bool operator==(const Stamp&) const = default;
};

void stampSource(const std::string& path, Stamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    stamp.sourceSize = st.st_size;
    stamp.sourceSeconds = st.st_mtim.tv_sec;
    stamp.sourceNanoseconds = st.st_mtim.tv_nsec;
}

// The written file as it stands: a file, not a link; a size of -1 where there is none.
void stampWritten(const std::string& path, Stamp& stamp) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    stamp.writtenSize = st.st_size;
    stamp.writtenSeconds = st.st_mtim.tv_sec;
    stamp.writtenNanoseconds = st.st_mtim.tv_nsec;
}

// The record, one line for the run's options and one per page: its stamp, then its path beneath
// the roots with bytes that would break the line as %XX. Read back, a record of other options
// or in another form holds nothing.
constexpr std::string_view kRecordHeading = "veilmark tree record 1 options ";

std::string escaped(const std::string& path) {
    std::string out;
    for (const unsigned char c : path) {
        if (c <= ' ' || c == '%' || c == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescaped(std::string_view text) {
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 &&
            digit(text[i + 2]) >= 0) {
            out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

using Record = std::map<std::string, Stamp>;

std::string recordText(const Record& record, uint64_t options) {
    char heading[64];
    std::snprintf(heading, sizeof heading, "%016" PRIx64 "\n", options);
    std::string text = std::string(kRecordHeading) + heading;
    for (const auto& [path, st] : record) {
        char line[160];
        std::snprintf(line, sizeof line, "%jd %jd.%09jd %jd %jd.%09jd ", st.sourceSize,
                      st.sourceSeconds, st.sourceNanoseconds, st.writtenSize, st.writtenSeconds,
                      st.writtenNanoseconds);
        text += line + escaped(path) + "\n";
    }
    return text;
}

// found: whether a record of these options was there.
Record readRecord(const std::u16string& destination, uint64_t options, bool& found) {
    std::string text;
    found = false;
    if (!platform::readFileBeneath(text::toBytes(destination), std::string(kRecordName), text))
        return {};
    char heading[64];
    std::snprintf(heading, sizeof heading, "%016" PRIx64 "\n", options);
    if (!text.starts_with(std::string(kRecordHeading) + heading)) return {};
    found = true;
    Record record;
    size_t at = kRecordHeading.size() + 17;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        Stamp st;
        int used = 0;
        if (std::sscanf(line.c_str(), "%jd %jd.%jd %jd %jd.%jd %n", &st.sourceSize,
                        &st.sourceSeconds, &st.sourceNanoseconds, &st.writtenSize,
                        &st.writtenSeconds, &st.writtenNanoseconds, &used) == 6 &&
            used > 0 && static_cast<size_t>(used) < line.size())
            record[unescaped(std::string_view(line).substr(static_cast<size_t>(used)))] = st;
    }
    return record;
}

// Pages converted at once: the jobs the user asked for. Writing a page ends in a wait for the
// disk (the file is made durable before it replaces anything), which needs no processor, so
// a few more threads than jobs each write while the others convert.
constexpr unsigned kThreadsPerJob = 4;

class Workers final : public TreeWalkEvents {
  public:
    Workers(const TreeJob& job, const std::function<void(const TreeSummary&)>& progress)
        : job_(job), progress_(progress), options_(fnv1a(job.options)) {
        if (job.update) recorded_ = readRecord(job.destination, options_, recordFound_);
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
        if (path == job_.destination) summary_.destinationMade = false;
        summary_.failures.push_back({path, reason});
        report();
    }

    void Removed(const std::u16string&) override {
        std::lock_guard lock(mutex_);
        ++summary_.removed;
        report();
    }

    TreeSummary finish() {
        {
            std::lock_guard lock(mutex_);
            if (done_) return summary_;
            done_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        // The record of this run's pages, for the next run with --update.
        if (job_.update && summary_.destinationMade && !(recordFound_ && record_ == recorded_)) {
            const std::u16string path = job_.destination + u"/" + text::fromBytes(kRecordName);
            const platform::FileResult written = platform::writeFileAtomic(
                text::toBytes(path), recordText(record_, options_), platform::Reach::InFolder);
            if (!written)
                summary_.failures.push_back(
                    {u"", u"cannot write " + path + u": " + text::fromBytes(written.reason())});
        }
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
            const std::string relative =
                text::toBytes(std::u16string_view(page.source).substr(job_.source.size() + 1));
            Stamp stamp;
            stampSource(text::toBytes(page.sourcePath), stamp);
            if (job_.update) {
                // Unchanged since the record: the source, the options and the written file.
                Stamp now = stamp;
                stampWritten(text::toBytes(page.destinationPath), now);
                const auto was = recorded_.find(relative);
                if (was != recorded_.end() && was->second == now && now.writtenSize >= 0 &&
                    now.sourceSize >= 0) {
                    std::lock_guard lock(mutex_);
                    ++summary_.kept;
                    record_[relative] = now;
                    report();
                    continue;
                }
            }
            const FileModeResult result = convert(page);
            if (result.ok) stampWritten(text::toBytes(page.destinationPath), stamp);
            std::lock_guard lock(mutex_);
            if (!result.ok) {
                summary_.failures.push_back({u"", result.error});  // the error names the file
            } else if (!result.notText.empty()) {
                summary_.notPages.push_back({page.source, result.notText});
            } else {
                ++summary_.converted;
            }
            if (result.ok && stamp.sourceSize >= 0 && stamp.writtenSize >= 0)
                record_[relative] = stamp;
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
                        .reach = platform::Reach::InFolder,
                        .notText = PageJob::NotText::Copy};
        // The decoder of the script-free form, by a path from the page's folder.
        pageJob.decoderIsUrl = job_.decoderUrl.has_value();
        pageJob.decoderPath =
            job_.decoderUrl
                ? *job_.decoderUrl
                : mPath::RelativePath(mPath::ParentFolder(page.destination), job_.decoderFile);
        // The same page at the same place gives the same output, unless a fresh mix is asked.
        const std::u16string_view inTree =
            std::u16string_view(page.source).substr(job_.source.size());
        if (job_.seed) {
            pageJob.seed = pageSeed(*job_.seed, inTree);
        } else if (!job_.random) {
            pageJob.seedFromPage = true;
            pageJob.pageSalt = fnv1a(inTree);
        }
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
    const uint64_t options_;  // the hash of job_.options
    Record recorded_;         // as the last run left it
    bool recordFound_ = false;
    Record record_;  // this run's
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
    // Copies follow their sources; the record and the decoder are the run's own.
    WalkRules rules{.replaceDiffering = true, .removeStrays = job.removeStrays};
    rules.own.emplace_back(kRecordName);
    const std::u16string root = job.destination + u"/";
    const bool csp = job.protect && job.defaultForm == script_free::kEncodeType;
    if (csp && !job.decoderUrl && job.decoderFile.starts_with(root))
        rules.own.push_back(
            text::toBytes(std::u16string_view(job.decoderFile).substr(root.size())));
    WalkTree(job.source, job.destination, job.extensions, workers, rules);
    return workers.finish();
}
