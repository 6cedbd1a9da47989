/*
 * Checks that each SampleData, whether default-made, copied or copy-assigned, gets a nonzero
 * publish number never given out before, even when rebuilt at the same address, and that
 * publishNumberOf maps null to 0.
 */
#include <gtest/gtest.h>

#include "core/SampleData.h"

#include <optional>
#include <set>

using namespace tesseran;

TEST (SampleData, EverySampleMadeCopiedOrAssignedGetsANumberNeverSeenBefore)
{
    std::set<std::uint64_t> seen;
    // A number counts as new only if it is nonzero and the set did not already hold it.
    auto isNew = [&seen] (const SampleData& sample) { return sample.publishNumber.get() != 0 && seen.insert (sample.publishNumber.get()).second; };

    SampleData first, second;
    EXPECT_TRUE (isNew (first));
    EXPECT_TRUE (isNew (second));

    const SampleData copy (first);
    EXPECT_TRUE (isNew (copy));

    second = first;
    EXPECT_TRUE (isNew (second));

    // Made again in the same storage: the address repeats, the number does not.
    std::optional<SampleData> storage;
    storage.emplace();
    const auto* address = &*storage;
    EXPECT_TRUE (isNew (*storage));
    storage.reset();
    storage.emplace();
    ASSERT_EQ (&*storage, address);
    EXPECT_TRUE (isNew (*storage));

    EXPECT_EQ (publishNumberOf (nullptr), 0u);
    EXPECT_EQ (publishNumberOf (&first), first.publishNumber.get());
}
