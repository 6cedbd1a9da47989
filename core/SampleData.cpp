#include "core/SampleData.h"

#include <atomic>

namespace tesseran
{

std::uint64_t SamplePublishNumber::next() noexcept
{
    // 64 bits do not wrap in the life of a process, so a number is never drawn twice.
    static std::atomic<std::uint64_t> lastDrawn { 0 };
    return lastDrawn.fetch_add (1, std::memory_order_relaxed) + 1;
}

} // namespace tesseran
