#include "veilmark/filemodes/PageWriter.h"

#include <algorithm>

namespace {
constexpr size_t kBatch = 256 * 1024;  // code units handed over at once
constexpr size_t kWaiting = 4;         // batches that may wait for the writer
constexpr size_t kArena = 8 * 1024 * 1024;
}  // namespace

PageWriter::PageWriter(std::u16string_view path, std::optional<unsigned> newFileMode,
                       std::string encoding, platform::Reach reach)
    : file_(path, newFileMode, std::move(encoding), reach) {}

PageWriter::PageWriter(TextFileWriter::StandardOutput out, std::string encoding)
    : file_(out, std::move(encoding)) {}

PageWriter::~PageWriter() {
    stop();
}

platform::FileResult PageWriter::open() {
    const platform::FileResult opened = file_.open();
    if (!opened) return opened;
    batch_.reserve(kBatch * 2);
    open_ = true;
    return opened;
}

void PageWriter::write(std::u16string_view text) {
    // A long text goes in batches of their usual size, never cut inside a surrogate pair.
    while (batch_.size() + text.size() > 2 * kBatch) {
        size_t take = std::min(text.size(), kBatch);
        if (take < text.size() && text[take - 1] >= 0xD800 && text[take - 1] <= 0xDBFF) --take;
        batch_ += text.substr(0, take);
        text.remove_prefix(take);
        handOver();
    }
    batch_ += text;
    if (batch_.size() >= kBatch) handOver();
}

void PageWriter::writeEncoded(std::pmr::string&& bytes) {
    if (!batch_.empty()) handOver();
    push({{}, std::move(bytes)});
}

std::pmr::string PageWriter::spareBytes() {
    std::lock_guard lock(mutex_);
    if (spareBytes_.empty()) {
        // The few batches that go round fit in a few large pages.
        if (!arena_) arena_.emplace(kArena);
        return std::pmr::string(&*arena_);
    }
    std::pmr::string bytes = std::move(spareBytes_.back());
    spareBytes_.pop_back();
    return bytes;
}

void PageWriter::handOver() {
    std::u16string next;
    {
        std::lock_guard lock(mutex_);
        if (!spareText_.empty()) {
            next = std::move(spareText_.back());
            spareText_.pop_back();
        }
    }
    push({std::move(batch_), {}});
    batch_ = std::move(next);
}

void PageWriter::push(Batch&& batch) {
    // The thread starts with the first full batch: a small page, as most are, is written at
    // commit without one.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < kWaiting; });
        queue_.push_back(std::move(batch));
    }
    ready_.notify_one();
}

bool PageWriter::stop() {
    if (!open_) return false;
    open_ = false;
    if (!thread_.joinable()) {
        if (!batch_.empty()) written_ = file_.write(batch_);
        return true;
    }
    if (!batch_.empty()) handOver();
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    ready_.notify_one();
    thread_.join();
    return true;
}

platform::FileResult PageWriter::commit() {
    if (!stop()) return platform::FileResult::failed(EBADF);  // never opened
    return written_ ? file_.commit() : written_;
}

void PageWriter::run() {
    for (;;) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty() || done_; });
        if (queue_.empty()) return;
        // Moved whole, so the bytes keep their room.
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        room_.notify_one();
        const bool encoded = batch.text.empty();
        if (written_)
            written_ = encoded ? file_.writeEncoded(batch.bytes) : file_.write(batch.text);
        batch.text.clear();
        batch.bytes.clear();
        lock.lock();
        if (encoded) {
            spareBytes_.push_back(std::move(batch.bytes));
        } else {
            spareText_.push_back(std::move(batch.text));
        }
    }
}
