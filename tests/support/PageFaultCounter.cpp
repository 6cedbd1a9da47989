#include "support/PageFaultCounter.h"
#include "support/Sanitizers.h"

// A sanitizer's runtime maps memory of its own (shadow memory, traces) as the program runs, so only a
// plain build counts the faults of the code under test.
#if defined (__linux__) && ! defined (VANTIL_SANITIZED)
 #define VANTIL_COUNT_PAGE_FAULTS 1
 #include <sys/resource.h>
#else
 #define VANTIL_COUNT_PAGE_FAULTS 0
#endif

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace tesseran::test
{

namespace
{
    std::int64_t threadPageFaults() noexcept
    {
#if VANTIL_COUNT_PAGE_FAULTS
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return (std::int64_t) usage.ru_minflt + (std::int64_t) usage.ru_majflt;
#else
        return 0;
#endif
    }
}

ScopedPageFaultCounter::ScopedPageFaultCounter() noexcept : atStart (threadPageFaults()) {}

std::int64_t ScopedPageFaultCounter::pageFaults() const noexcept
{
    return threadPageFaults() - atStart;
}

bool ScopedPageFaultCounter::countsPageFaults() noexcept
{
    return VANTIL_COUNT_PAGE_FAULTS != 0;
}

void ScopedPageFaultCounter::releaseFreedMemory() noexcept
{
#if defined (__GLIBC__)
    malloc_trim (0);
#endif
}

namespace
{
    // glibc's own starting threshold for mapping an allocation on its own.
    [[maybe_unused]] constexpr int defaultMapThresholdBytes = 128 * 1024;
}

ScopedFreshAllocations::ScopedFreshAllocations ([[maybe_unused]] int smallestBytes) noexcept
{
#if defined (__GLIBC__)
    mallopt (M_MMAP_THRESHOLD, smallestBytes);
#endif
}

ScopedFreshAllocations::~ScopedFreshAllocations()
{
#if defined (__GLIBC__)
    mallopt (M_MMAP_THRESHOLD, defaultMapThresholdBytes);
#endif
}

} // namespace tesseran::test
