#pragma once

#include <condition_variable>
#include <deque>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/TextFileWriter.h"
#include "platform/Memory.h"

// Writes a coded page on a second thread: the converting thread hands over batches of text,
// the writing thread encodes them and writes them to the file, so both cores work at once.
// Threads that encode their own batches hand over bytes instead. At most a few batches wait,
// so memory stays small whatever the page. A page smaller than one batch starts no thread.
class PageWriter final {
  public:
    // As TextFileWriter: the mode of a new file and the encoding to write in.
    PageWriter(std::u16string_view path, std::optional<unsigned> newFileMode, std::string encoding,
               platform::Reach reach = platform::Reach::Follow);
    PageWriter(TextFileWriter::StandardOutput, std::string encoding);
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;
    ~PageWriter();

    platform::FileResult open();
    void write(std::u16string_view text);
    // Text in the file's encoding after bytes, on any thread, for writeEncoded.
    void encode(std::u16string_view text, std::pmr::string& bytes) const {
        file_.encode(text, bytes);
    }
    // A batch of encoded bytes the caller gives up: no copy.
    void writeEncoded(std::pmr::string&& bytes);
    // An empty batch for encoded bytes, for the caller to fill and give back by writeEncoded:
    // its room is reused from an earlier batch, or new room on large pages.
    std::pmr::string spareBytes();
    void closeWith(std::string lineEnd) { file_.closeWith(std::move(lineEnd)); }
    // Writes what is left and replaces the target; the first failure of any write.
    platform::FileResult commit();

  private:
    struct Batch {
        std::u16string text;     // to be encoded
        std::pmr::string bytes;  // encoded already
    };
    void handOver();
    void push(Batch&& batch);
    bool stop();
    void run();

    TextFileWriter file_;
    std::u16string batch_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    // For batches of bytes, once there are any; it outlives them all.
    std::optional<platform::LargePageArena> arena_;
    std::deque<Batch> queue_;
    std::vector<std::u16string> spareText_;  // emptied batches, kept for reuse
    std::vector<std::pmr::string> spareBytes_;
    bool open_ = false;
    bool done_ = false;
    platform::FileResult written_;  // the writing thread's, read after it ended
    std::thread thread_;
};
