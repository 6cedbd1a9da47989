#include <gtest/gtest.h>

#include "core/SampleData.h"
#include "engine/CloudStretchEngine.h"
#include "engine/GrainStretchEngine.h"
#include "engine/TapeStretchEngine.h"
#include "support/FixtureFiles.h"

#include <functional>
#include <memory>
#include <optional>

using namespace tesseran;

// An engine knows its sample by the sample's publish number: a sample made at the address of one
// that was freed is a new sample, and the voice that read the old one stops.

TEST (SampleIdentity, ASampleMadeAtTheAddressOfAFreedOneStopsTheVoice)
{
    constexpr double rate = 48000.0;

    struct Row
    {
        const char* name;
        std::function<std::unique_ptr<IStretchEngine>()> make;
    };

    // ELASTIC fades out what its core had already made instead of stopping at once: its own test shows it.
    for (const auto& row : { Row { "TAPE", [] { return std::make_unique<TapeStretchEngine>(); } },
                             Row { "CLOUD", [] { return std::make_unique<CloudStretchEngine>(); } },
                             Row { "GRAIN", [] { return std::make_unique<GrainStretchEngine>(); } } })
    {
        const auto engine = row.make();
        std::optional<SampleData> storage;
        storage.emplace();
        storage->audio = test::makeSine (1, 48000, rate, 300.0);
        storage->sampleRate = rate;
        const auto* address = &*storage;

        engine->prepare ({ rate, 512 });
        engine->setSample (address);
        engine->noteOn (1.0, 1.0f);
        ASSERT_TRUE (engine->isActive()) << row.name;

        // The old sample is freed and a shorter one is made in its place: the voice must not read the
        // new one from the old playhead.
        storage.reset();
        storage.emplace();
        storage->audio = test::makeSine (1, 100, rate, 300.0);
        storage->sampleRate = rate;
        ASSERT_EQ (&*storage, address) << row.name;

        engine->setSample (&*storage);
        EXPECT_FALSE (engine->isActive()) << row.name;

        // The same sample handed over again changes nothing.
        engine->noteOn (1.0, 1.0f);
        ASSERT_TRUE (engine->isActive()) << row.name;
        engine->setSample (&*storage);
        EXPECT_TRUE (engine->isActive()) << row.name;
    }
}
