/*
 * Maps anonymous memory aligned to 2 MiB and advised for huge pages. The largeBuffers resource
 * sends requests of 2 MiB or more to mapLargeBuffer and smaller ones to new/delete, while
 * LargePageArena bump-allocates from its region and falls back to new/delete once it is full.
 */
#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace platform {
namespace {

constexpr uintptr_t kLarge = 2 * 1024 * 1024;

size_t wholeLargePages(size_t bytes) {
    // Rounds up to whole large pages, and zero to one: 3 MiB gives 4 MiB, the same length that
    // LargeBufferFree unmaps.
    return bytes == 0 ? kLarge : (bytes + kLarge - 1) & ~(kLarge - 1);
}

}  // namespace

void adviseLargeBuffer(void* data, size_t bytes) {
    // Only whole aligned large pages inside the range are advised: data at 1 MiB with 4 MiB of
    // bytes gives 2 MiB to 4 MiB.
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* mapLargeBuffer(size_t bytes) {
    const size_t length = wholeLargePages(bytes);
    // One large page more than needed, so an aligned start lies inside; the rest goes back.
    void* mapped =
        mmap(nullptr, length + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto first = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (first + kLarge - 1) & ~(kLarge - 1);
    // With the mapping at 1 MiB and a length of 4 MiB, the 1 MiB head and the tail past 6 MiB go
    // back.
    if (start > first) munmap(mapped, start - first);
    if (const uintptr_t end = first + length + kLarge; end > start + length)
        munmap(reinterpret_cast<void*>(start + length), end - start - length);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void LargeBufferFree::operator()(void* data) const {
    if (data) munmap(data, wholeLargePages(bytes));
}

namespace {

class LargeBuffers final : public std::pmr::memory_resource {
    void* do_allocate(size_t bytes, size_t alignment) override {
        if (bytes < kLarge) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
        return mapLargeBuffer(bytes);
    }
    void do_deallocate(void* data, size_t bytes, size_t alignment) override {
        // The same threshold as do_allocate, so a block goes back the way it came only when bytes
        // is the size it was asked with.
        if (bytes < kLarge) {
            std::pmr::new_delete_resource()->deallocate(data, bytes, alignment);
        } else {
            LargeBufferFree{bytes}(data);
        }
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

}  // namespace

std::pmr::memory_resource* largeBuffers() {
    static LargeBuffers resource;
    return &resource;
}

void* LargePageArena::do_allocate(size_t bytes, size_t alignment) {
    {
        std::lock_guard lock(mutex_);
        const size_t start = (used_ + alignment - 1) & ~(alignment - 1);
        // Tested in this order so that size_ - start cannot wrap; the rounding assumes alignment
        // is a power of two.
        if (start <= size_ && bytes <= size_ - start) {
            used_ = start + bytes;
            return region_.get() + start;
        }
    }
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
}

void LargePageArena::do_deallocate(void* data, size_t bytes, size_t alignment) {
    const auto* p = static_cast<const char*>(data);
    // A block inside the region is never reused; its room comes back only with the region.
    if (p >= region_.get() && p < region_.get() + size_) return;
    std::pmr::new_delete_resource()->deallocate(data, bytes, alignment);
}

}  // namespace platform
