#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/TextFileWriter.h"

// Writes a coded page on a second thread: the converting thread hands over batches of text,
// the writing thread encodes them and writes them to the file, so both cores work at once.
// At most a few batches wait, so memory stays small whatever the page. A page smaller than one
// batch starts no thread.
class PageWriter final {
  public:
    // As TextFileWriter: the mode of a new file and the encoding to write in.
    PageWriter(std::u16string_view path, std::optional<unsigned> newFileMode, std::string encoding);
    PageWriter(TextFileWriter::StandardOutput, std::string encoding);
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;
    ~PageWriter();

    platform::FileResult open();
    void write(std::u16string_view text);
    // The same for a whole batch the caller gives up: no copy.
    void write(std::u16string&& text);
    // An empty batch whose room is already in memory, for the caller to fill and give back by
    // write: reused room costs no fresh pages.
    std::u16string spareBatch();
    // Writes what is left and replaces the target; the first failure of any write.
    platform::FileResult commit();

  private:
    void handOver();
    void push(std::u16string&& batch);
    bool stop();
    void run();

    TextFileWriter file_;
    std::u16string batch_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::u16string> queue_;
    std::vector<std::u16string> spare_;  // emptied batches, kept for reuse
    bool open_ = false;
    bool done_ = false;
    platform::FileResult written_;  // the writing thread's, read after it ended
    std::thread thread_;
};
