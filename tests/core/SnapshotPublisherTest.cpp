/*
 * Exercises SnapshotPublisher, which hands a single current copy to readers. get() returns a raw
 * pointer for the audio thread, while current() returns the owning shared pointer. Each publish
 * moves the replaced copy onto a retired list, and that list is freed only by a later publish or
 * purge that runs more than two seconds after the copy was retired. ManualClock injects the time
 * so the tests decide every copy's age exactly. The last test races a lock-free reader thread
 * against a stream of publishes.
 */
#include <gtest/gtest.h>

#include "core/SnapshotPublisher.h"
#include "support/SnapshotPublisherTestAccess.h"

#include <array>
#include <thread>

using namespace tesseran;
using namespace std::chrono_literals;

namespace
{
    struct Payload
    {
        int value = 0;
    };

    // A clock that only moves when the test moves it.
    struct ManualClock
    {
        // Tests move time only by adding to this field.
        std::chrono::steady_clock::time_point now { std::chrono::steady_clock::time_point {} + 1h };

        SnapshotPublisher<Payload>::Clock function()
        {
            // The lambda captures this, so the ManualClock must outlive any publisher built from
            // it; each call reads whatever now holds at that moment.
            return [this] { return now; };
        }
    };

    std::shared_ptr<const Payload> payload (int value)
    {
        return std::make_shared<const Payload> (Payload { value });
    }
}

TEST (SnapshotPublisher, AudioThreadSeesNothingBeforeTheFirstPublishAndTheNewestAfter)
{
    SnapshotPublisher<Payload> publisher;
    EXPECT_EQ (publisher.get(), nullptr);

    publisher.publish (payload (1));
    ASSERT_NE (publisher.get(), nullptr);
    EXPECT_EQ (publisher.get()->value, 1);
    // get() points at the same object that current() owns.
    EXPECT_EQ (publisher.get(), publisher.current().get());

    publisher.publish (payload (2));
    EXPECT_EQ (publisher.get()->value, 2);

    publisher.publish (nullptr);
    EXPECT_EQ (publisher.get(), nullptr);
    EXPECT_EQ (publisher.current(), nullptr);
    // Publishing null retired the copies of 1 and 2, and neither is old enough to be freed yet.
    EXPECT_EQ (SnapshotPublisherTestAccess::numRetired (publisher), 2u);
}

TEST (SnapshotPublisher, ReplacedCopyLivesTwoSecondsAndIsFreedByTheNextPublishAfterThat)
{
    ManualClock clock;
    SnapshotPublisher<Payload> publisher { clock.function() };

    publisher.publish (payload (1));
    const std::weak_ptr<const Payload> first = publisher.current();
    // A raw pointer, like the audio thread holds, shows that a retired copy stays readable until
    // it is freed.
    const auto* firstForAudio = publisher.get();

    publisher.publish (payload (2));
    // The copy of 1 was retired at time zero and is still alive.
    EXPECT_FALSE (first.expired());

    // Exactly 2000 ms is not old enough: a block that read the old pointer may still use it.
    clock.now += 2000ms;
    // This publish retires the copy of 2 at 2000 ms; the copy of 1 is exactly 2000 ms old, and
    // only copies strictly older are freed.
    publisher.publish (payload (3));
    ASSERT_FALSE (first.expired());
    EXPECT_EQ (firstForAudio->value, 1);

    clock.now += 1ms;
    // The copy of 1 is now 2001 ms old and is freed; the copy of 2, retired 1 ms ago, stays.
    publisher.publish (payload (4));
    EXPECT_TRUE (first.expired());
    EXPECT_EQ (publisher.get()->value, 4);
}

TEST (SnapshotPublisher, PublishesMomentsApartFreeNothing)
{
    ManualClock clock;
    SnapshotPublisher<Payload> publisher { clock.function() };

    publisher.publish (payload (1));
    const std::weak_ptr<const Payload> first = publisher.current();

    publisher.publish (payload (2));
    clock.now += 10ms;
    publisher.publish (payload (3));

    EXPECT_FALSE (first.expired());
    // The copy of 1 (retired at 0 ms) and the copy of 2 (retired at 10 ms) are both still held.
    EXPECT_EQ (SnapshotPublisherTestAccess::numRetired (publisher), 2u);
}

TEST (SnapshotPublisher, PurgeAloneReleasesOnlyCopiesOlderThanTwoSeconds)
{
    ManualClock clock;
    SnapshotPublisher<Payload> publisher { clock.function() };

    publisher.publish (payload (1));
    const std::weak_ptr<const Payload> first = publisher.current();
    publisher.publish (payload (2));

    clock.now += 1500ms;
    publisher.publish (payload (3));
    const std::weak_ptr<const Payload> second = publisher.current();
    // Retired list is now the copy of 1 at 0 ms, and the copies of 2 and 3 at 1500 ms.
    publisher.publish (payload (4)); // retires the third at 1500 ms

    clock.now += 600ms;
    // At 2100 ms only the copy of 1 exceeds two seconds; the two retired at 1500 ms are 600 ms
    // old.
    publisher.purge();
    EXPECT_TRUE (first.expired());
    EXPECT_FALSE (second.expired());
    EXPECT_EQ (SnapshotPublisherTestAccess::numRetired (publisher), 2u); // the second and third, in the order they were retired

    // The published copy is never purged, however old.
    clock.now += 1h;
    // Everything retired is now old enough, so the list empties, but the copy of 4 stays current.
    publisher.purge();
    EXPECT_EQ (SnapshotPublisherTestAccess::numRetired (publisher), 0u);
    ASSERT_NE (publisher.get(), nullptr);
    EXPECT_EQ (publisher.get()->value, 4);
}

TEST (SnapshotPublisher, ReaderSeesEveryPublishedCopyWhole)
{
    // Run under ThreadSanitizer: the reader takes the pointer without a lock while copies are
    // published and retired on another thread, so the fields must be visible through the pointer.
    struct Block
    {
        // Every element of a published block is filled with one value, so any element that differs
        // from the first reveals a partially visible copy.
        std::array<int, 64> values {};
    };

    SnapshotPublisher<Block> publisher;
    std::atomic<bool> done { false };
    std::atomic<int> tornReads { 0 };

    std::thread reader ([&]
    {
        while (! done.load())
        {
            // A null pointer before the first publish is skipped.
            if (const auto* block = publisher.get())
                for (const auto v : block->values)
                    if (v != block->values.front())
                        tornReads.fetch_add (1);
        }
    });

    for (int i = 0; i < 2000; ++i)
    {
        auto block = std::make_shared<Block>();
        block->values.fill (i);
        publisher.publish (std::move (block));
    }

    // The reader must be stopped and joined before its counter is read.
    done.store (true);
    reader.join();
    EXPECT_EQ (tornReads.load(), 0);
}
