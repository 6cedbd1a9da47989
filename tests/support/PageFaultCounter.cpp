#include "support/PageFaultCounter.h"

#if defined (__linux__)
 #include <sys/resource.h>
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
#if defined (__linux__)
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
#if defined (__linux__)
    return true;
#else
    return false;
#endif
}

void ScopedPageFaultCounter::releaseFreedMemory() noexcept
{
#if defined (__GLIBC__)
    malloc_trim (0);
#endif
}

} // namespace tesseran::test
