// Storage for large buffers (pictures, textures, decoded sounds) that the game fills as soon as it
// has them. Inside the kit only.
//
// Two things make a new full-screen buffer slow to touch for the first time: zero-filling it when
// it is about to be overwritten, and the first write to each of its pages. The allocator below
// leaves new elements uninitialised (a vector's resize writes nothing) and places large blocks on
// 2 MiB boundaries with the kernel asked for huge pages, so that a 1280x720 picture costs two page
// faults instead of about nine hundred. Where the kernel gives no huge pages the advice is ignored
// and the buffer behaves as any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace kit::detail {

// Blocks of this size or more are huge-page aligned and advised.
constexpr size_t kBigBlockBytes = size_t{1} << 20;
constexpr size_t kHugePageBytes = size_t{2} << 20;

template <typename T>
struct BigBufferAllocator {
    using value_type = T;

    BigBufferAllocator() = default;
    template <typename U>
    BigBufferAllocator(const BigBufferAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes < kBigBlockBytes) return static_cast<T*>(::operator new(bytes));
        const size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        void* p = std::aligned_alloc(kHugePageBytes, rounded);
        if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(p, rounded, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) < kBigBlockBytes)
            ::operator delete(p);
        else
            std::free(p);
    }

    // A new element made without a value is left as it is; with a value, it is copied.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }

    template <typename U>
    bool operator==(const BigBufferAllocator<U>&) const noexcept { return true; }
};

// Pixels (BGRA, one uint32_t each) whose new elements are not zero-filled.
using PixelBuffer = std::vector<uint32_t, BigBufferAllocator<uint32_t>>;

}  // namespace kit::detail
