/*
 * Checks how readHostTransport turns what a play head reports into a HostTransportSnapshot, and
 * how the processor publishes that snapshot from the audio callback so getTransportSnapshot can
 * read it on other threads. The first test runs a table of position reports, some with invalid
 * tempo, time signature or position, and expects each bad field to fall back to 120 BPM, 4/4 or
 * position 0 on its own. The other tests drive the publishing side through CallbackRig and its
 * access object. A rendered block publishes the snapshot, and a sequence counter left odd makes
 * the reader return the defaults. A writer thread that publishes without pause must never let the
 * reader copy fields from two different writes.
 */
#include <gtest/gtest.h>

#include "core/processor/BlockBuilders.h"
#include "core/processor/CallbackRig.h"

#include <cmath>
#include <functional>
#include <thread>

using namespace callbackrig;

// The host transport as the callback reads it from the play head and publishes it to other threads.

TEST (HostTransport, ReadsWhatThePlayHeadReportsAndFallsBackToTheDefaults)
{
    using PositionInfo = juce::AudioPlayHead::PositionInfo;
    using TimeSignature = juce::AudioPlayHead::TimeSignature;

    // A null play head stands for having no host; the values checked here are the defaults that
    // every fallback case below compares against.
    const auto defaults = readHostTransport (nullptr);
    EXPECT_EQ (defaults.bpm, 120.0);
    EXPECT_EQ (defaults.timeSigNumerator, 4);
    EXPECT_EQ (defaults.timeSigDenominator, 4);
    EXPECT_FALSE (defaults.isPlaying);
    EXPECT_FALSE (defaults.hostAnswered);

    FakePlayHead silent;
    // head.position is never assigned here, unlike in the loop below, so the play head has no
    // position to give.
    EXPECT_FALSE (readHostTransport (&silent).hostAnswered) << "a host that answers nothing gives the defaults";

    // Each case fills only some PositionInfo fields and lists the snapshot it expects; a field the
    // case leaves unset expects its default, which is 0 for the ppq position.
    struct Case
    {
        const char* name;
        std::function<void (PositionInfo&)> fill;
        double bpm, ppq;
        int numerator, denominator;
    };

    // Only a positive finite tempo is taken: 0, -10, NaN and infinity all give 120 BPM. A 0/0
    // signature gives 4/4 and a NaN position gives 0, each without disturbing the other fields.
    const Case cases[] = {
        { "tempo, position and 3/4", [] (auto& p) { p.setBpm (90.0); p.setPpqPosition (8.5); p.setTimeSignature (TimeSignature { 3, 4 }); }, 90.0, 8.5, 3, 4 },
        { "tempo without a time signature", [] (auto& p) { p.setBpm (140.0); }, 140.0, 0.0, 4, 4 },
        { "tempo 0", [] (auto& p) { p.setBpm (0.0); }, 120.0, 0.0, 4, 4 },
        { "negative tempo", [] (auto& p) { p.setBpm (-10.0); }, 120.0, 0.0, 4, 4 },
        { "tempo NaN", [] (auto& p) { p.setBpm (std::nan ("")); }, 120.0, 0.0, 4, 4 },
        { "tempo infinite", [] (auto& p) { p.setBpm (HUGE_VAL); }, 120.0, 0.0, 4, 4 },
        { "time signature 0/0", [] (auto& p) { p.setTimeSignature (TimeSignature { 0, 0 }); }, 120.0, 0.0, 4, 4 },
        { "position NaN", [] (auto& p) { p.setPpqPosition (std::nan ("")); }, 120.0, 0.0, 4, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakePlayHead head;
        PositionInfo info;
        // Playing is set before the case's fill, so even the cases where every other field falls
        // back must still report hostAnswered and isPlaying as true.
        info.setIsPlaying (true);
        c.fill (info);
        head.position = info;

        const auto snapshot = readHostTransport (&head);
        EXPECT_TRUE (snapshot.hostAnswered);
        EXPECT_TRUE (snapshot.isPlaying);
        EXPECT_EQ (snapshot.bpm, c.bpm);
        EXPECT_EQ (snapshot.ppqPosition, c.ppq);
        EXPECT_EQ (snapshot.timeSigNumerator, c.numerator);
        EXPECT_EQ (snapshot.timeSigDenominator, c.denominator);
    }
}

// The play head is attached only for the one render and detached before the snapshot is read, so
// the checked values can only come from what the callback published during that render.
TEST (HostTransport, SnapshotIsPublishedByTheCallback)
{
    CallbackRig rig;
    EXPECT_FALSE (rig.processor.getTransportSnapshot().hostAnswered);

    FakePlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (96.0);
    info.setPpqPosition (12.0);
    info.setIsPlaying (true);
    info.setIsLooping (true);
    info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 8.0, 16.0 });
    head.position = info;
    rig.processor.setPlayHead (&head);
    rig.render (512);
    rig.processor.setPlayHead (nullptr);

    const auto snapshot = rig.processor.getTransportSnapshot();
    EXPECT_TRUE (snapshot.hostAnswered);
    EXPECT_EQ (snapshot.bpm, 96.0);
    EXPECT_EQ (snapshot.ppqPosition, 12.0);
    EXPECT_TRUE (snapshot.isLooping);
    EXPECT_EQ (snapshot.loopStartPpq, 8.0);
    EXPECT_EQ (snapshot.loopEndPpq, 16.0);
    // An even count means no write is in progress; after a finished publish the counter must be
    // back on an even value, which the next test shows is the condition for a reader to accept a
    // copy.
    EXPECT_EQ (rig.access.transportSequence().load() % 2, 0u);
}

TEST (HostTransport, ReaderGivesUpWithTheDefaultsWhileAWriteIsInProgress)
{
    CallbackRig rig;
    HostTransportSnapshot published;
    published.bpm = 150.0;
    published.hostAnswered = true;
    // Publishing directly, without a render, shows that a completed publish is visible at once;
    // the 150 BPM marks it apart from the defaults.
    rig.access.publishHostTransport (published);
    ASSERT_EQ (rig.processor.getTransportSnapshot().bpm, 150.0);

    // A writer stuck between its two increments: every attempt sees an odd count.
    rig.access.transportSequence().fetch_add (1);
    // With the count held odd, every read attempt sees a write in progress. The reader returns the
    // defaults rather than the last published 150 BPM, and the test can only finish if its
    // attempts are bounded.
    const auto snapshot = rig.processor.getTransportSnapshot();
    EXPECT_EQ (snapshot.bpm, 120.0);
    EXPECT_FALSE (snapshot.hostAnswered);
}

// The writer thread publishes nonstop while the main thread takes 200000 snapshots; each read must
// be either the complete defaults or exactly one published snapshot.
TEST (HostTransport, ReaderNeverSeesATornSnapshotUnderAWriterThatNeverPauses)
{
    CallbackRig rig;

    // Every field of the k-th snapshot is derived from k, so a copy mixing two writes shows.
    const auto snapshotFor = [] (std::uint32_t k)
    {
        HostTransportSnapshot s;
        // bpm wraps every 1000 writes and the signature fields repeat every 13 and 7 writes, so
        // neighbouring writes differ in many fields. ppqPosition alone holds k exactly, so it
        // identifies the write.
        s.bpm = 60.0 + (double) (k % 1000);
        s.ppqPosition = (double) k;
        s.ppqPositionOfLastBarStart = (double) k * 2.0;
        s.loopStartPpq = (double) k * 3.0;
        s.loopEndPpq = (double) k * 4.0;
        s.timeSigNumerator = (int) (k % 13) + 1;
        s.timeSigDenominator = (int) (k % 7) + 1;
        s.isPlaying = (k & 1) != 0;
        s.isRecording = (k & 2) != 0;
        s.isLooping = (k & 4) != 0;
        s.hostAnswered = true;
        return s;
    };

    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        // A relaxed load is enough for stop, because it only ends the loop; the snapshot data
        // itself goes through publishHostTransport.
        for (std::uint32_t k = 1; ! stop.load (std::memory_order_relaxed); ++k)
            rig.access.publishHostTransport (snapshotFor (k));
    });

    int torn = 0, whole = 0, defaults = 0;

    for (int i = 0; i < 200000; ++i)
    {
        const auto s = rig.processor.getTransportSnapshot();

        // A reader that gave up must return the pure defaults; any field carried over from a write
        // counts as torn.
        if (! s.hostAnswered)
        {
            ++defaults;
            torn += (s.bpm != 120.0 || s.ppqPosition != 0.0) ? 1 : 0;
            continue;
        }

        // The snapshot that should have been read is rebuilt from ppqPosition, and every other
        // field is compared against it, so a copy mixing two writes fails at least one comparison.
        const auto expected = snapshotFor ((std::uint32_t) s.ppqPosition);
        const auto same = expected.bpm == s.bpm && expected.ppqPositionOfLastBarStart == s.ppqPositionOfLastBarStart
                       && expected.loopStartPpq == s.loopStartPpq && expected.loopEndPpq == s.loopEndPpq
                       && expected.timeSigNumerator == s.timeSigNumerator && expected.timeSigDenominator == s.timeSigDenominator
                       && expected.isPlaying == s.isPlaying && expected.isRecording == s.isRecording
                       && expected.isLooping == s.isLooping;
        (same ? whole : torn) += 1;
    }

    stop = true;
    writer.join();

    EXPECT_EQ (torn, 0);
    // Each read lands in exactly one of the three counters, so whole plus defaults reaches 200000
    // only if no read was torn.
    EXPECT_EQ (whole + defaults, 200000);
}
