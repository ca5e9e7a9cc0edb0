#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/TextFileWriter.h"

// Writes a coded page on a second thread: the converting thread hands over batches of text,
// the writing thread encodes them and writes them to the file, so both cores work at once.
// At most a few batches wait, so memory stays small whatever the page.
class PageWriter final {
  public:
    explicit PageWriter(std::u16string_view path);
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;
    ~PageWriter();

    bool open();
    void write(std::u16string_view text);
    // Writes what is left and replaces the target; false when any write failed.
    bool commit();

  private:
    void handOver();
    bool stop();
    void run();

    TextFileWriter file_;
    std::u16string batch_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::u16string> queue_;
    std::vector<std::u16string> spare_;  // emptied batches, kept for reuse
    bool done_ = false;
    bool ok_ = true;  // the writing thread's, read after it ended
    std::thread thread_;
};
