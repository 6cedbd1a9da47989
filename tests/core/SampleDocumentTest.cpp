/*
 * Drives SampleDocument through loads, restores from saved state, adoption, clearing and
 * destruction. probedOptions swaps the file loader for a LoaderProbe and the time source for a
 * ManualClock. A test holds one file's load open with LoaderProbe::hold and waits on entered. It
 * then changes the document, signals released and polls for the outcome, so a race between a
 * running load and a newer request plays out in a fixed order. The probe's weak references show
 * whether the document kept or dropped each decoded sample, and the manual clock decides when
 * retired samples may be freed.
 */
#include <gtest/gtest.h>

#include "core/SampleDocument.h"
#include "support/FixtureFiles.h"
#include "support/Polling.h"
#include "support/TestSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <pthread.h>
 #include <sys/stat.h>
#endif

using namespace tesseran;
using namespace std::chrono_literals;

namespace
{
    // Limit in milliseconds for each wait on the probe's entered event, so a load that never
    // starts fails its ASSERT instead of hanging the test.
    constexpr int waitLimitMs = 20000;

    // Polls until the status leaves loading. It returns false if test::waitUntil gives up first,
    // which is why callers wrap it in ASSERT_TRUE.
    bool waitWhileLoading (const SampleDocument& document)
    {
        return test::waitUntil ([&] { return document.getStatus() != SampleStatus::loading; });
    }

    // Writes a mono 16-bit sine at 48 kHz; 0.5 s gives 24000 frames. An ASSERT inside a void
    // helper only returns from the helper, so a failed write is recorded but the calling test goes
    // on.
    void writeSineWav (const juce::File& file, double seconds, double frequency)
    {
        constexpr double sampleRate = 48000.0;
        ASSERT_TRUE (test::writeWavFile (file, test::makeSine (1, (int) (seconds * sampleRate), sampleRate, frequency),
                                         sampleRate, 16));
    }

    // Stands in for the file loader. It counts calls, can hold the load of one file open until the test
    // releases it, and keeps a weak reference to every sample it returns, so that a test can see when
    // the document has let go of a result (a stale result is dropped as soon as its job ends).
    struct LoaderProbe
    {
        // Number of loads the document started; tests expect it to stay 0 when a path is refused
        // before any loader runs.
        std::atomic<int> calls { 0 };
        // When set, a held load polls shouldCancel while it waits and returns a failure as soon as
        // it sees a request; when clear, it waits for released regardless.
        std::atomic<bool> honourCancel { false };
        // Whether the held load saw a cancel request, either during its wait or right after being
        // released.
        std::atomic<bool> cancelSeen { false };
        // Signalled once a held load is waiting, so the test knows the load is running on the
        // worker thread before it acts.
        juce::WaitableEvent entered;
        // Manual-reset (true): once the test signals it, it stays signalled, and any later held
        // load passes straight through.
        juce::WaitableEvent released { true };

        // Guards heldPath, fakeResult, returned, maximumSeconds and threadName, which both the
        // worker thread and the test thread touch.
        std::mutex mutex;
        juce::String heldPath;
        std::shared_ptr<const SampleData> fakeResult; // returned instead of decoding, when set
        // One entry per load that ran to the end, in order; a failure pushes a null sample. An
        // expired entry means nobody, the document included, still owns that result.
        std::vector<std::weak_ptr<const SampleData>> returned;
        // The maximum duration passed to each call; the first test expects the document to ask for
        // 1800 seconds.
        std::vector<double> maximumSeconds;
        juce::String threadName;

        // Only a load whose full path equals this one is held; every other file runs straight
        // through.
        void hold (const juce::File& file)
        {
            const std::lock_guard<std::mutex> sl (mutex);
            heldPath = file.getFullPathName();
        }

        /** True once exactly `count` loads have returned and the document has let go of the last one. */
        bool lastResultDropped (size_t count)
        {
            const std::lock_guard<std::mutex> sl (mutex);
            // Checking the count first keeps an earlier load's expired entry from being mistaken
            // for the one under test.
            return returned.size() == count && returned.back().expired();
        }

        std::weak_ptr<const SampleData> lastReturned()
        {
            const std::lock_guard<std::mutex> sl (mutex);
            return returned.empty() ? std::weak_ptr<const SampleData>() : returned.back();
        }

        // Records the call under the lock and copies out the hold decision and any fake result, so
        // the wait itself runs unlocked and the test can take the mutex meanwhile. A held load
        // signals entered, then waits for released, polling for cancellation when honourCancel is
        // set; afterwards it decodes or returns the fake.
        SampleLoadResult load (const juce::File& file, double maximum, const std::function<bool()>& shouldCancel)
        {
            ++calls;
            bool isHeld;
            std::shared_ptr<const SampleData> fake;
            {
                const std::lock_guard<std::mutex> sl (mutex);
                maximumSeconds.push_back (maximum);
                threadName = currentThreadName();
                isHeld = file.getFullPathName() == heldPath;
                fake = fakeResult;
            }

            if (isHeld)
            {
                entered.signal();

                // wait (1) times out after a millisecond, giving the loop a chance to poll
                // shouldCancel between waits.
                while (! released.wait (1))
                {
                    if (honourCancel && shouldCancel())
                    {
                        cancelSeen = true;
                        return SampleLoadResult::failure (3, "cancelled");
                    }
                }

                // Records whether the document had asked to cancel by the time the test released
                // the load.
                cancelSeen = shouldCancel();
            }

            // A held load goes on to the end even when cancelled: the document must ignore it.
            auto result = fake != nullptr ? SampleLoadResult { fake, 0, {} } : loadSampleFile (file, maximum);

            // The result is stored under the lock because the test reads returned from its own
            // thread.
            const std::lock_guard<std::mutex> sl (mutex);
            returned.push_back (result.sample);
            return result;
        }

        // Reads the calling thread's name on POSIX systems; elsewhere it returns the name the
        // first test expects, so that check cannot fail there.
        static juce::String currentThreadName()
        {
           #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
            // Linux wants a buffer of at least 16 bytes including the terminator; 64 covers that.
            char name[64] = {};
            pthread_getname_np (pthread_self(), name, sizeof (name));
            return name;
           #else
            return "SampleLoad";
           #endif
        }
    };

    struct ManualClock
    {
        // Starts one hour after the steady clock's epoch and moves only when a test adds to it, so
        // retirement ages are exact to the millisecond.
        std::chrono::steady_clock::time_point now { std::chrono::steady_clock::time_point {} + 1h };
    };

    // Counts change broadcasts; the tests deliver pending ones by calling dispatchPendingMessages
    // on the document.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    class SampleDocumentTest : public ::testing::Test
    {
    protected:
        // Writes two sines of different length and pitch into this test's own folder: fileA is 0.5
        // s at 440 Hz and fileB is 0.25 s at 660 Hz.
        void SetUp() override
        {
            ASSERT_TRUE (folder.isDirectory());

            fileA = folder.getChildFile ("a.wav");
            fileB = folder.getChildFile ("b.wav");
            writeSineWav (fileA, 0.5, 440.0);
            writeSineWav (fileB, 0.25, 660.0);
        }

        // The probe outlives the document when a test lets a load run past the document's end.
        SampleDocument::Options probedOptions()
        {
            SampleDocument::Options options;
            // Both lambdas capture the shared_ptrs by value, so a loader job still running after
            // the document is gone keeps the probe and the clock alive.
            options.loader = [probe = probe] (const juce::File& file, double maximum, const std::function<bool()>& cancel)
            {
                return probe->load (file, maximum, cancel);
            };
            options.clock = [clock = clock] { return clock->now; };
            return options;
        }

        // ctest runs every test in a process of its own, all at once: each needs a folder no other shares.
        test::TemporaryFolder temporary;
        // Binds to the member declared just above it, which is constructed first because members
        // are built in declaration order.
        const juce::File& folder = temporary.getFolder();
        juce::File fileA, fileB;
        std::shared_ptr<LoaderProbe> probe = std::make_shared<LoaderProbe>();
        std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    };
}

//==============================================================================
TEST_F (SampleDocumentTest, LoadsAFileOnItsOwnThreadAndPublishesIt)
{
    SampleDocument document { probedOptions() };
    ChangeCounter changes;
    document.addChangeListener (&changes);

    EXPECT_EQ (document.getStatus(), SampleStatus::empty);
    EXPECT_EQ (document.audioThreadSample(), nullptr);

    // Holding fileA keeps the status at loading long enough to observe it and its first broadcast.
    probe->hold (fileA);
    document.loadFile (fileA);
    ASSERT_TRUE (probe->entered.wait (waitLimitMs));
    EXPECT_EQ (document.getStatus(), SampleStatus::loading);
    document.dispatchPendingMessages();
    // One broadcast so far, for entering the loading state.
    EXPECT_EQ (changes.count, 1);

    probe->released.signal();
    ASSERT_TRUE (waitWhileLoading (document));
    ASSERT_EQ (document.getStatus(), SampleStatus::ready) << document.getStatusMessage();

    const auto sample = document.getSample();
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (document.audioThreadSample(), sample.get());
    EXPECT_EQ (sample->fullPath, fileA.getFullPathName());
    EXPECT_EQ (document.getPath(), fileA.getFullPathName());
    EXPECT_EQ (document.getFingerprint(), sample->fingerprint);
    // 64 characters: a SHA-256 digest written as hex.
    EXPECT_EQ (document.getFingerprint().length(), 64);
    EXPECT_TRUE (document.getStatusMessage().isEmpty());

    document.dispatchPendingMessages();
    // The second broadcast comes from publishing the loaded sample.
    EXPECT_EQ (changes.count, 2);
    EXPECT_EQ (probe->threadName, juce::String ("SampleLoad"));
    // The document asks the loader for at most 1800 seconds, the 30-minute limit, and makes
    // exactly one call.
    EXPECT_EQ (probe->maximumSeconds, std::vector<double> { 1800.0 });

    document.removeChangeListener (&changes);
}

TEST_F (SampleDocumentTest, NewerLoadWinsOverOneStillRunning)
{
    SampleDocument document { probedOptions() };

    probe->hold (fileA);
    document.loadFile (fileA);
    ASSERT_TRUE (probe->entered.wait (waitLimitMs));

    // Asking for fileB while A is held makes A stale; honourCancel is off, so A only notices the
    // cancel request once it is released.
    document.loadFile (fileB);
    probe->released.signal(); // A now decodes to the end, though it has been asked to stop

    ASSERT_TRUE (waitWhileLoading (document));
    // B's result is published even though A finishes after B was requested.
    ASSERT_EQ (document.getStatus(), SampleStatus::ready) << document.getStatusMessage();
    EXPECT_EQ (document.getSample()->fullPath, fileB.getFullPathName());
    EXPECT_EQ (document.getPath(), fileB.getFullPathName());
    EXPECT_TRUE (probe->cancelSeen);

    // A was decoded but never published: with the clock standing still nothing retired is ever
    // freed, so A's sample being gone shows that the document never held it.
    const std::lock_guard<std::mutex> sl (probe->mutex);
    ASSERT_EQ (probe->returned.size(), 2u);
    EXPECT_TRUE (probe->returned[0].expired());
    EXPECT_FALSE (probe->returned[1].expired());
}

TEST_F (SampleDocumentTest, ClearRightAfterALoadLeavesTheDocumentEmpty)
{
    SampleDocument document { probedOptions() };

    probe->hold (fileA);
    document.loadFile (fileA);
    ASSERT_TRUE (probe->entered.wait (waitLimitMs));

    // clear takes effect at once, while A is still held.
    document.clear();
    EXPECT_EQ (document.getStatus(), SampleStatus::empty);

    probe->released.signal();
    // Waiting until the document has dropped A's result shows the finished job was handled before
    // the checks below run.
    ASSERT_TRUE (test::waitUntil ([&] { return probe->lastResultDropped (1); }));

    EXPECT_EQ (document.getStatus(), SampleStatus::empty);
    EXPECT_EQ (document.getSample(), nullptr);
    EXPECT_EQ (document.audioThreadSample(), nullptr);
    EXPECT_TRUE (document.getPath().isEmpty());
    EXPECT_TRUE (document.getStatusMessage().isEmpty());
}

TEST_F (SampleDocumentTest, MissingFileKeepsTheStateReference)
{
    SampleDocument document { probedOptions() };
    // Starts from a ready sample, so the test shows the restore replaces it rather than leaving it
    // in place.
    document.adoptSample (test::makeSilentSample (fileA.getFullPathName(), "abc"));

    const juce::String missingPath = folder.getChildFile ("gone").getChildFile ("loop.wav").getFullPathName();
    // A 64-character recorded fingerprint; the document keeps it as given for the next save even
    // though nothing is loaded.
    const juce::String recorded = juce::String::repeatedString ("0f", 32);
    document.restoreSampleFromState (missingPath, recorded);

    EXPECT_EQ (document.getStatus(), SampleStatus::relinkNeeded);
    EXPECT_EQ (document.getStatusMessage(), "Sample file is missing: " + missingPath);
    EXPECT_EQ (document.getPath(), missingPath);
    EXPECT_EQ (document.getFingerprint(), recorded);
    EXPECT_EQ (document.getSample(), nullptr);
    EXPECT_EQ (document.audioThreadSample(), nullptr);

    // A folder is not a sample file either.
    document.restoreSampleFromState (folder.getFullPathName(), recorded);
    EXPECT_EQ (document.getStatus(), SampleStatus::relinkNeeded);
    EXPECT_EQ (document.getPath(), folder.getFullPathName());
    // Neither restore reached the loader: both paths were refused before any job started.
    EXPECT_EQ (probe->calls, 0);
}

TEST_F (SampleDocumentTest, AStateNamingAMissingFileWinsOverALoadStillRunning)
{
    SampleDocument document { probedOptions() };
    probe->hold (fileA);
    document.loadFile (fileA);
    ASSERT_TRUE (probe->entered.wait (waitLimitMs));

    // The restored state names a file that is gone; the load that was running when it arrived finishes
    // afterwards and must not replace the relink request with its sample.
    const juce::String missingPath = folder.getChildFile ("gone").getChildFile ("loop.wav").getFullPathName();
    // The restore arrives while A is held, so the later result of A is stale.
    document.restoreSampleFromState (missingPath, juce::String::repeatedString ("0f", 32));
    probe->released.signal();
    ASSERT_TRUE (test::waitUntil ([&] { return probe->lastResultDropped (1); }));

    // A's result, arriving after the restore, changed nothing.
    EXPECT_EQ (document.getStatus(), SampleStatus::relinkNeeded);
    EXPECT_EQ (document.getPath(), missingPath);
    EXPECT_EQ (document.audioThreadSample(), nullptr);
}

TEST_F (SampleDocumentTest, PathsThatAreNotAbsoluteHereAreNeverResolvedAgainstTheWorkingDirectory)
{
    // Files with these very names sit in the working directory; none of them may be picked up.
    struct WorkingDirectory
    {
        // Puts the process's working directory back when the test ends, even when an ASSERT
        // returns early.
        ~WorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }
        const juce::File previous = juce::File::getCurrentWorkingDirectory();
    } restoreAtEnd;

    // With the folder as working directory, every relative name below would resolve to a file that
    // really exists.
    ASSERT_TRUE (folder.setAsCurrentWorkingDirectory());

    juce::StringArray present { "a.wav", "sub/a.wav" };
   #if ! JUCE_WINDOWS
    present.addArray ({ "C:\\Samples\\a.wav", "C:/Samples/a.wav" }); // a state saved on Windows
   #endif

    // Every written name is restored, plus three prefixed forms. Of these, ./a.wav would reach a
    // written file if it were resolved against the working directory.
    auto paths = present;
    paths.addArray ({ "./a.wav", "../a.wav", "~/a.wav" });

    for (const auto& relative : present)
    {
        const auto file = folder.getChildFile (relative);
        // Some names have a folder part, and that folder has to exist before the WAV can be
        // written.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        writeSineWav (file, 0.1, 220.0);
    }

    SampleDocument document { probedOptions() };

    // Each path, whatever its form, becomes a relink request that keeps the path and fingerprint
    // exactly as given.
    for (const auto& p : paths)
    {
        document.restoreSampleFromState (p, "fingerprint");
        EXPECT_EQ (document.getStatus(), SampleStatus::relinkNeeded) << p;
        EXPECT_EQ (document.getStatusMessage(), "Sample file is missing: " + p) << p;
        EXPECT_EQ (document.getPath(), p);
        EXPECT_EQ (document.getFingerprint(), juce::String ("fingerprint"));
    }

    EXPECT_EQ (probe->calls, 0);
}

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
TEST_F (SampleDocumentTest, OnlyRegularFilesAreOpened)
{
    // Opening a FIFO for reading blocks until a writer comes; a device node may never end.
    const auto fifo = folder.getChildFile ("pipe.wav");
    // Creates a named pipe with a .wav name, so only the kind of file, not its extension, can
    // cause it to be refused.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto directory = folder.getChildFile ("folder.wav");
    ASSERT_TRUE (directory.createDirectory().wasOk());

    SampleDocument document { probedOptions() };

    // /dev/null is a device: it exists, yet a restore treats it like a missing file because it is
    // not a regular file.
    for (const auto& p : { fifo.getFullPathName(), juce::String ("/dev/null") })
    {
        document.restoreSampleFromState (p, {});
        EXPECT_EQ (document.getStatus(), SampleStatus::relinkNeeded) << p;
        EXPECT_EQ (document.getStatusMessage(), "Sample file is missing: " + p);
    }

    // Chosen or dropped, each is refused by what it is, and none reaches a loader.
    const std::pair<juce::File, juce::String> loads[] {
        { fifo, "'pipe.wav' is not a regular file (a folder, a named pipe or a device), so it cannot be loaded as audio." },
        { juce::File ("/dev/null"), "'null' is not a regular file (a folder, a named pipe or a device), so it cannot be loaded as audio." },
        { directory, "'folder.wav' is not a regular file (a folder, a named pipe or a device), so it cannot be loaded as audio." },
        { folder.getChildFile ("gone.wav"), "File not found: " + folder.getChildFile ("gone.wav").getFullPathName() },
    };

    for (const auto& [file, message] : loads)
    {
        // Unlike a restore, loadFile ends in failed with a message that gives the reason.
        document.loadFile (file);
        ASSERT_TRUE (waitWhileLoading (document));
        EXPECT_EQ (document.getStatus(), SampleStatus::failed) << file.getFullPathName();
        EXPECT_EQ (document.getStatusMessage(), message);
    }

    // The type and existence checks run before the loader, so the probe is never called.
    EXPECT_EQ (probe->calls, 0);
}
#endif

TEST_F (SampleDocumentTest, ChangedContentsNeedARelink)
{
    juce::String savedFingerprint;
    {
        // Default options: the real loader and clock, so the fingerprint is the digest of fileA's
        // bytes.
        SampleDocument first;
        first.loadFile (fileA);
        ASSERT_TRUE (waitWhileLoading (first));
        ASSERT_EQ (first.getStatus(), SampleStatus::ready) << first.getStatusMessage();
        savedFingerprint = first.getFingerprint();
    }

    // Same duration and format give the same size, so only the bytes, and therefore the
    // fingerprint, differ.
    writeSineWav (fileA, 0.5, 880.0); // same name, other contents

    SampleDocument document;
    document.restoreSampleFromState (fileA.getFullPathName(), savedFingerprint);
    ASSERT_TRUE (waitWhileLoading (document));

    EXPECT_EQ (document.getStatus(), SampleStatus::relinkNeeded);
    EXPECT_EQ (document.getStatusMessage(),
               "Sample contents changed since the project or preset was saved. Relink the source.");
    EXPECT_EQ (document.getSample(), nullptr);
    EXPECT_EQ (document.audioThreadSample(), nullptr);
    EXPECT_EQ (document.getPath(), fileA.getFullPathName());
    EXPECT_EQ (document.getFingerprint(), savedFingerprint); // a save still asks for the original contents

    // Relinking is an ordinary load: whatever the file holds now is taken.
    document.loadFile (fileA);
    ASSERT_TRUE (waitWhileLoading (document));
    EXPECT_EQ (document.getStatus(), SampleStatus::ready);
    EXPECT_NE (document.getFingerprint(), savedFingerprint);
}

TEST_F (SampleDocumentTest, RestoringTheSameStateTwiceStartsOneLoad)
{
    SampleDocument document { probedOptions() };

    // An empty recorded fingerprint accepts whatever the file holds.
    document.restoreSampleFromState (fileA.getFullPathName(), {});
    ASSERT_TRUE (waitWhileLoading (document));
    ASSERT_EQ (document.getStatus(), SampleStatus::ready);
    const auto fingerprint = document.getFingerprint();
    const auto sample = document.getSample();

    // The same path with the fingerprint it already has, or with none, matches the state in place:
    // no second load, and the same sample object.
    document.restoreSampleFromState (fileA.getFullPathName(), fingerprint);
    document.restoreSampleFromState (fileA.getFullPathName(), {});
    EXPECT_EQ (document.getStatus(), SampleStatus::ready);
    EXPECT_EQ (document.getSample(), sample);
    EXPECT_EQ (probe->calls, 1);

    // Another recorded fingerprint is another state: the file is read again and compared.
    document.restoreSampleFromState (fileA.getFullPathName(), juce::String::repeatedString ("0", 64));
    ASSERT_TRUE (waitWhileLoading (document));
    EXPECT_EQ (probe->calls, 2);
    // The file's digest is not the recorded one, so the sample is withheld.
    EXPECT_EQ (document.getStatus(), SampleStatus::relinkNeeded);
}

TEST_F (SampleDocumentTest, FailedLoadSilencesTheOldSampleButKeepsItsReference)
{
    const auto corrupt = folder.getChildFile ("corrupt.wav");
    // Text in a .wav file passes the extension check but fails to decode.
    ASSERT_TRUE (corrupt.replaceWithText ("this is no audio"));

    SampleDocument document { probedOptions() };
    document.loadFile (fileA);
    ASSERT_TRUE (waitWhileLoading (document));
    ASSERT_EQ (document.getStatus(), SampleStatus::ready);
    const auto fingerprint = document.getFingerprint();

    // One undecodable file and one missing file. Each silences the old sample at once, yet path
    // and fingerprint still name fileA, so a save keeps the old reference.
    for (const auto& file : { corrupt, folder.getChildFile ("nothing-here.wav") })
    {
        document.loadFile (file);
        ASSERT_TRUE (waitWhileLoading (document));
        EXPECT_EQ (document.getStatus(), SampleStatus::failed) << file.getFileName();
        EXPECT_FALSE (document.getStatusMessage().isEmpty());
        EXPECT_EQ (document.audioThreadSample(), nullptr);
        EXPECT_EQ (document.getSample(), nullptr);
        EXPECT_EQ (document.getPath(), fileA.getFullPathName());
        EXPECT_EQ (document.getFingerprint(), fingerprint);
    }

    // After the loop the message is the one from the last failure, the missing file.
    EXPECT_EQ (document.getStatusMessage(), "File not found: " + folder.getChildFile ("nothing-here.wav").getFullPathName());
}

TEST_F (SampleDocumentTest, AdoptedSampleIsReadyAndOverridesALoadStillRunning)
{
    SampleDocument document { probedOptions() };

    probe->hold (fileA);
    // A restore with no fingerprint starts the held load in the same way loadFile does.
    document.restoreSampleFromState (fileA.getFullPathName(), {});
    ASSERT_TRUE (probe->entered.wait (waitLimitMs));

    const auto adopted = test::makeSilentSample ("/render/source.wav", "feed");
    // Adoption publishes synchronously: status, audio-thread pointer, path and fingerprint have
    // all changed by the time the call returns.
    document.adoptSample (adopted);
    EXPECT_EQ (document.getStatus(), SampleStatus::ready);
    EXPECT_EQ (document.audioThreadSample(), adopted.get());
    EXPECT_EQ (document.getPath(), juce::String ("/render/source.wav"));
    EXPECT_EQ (document.getFingerprint(), juce::String ("feed"));

    probe->released.signal();
    ASSERT_TRUE (test::waitUntil ([&] { return probe->lastResultDropped (1); }));
    // The held load's result was dropped; the adopted sample is still the one published.
    EXPECT_EQ (document.getSample(), adopted);

    // Adopting null empties the document, and the path goes with it.
    document.adoptSample (nullptr);
    EXPECT_EQ (document.getStatus(), SampleStatus::empty);
    EXPECT_EQ (document.audioThreadSample(), nullptr);
    EXPECT_TRUE (document.getPath().isEmpty());
}

TEST_F (SampleDocumentTest, RetiredSamplesLiveTwoSecondsOnTheMonotonicClock)
{
    SampleDocument document { probedOptions() };

    // Adopting a second sample retires the first, which then ages on the manual clock.
    document.adoptSample (test::makeSilentSample ("/s/one.wav", "1"));
    const std::weak_ptr<const SampleData> first = document.getSample();
    document.adoptSample (test::makeSilentSample ("/s/two.wav", "2"));

    // At exactly 2000 ms a block may still be using it: neither the timer nor a publish frees it.
    clock->now += 2000ms;
    document.timerCallback();
    // Loading B also publishes, and a publish purges as well, so the exact 2000 ms boundary is
    // checked twice.
    document.loadFile (fileB);
    ASSERT_TRUE (waitWhileLoading (document));
    ASSERT_EQ (document.getStatus(), SampleStatus::ready);
    EXPECT_FALSE (first.expired());

    // One millisecond past the limit, the purge that runs with the next publish frees the first
    // sample.
    clock->now += 1ms;
    document.adoptSample (test::makeSilentSample ("/s/three.wav", "3"));
    EXPECT_TRUE (first.expired());

    // The timer frees what is old enough too.
    const std::weak_ptr<const SampleData> loaded = probe->lastReturned();
    ASSERT_FALSE (loaded.expired());
    // Its age is now 2001 ms, over the limit, so the timer's purge frees it.
    clock->now += 2001ms;
    document.timerCallback();
    EXPECT_TRUE (loaded.expired());
}

TEST_F (SampleDocumentTest, WorkerThreadDocumentRunsNoTimerAndPurgesWhenItPublishes)
{
    SampleDocument realtimeDocument;
    // A document built with default options on the test thread starts its purge timer.
    EXPECT_TRUE (realtimeDocument.isTimerRunning());

    auto options = probedOptions();
    // With purgeOnTimer off, and the document built on another thread, no timer runs and purging
    // happens only on publish.
    options.purgeOnTimer = false;

    std::unique_ptr<SampleDocument> document;
    std::thread worker ([&] { document = std::make_unique<SampleDocument> (options); });
    worker.join();
    EXPECT_FALSE (document->isTimerRunning());

    document->adoptSample (test::makeSilentSample ("/s/one.wav", "1"));
    const std::weak_ptr<const SampleData> first = document->getSample();
    document->adoptSample (test::makeSilentSample ("/s/two.wav", "2"));

    clock->now += 2001ms;
    // The first sample has been retired for 2001 ms, so this publish frees it.
    document->adoptSample (test::makeSilentSample ("/s/three.wav", "3"));
    EXPECT_TRUE (first.expired());

    // The document is also destroyed on a thread other than the test's.
    std::thread closer ([&] { document.reset(); });
    closer.join();
}

TEST_F (SampleDocumentTest, DestructionStopsAHeldLoadAndReturns)
{
    // The held load returns as soon as it sees the destructor's cancel request.
    probe->honourCancel = true;
    probe->hold (fileA);

    auto document = std::make_unique<SampleDocument> (probedOptions());
    document->loadFile (fileA);
    ASSERT_TRUE (probe->entered.wait (waitLimitMs));

    // Without the cancel request the held load would never end: the document would give up after its
    // close timeout and the probe would not have seen the request.
    document.reset();

    EXPECT_TRUE (probe->cancelSeen);
}

TEST_F (SampleDocumentTest, ALoadThatOutlivesItsDocumentNeverReachesIt)
{
    // This load ignores the cancel request and runs past the document's bounded wait; its result
    // must then go nowhere (AddressSanitizer reports any touch of the freed document).
    probe->hold (fileA);
    {
        const std::lock_guard<std::mutex> sl (probe->mutex);
        // The probe returns this sample instead of decoding, so the test can watch for the moment
        // its last owner lets go.
        probe->fakeResult = test::makeSilentSample (fileA.getFullPathName(), "late");
    }

    auto options = probedOptions();
    // The destructor waits at most 50 ms for the running load and then returns without it.
    options.closeTimeoutMs = 50;
    auto document = std::make_unique<SampleDocument> (std::move (options));
    document->loadFile (fileA);
    ASSERT_TRUE (probe->entered.wait (waitLimitMs));

    document.reset();

    std::weak_ptr<const SampleData> late;
    {
        // The probe drops its own reference, leaving the running load's result as the only owner.
        const std::lock_guard<std::mutex> sl (probe->mutex);
        late = probe->fakeResult;
        probe->fakeResult.reset();
    }

    probe->released.signal();
    // The sample expiring shows that the late result was released, not stored anywhere.
    ASSERT_TRUE (test::waitUntil ([&] { return late.expired(); }));
    // The cancel request from the destructor was seen once the load was released.
    EXPECT_TRUE (probe->cancelSeen);
}
