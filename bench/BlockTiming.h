#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <vector>

/** How the real-time benchmarks time one block: the calling thread's CPU time (work of other threads
    and processes on a shared machine does not count), and a note's blocks kept by their position in
    the note, so that a run of repeated notes gives each position its fastest time: what the code
    itself costs there, without the preemptions and cache storms that only some repetitions meet. */
namespace tesseran::bench
{

/** CPU time of the calling thread, in seconds. */
inline double threadSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

/** The blocks of one note, played again and again: each block position keeps its fastest time. */
class BlockPositions
{
public:
    explicit BlockPositions (int numBlocks) : fastest ((size_t) numBlocks, std::numeric_limits<double>::max()) {}

    void add (int block, double seconds) noexcept
    {
        auto& kept = fastest[(size_t) block];
        kept = std::min (kept, seconds);
        total += seconds;
        ++count;
    }

    /** The slowest position from `firstBlock` on, in seconds. */
    double worst (int firstBlock = 0) const noexcept
    {
        return *std::max_element (fastest.begin() + std::min (firstBlock, (int) fastest.size() - 1), fastest.end());
    }

    /** The position's fastest time, in seconds. */
    double at (int block) const noexcept { return fastest[(size_t) block]; }

    /** Mean seconds of CPU per block, over every block timed. */
    double mean() const noexcept { return count > 0 ? total / (double) count : 0.0; }

private:
    std::vector<double> fastest;
    double total = 0.0;
    long long count = 0;
};

/** Runs `render` (one block) and, when `positions` is given, adds its CPU time at `block`. */
template <typename Render>
void timeBlock (BlockPositions* positions, int block, Render&& render)
{
    const auto start = threadSeconds();
    render();
    const auto seconds = threadSeconds() - start;

    if (positions != nullptr)
        positions->add (block, seconds);
}

/** The median of some runs' figures (0 for none). */
inline double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

} // namespace tesseran::bench
