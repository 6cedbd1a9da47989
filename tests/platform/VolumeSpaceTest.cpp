#include <gtest/gtest.h>

#include "platform/VolumeSpace.h"
#include "support/FixtureFiles.h"
#include "support/NearlyFullVolume.h"

#include <limits>

using namespace tesseran;

// The framework reads 0 bytes free both for a full volume and for a volume it cannot ask.
TEST (VolumeSpace, TellsAFullVolumeFromOneThatGivesNoFigure)
{
    const test::TemporaryFolder folder;
    const auto maximum = std::numeric_limits<juce::int64>::max();

    // The test's own volume gives a figure.
    EXPECT_TRUE (freeBytesOnVolume (folder.getFolder()).has_value());

    // Folders not made yet, more than the framework looks up to find the volume: no figure, and the
    // benefit of the doubt.
    const auto nowhere = folder.getFile ("a/b/c/d/e/f/g/take.wav");
    EXPECT_FALSE (freeBytesOnVolume (nowhere).has_value());
    EXPECT_TRUE (volumeMayHold (nowhere, maximum));

    for (const auto freeBytes : { (juce::int64) 0, (juce::int64) 4096 })
    {
        const test::ScopedNearlyFullVolume volume (folder.getFolder(), freeBytes);

        for (const auto& file : { folder.getFolder(), folder.getFile ("take.wav"), folder.getFile ("new/take.wav") })
        {
            EXPECT_EQ (freeBytesOnVolume (file), std::optional<juce::int64> (freeBytes)) << file.getFullPathName();
            EXPECT_TRUE (volumeMayHold (file, freeBytes)) << freeBytes;
            EXPECT_FALSE (volumeMayHold (file, freeBytes + 1)) << freeBytes;
        }
    }
}
