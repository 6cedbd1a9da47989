#include <gtest/gtest.h>

#include "core/StateBlob.h"
#include "core/processor/StateTestKit.h"

#include <cmath>

using namespace tesseran;

namespace
{
    juce::MemoryBlock slice (const juce::MemoryBlock& blob, size_t start, size_t numBytes)
    {
        return { static_cast<const char*> (blob.getData()) + start, numBytes };
    }

    size_t randomPosition (juce::Random& random, size_t size)
    {
        return size == 0 ? 0 : (size_t) random.nextInt ((int) size);
    }

    // One damage of the kinds a disk, a transfer or a hand with a hex editor does, plus large counts
    // written where the stream keeps its sizes.
    void damage (juce::MemoryBlock& blob, juce::Random& random)
    {
        auto* bytes = static_cast<uint8_t*> (blob.getData());
        const auto size = blob.getSize();

        switch (random.nextInt (7))
        {
            case 0: // a few bytes overwritten
                for (int i = 0, n = 1 + random.nextInt (8); i < n && size > 0; ++i)
                    bytes[randomPosition (random, size)] = (uint8_t) random.nextInt (256);
                break;

            case 1: // one bit flipped
                if (size > 0)
                    bytes[randomPosition (random, size)] ^= (uint8_t) (1 << random.nextInt (8));
                break;

            case 2: // cut short
                blob.setSize (randomPosition (random, size));
                break;

            case 3: // a stretch removed
            {
                const auto start = randomPosition (random, size);
                blob.removeSection (start, 1 + randomPosition (random, juce::jmin ((size_t) 64, size - start)));
                break;
            }

            case 4: // a stretch repeated elsewhere, which repeats nodes and properties out of place
            {
                if (size == 0)
                    break;

                const auto start = randomPosition (random, size);
                const auto piece = slice (blob, start, randomPosition (random, juce::jmin ((size_t) 256, size - start)) + 1);
                blob.insert (piece.getData(), piece.getSize(), randomPosition (random, size));
                break;
            }

            case 5: // random bytes inserted
            {
                juce::MemoryBlock noise ((size_t) 1 + (size_t) random.nextInt (16));
                random.fillBitsRandomly (noise.getData(), noise.getSize());
                blob.insert (noise.getData(), noise.getSize(), randomPosition (random, size));
                break;
            }

            default: // a four-byte count, positive or negative, written over whatever was there
            {
                if (size < 5)
                    break;

                const auto at = randomPosition (random, size - 4);
                bytes[at] = (uint8_t) (random.nextBool() ? 0x84 : 0x04);

                for (size_t i = 1; i < 5; ++i)
                    bytes[at + i] = (uint8_t) random.nextInt (256);

                break;
            }
        }
    }
}

TEST (StateFuzz, DamagedBlobsAreReadWithinTheirByteBudgetAndNeverCorruptTheState)
{
    TesseranAudioProcessor source (false);
    statekit::setValue (source, "global.engine", 1.0f);
    statekit::setValue (source, "cloud.stretch", 42.0f);
    statekit::setValue (source, "delay.time", 0.7f);
    const auto original = statekit::save (source);

    TesseranAudioProcessor processor (false);
    auto current = statekit::save (processor);

    juce::Random random (0x7e55e7a);
    constexpr int variants = 3000;
    int passedScan = 0, changedState = 0;

    for (int i = 0; i < variants; ++i)
    {
        auto variant = original;

        for (int n = 1 + random.nextInt (3); --n >= 0;)
            damage (variant, random);

        // The scan visits no more items than the blob has bytes, whatever counts the damage wrote.
        const auto scan = scanStateStream (variant.getData(), variant.getSize());
        ASSERT_LE (scan.steps, variant.getSize()) << "variant " << i;

        if (scan.valid)
        {
            // What the framework then reads is exactly what the scan walked, so its work is bounded too.
            ++passedScan;
            const auto tree = readStateTree (variant);
            ASSERT_TRUE (tree.isValid()) << "variant " << i;
            EXPECT_LE (scan.nodes + scan.properties, maximumStateEntries);
        }

        processor.setStateInformation (variant.getData(), (int) variant.getSize());
        const auto after = statekit::save (processor);

        if (! scan.valid)
        {
            ASSERT_EQ (after, current) << "a blob that failed the scan changed the state, variant " << i;
        }

        if (after != current)
            ++changedState;

        current = after;

        for (auto* parameter : statekit::allParameters (processor))
        {
            const auto value = parameter->getValue();
            ASSERT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << "variant " << i;
        }
    }

    // Both roads were taken many times: rejected blobs, and damaged blobs that still loaded.
    EXPECT_GT (passedScan, variants / 20);
    EXPECT_LT (passedScan, variants - variants / 20);
    EXPECT_GT (changedState, variants / 50);
}
