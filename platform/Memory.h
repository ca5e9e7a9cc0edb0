#pragma once

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <mutex>

namespace platform {

// Asks for large pages behind a big buffer that is about to be filled: a fresh page costs a
// fault each, and a large page saves hundreds of them. Small buffers are left alone.
void adviseLargeBuffer(void* data, size_t bytes);

// Room of at least bytes, aligned to a large page and advised as above from its first byte to
// its last (a buffer from new keeps up to a large page of small ones at each end). Uninitialized.
void* mapLargeBuffer(size_t bytes);
struct LargeBufferFree {
    size_t bytes = 0;
    void operator()(void* data) const;
};
template <class T>
using LargeArray = std::unique_ptr<T[], LargeBufferFree>;
template <class T>
LargeArray<T> makeLargeArray(size_t count) {
    const size_t bytes = count * sizeof(T);
    return LargeArray<T>(static_cast<T*>(mapLargeBuffer(bytes)), LargeBufferFree{bytes});
}

// Memory for strings that may hold a whole large file: from a size of a large page on, the
// room comes from mapLargeBuffer; smaller room as from new.
std::pmr::memory_resource* largeBuffers();

// Room for buffers that their owners keep and reuse while it lives, carved one after another
// from large pages: fresh buffers cost a fault a large page rather than one a page. Room given
// back is not handed out again; past its size, room comes from new. Safe on any thread.
class LargePageArena final : public std::pmr::memory_resource {
  public:
    explicit LargePageArena(size_t bytes) : region_(makeLargeArray<char>(bytes)), size_(bytes) {}

  private:
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void* data, size_t bytes, size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    LargeArray<char> region_;
    size_t size_;
    size_t used_ = 0;
    std::mutex mutex_;
};

}  // namespace platform
