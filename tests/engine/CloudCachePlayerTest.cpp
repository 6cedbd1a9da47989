#include <gtest/gtest.h>

#include "engine/CloudCachePlayer.h"
#include "engine/CloudRenderCache.h"
#include "support/AllocationCounter.h"
#include "support/CloudCachePlayerTestAccess.h"
#include "support/CloudRenderCacheTestAccess.h"
#include "support/CloudStretchEngineTestAccess.h"
#include "support/FixtureFiles.h"
#include "support/Polling.h"
#include "support/SoundKit.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

using namespace tesseran;
using namespace tesseran::soundkit;

namespace
{
    constexpr double rate = 48000.0;

    std::shared_ptr<const SampleData> noiseSample (double seconds, double sourceRate, const juce::String& fingerprint)
    {
        return makeSampleData (test::makeNoise (2, (int) (seconds * sourceRate), 7), sourceRate, "noise.wav", fingerprint);
    }

    /** Short settings, so that a whole note renders in moments: the smallest window and a small stretch. */
    EngineParameterBlock quickSettings()
    {
        EngineParameterBlock parameters;
        parameters.cloudWindow = 0.0f;
        parameters.cloudStretch = 2.0f;
        return parameters;
    }

    /** Hands the cache a request and waits until its View has rendered all it will. */
    const CloudRenderCache::View* renderView (CloudRenderCache& cache, std::shared_ptr<const SampleData> sample,
                                             const EngineParameterBlock& parameters, double sessionRate = rate)
    {
        CloudRenderRequest request;
        request.sample = std::move (sample);
        request.parameters = parameters;
        request.sampleRate = sessionRate;
        cache.requestRender (request);
        const auto key = CloudRenderRequest::computeKey (request);

        const auto done = test::waitUntil ([&]
        {
            const auto* view = cache.getCurrentView();
            return view != nullptr && view->key == key && view->complete.load();
        });

        return done ? cache.getCurrentView() : nullptr;
    }

    /** A cached player driven directly, block by block, as the trigger driver does. `afterBlock` sees
        the player after every block, with the number of samples played so far. */
    struct PlayerRig
    {
        CloudCachePlayer player;
        std::shared_ptr<const SampleData> sample;

        PlayerRig (CloudRenderCache& cache, std::shared_ptr<const SampleData> source, const EngineParameterBlock& parameters,
                   int preparedBlockSize = 512, double sessionRate = rate)
            : player (cache), sample (std::move (source))
        {
            player.prepare ({ sessionRate, preparedBlockSize });
            player.setSample (sample.get());
            player.setParameters (parameters);
        }

        juce::AudioBuffer<float> play (int numSamples, double ratio = 1.0, int blockSize = 512,
                                       const std::function<void (int)>& afterBlock = {})
        {
            juce::AudioBuffer<float> output (2, numSamples);
            output.clear();
            player.noteOn (ratio, 1.0f);
            carryOn (output, 0, blockSize, afterBlock);
            return output;
        }

        void carryOn (juce::AudioBuffer<float>& output, int from, int blockSize, const std::function<void (int)>& afterBlock = {})
        {
            for (auto done = from; done < output.getNumSamples();)
            {
                const auto block = std::min (blockSize, output.getNumSamples() - done);
                player.process ({ &output, done, block });
                done += block;

                if (afterBlock)
                    afterBlock (done);
            }
        }
    };

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        auto largest = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
                largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

        return largest;
    }
} // namespace

//==============================================================================
TEST (CloudCachePlayer, AfterTheHandOverPlaysWhatTheLiveEngineWould)
{
    const auto sample = noiseSample (1.0, rate, juce::String::repeatedString ("a1", 32));
    const auto parameters = quickSettings();
    const auto noteSamples = 2 * 48000 + 12000;

    for (const auto blockSize : { 512, 1000 })
    {
        CloudRenderCache liveOnlyCache;
        PlayerRig liveOnly (liveOnlyCache, sample, parameters, blockSize);
        const auto reference = liveOnly.play (noteSamples, 1.0, blockSize);

        CloudRenderCache cache;
        ASSERT_NE (renderView (cache, sample, parameters), nullptr);
        PlayerRig cached (cache, sample, parameters, blockSize);
        auto playedFromView = false;
        const auto output = cached.play (noteSamples, 1.0, blockSize, [&] (int) { playedFromView |= ! CloudCachePlayerTestAccess (cached.player).isLive(); });

        // Both come from the same deterministic render, so a linear crossfade keeps them equal; an
        // equal-power one would lift the sum by up to 3 dB halfway through.
        EXPECT_TRUE (playedFromView) << blockSize;
        EXPECT_GT (rms (channelSpan (reference, 0)), 0.01) << blockSize;
        EXPECT_LE (largestDifference (output, reference), 1.0e-4f) << blockSize;
    }
}

TEST (CloudCachePlayer, ALiveNoteEndsWithTheEnginesOwnFadeAtTheRegionEnd)
{
    // The block in which the live engine ends holds its fade to 0; dropping it would cut the note.
    const auto sample = makeSampleData (test::makeSine (2, 24000, rate, 440.0), rate, "sine.wav",
                                        juce::String::repeatedString ("a7", 32));

    for (const auto blockSize : { 512, 1000 })
    {
        CloudRenderCache cache;
        PlayerRig rig (cache, sample, quickSettings(), blockSize);
        const auto output = rig.play (60000, 1.0, blockSize);
        EXPECT_FALSE (rig.player.isActive()) << blockSize;

        const auto length = measureSoundingLength (channelSpan (output, 0), 1.0e-4f);
        ASSERT_GT (length, 40000) << blockSize;
        EXPECT_LT (eventClickRatio (output, length - 150), clickRatioThreshold) << blockSize;
    }
}

TEST (CloudCachePlayer, EventsWhileAViewPlaysDoNotClick)
{
    struct Row
    {
        const char* name;
        std::function<void (CloudCachePlayer&)> event;
        const char* endsAs; // "view", "live" or "ended"
    };

    const std::vector<Row> rows {
        { "a new note at the root pitch", [] (auto& p) { p.noteOn (1.0, 1.0f); }, "view" },
        { "a new transposed note", [] (auto& p) { p.noteOn (1.5, 1.0f); }, "live" },
        { "a jump, after which the note stays live", [] (auto& p) { p.setPosition (0.5); }, "live" },
        { "a release", [] (auto& p) { p.release(); }, "ended" },
    };

    const auto sample = makeSampleData (test::makeSine (2, 48000, rate, 440.0), rate, "sine.wav",
                                        juce::String::repeatedString ("d5", 32));
    auto parameters = quickSettings();
    parameters.loopEnabled = true;
    CloudRenderCache cache;
    ASSERT_NE (renderView (cache, sample, parameters), nullptr);

    for (const auto& row : rows)
    {
        PlayerRig rig (cache, sample, parameters);
        const auto eventAt = 48128;
        juce::AudioBuffer<float> output (2, eventAt + 24000);
        output.clear();
        rig.player.noteOn (1.0, 1.0f);
        juce::AudioBuffer<float> before (2, eventAt);
        before.clear();
        rig.carryOn (before, 0, 512);
        ASSERT_FALSE (CloudCachePlayerTestAccess (rig.player).isLive()) << row.name;

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, 0, before, channel, 0, eventAt);

        row.event (rig.player);
        juce::AudioBuffer<float> after (2, 24000);
        after.clear();
        rig.carryOn (after, 0, 512);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, eventAt, after, channel, 0, 24000);

        const auto* endedAs = ! rig.player.isActive() ? "ended" : CloudCachePlayerTestAccess (rig.player).isLive() ? "live" : "view";
        EXPECT_STREQ (endedAs, row.endsAs) << row.name;
        EXPECT_LT (eventClickRatio (output, eventAt), clickRatioThreshold) << row.name;
        EXPECT_EQ (countNonFinite (output), 0) << row.name;
    }
}

TEST (CloudCachePlayer, TransposedNotesNeverUseAView)
{
    const auto sample = noiseSample (1.0, rate, juce::String::repeatedString ("b2", 32));
    const auto parameters = quickSettings();
    CloudRenderCache cache;
    ASSERT_NE (renderView (cache, sample, parameters), nullptr);

    for (const auto ratio : { std::pow (2.0, 1.0 / 12.0), std::pow (2.0, -1.0 / 12.0), 0.5 })
    {
        PlayerRig rig (cache, sample, parameters);
        auto alwaysLive = true;
        rig.play (20000, ratio, 512, [&] (int) { alwaysLive &= CloudCachePlayerTestAccess (rig.player).isLive(); });
        EXPECT_TRUE (alwaysLive) << ratio;
    }
}

TEST (CloudCachePlayer, ANoteLastsAsLongWithTheCacheAsWithoutItWhateverTheRates)
{
    // The engine reads the source in its own time, so half a second at stretch 2 lasts a second at
    // any source and session rate, and the render plan must count the same: else the View of a
    // 48 kHz source in a 96 kHz session ends before the note does (or a 96 kHz source's too late).
    struct Row
    {
        double sourceRate, sessionRate;
    };

    for (const auto& row : { Row { 96000.0, rate }, Row { 44100.0, rate }, Row { rate, 96000.0 } })
    {
        const auto name = juce::String (row.sourceRate) + " Hz source at " + juce::String (row.sessionRate) + " Hz";
        const auto sample = noiseSample (0.5, row.sourceRate, "rate" + name);
        const auto parameters = quickSettings();
        const auto noteLength = (int) (0.5 * 2.0 * row.sessionRate);
        const auto noteSamples = noteLength + 24000;

        CloudRenderCache liveOnlyCache;
        PlayerRig liveOnly (liveOnlyCache, sample, parameters, 512, row.sessionRate);
        const auto reference = liveOnly.play (noteSamples);

        CloudRenderCache cache;
        const auto* view = renderView (cache, sample, parameters, row.sessionRate);
        ASSERT_NE (view, nullptr);
        EXPECT_TRUE (view->endsNote.load()) << name << ": the View holds the whole note";
        EXPECT_LT (view->frames, noteLength + (int) row.sessionRate) << name << ": and half a second more at most";

        PlayerRig cached (cache, sample, parameters, 512, row.sessionRate);
        auto adopted = false, backToLive = false;
        const auto output = cached.play (noteSamples, 1.0, 512, [&] (int)
        {
            adopted |= ! CloudCachePlayerTestAccess (cached.player).isLive();
            backToLive |= adopted && CloudCachePlayerTestAccess (cached.player).isLive() && cached.player.isActive();
        });

        EXPECT_TRUE (adopted) << name;
        EXPECT_FALSE (backToLive) << name;
        EXPECT_FALSE (cached.player.isActive()) << name;

        const auto liveLength = measureSoundingLength (channelSpan (reference, 0), 1.0e-4f);
        const auto cachedLength = measureSoundingLength (channelSpan (output, 0), 1.0e-4f);
        EXPECT_NEAR (liveLength, noteLength, 1024) << name;
        EXPECT_NEAR (cachedLength, liveLength, 512) << name;
    }
}

TEST (CloudCachePlayer, AtTheEndOfA30SecondViewTheLiveEngineTakesOverWithoutAClick)
{
    // A looping note outlasts its View, which stops at 30 s: the live engine must carry it on. Noise
    // keeps the cloud's level steady, where the random phases make a sine's swell and fall.
    const auto sample = noiseSample (0.5, rate, juce::String::repeatedString ("c3", 32));
    auto parameters = quickSettings();
    parameters.loopEnabled = true;
    parameters.cloudWindow = 0.75f; // 8192-point windows: a cold engine would take 8192 samples to fill
    CloudRenderCache cache;
    const auto* view = renderView (cache, sample, parameters);
    ASSERT_NE (view, nullptr);
    ASSERT_EQ (view->frames, (int) (30.0 * rate));

    PlayerRig rig (cache, sample, parameters);
    const auto noteSamples = (int) (31.0 * rate);
    auto handBackAt = -1;
    auto adopted = false;
    const auto output = rig.play (noteSamples, 1.0, 512, [&] (int done)
    {
        adopted |= ! CloudCachePlayerTestAccess (rig.player).isLive();

        if (adopted && handBackAt < 0 && CloudCachePlayerTestAccess (rig.player).isLive())
            handBackAt = done;
    });

    ASSERT_TRUE (adopted);
    ASSERT_GT (handBackAt, 0) << "the note never left its View";
    EXPECT_TRUE (rig.player.isActive());
    EXPECT_GT (handBackAt, view->frames - 20000);
    EXPECT_LT (handBackAt, view->frames);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_LT (eventClickRatio (output, handBackAt, channel), clickRatioThreshold) << channel;

        // The live engine is heard only once its overlap-add has filled: no dip in level.
        const auto before = rms (channelSpan (output, channel, handBackAt - 12000, 9600));
        const auto across = rms (channelSpan (output, channel, handBackAt - 512, 2400 + 1024));
        const auto after = rms (channelSpan (output, channel, noteSamples - 9600, 9600));
        EXPECT_NEAR (20.0 * std::log10 (across / before), 0.0, 3.0) << channel;
        EXPECT_NEAR (20.0 * std::log10 (after / before), 0.0, 3.0) << channel;
    }
}

TEST (CloudCachePlayer, EstimatedReadPositionFollowsTheEngine)
{
    struct Row
    {
        const char* name;
        std::function<void (EngineParameterBlock&)> set;
        double sourceRate;
    };

    const std::vector<Row> rows {
        { "forward from the region start", [] (auto& p) { p.start = 0.25f; }, rate },
        { "reversed source from the region end", [] (auto& p) { p.reverse = true; p.end = 0.75f; }, rate },
        { "cloud reverse and source reverse cancel", [] (auto& p) { p.reverse = true; p.cloudReverse = true; }, rate },
        { "frozen", [] (auto& p) { p.start = 0.5f; p.cloudFreeze = true; }, rate },
        { "wraps inside the loop", [] (auto& p) { p.loopEnabled = true; p.loopStart = 0.5f; p.loopEnd = 0.6f; }, rate },
        { "wraps inside the loop backwards", [] (auto& p) { p.cloudReverse = true; p.loopEnabled = true; p.loopStart = 0.1f; p.loopEnd = 0.2f; }, rate },
        { "a 96 kHz source", [] (auto& p) { p.start = 0.1f; }, 96000.0 },
    };

    for (const auto& row : rows)
    {
        const auto sample = noiseSample (1.0, row.sourceRate, "estimate");
        auto parameters = quickSettings();
        row.set (parameters);

        CloudRenderCache cache;
        CloudCachePlayer player (cache);
        player.prepare ({ rate, 512 });
        player.setSample (sample.get());
        player.setParameters (parameters);

        CloudStretchEngine engine;
        engine.prepare ({ rate, 512 });
        engine.setSample (sample.get());
        engine.setParameters (parameters);
        engine.noteOn (1.0, 1.0f);

        // The engine moves a hop at a time, a hop ahead of what it plays: 1024-point windows, hop 256.
        const auto tolerance = 2.0 * 256.0 / parameters.cloudStretch + 1.0;
        juce::AudioBuffer<float> scratch (2, 512);

        for (int played = 0; played < 150000; played += 512)
        {
            if (played % (60 * 512) == 0)
            {
                EXPECT_NEAR (player.estimateReadPosition (played), CloudStretchEngineTestAccess (engine).readPosition(), tolerance)
                    << row.name << " after " << played;
            }

            scratch.clear();
            engine.process ({ &scratch, 0, 512 });
        }
    }
}

TEST (CloudCachePlayer, ABlockLongerThanPreparedPlaysAsIfPreparedForIt)
{
    const auto sample = noiseSample (0.5, rate, juce::String::repeatedString ("d4", 32));
    const auto parameters = quickSettings();
    CloudRenderCache cache;

    PlayerRig small (cache, sample, parameters, 64);
    PlayerRig large (cache, sample, parameters, 4096);
    const auto fromSmall = small.play (40000, 1.0, 4096);
    const auto fromLarge = large.play (40000, 1.0, 4096);

    EXPECT_GT (rms (channelSpan (fromLarge, 0)), 0.01);
    EXPECT_EQ (countNonFinite (fromSmall), 0);
    EXPECT_LE (largestDifference (fromSmall, fromLarge), 1.0e-6f);
}

TEST (CloudCachePlayer, ClearingTheCacheLeavesASoundingViewPlaying)
{
    const auto sample = noiseSample (2.0, rate, juce::String::repeatedString ("e5", 32));
    const auto parameters = quickSettings();

    CloudRenderCache liveOnlyCache;
    PlayerRig liveOnly (liveOnlyCache, sample, parameters);
    const auto reference = liveOnly.play (4 * 48000);

    CloudRenderCache cache;
    const CloudRenderCacheTestAccess cacheWords (cache);
    ASSERT_NE (renderView (cache, sample, parameters), nullptr);
    PlayerRig rig (cache, sample, parameters);
    juce::AudioBuffer<float> output (2, 3 * 48000);
    output.clear();
    rig.player.noteOn (1.0, 1.0f);
    rig.carryOn (output, 0, 512, {});
    ASSERT_FALSE (CloudCachePlayerTestAccess (rig.player).isLive());

    // Clear while the View plays, and clear again once it has been retired for longer than the
    // two seconds a retired View is kept: the player still names it, so it stays.
    cache.clear();
    EXPECT_EQ (cache.getCachedBytes(), 0);
    EXPECT_EQ (cache.getCurrentView(), nullptr);
    CloudRenderCacheTestAccess::ageRetiredViews (cache, CloudRenderCache::retiredViewKeepMs + 200);
    cache.clear();
    EXPECT_EQ (cacheWords.numRetiredViews(), 1);

    juce::AudioBuffer<float> rest (2, 48000);
    rest.clear();
    rig.carryOn (rest, 0, 512, {});
    EXPECT_FALSE (CloudCachePlayerTestAccess (rig.player).isLive());
    EXPECT_GT (rms (channelSpan (rest, 0)), 0.01);

    juce::AudioBuffer<float> referenceRest (2, 48000);
    for (int channel = 0; channel < 2; ++channel)
        referenceRest.copyFrom (channel, 0, reference, channel, 3 * 48000, 48000);

    EXPECT_LE (largestDifference (rest, referenceRest), 1.0e-4f);

    // The same settings are not rendered again until something in the key changes.
    CloudRenderRequest same;
    same.sample = sample;
    same.parameters = parameters;
    same.sampleRate = rate;
    const auto generation = cacheWords.generation();
    cache.requestRender (same);
    EXPECT_EQ (cacheWords.generation(), generation);
    EXPECT_FALSE (cacheWords.hasPendingRequest());

    // Once the player lets go, the next purge frees it.
    rig.player.reset();
    cache.clear();
    EXPECT_EQ (cacheWords.numRetiredViews(), 0);
}

TEST (CloudCachePlayer, PlaysAViewAndHandsBackWithoutAllocating)
{
    const auto sample = makeSampleData (test::makeSine (2, 24000, rate, 440.0), rate, "sine.wav",
                                        juce::String::repeatedString ("f6", 32));
    auto parameters = quickSettings();
    parameters.cloudFreeze = true;
    CloudRenderCache cache;
    ASSERT_NE (renderView (cache, sample, parameters), nullptr);

    PlayerRig rig (cache, sample, parameters);
    juce::AudioBuffer<float> block (2, 512);
    rig.player.noteOn (1.0, 1.0f);
    std::int64_t allocations = 0;
    auto sawView = false, sawHandBack = false;

    for (int played = 0; played < (int) (30.5 * rate); played += 512)
    {
        block.clear();
        {
            test::ScopedAllocationCounter counter;
            rig.player.process ({ &block, 0, 512 });
            allocations += counter.allocations();
        }

        sawView |= ! CloudCachePlayerTestAccess (rig.player).isLive();
        sawHandBack |= sawView && CloudCachePlayerTestAccess (rig.player).isLive();
    }

    EXPECT_TRUE (sawView);
    EXPECT_TRUE (sawHandBack);
    EXPECT_EQ (allocations, 0);
}

//==============================================================================
TEST (CloudRenderCache, RendersStartAtLeast250MillisecondsApartAndANewerRequestStopsARunningOne)
{
    const auto sample = noiseSample (2.0, rate, juce::String::repeatedString ("b8", 32));
    CloudRenderCache cache;

    // Every render start, seen by a watcher that reads the render thread's word far more often than
    // renders may start. A start it missed would only make a gap it saw longer.
    struct StartWatcher
    {
        explicit StartWatcher (const CloudRenderCache& cache)
            : thread ([this, access = CloudRenderCacheTestAccess (cache)]
              {
                  while (watching.load())
                  {
                      const auto start = access.lastRenderStartMs();

                      if (start != 0 && (starts.empty() || starts.back() != start))
                          starts.push_back (start);

                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
                  }
              })
        {
        }

        ~StartWatcher() { stop(); }

        const std::vector<juce::uint32>& stop()
        {
            watching = false;

            if (thread.joinable())
                thread.join();

            return starts;
        }

        std::vector<juce::uint32> starts;
        std::atomic<bool> watching { true };
        std::thread thread;
    } watcher (cache);

    // A knob sweep: a new stretch every few milliseconds. The first request makes a long View (a
    // loop renders 30 s), which the next one overtakes.
    auto parameters = quickSettings();
    parameters.loopEnabled = true;
    CloudRenderRequest request;
    request.sample = sample;
    request.sampleRate = rate;
    request.parameters = parameters;
    cache.requestRender (request);
    ASSERT_TRUE (test::waitUntil ([&] { const auto* v = cache.getCurrentView(); return v != nullptr && v->renderedFrames.load() > 0; }));

    // Named as in use, the overtaken View stays alive for this test to look at.
    const auto* first = cache.getCurrentView();
    cache.setViewsInUse (first->id, 0);

    for (int step = 1; step <= 40; ++step)
    {
        request.parameters.cloudStretch = 2.0f + 0.05f * (float) step;
        cache.requestRender (request);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    const auto lastKey = CloudRenderRequest::computeKey (request);
    ASSERT_TRUE (test::waitUntil ([&] { const auto* v = cache.getCurrentView(); return v != nullptr && v->key == lastKey && v->complete.load(); },
                                  std::chrono::seconds (60)));

    EXPECT_FALSE (first->complete.load()) << "an overtaken render never completes";
    EXPECT_LT (first->renderedFrames.load(), first->frames);

    const auto& starts = watcher.stop();
    ASSERT_GE (starts.size(), 2u);
    EXPECT_LT (starts.size(), 41u) << "a sweep renders a few times, not at every step";

    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE (starts[i] - starts[i - 1], CloudRenderCache::debounceMs) << i;

    cache.setViewsInUse (0, 0);
}

TEST (CloudRenderCache, AClearInTheMiddleOfAChunkLeavesTheProgressAtOne)
{
    // The deck repaints while the progress is below 1: a render that a clear overtook inside a chunk
    // must not write its progress when that chunk ends. The largest window makes a chunk long, so a
    // clear almost always lands inside one; each round clears at another moment.
    const auto sample = noiseSample (2.0, rate, juce::String::repeatedString ("d8", 32));
    CloudRenderCache cache;
    auto parameters = quickSettings();
    parameters.loopEnabled = true;
    parameters.cloudWindow = 1.0f;
    auto clearsInsideAChunk = 0;

    for (int round = 0; round < 4; ++round)
    {
        CloudRenderRequest request;
        request.sample = sample;
        request.sampleRate = rate;
        request.parameters = parameters;
        request.parameters.cloudStretch = 2.0f + (float) round;
        cache.requestRender (request);
        const auto key = CloudRenderRequest::computeKey (request);
        ASSERT_TRUE (test::waitUntil ([&] { const auto* v = cache.getCurrentView(); return v != nullptr && v->key == key && v->renderedFrames.load() > 0; }));

        // Named as in use, the View outlives the clear for this test to watch it.
        const auto* view = cache.getCurrentView();
        cache.setViewsInUse (view->id, 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (3 * round));
        const auto renderedAtClear = view->renderedFrames.load();
        cache.clear();

        // A clear inside a chunk: the chunk still ends (its frames show), and its progress would
        // follow at once.
        if (test::waitUntil ([&] { return view->renderedFrames.load() != renderedAtClear; }, std::chrono::seconds (2)))
        {
            ++clearsInsideAChunk;
            test::waitUntil ([&] { return cache.getProgress() < 1.0f; }, std::chrono::milliseconds (200));
        }

        EXPECT_EQ (cache.getProgress(), 1.0f) << "round " << round;
        EXPECT_FALSE (view->complete.load()) << "round " << round;
        cache.setViewsInUse (0, 0);
    }

    EXPECT_GT (clearsInsideAChunk, 0);
}

TEST (CloudRenderCache, RandomRequestsWhileNotesPlayRaceWithNothing)
{
    // Run under ThreadSanitizer too: the message thread requests and clears at random while the audio
    // thread plays notes that adopt, cross and hand back Views.
    const auto sample = makeSampleData (test::makeSine (2, 24000, rate, 330.0), rate, "sine.wav",
                                        juce::String::repeatedString ("c9", 32));
    CloudRenderCache cache;
    std::atomic<bool> playing { true };
    int nonFinite = 0;

    std::thread audio ([&]
    {
        auto parameters = quickSettings();
        parameters.loopEnabled = true;
        CloudCachePlayer player (cache);
        player.prepare ({ rate, 512 });
        player.setSample (sample.get());
        player.setParameters (parameters);
        juce::AudioBuffer<float> block (2, 512);
        juce::Random random (11);

        // 30 s of audio, a new note every second or so, some of them transposed.
        for (int played = 0; played < (int) (30.0 * rate); played += 512)
        {
            if (played % 48128 == 0)
                player.noteOn (random.nextInt (4) == 0 ? 1.5 : 1.0, 1.0f);

            block.clear();
            player.process ({ &block, 0, 512 });
            nonFinite += countNonFinite (block);

            // About as fast as a host plays, so that the requests fall all through the 30 s.
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        playing = false;
    });

    juce::Random random (5);
    CloudRenderRequest request;
    request.sample = sample;
    request.sampleRate = rate;
    request.parameters = quickSettings();
    request.parameters.loopEnabled = true;

    while (playing)
    {
        if (random.nextInt (8) == 0)
            cache.clear();
        else
        {
            request.parameters.cloudStretch = 1.0f + (float) random.nextInt (4);
            cache.requestRender (request);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (random.nextInt (200)));
        (void) cache.getProgress();
        (void) cache.getCachedBytes();
    }

    audio.join();
    EXPECT_EQ (nonFinite, 0);
}
