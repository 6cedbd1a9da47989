#pragma once

#include <cstdint>

namespace tesseran::test
{

/** Counts the page faults that the current thread takes while this object lives: each first touch of
    a page that the process has mapped but not yet used (and each first use of a page of code). On
    the audio thread such a fault costs tens of microseconds, a large share of a short block.

        releaseFreedMemory();        // what comes next gets untouched pages, as a fresh program's does
        engine.prepare (spec);
        ScopedPageFaultCounter faults;
        engine.process (range);
        EXPECT_EQ (faults.pageFaults(), 0);

    Counted on Linux and without a sanitizer only (countsPageFaults()); elsewhere pageFaults() stays 0. */
class ScopedPageFaultCounter
{
public:
    ScopedPageFaultCounter() noexcept;

    ScopedPageFaultCounter (const ScopedPageFaultCounter&) = delete;
    ScopedPageFaultCounter& operator= (const ScopedPageFaultCounter&) = delete;

    /** The page faults of this thread since the counter was made. */
    std::int64_t pageFaults() const noexcept;

    static bool countsPageFaults() noexcept;

    /** Hands the memory that the process has freed back to the system (with glibc's allocator), so that
        what is allocated next lies on pages that nobody has touched yet. */
    static void releaseFreedMemory() noexcept;

private:
    std::int64_t atStart = 0;
};

/** While it lives, glibc's allocator maps every allocation of at least smallestBytes that its free
    memory cannot hold on pages of its own, which calloc leaves unwritten, and unmaps it when it is
    freed: a buffer that replaces a freed one gets untouched pages, not the pages its predecessor
    wrote. Memory fresh from the system is what a newly loaded plug-in prepares into; without this, a
    buffer that preparing leaves unwritten faults only when it happens to land on such pages.

    Afterwards the allocator keeps its default threshold, no longer adjusted as the program frees. */
class ScopedFreshAllocations
{
public:
    explicit ScopedFreshAllocations (int smallestBytes = 4096) noexcept;
    ~ScopedFreshAllocations();

    ScopedFreshAllocations (const ScopedFreshAllocations&) = delete;
    ScopedFreshAllocations& operator= (const ScopedFreshAllocations&) = delete;
};

} // namespace tesseran::test
