/*
 * Checks with glibc's mallinfo2 that, after keepPaintBuffersForReuse(), a window-image block
 * (4,935,168 bytes) comes from the heap and that freeing it does not shrink the heap.
 */
#include "app/program_setup.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer allocators replace malloc, so mallinfo2 would not describe these blocks.
constexpr bool kGlibcAllocator = false;
#else
constexpr bool kGlibcAllocator = true;
#endif

// One image of the window at its first size on a 1920x1080 screen, 32 bits a pixel.
constexpr std::size_t kWindowImageBytes = 1632 * 756 * 4;

TEST(PaintBuffers, WindowSizedBlocksComeFromTheHeapAndStayThereWhenFreed)
{
    if (!kGlibcAllocator)
        GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
    keepPaintBuffersForReuse();
    const struct mallinfo2 before = mallinfo2();
    // The volatile pointer, the fill and the read-back keep the compiler from dropping the
    // allocation.
    auto* block = static_cast<volatile char*>(std::malloc(kWindowImageBytes));
    ASSERT_NE(block, nullptr);
    std::memset(const_cast<char*>(block), 1, kWindowImageBytes);
    const struct mallinfo2 held = mallinfo2();
    // hblkhd counts the bytes held in separately mapped blocks.
    EXPECT_EQ(held.hblkhd, before.hblkhd) << "the block was mapped on its own";
    EXPECT_EQ(block[kWindowImageBytes - 1], 1);
    std::free(const_cast<char*>(block));
    const struct mallinfo2 after = mallinfo2();
    EXPECT_EQ(after.arena, held.arena) << "the heap gave the freed block back to the system";
}

} // namespace
