#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Takes what a fuzz target needs from the fuzzer's bytes, front to back.
class FuzzInput final {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint64_t number() {
        uint64_t n = 0;
        for (int i = 0; i < 8; ++i)
            n = n << 8 | byte();
        return n;
    }
    // Up to the next 0xFF byte (or the end): bytes for a text.
    std::string bytes() {
        std::string s;
        while (at_ < size_ && data_[at_] != 0xFF)
            s.push_back(static_cast<char>(data_[at_++]));
        if (at_ < size_) ++at_;
        return s;
    }
    // A text of UTF-16 code units: small bytes are ASCII, 0xF0 to 0xFE take a second byte for
    // the unit's high half, so any unit can appear and short inputs stay readable.
    std::u16string text() {
        std::u16string s;
        while (at_ < size_ && data_[at_] != 0xFF) {
            const uint8_t b = data_[at_++];
            if (b < 0xF0) {
                s.push_back(b < 0x80 ? b : static_cast<char16_t>(0xA0 + (b - 0x80) * 0x20));
            } else {
                s.push_back(static_cast<char16_t>((b - 0xF0) << 12 | byte() << 4));
            }
        }
        if (at_ < size_) ++at_;
        return s;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A property the target asserts: its failure is a crash the fuzzer keeps.
inline void require(bool holds) {
    if (!holds) std::abort();
}
