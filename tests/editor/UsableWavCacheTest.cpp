#include <gtest/gtest.h>

#include "editor/UsableWavCache.h"
#include "support/FixtureFiles.h"

TEST (UsableWavCache, RemembersWhetherAWavIsUsableUntilItChangesOnTheDisk)
{
    tesseran::test::TemporaryFolder folder;
    const auto wav = tesseran::test::writeFixtureWav (folder, "take.wav", tesseran::test::makeNoise (2, 4800, 8, 0.5f), 48000.0);
    tesseran::ui::UsableWavCache cache;
    EXPECT_TRUE (cache.isUsable (wav));

    // Broken in place with the same size and time: the remembered answer stands, the file is not reopened.
    const auto size = wav.getSize();
    const auto time = wav.getLastModificationTime();
    {
        juce::FileOutputStream out (wav);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        out.write ("JUNK", 4);
    }
    ASSERT_EQ (wav.getSize(), size);
    ASSERT_TRUE (wav.setLastModificationTime (time));
    EXPECT_TRUE (cache.isUsable (wav));

    // A change of time or size is seen at once.
    ASSERT_TRUE (wav.setLastModificationTime (time + juce::RelativeTime::seconds (1)));
    EXPECT_FALSE (cache.isUsable (wav));
    EXPECT_FALSE (cache.isUsable (folder.getFile ("missing.wav")));
    EXPECT_FALSE (cache.isUsable (juce::File()));
}
