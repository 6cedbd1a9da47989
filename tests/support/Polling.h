#pragma once

#include <chrono>
#include <thread>

namespace tesseran::test
{

/** Waits until the predicate holds, checking it at the interval (every millisecond unless told);
    false when it still does not hold after the limit. The limit is generous on purpose: it only ends a
    test that would otherwise hang, and a loaded machine must never make a correct test fail. */
template <typename Predicate>
bool waitUntil (Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds (20),
                std::chrono::milliseconds interval = std::chrono::milliseconds (1))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;

    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (interval);
    }

    return true;
}

} // namespace tesseran::test
