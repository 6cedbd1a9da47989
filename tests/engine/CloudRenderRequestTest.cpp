/*
 * Tests the render key of CloudRenderRequest and how CloudRenderCache accepts requests. The key
 * tests pin down which settings change the key, that only a missing sample yields zero, the exact
 * FNV-1a word sequence, and that unusable sample rates still give a key. The hand-over tests hold
 * requests back from rendering, so the wanted key, the generation count and the pending request
 * can be read before they are taken. Releasing the hold in the last test lets the render run,
 * after which the pending request and its sample must be gone.
 */
#include <gtest/gtest.h>

#include "engine/CloudRenderCache.h"
#include "engine/CloudRenderRequest.h"
#include "support/TestSamples.h"
#include "support/CloudRenderCacheTestAccess.h"
#include "support/Polling.h"

#include <cstring>
#include <functional>
#include <limits>
#include <memory>

using namespace tesseran;

namespace
{
    // Silent audio is enough, since the key depends on the sample only through its fingerprint.
    std::shared_ptr<const SampleData> makeSample (const juce::String& fingerprint)
    {
        return test::makeSilentSample ("generated.wav", fingerprint);
    }

    // Every case starts from a fresh base request at 44.1 kHz with default parameters, so one
    // case's change never leaks into the next.
    CloudRenderRequest makeRequest()
    {
        CloudRenderRequest request;
        request.sample = makeSample (juce::String::repeatedString ("ab", 32));
        request.sampleRate = 44100.0;
        return request;
    }

    // One edit to the base request; changesKey is true for the region, fade and cloud settings,
    // false for tape, elastic and grain settings and for a new sample object with the same
    // fingerprint.
    struct KeyCase
    {
        const char* change;
        std::function<void (CloudRenderRequest&)> apply;
        bool changesKey;
    };

    const std::vector<KeyCase>& keyCases()
    {
        // Built once and shared; each apply mutates only the request passed to it.
        static const std::vector<KeyCase> cases {
            { "fingerprint", [] (auto& r) { r.sample = makeSample (juce::String::repeatedString ("cd", 32)); }, true },
            { "sample rate", [] (auto& r) { r.sampleRate = 48000.0; }, true },
            { "start", [] (auto& r) { r.parameters.start = 0.25f; }, true },
            { "end", [] (auto& r) { r.parameters.end = 0.75f; }, true },
            { "loop start", [] (auto& r) { r.parameters.loopStart = 0.1f; }, true },
            { "loop end", [] (auto& r) { r.parameters.loopEnd = 0.9f; }, true },
            { "loop", [] (auto& r) { r.parameters.loopEnabled = true; }, true },
            { "reverse", [] (auto& r) { r.parameters.reverse = true; }, true },
            { "fade in", [] (auto& r) { r.parameters.fadeInMs = 20.0f; }, true },
            { "fade out", [] (auto& r) { r.parameters.fadeOutMs = 20.0f; }, true },
            { "cloud stretch", [] (auto& r) { r.parameters.cloudStretch = 11.0f; }, true },
            { "cloud pitch", [] (auto& r) { r.parameters.cloudPitch = 7.0f; }, true },
            { "cloud fine pitch", [] (auto& r) { r.parameters.cloudFinePitch = 5.0f; }, true },
            { "cloud window", [] (auto& r) { r.parameters.cloudWindow = 0.6f; }, true },
            { "cloud blur", [] (auto& r) { r.parameters.cloudBlur = 0.3f; }, true },
            { "cloud texture", [] (auto& r) { r.parameters.cloudTexture = 0.4f; }, true },
            { "cloud phase", [] (auto& r) { r.parameters.cloudPhase = 0.2f; }, true },
            { "cloud stereo coherence", [] (auto& r) { r.parameters.cloudStereoCoherence = 0.5f; }, true },
            { "cloud transient blend", [] (auto& r) { r.parameters.cloudTransientBlend = 0.5f; }, true },
            { "cloud harmonic tilt", [] (auto& r) { r.parameters.cloudHarmonicTilt = -0.5f; }, true },
            { "cloud freeze", [] (auto& r) { r.parameters.cloudFreeze = true; }, true },
            { "cloud reverse", [] (auto& r) { r.parameters.cloudReverse = true; }, true },
            { "same fingerprint, other sample object", [] (auto& r) { r.sample = makeSample (r.sample->fingerprint); }, false },
            { "tape speed", [] (auto& r) { r.parameters.tapeSpeed = 2.0f; }, false },
            { "tape reverse", [] (auto& r) { r.parameters.tapeReverse = true; }, false },
            { "tape stop", [] (auto& r) { r.parameters.tapeStop = true; }, false },
            { "tape wow", [] (auto& r) { r.parameters.tapeWow = 0.5f; }, false },
            { "elastic time", [] (auto& r) { r.parameters.elasticTime = 2.0f; }, false },
            { "elastic pitch", [] (auto& r) { r.parameters.elasticPitch = 3.0f; }, false },
            { "elastic quality", [] (auto& r) { r.parameters.elasticQuality = 2; }, false },
            { "grain size", [] (auto& r) { r.parameters.grainSize = 200.0f; }, false },
            { "grain density", [] (auto& r) { r.parameters.grainDensity = 50.0f; }, false },
            { "grain freeze", [] (auto& r) { r.parameters.grainFreeze = true; }, false },
            { "grain seed", [] (auto& r) { r.parameters.grainSeed = 1234; }, false },
        };
        return cases;
    }
} // namespace

TEST (CloudRenderRequestTest, KeyFollowsWhatCloudRendersFromAndNothingElse)
{
    const auto base = makeRequest();
    const auto baseKey = CloudRenderRequest::computeKey (base);
    ASSERT_NE (baseKey, 0u);
    // The two base requests hold different sample objects with equal fingerprints, so equality
    // here shows the key ignores object identity.
    EXPECT_EQ (CloudRenderRequest::computeKey (makeRequest()), baseKey) << "the key is a pure function of the values";

    for (const auto& c : keyCases())
    {
        auto changed = makeRequest();
        c.apply (changed);
        const auto key = CloudRenderRequest::computeKey (changed);
        // Zero is kept for a request with no sample, so no real change may land on it.
        EXPECT_NE (key, 0u) << c.change;

        if (c.changesKey)
            EXPECT_NE (key, baseKey) << c.change;
        else
            EXPECT_EQ (key, baseKey) << c.change;
    }
}

TEST (CloudRenderRequestTest, KeyIsZeroOnlyWithoutASample)
{
    EXPECT_EQ (CloudRenderRequest::computeKey (CloudRenderRequest {}), 0u);

    // An empty fingerprint still names a sample.
    auto request = makeRequest();
    // A present sample with an empty fingerprint must still give a nonzero key.
    request.sample = makeSample ({});
    EXPECT_NE (CloudRenderRequest::computeKey (request), 0u);
}

TEST (CloudRenderRequestTest, KeyMatchesFnv1aOverLittleEndianWords)
{
    // Recompute the key independently from the documented word sequence, so that a change of order,
    // width or byte order in the hash shows up here.
    auto request = makeRequest();
    request.parameters.loopEnabled = true;
    request.parameters.cloudFreeze = true;
    const auto& p = request.parameters;

    std::vector<juce::uint64> words;
    // Floats enter as their raw 32-bit pattern, zero-extended to 64 bits, not as a converted
    // numeric value.
    const auto bits = [] (float f) { juce::uint32 b; std::memcpy (&b, &f, 4); return (juce::uint64) b; };
    words.push_back ((juce::uint64) request.sample->fingerprint.hashCode64());
    // The session rate enters as an integer in thousandths of a hertz: 44100.0 * 1000 = 44100000.
    words.push_back (44100000u);
    for (auto f : { p.start, p.end, p.loopStart, p.loopEnd })
        words.push_back (bits (f));
    // loopEnabled was set true above and reverse left false, giving the words 1 and 0.
    words.push_back (1);
    words.push_back (0);
    words.push_back (bits (p.fadeInMs));
    words.push_back (bits (p.fadeOutMs));
    for (auto f : { p.cloudStretch, p.cloudPitch, p.cloudFinePitch, p.cloudWindow, p.cloudBlur, p.cloudTexture,
                    p.cloudPhase, p.cloudStereoCoherence, p.cloudTransientBlend, p.cloudHarmonicTilt })
        words.push_back (bits (f));
    words.push_back (4);
    words.push_back (0);

    // FNV-1a 64-bit offset basis and prime; each word is fed from its lowest byte up, so the
    // expected hash does not depend on the host's byte order.
    juce::uint64 h = 0xcbf29ce484222325ull;
    for (auto w : words)
        for (int i = 0; i < 8; ++i)
            h = (h ^ ((w >> (8 * i)) & 0xff)) * 0x100000001b3ull;

    EXPECT_EQ (CloudRenderRequest::computeKey (request), h);
}

TEST (CloudRenderRequestTest, SampleRatesThatCannotBeConvertedStillGiveAKey)
{
    // Negative, NaN, infinite and huge rates cannot be turned into an integer word directly;
    // whatever the key does with them, it must stay nonzero.
    for (const auto rate : { -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e300 })
    {
        auto request = makeRequest();
        request.sampleRate = rate;
        EXPECT_NE (CloudRenderRequest::computeKey (request), 0u) << rate;
    }
}

//==============================================================================
TEST (CloudRenderCacheHandOverTest, AcceptsOnlyRequestsWithANewKey)
{
    CloudRenderCache cache;
    const CloudRenderCacheTestAccess cacheWords (cache);
    // While this hold lives, the render thread does not take requests, so pending state stays
    // readable.
    const auto held = cacheWords.holdRequests();
    EXPECT_EQ (cacheWords.wantedKey(), 0u);
    EXPECT_FALSE (cacheWords.hasPendingRequest());

    cache.requestRender (CloudRenderRequest {});
    // The generation counts accepted requests; a zero-key request is dropped before it is counted.
    EXPECT_EQ (cacheWords.generation(), 0u) << "a request without a sample is dropped";
    EXPECT_FALSE (cacheWords.hasPendingRequest());

    const auto request = makeRequest();
    cache.requestRender (request);
    EXPECT_EQ (cacheWords.wantedKey(), CloudRenderRequest::computeKey (request));
    EXPECT_EQ (cacheWords.generation(), 1u);
    EXPECT_EQ (cacheWords.pendingRequest().sample, request.sample);

    cache.requestRender (makeRequest());
    // The new request has an equal key to the pending one, so it is dropped even though it is a
    // separate object.
    EXPECT_EQ (cacheWords.generation(), 1u) << "unchanged settings are not sent again";

    auto tapeOnly = makeRequest();
    tapeOnly.parameters.tapeSpeed = 3.0f;
    // Tape settings are not part of the key, so this counts as unchanged too.
    cache.requestRender (tapeOnly);
    EXPECT_EQ (cacheWords.generation(), 1u);
}

TEST (CloudRenderCacheHandOverTest, NewerRequestReplacesThePendingOne)
{
    CloudRenderCache cache;
    const CloudRenderCacheTestAccess cacheWords (cache);
    const auto held = cacheWords.holdRequests();
    auto first = makeRequest();
    auto second = makeRequest();
    second.parameters.cloudStretch = 40.0f;

    cache.requestRender (first);
    cache.requestRender (second);

    // Both were accepted, but only the second remains pending: a newer request overwrites rather
    // than queues.
    EXPECT_EQ (cacheWords.generation(), 2u);
    EXPECT_EQ (cacheWords.wantedKey(), CloudRenderRequest::computeKey (second));
    EXPECT_EQ (cacheWords.pendingRequest().parameters.cloudStretch, 40.0f);

    // Going back to the first settings is a real change again.
    cache.requestRender (first);
    // Only the latest wanted key is compared, not earlier ones, so returning to old settings is
    // accepted.
    EXPECT_EQ (cacheWords.generation(), 3u);
}

TEST (CloudRenderCacheHandOverTest, PendingRequestKeepsItsSampleAliveUntilItsRender)
{
    CloudRenderCache cache;
    const CloudRenderCacheTestAccess cacheWords (cache);
    std::weak_ptr<const SampleData> watch;

    {
        // The inner scope below ends before this hold does, so only the cache's copy can keep the
        // sample alive.
        const auto held = cacheWords.holdRequests();

        {
            auto request = makeRequest();
            watch = request.sample;
            cache.requestRender (request);
        }

        // The pending copy shares ownership of the sample; without it the caller's request going
        // out of scope would free it.
        ASSERT_FALSE (watch.expired()) << "the sample must outlive the caller's request until the cache took it";
        EXPECT_EQ (cacheWords.pendingRequest().sample, watch.lock());
    }

    // Once rendered, the cache keeps no copy of the request: the replaced sample is freed.
    EXPECT_TRUE (tesseran::test::waitUntil ([&] { return watch.expired(); }));
    EXPECT_FALSE (cacheWords.hasPendingRequest());
}
