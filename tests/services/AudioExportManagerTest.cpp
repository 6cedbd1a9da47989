#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "services/AudioExportManager.h"
#include "services/CheckedWavWriter.h"
#include "services/ExportTestKit.h"
#include "support/AudioExportManagerTestAccess.h"
#include "support/FileSizeLimit.h"
#include "support/FixtureFiles.h"
#include "support/NearlyFullVolume.h"
#include "support/ScopedEnvironment.h"

#include <cmath>
#include <functional>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

using namespace tesseran;

// The manager's own side, with a stand-in renderer that plays a sine: what a job is given, where its
// files go, and how starts, cancels and failures are reported. The render through the real
// instrument is tested with the processor.

namespace
{
    constexpr double rate = 48000.0;
    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();

    const juce::String oldContents { "the user's previous render" };

    class ExportManager : public ::testing::Test
    {
    protected:
        // Every manager prunes the export cache of the user's temporary folder: here, the test's own.
        test::TemporaryFolder temporary;
        test::ScopedEnvironmentVariable temporaryRoot { "TMPDIR", temporary.getFolder().getFullPathName() };
        std::shared_ptr<exportkit::RenderLog> log = std::make_shared<exportkit::RenderLog>();

        juce::File renders() const
        {
            const auto folder = temporary.getFile ("renders");
            folder.createDirectory();
            return folder;
        }

        /** One second of sample, rendered for one second at 48 kHz without a tail, into renders/. */
        ExportRequest requestFor (const juce::String& name) const
        {
            ExportRequest request;
            request.destination = renders().getChildFile (name);
            request.includeTail = false;
            return request;
        }

        static ExportSnapshot snapshotWith (const exportkit::ParameterValues& values)
        {
            return exportkit::makeSnapshot (1.0, values);
        }

        /** Renders and waits; the setup the renderer was made with. */
        OfflineRenderSetup renderSetupOf (const ExportSnapshot& snapshot, const ExportRequest& request)
        {
            AudioExportManager manager (exportkit::sineRenderers (log));
            EXPECT_TRUE (manager.start (snapshot, request).wasOk());
            EXPECT_EQ (exportkit::waitForEnd (manager), ExportState::finished) << manager.getMessage();

            const std::lock_guard<std::mutex> guard (log->mutex);
            return log->setups.empty() ? OfflineRenderSetup() : log->setups.back();
        }

        std::vector<exportkit::RenderLog::Event> eventsOf (const ExportRequest& request, const ExportSnapshot& snapshot)
        {
            {
                const std::lock_guard<std::mutex> guard (log->mutex);
                log->events.clear();
            }

            renderSetupOf (snapshot, request);
            const std::lock_guard<std::mutex> guard (log->mutex);
            return log->events;
        }
    };

    juce::int64 framesOf (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }
} // namespace

//==============================================================================
TEST_F (ExportManager, RefusesARenderItCannotMakeAndChangesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (ExportSnapshot&, ExportRequest&)> spoil;
        const char* text;
    };

    const Case cases[] {
        { "no sample", [] (auto& s, auto&) { s.sample = nullptr; }, "No source sample is loaded" },
        { "a sample without frames", [] (auto& s, auto&) { s.sample = exportkit::makeSample (0.0, 1000.0); },
          "No source sample is loaded" },
        { "no destination", [] (auto&, auto& r) { r.destination = juce::File(); }, "No export destination was selected" },
        { "a state that is not a project", [] (auto& s, auto&) { s.state = juce::MemoryBlock ("junk", 4); },
          "The requested export duration is invalid" },
        { "an empty region", [] (auto& s, auto&) { s.state = exportkit::blobOf (exportkit::makeState ({ { pid::sourceEnd, 0.0f } })); },
          "The requested export duration is invalid" },
        { "just over six hours", [] (auto&, auto& r) { r.length = 1; r.seconds = 21600.5; },
          "The requested export exceeds the six-hour safety limit" },
    };

    AudioExportManager manager (exportkit::sineRenderers (log));

    for (const auto& c : cases)
    {
        auto snapshot = snapshotWith ({});
        auto request = requestFor ("refused.wav");
        c.spoil (snapshot, request);

        const auto result = manager.start (snapshot, request);
        EXPECT_EQ (result.getErrorMessage(), c.text) << c.name;
        EXPECT_EQ (manager.getState(), ExportState::idle) << c.name;
        EXPECT_TRUE (manager.getMessage().isEmpty()) << c.name;
    }

    EXPECT_EQ (log->renderersMade.load(), 0);
    EXPECT_TRUE (exportkit::namesIn (renders()).isEmpty());
}

TEST_F (ExportManager, RefusesARenderTheVolumeCannotHoldThreeTimes)
{
    // Six hours of 32-bit float at the highest rate: about 133 GB, three times of which few volumes hold.
    auto snapshot = snapshotWith ({});
    snapshot.sampleRate = 768000.0;
    auto request = requestFor ("huge.wav");
    request.length = 1;
    request.seconds = 21600.0;
    request.bitDepth = 2;

    const auto estimate = AudioExportManager::planExport (snapshot, request).estimatedBytes;
    const auto freeBytes = renders().getBytesFreeOnVolume();

    if (freeBytes <= 0 || estimate <= freeBytes / 3)
        GTEST_SKIP() << "this volume holds three times " << estimate << " bytes";

    AudioExportManager manager (exportkit::sineRenderers (log));
    EXPECT_EQ (manager.start (snapshot, request).getErrorMessage(),
               "There is not enough free disk space for the render and staging files");
    EXPECT_EQ (manager.getState(), ExportState::idle);
    EXPECT_EQ (log->renderersMade.load(), 0);
}

// The framework reads 0 bytes free both for a full volume and for one it cannot ask: a full one
// refuses the render at the start with the space text, and only a volume that gives no figure at all
// is given the benefit of the doubt.
TEST_F (ExportManager, AFullVolumeRefusesTheRenderAndOneThatGivesNoFigureDoesNot)
{
    const auto snapshot = snapshotWith ({});
    const auto estimate = AudioExportManager::planExport (snapshot, requestFor ("any.wav")).estimatedBytes;
    ASSERT_GT (estimate, 0);

    struct Case
    {
        const char* name;
        std::optional<juce::int64> freeBytes; // none: the volume as it is
        const char* destination;
        bool renders;
    };

    const Case cases[] {
        { "0 bytes free", 0, "full.wav", false },
        { "a byte less than three renders", 3 * estimate - 1, "short.wav", false },
        { "three renders", 3 * estimate, "room.wav", true },
        // Folders not made yet, more than the framework looks up to find the volume: it gives no figure.
        { "no figure", std::nullopt, "a/b/c/d/e/f/unknown.wav", true },
    };

    for (const auto& c : cases)
    {
        const auto request = requestFor (c.destination);
        std::optional<test::ScopedNearlyFullVolume> volume;

        if (c.freeBytes.has_value())
            volume.emplace (renders(), *c.freeBytes);

        AudioExportManager manager (exportkit::sineRenderers (log));
        const auto result = manager.start (snapshot, request);

        if (! c.renders)
        {
            EXPECT_EQ (result.getErrorMessage(), "There is not enough free disk space for the render and staging files") << c.name;
            EXPECT_EQ (manager.getState(), ExportState::idle) << c.name;
            EXPECT_TRUE (exportkit::namesIn (renders()).isEmpty()) << c.name;
            continue;
        }

        ASSERT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();
        EXPECT_EQ (exportkit::waitForEnd (manager), ExportState::finished) << c.name << ": " << manager.getMessage();
        EXPECT_TRUE (AudioExportManager::isUsableWavFile (request.destination)) << c.name;
        renders().deleteRecursively();
    }
}

TEST_F (ExportManager, RendersOnItsOwnNamedThreadInBlocksAndLeavesOnlyTheDestination)
{
    const auto snapshot = snapshotWith ({});
    const auto request = requestFor ("render.wav");

    AudioExportManager manager (exportkit::sineRenderers (log));
    ASSERT_TRUE (manager.start (snapshot, request).wasOk());
    ASSERT_EQ (exportkit::waitForEnd (manager), ExportState::finished) << manager.getMessage();

    EXPECT_EQ (manager.getProgress(), 1.0f);
    EXPECT_TRUE (manager.getMessage().isEmpty());
    EXPECT_EQ (framesOf (request.destination), (juce::int64) rate);
    EXPECT_EQ (exportkit::namesIn (renders()), juce::StringArray ("render.wav"));

    const std::lock_guard<std::mutex> guard (log->mutex);
    ASSERT_EQ (log->setups.size(), 1u);
    EXPECT_EQ (log->threadNames.front(), AudioExportManager::threadName);
    EXPECT_EQ (log->setups.front().sampleRate, rate);
    EXPECT_EQ (log->setups.front().blockSize, 512);
    EXPECT_EQ (log->setups.front().sample, snapshot.sample) << "the snapshot's sample itself, not a copy";

    // 48000 samples: 93 whole blocks and one of 384.
    ASSERT_EQ (log->blockSizes.size(), 94u);
    EXPECT_EQ (log->blockSizes.back(), 384);

    for (size_t i = 0; i + 1 < log->blockSizes.size(); ++i)
        ASSERT_EQ (log->blockSizes[i], 512) << i;
}

TEST_F (ExportManager, GivesTheInstrumentTheStateEditedForTheRender)
{
    struct Case
    {
        const char* name;
        int scope, length;
        float savedTriggerMode, savedLoop;
        float triggerMode, loop, start, end;
    };

    // Saved region 0.25 .. 0.75, which the whole-sample scope replaces; the trigger mode and loop are
    // the render's own whatever the saved state says.
    const Case cases[] {
        { "region, stretched length", 0, 0, 4.0f, 1.0f, 2.0f, 0.0f, 0.25f, 0.75f },
        { "whole sample, target seconds", 1, 1, 3.0f, 1.0f, 2.0f, 0.0f, 0.0f, 1.0f },
        { "region, loop cycles", 0, 4, 0.0f, 0.0f, 3.0f, 1.0f, 0.25f, 0.75f },
        { "whole sample, loop cycles", 1, 4, 2.0f, 0.0f, 3.0f, 1.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto state = exportkit::makeState ({ { pid::sourceStart, 0.25f }, { pid::sourceEnd, 0.75f },
                                             { pid::sourceLoopStart, 0.25f }, { pid::sourceLoopEnd, 0.75f },
                                             { pid::globalTriggerMode, c.savedTriggerMode },
                                             { pid::sourceLoopEnabled, c.savedLoop } });
        state.setProperty (ids::samplePath, "/music/loop.wav", nullptr);

        auto snapshot = snapshotWith ({});
        snapshot.state = exportkit::blobOf (state);
        auto request = requestFor ("edited.wav");
        request.scope = c.scope;
        request.length = c.length;
        request.seconds = 0.5;

        const auto edited = readStateTree (renderSetupOf (snapshot, request).state);
        ASSERT_TRUE (edited.hasType (ids::TESSERAN)) << c.name;
        EXPECT_EQ (getStateParameterValue (edited, pid::globalTriggerMode, -1.0f), c.triggerMode) << c.name;
        EXPECT_EQ (getStateParameterValue (edited, pid::sourceLoopEnabled, -1.0f), c.loop) << c.name;
        EXPECT_EQ (getStateParameterValue (edited, pid::sourceStart, -1.0f), c.start) << c.name;
        EXPECT_EQ (getStateParameterValue (edited, pid::sourceEnd, -1.0f), c.end) << c.name;
        EXPECT_TRUE (edited.hasProperty (ids::samplePath)) << c.name;
        EXPECT_TRUE (edited[ids::samplePath].toString().isEmpty()) << c.name << ": the instrument must look for no file";
    }
}

TEST_F (ExportManager, RunsThePlayHeadAtTheRequestTempoHeldInItsRange)
{
    struct Case
    {
        double bpm;
        int beatsPerBar;
        double playHeadBpm;
        int playHeadBeatsPerBar;
    };

    // No planning fallback of 120 here: a tempo of 0 or below runs at the slowest tempo.
    for (const auto& c : { Case { 140.0, 3, 140.0, 3 }, Case { 0.0, 4, 20.0, 4 }, Case { -60.0, 4, 20.0, 4 },
                           Case { notANumber, 4, 20.0, 4 }, Case { 10.0, 0, 20.0, 1 }, Case { 1000.0, -3, 400.0, 1 } })
    {
        auto request = requestFor ("tempo.wav");
        request.bpm = c.bpm;
        request.beatsPerBar = c.beatsPerBar;
        const auto setup = renderSetupOf (snapshotWith ({}), request);
        EXPECT_EQ (setup.bpm, c.playHeadBpm) << c.bpm;
        EXPECT_EQ (setup.beatsPerBar, c.playHeadBeatsPerBar) << c.beatsPerBar;
    }
}

TEST_F (ExportManager, PlaysTheRootNoteAtFullVelocityHeldToItsRange)
{
    for (const auto& [stored, played] : { std::pair { 64.0f, 64 }, std::pair { 60.6f, 61 }, std::pair { 200.0f, 127 },
                                          std::pair { -3.0f, 0 } })
    {
        const auto events = eventsOf (requestFor ("note.wav"), snapshotWith ({ { pid::sourceRootNote, stored } }));
        ASSERT_EQ (events.size(), 1u) << stored << ": without a tail the note-on alone";
        EXPECT_EQ (events[0].time, 0);
        EXPECT_TRUE (events[0].message.isNoteOn()) << stored;
        EXPECT_EQ (events[0].message.getChannel(), 1);
        EXPECT_EQ (events[0].message.getNoteNumber(), played) << stored;
        EXPECT_EQ (events[0].message.getVelocity(), 127);
    }

    // A state without the root note plays middle C.
    EXPECT_EQ (eventsOf (requestFor ("note.wav"), snapshotWith ({})).at (0).message.getNoteNumber(), 60);
}

TEST_F (ExportManager, ReleasesTheVoiceAtTheBodysEndWhenATailFollows)
{
    // Inside a block, and at the first sample of one (50 blocks of 512).
    for (const auto bodySeconds : { 0.5, 25600.0 / rate })
    {
        auto request = requestFor ("tail.wav");
        request.length = 1;
        request.seconds = bodySeconds;
        request.includeTail = true;
        request.tailSeconds = 0.25;

        const auto events = eventsOf (request, snapshotWith ({}));
        ASSERT_EQ (events.size(), 2u) << bodySeconds;
        EXPECT_TRUE (events[0].message.isNoteOn());
        EXPECT_TRUE (events[1].message.isAllSoundOff()) << bodySeconds;
        EXPECT_EQ (events[1].message.getControllerValue(), 0);
        EXPECT_EQ (events[1].message.getChannel(), 1);
        EXPECT_EQ (events[1].time, std::llround (bodySeconds * rate)) << bodySeconds;
        EXPECT_EQ (framesOf (request.destination), std::llround ((bodySeconds + 0.25) * rate));
    }
}

//==============================================================================
TEST_F (ExportManager, CancelWhileIdleOrFinishedChangesNothing)
{
    AudioExportManager manager (exportkit::sineRenderers (log));
    EXPECT_EQ (manager.cancel(), ExportState::idle);
    EXPECT_EQ (manager.getState(), ExportState::idle);

    const auto request = requestFor ("done.wav");
    ASSERT_TRUE (manager.start (snapshotWith ({}), request).wasOk());
    ASSERT_EQ (exportkit::waitForEnd (manager), ExportState::finished);
    EXPECT_EQ (manager.cancel(), ExportState::finished);
    EXPECT_EQ (manager.getState(), ExportState::finished);
    EXPECT_TRUE (AudioExportManager::isUsableWavFile (request.destination));
}

// A start whose destination is already in the export cache finishes at once; a job still running
// then must not report its own result over it later.
TEST_F (ExportManager, ACacheHitReplacesTheRunningJob)
{
    const auto cached = AudioExportManager::exportCacheFile ("ab12", "Instant");
    ASSERT_TRUE (test::writeWavFile (cached, test::makeSine (2, 4800, rate, 441.0), rate));

    exportkit::PausePoint pause;
    AudioExportManager manager (exportkit::holdingRenderers (exportkit::sineRenderers (log), pause, 4096));

    const auto running = requestFor ("long.wav");
    ASSERT_TRUE (manager.start (snapshotWith ({}), running).wasOk());
    ASSERT_TRUE (pause.waitUntilReached());

    auto instant = requestFor ({});
    instant.destination = cached;
    ASSERT_TRUE (manager.start (snapshotWith ({}), instant).wasOk());
    EXPECT_EQ (manager.getState(), ExportState::finished);
    EXPECT_EQ (manager.getProgress(), 1.0f);

    pause.release();
    ASSERT_TRUE (exportkit::waitUntilFolderHolds (renders(), {})) << exportkit::namesIn (renders()).joinIntoString (", ");

    // The first job has stopped and cleaned up; it reported nothing over the cache hit.
    EXPECT_EQ (manager.getState(), ExportState::finished);
    EXPECT_EQ (manager.getProgress(), 1.0f);
    EXPECT_TRUE (manager.getMessage().isEmpty());
    EXPECT_TRUE (AudioExportManager::isUsableWavFile (cached));
    EXPECT_EQ (log->renderersMade.load(), 1);
}

// The drag-out WAV renders into the export cache: clearing or pruning the cache meanwhile leaves the
// running job's staging and temporary files, and the job finishes its WAV.
TEST_F (ExportManager, ClearingOrPruningTheCacheLeavesARunningJobsFiles)
{
    enum class Held { rendering, writingTheFinalFile };

    for (const auto held : { Held::rendering, Held::writingTheFinalFile })
    {
        for (const auto clears : { true, false })
        {
            const auto name = juce::String (held == Held::rendering ? "rendering" : "final") + (clears ? " clear" : " prune");
            SCOPED_TRACE (name);

            auto request = requestFor ({});
            request.destination = AudioExportManager::exportCacheFile ({}, "Instant");
            const auto cache = request.destination.getParentDirectory();
            ASSERT_TRUE (cache.getChildFile ("older_render.wav").replaceWithText (oldContents));

            exportkit::PausePoint pause;
            std::optional<exportkit::FinalFileWriteHold> finalFileHeld;

            if (held == Held::writingTheFinalFile)
                finalFileHeld.emplace (request.destination, pause);

            const auto rendererHeld = held == Held::rendering ? 4096 : std::numeric_limits<juce::int64>::max();
            AudioExportManager manager (exportkit::holdingRenderers (exportkit::sineRenderers (log), pause, rendererHeld));
            ASSERT_TRUE (manager.start (snapshotWith ({}), request).wasOk());
            ASSERT_TRUE (pause.waitUntilReached());

            const auto jobFiles = [&]
            {
                juce::StringArray names;

                for (const auto& file : cache.findChildFiles (juce::File::findFiles, false, "*"))
                    if (exportkit::isSiblingOf (file, request.destination))
                        names.add (file.getFileName());

                return names;
            };

            const auto filesBefore = jobFiles();
            EXPECT_EQ (filesBefore.size(), held == Held::rendering ? 1 : 2) << filesBefore.joinIntoString (", ");

            if (clears)
            {
                EXPECT_EQ (AudioExportManager::clearExportCache().getErrorMessage(), "One or more export-cache files are still in use");
            }
            else
            {
                // Every WAV older than now is past its age.
                AudioExportManager::pruneExportCache (-60.0);
                EXPECT_FALSE (cache.getChildFile ("older_render.wav").exists()) << "the pruning ran";
            }

            EXPECT_EQ (jobFiles(), filesBefore);
            pause.release();

            EXPECT_EQ (exportkit::waitForEnd (manager), ExportState::finished) << manager.getMessage();
            EXPECT_TRUE (AudioExportManager::isUsableWavFile (request.destination));
            EXPECT_EQ (jobFiles(), juce::StringArray()) << "the job cleans up after itself";
            cache.getChildFile ("older_render.wav").deleteFile();
            request.destination.deleteFile();
        }
    }
}

// A job reports its progress after every block; a start that replaces it may come between the job's
// test that it is still the newest and its store. Here reports of the replaced job come from more
// threads than the machine has cores, so that some of them are preempted between the two steps, while
// a cache hit replaces the job and sets the progress to 1, which must stay.
TEST_F (ExportManager, AReplacedJobNeverOverwritesTheProgressOfTheStartThatReplacedIt)
{
    const auto cached = AudioExportManager::exportCacheFile ("cd34", "Instant");
    ASSERT_TRUE (test::writeWavFile (cached, test::makeSine (2, 4800, rate, 441.0), rate));
    auto instant = requestFor ({});
    instant.destination = cached;
    const auto numReporters = (int) std::thread::hardware_concurrency() + 4;

    for (int round = 0; round < 20; ++round)
    {
        exportkit::PausePoint pause;
        AudioExportManager manager (exportkit::holdingRenderers (exportkit::sineRenderers (log), pause, 0));
        AudioExportManagerTestAccess access (manager);

        ASSERT_TRUE (manager.start (snapshotWith ({}), requestFor ("long.wav")).wasOk());
        ASSERT_TRUE (pause.waitUntilReached());
        const auto heldJob = access.generation();

        std::atomic<bool> reporting { true };
        std::vector<std::atomic<int>> reports ((size_t) numReporters);
        std::vector<std::thread> reporters;

        for (int i = 0; i < numReporters; ++i)
            reporters.emplace_back ([&, i]
            {
                while (reporting.load (std::memory_order_relaxed))
                {
                    access.reportProgress (heldJob, 0.25f);
                    ++reports[(size_t) i];
                }
            });

        // Each reporter has reported, and then each has finished a report begun before the start that
        // replaced the job: one preempted between its two steps has stored by then.
        const auto everyReporterPasses = [&] (const std::vector<int>& counts)
        {
            return test::waitUntil ([&]
            {
                for (size_t i = 0; i < counts.size(); ++i)
                    if (reports[i].load() <= counts[i])
                        return false;

                return true;
            });
        };

        const auto reported = everyReporterPasses (std::vector<int> ((size_t) numReporters, 0));
        const auto replaced = manager.start (snapshotWith ({}), instant).wasOk();
        std::vector<int> atStart;

        for (const auto& count : reports)
            atStart.push_back (count.load());

        const auto reportedSince = everyReporterPasses (atStart);
        reporting = false;

        for (auto& reporter : reporters)
            reporter.join();

        ASSERT_TRUE (reported && replaced && reportedSince) << "round " << round;
        ASSERT_EQ (manager.getState(), ExportState::finished) << "round " << round;
        ASSERT_EQ (manager.getProgress(), 1.0f) << "round " << round;
        pause.release();
    }
}

TEST_F (ExportManager, DestroyingAManagerStopsItsJobAndLeavesNoFiles)
{
    const auto request = requestFor ("abandoned.wav");
    ASSERT_TRUE (request.destination.replaceWithText (oldContents));

    exportkit::PausePoint pause;
    auto manager = std::make_unique<AudioExportManager> (exportkit::holdingRenderers (exportkit::sineRenderers (log), pause, 8192));

    ASSERT_TRUE (manager->start (snapshotWith ({}), request).wasOk());
    ASSERT_TRUE (pause.waitUntilReached());

    // Released only once the destructor has cancelled the job, so that the job's next block is stale.
    const auto* watched = manager.get();
    std::thread releaser ([&pause, watched]
    {
        test::waitUntil ([watched] { return watched->getState() == ExportState::cancelled; });
        pause.release();
    });

    manager.reset();
    releaser.join();

    EXPECT_EQ (exportkit::namesIn (renders()), juce::StringArray ("abandoned.wav"));
    EXPECT_EQ (request.destination.loadFileAsString(), oldContents);
}

// A folder in the destination's place cannot be replaced by a file: the job fails with the
// replacement text once the whole render is done, and removes the finished temporary file with it.
TEST_F (ExportManager, RendersToADestinationOfEveryLegalNameLength)
{
    // The staging and temporary siblings of a name of 220 to 255 bytes, one- or multi-byte, still fit
    // in a file name of their own.
    const juce::String names[] {
        juce::String::repeatedString ("r", 216) + ".wav",
        juce::String::repeatedString ("r", 251) + ".wav",
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 125) + "x.wav",            // é, two bytes each
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9d\x84\x9e"), 62) + "abc.wav", // four bytes each
    };

    AudioExportManager manager (exportkit::sineRenderers (log));

    for (const auto& name : names)
    {
        SCOPED_TRACE (juce::String (name.getNumBytesAsUTF8()) + " bytes");
        const auto request = requestFor (name);
        ASSERT_TRUE (manager.start (snapshotWith ({}), request).wasOk());
        ASSERT_EQ (exportkit::waitForEnd (manager), ExportState::finished) << manager.getMessage();
        EXPECT_EQ (framesOf (request.destination), 48000);
        EXPECT_EQ (exportkit::namesIn (renders()), juce::StringArray (name));
        request.destination.deleteFile();
    }
}

TEST_F (ExportManager, ADestinationThatIsAFolderFailsAtTheReplacementAndLeavesNothing)
{
    const auto request = requestFor ("folder.wav");
    ASSERT_TRUE (request.destination.createDirectory());
    ASSERT_TRUE (request.destination.getChildFile ("kept.txt").replaceWithText (oldContents));

    AudioExportManager manager (exportkit::sineRenderers (log));
    ASSERT_TRUE (manager.start (snapshotWith ({}), request).wasOk());
    ASSERT_EQ (exportkit::waitForEnd (manager), ExportState::failed);

    EXPECT_EQ (manager.getMessage(), "Could not replace the destination WAV");
    EXPECT_TRUE (request.destination.isDirectory());
    EXPECT_EQ (exportkit::namesIn (request.destination), juce::StringArray ("kept.txt"));
    EXPECT_EQ (exportkit::namesIn (renders()), juce::StringArray ("folder.wav"))
        << "left: " << exportkit::namesIn (renders()).joinIntoString (", ");
}

//==============================================================================
// A disk that fills while the staging file is written fails the job with the staging text: never a
// finished render whose file is short or silent at its end. CI runs as root, so a file-size limit in
// a child process stands in for the full disk.
TEST_F (ExportManager, ADiskThatFillsDuringTheRenderFailsTheJob)
{
    const auto snapshot = snapshotWith ({});
    const auto request = requestFor ("full.wav");

    // The staging file's whole size: 48000 float frames and the header.
    const auto measured = temporary.getFile ("measure.wav");
    {
        CheckedWavWriter writer (measured, rate, 2, 32, 32768);
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        ASSERT_TRUE (writer.write (silence, 48000) && writer.finish());
    }
    const auto stagingBytes = measured.getSize();
    measured.deleteFile();

    for (const auto limit : { stagingBytes / 2, stagingBytes - 1 })
    {
        ASSERT_TRUE (request.destination.replaceWithText (oldContents));

        const auto outcome = test::runUnderFileSizeLimit (limit, [&]
        {
            AudioExportManager manager (exportkit::sineRenderers (log));

            if (manager.start (snapshot, request).failed())
                return 10;

            switch (exportkit::waitForEnd (manager))
            {
                case ExportState::failed:
                    return manager.getMessage() == "Could not write rendered audio" ? 0 : 11;
                case ExportState::finished:
                    return 12;
                default:
                    return 13;
            }
        });

        EXPECT_EQ (outcome, 0) << "limit " << limit << " of " << stagingBytes << " bytes (12: reported finished)";
        EXPECT_EQ (request.destination.loadFileAsString(), oldContents) << limit;
        EXPECT_EQ (exportkit::namesIn (renders()), juce::StringArray ("full.wav")) << limit;
    }
}

// A volume that another program fills while the render runs: the failure names the full disk, and
// the job leaves nothing of its own behind.
TEST_F (ExportManager, AVolumeThatFillsDuringTheRenderIsNamedAsFull)
{
    const auto snapshot = snapshotWith ({});
    const auto request = requestFor ("full.wav");
    const auto estimate = AudioExportManager::planExport (snapshot, request).estimatedBytes;
    ASSERT_GT (estimate, 0);

    const test::ScopedNearlyFullVolume volume (renders(), 4 * estimate);
    exportkit::PausePoint pause;
    AudioExportManager manager (exportkit::holdingRenderers (exportkit::sineRenderers (log), pause, 4096));
    ASSERT_TRUE (manager.start (snapshot, request).wasOk());
    ASSERT_TRUE (pause.waitUntilReached());

    // All but a few bytes go to another file meanwhile.
    const auto filler = renders().getChildFile ("other program.bin");
    {
        juce::FileOutputStream out (filler);
        ASSERT_TRUE (out.openedOk());
        const juce::MemoryBlock bytes ((size_t) (volume.getFreeBytes() - 100), true);
        ASSERT_TRUE (out.write (bytes.getData(), bytes.getSize()));
        out.flush();
        ASSERT_TRUE (out.getStatus().wasOk());
    }

    pause.release();
    ASSERT_EQ (exportkit::waitForEnd (manager), ExportState::failed);
    EXPECT_EQ (manager.getMessage(), "The disk is full. Could not write rendered audio");
    EXPECT_EQ (exportkit::namesIn (renders()), juce::StringArray ("other program.bin"))
        << "left: " << exportkit::namesIn (renders()).joinIntoString (", ");
}

// The same for the final file: a disk that fills while the temporary file is written, after the
// staging file was complete, fails the job with the finishing text and leaves the old destination.
// Only the final file's writes meet the full disk, so that the staging file is whole.
TEST_F (ExportManager, ADiskThatFillsDuringTheFinalFileFailsTheJob)
{
    const auto snapshot = snapshotWith ({});

    for (const auto bitDepth : { ExportBitDepth::pcm16, ExportBitDepth::float32 })
    {
        auto request = requestFor ("full.wav");
        request.bitDepth = (int) bitDepth;
        const auto bits = bitDepth == ExportBitDepth::pcm16 ? 16 : 32;

        // The final file's whole size: 48000 frames and the header.
        const auto measured = temporary.getFile ("measure.wav");
        {
            CheckedWavWriter writer (measured, rate, 2, bits, 32768);
            juce::AudioBuffer<float> silence (2, 48000);
            silence.clear();
            ASSERT_TRUE (writer.write (silence, 48000) && writer.finish());
        }
        const auto finalBytes = measured.getSize();
        measured.deleteFile();

        // Half way through, or only its very last byte: the final file cannot grow beyond the limit,
        // while the staging file before it goes to the disk in full.
        for (const auto limit : { finalBytes / 2, finalBytes - 1 })
        {
            ASSERT_TRUE (request.destination.replaceWithText (oldContents));

            const test::ScopedWriteInterception fullDisk ([&request, limit] (const juce::File& file, juce::int64 position, size_t numBytes)
            {
                const auto beyondLimit = position + (juce::int64) numBytes > limit;
                return exportkit::isFinalFileOf (file, request.destination) && beyondLimit ? test::WriteOutcome::failNoSpace
                                                                                            : test::WriteOutcome::proceed;
            });

            AudioExportManager manager (exportkit::sineRenderers (log));
            ASSERT_TRUE (manager.start (snapshot, request).wasOk());
            EXPECT_EQ (exportkit::waitForEnd (manager), ExportState::failed) << bits << " bits, limit " << limit;
            EXPECT_EQ (manager.getMessage(), "Could not finalize the output WAV") << bits << " bits, limit " << limit;
            EXPECT_EQ (request.destination.loadFileAsString(), oldContents) << bits << " bits, limit " << limit;
            EXPECT_EQ (exportkit::namesIn (renders()), juce::StringArray ("full.wav")) << bits << " bits, limit " << limit;
        }
    }
}
