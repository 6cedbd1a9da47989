#pragma once

#include <cstdint>

namespace tesseran::test
{

/** Counts the heap allocations and frees that the current thread makes while this object lives.

    The test binary replaces the global operator new and delete (all forms). On glibc builds without
    a sanitizer the C allocation functions (malloc, calloc, realloc, free) are counted as well, which
    catches JUCE's own containers: HeapBlock, Array and MidiBuffer grow through realloc, not new.
    Other threads and code outside the guard are never counted. Guards may nest; the innermost one
    counts. Use it around exactly the calls under test:

        ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.allocations(), 0);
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

    /** True when malloc and its family are counted too, not only operator new. */
    static bool countsCAllocations() noexcept;

    struct Counts
    {
        std::int64_t allocations = 0;
        std::int64_t deallocations = 0;
    };

private:
    Counts counts;
    Counts* previous = nullptr;
};

} // namespace tesseran::test
