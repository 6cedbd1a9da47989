#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Tests count the retired copies through this one door.
struct SnapshotPublisherTestAccess;

namespace tesseran
{

/** Hands read-only copies of an owner's data to the audio thread without a lock, and never frees
    memory there.

    The owner calls publish() with its own lock held; the audio thread calls get() once per block and
    uses the pointer for that block only. A replaced copy is kept in a retired list for at least
    retireMilliseconds and released later by a publishing (or purging) thread, never by the audio
    thread. Ages are measured on a monotonic clock, which tests may replace. */
template <typename Data>
class SnapshotPublisher
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds retireMilliseconds { 2000 };

    SnapshotPublisher() = default;
    explicit SnapshotPublisher (Clock clockToUse) : clock (std::move (clockToUse)) {}

    /** Owner's thread, owner's lock held: makes `data` the published snapshot. */
    void publish (std::shared_ptr<const Data> data)
    {
        if (published != nullptr)
            retired.push_back ({ std::move (published), now() });

        purge();
        published = std::move (data);
        audioThreadPointer.store (published.get(), std::memory_order_release);
    }

    /** Owner's thread, owner's lock held: releases the retired copies that are old enough. */
    void purge()
    {
        const auto time = now();
        retired.erase (std::remove_if (retired.begin(), retired.end(),
                                       [time] (const Retired& r) { return time - r.retiredAt > retireMilliseconds; }),
                       retired.end());
    }

    /** Audio thread: the current snapshot, or null before the first publish. */
    const Data* get() const noexcept { return audioThreadPointer.load (std::memory_order_acquire); }

    /** Owner's thread: the published snapshot as a shared pointer. */
    const std::shared_ptr<const Data>& current() const noexcept { return published; }

private:
    friend struct ::SnapshotPublisherTestAccess;

    struct Retired
    {
        std::shared_ptr<const Data> data;
        std::chrono::steady_clock::time_point retiredAt;
    };

    std::chrono::steady_clock::time_point now() const { return clock ? clock() : std::chrono::steady_clock::now(); }

    Clock clock;
    std::shared_ptr<const Data> published;
    std::vector<Retired> retired;
    std::atomic<const Data*> audioThreadPointer { nullptr };
};

} // namespace tesseran
