#pragma once

#include <cstdint>

namespace tesseran::test
{

/** Counts the heap allocations and frees that the current thread makes while this object lives.

    The test binary replaces the global operator new and delete (all forms). On glibc builds without
    a sanitizer the C allocation functions (malloc, calloc, realloc, free, and the aligned memalign,
    posix_memalign, aligned_alloc, valloc and pvalloc) are counted as well, which catches JUCE's own
    containers (HeapBlock, Array and MidiBuffer grow through realloc, not new) and FFTW's scratch
    buffers (taken through memalign).
    Other threads and code outside the guard are never counted. Guards may nest; the innermost one
    counts. Use it around exactly the calls under test:

        ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.allocations(), 0);

    or around a call whose memory use is measured, with peakBytes().
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    std::int64_t allocations() const noexcept { return counts.allocations; }
    std::int64_t deallocations() const noexcept { return counts.deallocations; }

    /** The most bytes that the counted allocations held at any one moment: bytes allocated minus bytes
        freed on this thread since the guard began (a block from before that is freed counts against
        it). Sizes are the allocator's usable sizes. Only meaningful when countsBytes(). */
    std::int64_t peakBytes() const noexcept { return counts.peakBytes; }

    /** True when malloc and its family are counted too, not only operator new. */
    static bool countsCAllocations() noexcept;

    /** True when peakBytes sees every heap allocation (C and C++) with its size. */
    static bool countsBytes() noexcept;

    struct Counts
    {
        std::int64_t allocations = 0;
        std::int64_t deallocations = 0;
        std::int64_t liveBytes = 0;
        std::int64_t peakBytes = 0;
    };

private:
    Counts counts;
    Counts* previous = nullptr;
};

} // namespace tesseran::test
