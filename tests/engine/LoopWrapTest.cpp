#include <gtest/gtest.h>

#include "engine/ElasticStretchEngine.h"
#include "engine/GrainStretchEngine.h"
#include "engine/TapeStretchEngine.h"
#include "support/FixtureFiles.h"
#include "support/SoundKit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace tesseran;
using namespace tesseran::soundkit;

/*  A loop repeats as a host repeats the file: once per loop length, to the frame, and its wrap
    crossfades only with audio the sample really holds (what follows the loop's end or precedes its
    start). A loop over the whole sample has none, so it wraps plainly: a seamless file stays
    seamless, and a drum loop's downbeat comes back as strong as the first time. */

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int levelWindow = 96; // 2 ms: two whole periods of the 1 kHz test sine
    constexpr double sawHz = 131.7;
    constexpr int sawPeriods = 729; // two periods of the saw, to the sample

    enum class Kind
    {
        tape,
        elastic,
        grain,
        reversedGrain // every grain plays backward
    };

    const char* nameOf (Kind kind)
    {
        return kind == Kind::tape ? "TAPE" : kind == Kind::elastic ? "ELASTIC" : kind == Kind::grain ? "GRAIN" : "reversed GRAIN";
    }

    std::unique_ptr<IStretchEngine> makeEngine (Kind kind)
    {
        if (kind == Kind::tape)
            return std::make_unique<TapeStretchEngine>();

        if (kind == Kind::elastic)
            return std::make_unique<ElasticStretchEngine>();

        return std::make_unique<GrainStretchEngine>();
    }

    /** Plays one looping note from sample 0 for numSamples at sessionRate; `setUp` adjusts the runner
        first. */
    juce::AudioBuffer<float> playLoop (Kind kind, std::shared_ptr<const SampleData> source, int numSamples,
                                       const std::function<void (EngineRunner&)>& setUp = {}, double sessionRate = rate)
    {
        auto engine = makeEngine (kind);
        return playNote (*engine, std::move (source), numSamples, [&setUp, kind] (EngineRunner& runner)
        {
            runner.source.loopEnabled = true;

            if (kind == Kind::reversedGrain)
                runner.parameters.grainReverseProbability = 1.0f;

            if (setUp)
                setUp (runner);
        }, 60, sessionRate);
    }

    /** The RMS of every window (2 ms unless asked otherwise) from `from` to `to`, in dB. */
    std::vector<double> windowLevelsDb (const juce::AudioBuffer<float>& audio, int from, int to, int window = levelWindow)
    {
        std::vector<double> levels;

        for (int start = from; start + window <= to; start += window)
            levels.push_back (20.0 * std::log10 (std::max (1.0e-9, rms (channelSpan (audio, 0, start, window)))));

        return levels;
    }

    /** The longest run of samples whose magnitude stays below `threshold`. */
    int longestQuietRun (Span signal, float threshold)
    {
        auto longest = 0, run = 0;

        for (int i = 0; i < signal.size; ++i)
        {
            run = std::abs (signal[i]) < threshold ? run + 1 : 0;
            longest = std::max (longest, run);
        }

        return longest;
    }

    /** A one-second drum pattern: a kick on the downbeat, hats on the off-beats, a snare on beat 3;
        everything has died away by the end, as in a loop cut on the bar. */
    juce::AudioBuffer<float> makeDrumPattern()
    {
        juce::AudioBuffer<float> audio (1, (int) rate);
        audio.clear();
        juce::Random random (12);

        auto addHit = [&audio] (int at, double decaySeconds, const std::function<float (double)>& tone)
        {
            for (int i = at; i < audio.getNumSamples(); ++i)
            {
                const auto t = (i - at) / rate;
                audio.addSample (0, i, tone (t) * (float) std::exp (-t / decaySeconds));
            }
        };

        addHit (0, 0.06, [] (double t) { return 0.7f * (float) std::sin (juce::MathConstants<double>::twoPi * 90.0 * t); });
        addHit (0, 0.003, [&random] (double) { return 0.4f * (random.nextFloat() * 2.0f - 1.0f); });

        for (const auto hat : { 0.25, 0.75 })
            addHit ((int) (hat * rate), 0.01, [&random] (double) { return 0.2f * (random.nextFloat() * 2.0f - 1.0f); });

        addHit ((int) (0.5 * rate), 0.04, [&random] (double) { return 0.4f * (random.nextFloat() * 2.0f - 1.0f); });
        return audio;
    }
}

//==============================================================================
TEST (LoopWraps, AWholeSampleLoopOfASeamlessFileKeepsItsLevelAcrossTenWraps)
{
    // A second of a 1 kHz sine holds a whole number of periods: repeated, it is one steady tone.
    const auto source = makeSampleData (test::makeSine (1, (int) rate, rate, 1000.0), rate);
    const auto loopSamples = (int) rate;
    const auto numSamples = 11 * loopSamples;

    for (const auto kind : { Kind::tape, Kind::elastic })
    {
        const auto out = playLoop (kind, source, numSamples);
        const auto steady = 20.0 * std::log10 (rms (channelSpan (out, 0, loopSamples / 4, loopSamples / 2)));

        // Every 2 ms window from the end of the attack on, across ten wraps.
        const auto levels = windowLevelsDb (out, 4800, numSamples);
        const auto [lowest, highest] = std::minmax_element (levels.begin(), levels.end());
        EXPECT_NEAR (*lowest, steady, 1.0) << nameOf (kind) << " at " << 4800 + levelWindow * (lowest - levels.begin());
        EXPECT_NEAR (*highest, steady, 1.0) << nameOf (kind) << " at " << 4800 + levelWindow * (highest - levels.begin());
    }

    // Grains ripple in level as they overlap: at the wrap no window may fall below the quietest
    // window elsewhere, and nothing may fall silent.
    const auto out = playLoop (Kind::grain, source, numSamples);
    const auto quietRun = longestQuietRun (channelSpan (out, 0, 4800), 1.0e-4f);
    EXPECT_LT (quietRun, 24) << "GRAIN: a silent run of " << quietRun << " samples";

    auto quietestElsewhere = 0.0, quietestAtWraps = 0.0;
    bool firstElsewhere = true, firstAtWrap = true;

    for (int start = 4800; start + levelWindow <= numSamples; start += levelWindow)
    {
        const auto level = rms (channelSpan (out, 0, start, levelWindow));
        const auto fromWrap = start % loopSamples;
        const auto nearWrap = fromWrap < 9600 || fromWrap > loopSamples - 9600;
        auto& quietest = nearWrap ? quietestAtWraps : quietestElsewhere;
        auto& first = nearWrap ? firstAtWrap : firstElsewhere;
        quietest = first ? level : std::min (quietest, level);
        first = false;
    }

    EXPECT_GE (quietestAtWraps, quietestElsewhere * 0.99) << "GRAIN";
}

TEST (LoopWraps, ADrumLoopsDownbeatComesBackAsStrongAfterEveryWrap)
{
    const auto source = makeSampleData (makeDrumPattern(), rate);
    const auto loopSamples = (int) rate;
    const auto downbeatSamples = 480; // 10 ms

    // The note's own attack (one declick ramp) shapes the first 3 ms of its first downbeat only.
    const auto attackSamples = (int) declickRampSamples (rate);

    for (const auto kind : { Kind::tape, Kind::elastic, Kind::grain })
    {
        const auto out = playLoop (kind, source, 11 * loopSamples);

        // Where the pattern's downbeat sounds: 10 ms of the kick after the note's attack, in the pass
        // of TAPE and ELASTIC. GRAIN's note rises with the window of its first grain, which is its
        // attack, so its first downbeat is the one after the first wrap, where the grains follow the
        // scan half a grain late.
        // ELASTIC sounds every pass its onset delay after the note's grid.
        const auto grainLag = kind == Kind::grain ? (int) (0.5 * 0.080 * rate) : 0;
        const auto onset = kind == Kind::elastic
                               ? ElasticStretchEngine::settingsFor (rate)[(size_t) EngineParameterBlock {}.elasticQuality].onsetDelaySamples
                               : 0;
        const auto firstPass = kind == Kind::grain ? 1 : 0;
        const auto downbeatAt = [&] (int pass) { return pass * loopSamples + attackSamples + onset + (pass > 0 ? grainLag : 0); };
        const auto first = rms (channelSpan (out, 0, downbeatAt (firstPass), downbeatSamples));
        ASSERT_GT (first, 0.05) << nameOf (kind);

        for (int pass = firstPass + 1; pass <= 10; ++pass)
        {
            const auto level = rms (channelSpan (out, 0, downbeatAt (pass), downbeatSamples));
            EXPECT_NEAR (20.0 * std::log10 (level / first), 0.0, 0.5) << nameOf (kind) << ", pass " << pass;
        }
    }
}

namespace
{
    /** A seamless two-second drum loop: the same hit every half second, the tail of the last one
        running on into the start, as a loop cut from a longer groove. Every hit sounds in the same
        surroundings, so the downbeat after a wrap should sound just like any inner hit. */
    juce::AudioBuffer<float> makeSeamlessDrumLoop()
    {
        constexpr int loopFrames = 2 * (int) rate, hitSpacing = loopFrames / 4;
        juce::AudioBuffer<float> audio (1, loopFrames);
        audio.clear();
        juce::Random random (31);

        for (int i = 0; i < loopFrames; ++i)
        {
            const auto t = i / rate;
            const auto kick = 0.7 * std::sin (juce::MathConstants<double>::twoPi * 90.0 * t) * std::exp (-t / 0.06);
            const auto click = 0.4 * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-t / 0.003);

            for (int hit = 0; hit < 4; ++hit)
                audio.addSample (0, (hit * hitSpacing + i) % loopFrames, (float) (kick + click));
        }

        return audio;
    }

    /** The RMS of the differences between two envelopes, in dB. */
    double envelopeDifferenceDb (const std::vector<double>& a, const std::vector<double>& b)
    {
        auto sum = 0.0;

        for (size_t i = 0; i < a.size(); ++i)
            sum += (a[i] - b[i]) * (a[i] - b[i]);

        return std::sqrt (sum / (double) a.size());
    }
}

TEST (LoopWraps, AWholeSampleGrainLoopKeepsItsDownbeatAtEveryWrap)
{
    // Nothing lies beyond a whole-sample loop, so its grains read round the loop at their own time,
    // as a host loops the file: the half second around each wrap sounds like the half second around
    // an inner hit, and the downbeat comes at its time. A grain moved to read elsewhere near the
    // wrap would sound the downbeat early and soft, or a copy of it in the quiet before it.
    constexpr int loopFrames = 2 * (int) rate, hitSpacing = loopFrames / 4, halfSpan = hitSpacing / 2;
    constexpr int onTime = 48, envelopeWindow = 480; // 1 ms, 10 ms
    const auto source = makeSampleData (makeSeamlessDrumLoop(), rate);
    const auto peakLevel = source->audio.getMagnitude (0, 0, loopFrames);

    struct Row
    {
        float grainMs;
        double largestDifferenceDb;
    };

    for (const auto& row : { Row { 80.0f, 1.0 }, Row { 500.0f, 3.0 } })
    {
        // A grain's midpoint passes the scan half a grain late: every hit sounds that much later. The
        // first pass is the note's attack; each wrap after it is compared with the inner hits of the
        // pass it starts.
        const auto grainLag = (int) (0.5 * row.grainMs * 0.001 * rate);
        const auto hitAt = [&] (int hit) { return hit * hitSpacing + grainLag; };
        constexpr int passes = 4;

        const auto out = playLoop (Kind::grain, source, hitAt (4 * passes) + halfSpan, [&row] (EngineRunner& runner)
        {
            runner.parameters.grainSize = row.grainMs;
        });

        auto worstDifferenceDb = 0.0;

        for (int pass = 1; pass < passes; ++pass)
        {
            const auto downbeat = hitAt (4 * pass);
            const auto envelopeAround = [&] (int at) { return windowLevelsDb (out, at - halfSpan, at + halfSpan, envelopeWindow); };
            const auto aroundWrap = envelopeAround (downbeat);

            for (const auto inner : { 4 * pass + 1, 4 * pass + 2, 4 * pass + 3 })
                worstDifferenceDb = std::max (worstDifferenceDb, envelopeDifferenceDb (aroundWrap, envelopeAround (hitAt (inner))));

            // The downbeat comes at its time, with no copy of it before.
            const auto onset = findOnset (channelSpan (out, 0, downbeat - halfSpan, 2 * halfSpan), 0.1f * peakLevel);
            EXPECT_NEAR (onset, halfSpan, onTime) << row.grainMs << " ms grains, wrap " << pass;
        }

        EXPECT_LT (worstDifferenceDb, row.largestDifferenceDb) << row.grainMs << " ms grains";
    }
}

TEST (LoopWraps, ALoopRepeatsOncePerLoopLengthToTheFrame)
{
    // A marker in the loop shows once per pass. TAPE and GRAIN (forward or reversed grains) place it
    // at the same sample of every pass; ELASTIC's windows smear it, so its passes must add up to the
    // loop length on average.
    struct Row
    {
        const char* name;
        int frames, loopStartFrame, loopFrames;
    };

    for (const auto& row : { Row { "the whole sample", 48000, 0, 48000 },
                             Row { "a loop from the sample's start", 65536, 0, 24000 },
                             Row { "a loop to the sample's end", 65536, 65536 - 24000, 24000 },
                             Row { "a loop inside the sample", 65536, 16384, 24000 } })
    {
        for (const auto kind : { Kind::tape, Kind::elastic, Kind::grain, Kind::reversedGrain })
        {
            const auto source = makeSampleData (makeImpulse (1, row.frames, row.loopStartFrame + row.loopFrames / 2), rate);
            const auto out = playLoop (kind, source, row.frames + 12 * row.loopFrames, [&row] (EngineRunner& runner)
            {
                // GRAIN loops its region: the loop is the region for every one.
                runner.source.start = runner.source.loopStart = (float) row.loopStartFrame / (float) row.frames;
                runner.source.end = runner.source.loopEnd = (float) (row.loopStartFrame + row.loopFrames) / (float) row.frames;
            });

            const auto markers = findOnsets (channelSpan (out, 0), 0.05f, row.loopFrames / 2);
            ASSERT_GE (markers.size(), 10u) << row.name << ", " << nameOf (kind);

            if (kind == Kind::elastic)
            {
                const auto mean = (double) (markers.back() - markers[1]) / (double) (markers.size() - 2);
                EXPECT_NEAR (mean, row.loopFrames, 1.0) << row.name << ", " << nameOf (kind);
                continue;
            }

            for (size_t i = 1; i < markers.size(); ++i)
                EXPECT_EQ (markers[i] - markers[i - 1], row.loopFrames) << row.name << ", " << nameOf (kind) << ", pass " << i;
        }
    }
}

TEST (LoopWraps, AGrainLoopInsideTheSampleWrapsWithoutAClick)
{
    // A 200 Hz sine whose loop holds no whole number of periods. Grains that reach beyond a loop
    // inside the sample read the audio there, so no grain joins two phases; only beyond the sample's
    // edges do grains go on around the loop.
    const auto source = makeSampleData (test::makeSine (1, 48077, rate, 200.0), rate);
    const auto steady = test::makeSine (1, 4800, rate, 200.0);

    for (const auto grainSize : { 80.0f, 500.0f })
    {
        const auto out = playLoop (Kind::grain, source, 4 * 48000, [grainSize] (EngineRunner& runner)
        {
            runner.source.start = 0.21f;
            runner.source.end = 0.63f;
            runner.parameters.grainSize = grainSize;
        });

        EXPECT_LT (clickRatio (channelSpan (out, 0, 4800), channelSpan (steady, 0)), clickRatioThreshold) << grainSize << " ms grains";
        EXPECT_GT (rms (channelSpan (out, 0, 3 * 48000, 48000)), 0.1) << grainSize << " ms grains";
    }
}

TEST (LoopWraps, APositionWrapsIntoTheLoopAndNeverOntoItsEnd)
{
    // The loop holds its start frame, not its end frame. A position just short of the loop's start
    // leaves a remainder that rounds up to a whole loop length: it wraps to the start, not the end.
    PlayRegion region;
    region.loopStartFrame = 100.0;
    region.loopEndFrame = 1100.0;
    region.loopUsable = true;

    struct Row
    {
        const char* name;
        double position, wrapped;
    };

    for (const auto& row : { Row { "inside", 600.5, 600.5 },
                             Row { "at the end", 1100.0, 100.0 },
                             Row { "past the end", 1250.0, 250.0 },
                             Row { "loops past the end", 5250.0, 250.0 },
                             Row { "before the start", 50.0, 1050.0 },
                             Row { "just before the start", std::nextafter (100.0, 0.0), 100.0 } })
    {
        const auto wrapped = region.wrapIntoLoop (row.position);
        EXPECT_EQ (wrapped, row.wrapped) << row.name;
        EXPECT_GE (wrapped, region.loopStartFrame) << row.name;
        EXPECT_LT (wrapped, region.loopEndFrame) << row.name;
    }
}

//==============================================================================
namespace
{
    /** A saw with nothing above 2.1 kHz that holds no whole number of periods, so that its ends do
        not meet: whatever a wrap adds above 4 kHz stands out of silence. */
    std::shared_ptr<const SampleData> makeGrainWrapSource (double seconds)
    {
        return makeSampleData (makeBandLimitedSaw ((int) (seconds * rate), rate, sawHz, 2100.0), rate);
    }

    /** A looping GRAIN note over a region of the saw, and what it sounds like around its wraps. */
    struct GrainWrap
    {
        const char* name;
        double sourceSeconds;
        float start, end;
        float grainMs = 80.0f;
        bool reversed = false;
    };

    struct GrainWrapFigures
    {
        double worstClickRatio = 0.0;
        double worstHighBandDb = -300.0; // energy above 4 kHz against the whole, at the loudest wrap
        double levelDipDb = 0.0;         // the quietest two saw periods elsewhere less those at the wraps
    };

    GrainWrapFigures measureGrainWraps (const GrainWrap& wrap)
    {
        const auto source = makeGrainWrapSource (wrap.sourceSeconds);
        const auto frames = source->audio.getNumSamples();
        const auto loopSamples = ((double) wrap.end - (double) wrap.start) * frames;

        // A grain's midpoint passes the scan half a grain late: the wraps sound that much later.
        const auto grainLag = (int) (0.5 * wrap.grainMs * 0.001 * rate);
        const auto wrapAt = [&] (int pass) { return (int) std::ceil (pass * loopSamples) + grainLag; };
        const auto halfWindow = 4096;

        const auto out = playLoop (Kind::grain, source, wrapAt (4) + 2 * halfWindow, [&wrap] (EngineRunner& runner)
        {
            runner.source.start = wrap.start;
            runner.source.end = wrap.end;
            runner.parameters.grainSize = wrap.grainMs;
            runner.parameters.grainReverseProbability = wrap.reversed ? 1.0f : 0.0f;
        });

        const auto levelDb = [&out] (int from) { return 20.0 * std::log10 (std::max (1.0e-9, rms (channelSpan (out, 0, from, sawPeriods)))); };
        auto quietestAtWraps = 1000.0, quietestElsewhere = 1000.0;
        GrainWrapFigures figures;

        // The second to fourth wraps: on a note's first pass its region's start is the note's attack.
        for (int pass = 2; pass <= 4; ++pass)
        {
            const auto at = wrapAt (pass);
            const auto middle = (int) (at - loopSamples / 2);
            const auto atWrap = channelSpan (out, 0, at - halfWindow, 2 * halfWindow);
            figures.worstClickRatio = std::max (figures.worstClickRatio, clickRatio (atWrap, channelSpan (out, 0, middle - halfWindow, 2 * halfWindow)));

            const auto highBand = bandEnergyFraction (atWrap, rate, 4000.0, rate / 2);
            figures.worstHighBandDb = std::max (figures.worstHighBandDb, 10.0 * std::log10 (std::max (1.0e-30, highBand)));

            for (int from = -4800; from < 4800; from += 48)
            {
                quietestAtWraps = std::min (quietestAtWraps, levelDb (at + from));
                quietestElsewhere = std::min (quietestElsewhere, levelDb (middle + from));
            }
        }

        figures.levelDipDb = quietestElsewhere - quietestAtWraps;
        return figures;
    }
}

TEST (LoopWraps, GrainRegionsAtTheSamplesEdgesWrapAsCleanlyAsALoopInsideIt)
{
    // A grain that reaches beyond a loop inside the sample reads the audio there, and the grains
    // around the wrap crossfade. A region at one of the sample's edges has no audio beyond that
    // edge but has audio beyond its other end: a grain that went on around the loop at the edge
    // would jump at full weight where it could crossfade. Every wrap must be as clean as one inside
    // the sample with grains of the same size: no click, nothing above the saw's band, no deeper
    // dip in level.
    constexpr double highBandMarginDb = 10.0, levelMarginDb = 1.0;

    for (const auto reversed : { false, true })
    {
        for (const auto grainMs : { 80.0f, 500.0f })
        {
            const auto inside = measureGrainWraps ({ "inside the sample", 3.0, 0.30f, 0.8537f, grainMs, reversed });
            ASSERT_LT (inside.worstHighBandDb, -100.0) << "a clean wrap leaves the band above the saw empty";

            for (const auto& wrap : { GrainWrap { "from the first frame", 3.0, 0.0f, 0.5537f },
                                      GrainWrap { "to the last frame", 3.0, 0.4463f, 1.0f } })
            {
                auto row = wrap;
                row.grainMs = grainMs;
                row.reversed = reversed;
                const auto figures = measureGrainWraps (row);
                const auto name = juce::String (row.name) + ", " + juce::String (grainMs) + " ms grains" + (reversed ? ", reversed" : "");

                EXPECT_LT (figures.worstClickRatio, clickRatioThreshold) << name;
                EXPECT_LT (figures.worstHighBandDb, inside.worstHighBandDb + highBandMarginDb) << name;
                EXPECT_LT (figures.levelDipDb, std::max (0.0, inside.levelDipDb) + levelMarginDb) << name;
            }
        }
    }
}

namespace
{
    /** A looping GRAIN note over a region that touches one edge of a 3-second source made at the
        session's rate, and what it sounds like near its wraps and between them. */
    struct EdgeRegionWrap
    {
        const char* name;
        bool saw; // else a 437 Hz sine
        float start, end;
        float grainMs;
        bool reversed = false;
    };

    struct EdgeRegionFigures
    {
        double highBandAtWrapsDb = -300.0, highBandSteadyDb = -300.0; // energy above 4 kHz against the whole, loudest window
        double levelAtWrapsDb = 300.0, levelSteadyDb = 300.0;         // RMS, quietest window
    };

    EdgeRegionFigures measureEdgeRegionWraps (const EdgeRegionWrap& row, double sessionRate)
    {
        constexpr double sourceSeconds = 3.0, sineHz = 437.0;
        constexpr int passes = 4;
        const auto frames = (int) (sourceSeconds * sessionRate);
        const auto source = makeSampleData (row.saw ? makeBandLimitedSaw (frames, sessionRate, sawHz, 2100.0)
                                                    : test::makeSine (1, frames, sessionRate, sineHz),
                                            sessionRate);
        const auto loopSamples = ((double) row.end - (double) row.start) * frames;
        const auto grainSamples = row.grainMs * 0.001 * sessionRate;

        // A grain's midpoint passes the scan half a grain late: the wraps sound that much later. The
        // grains that read a wrap, and the audio outside the loop that it may fade with, lie within a
        // grain and that audio of it; the rest of a pass is steady.
        const auto wrapAt = [&] (int pass) { return pass * loopSamples + 0.5 * grainSamples; };
        const auto nearWrap = grainSamples + (frames - loopSamples);
        const auto window = juce::nextPowerOfTwo ((int) (0.085 * sessionRate));

        const auto out = playLoop (Kind::grain, source, (int) wrapAt (passes + 1), [&row] (EngineRunner& runner)
        {
            runner.source.start = row.start;
            runner.source.end = row.end;
            runner.parameters.grainSize = row.grainMs;
            runner.parameters.grainReverseProbability = row.reversed ? 1.0f : 0.0f;
        }, sessionRate);

        // Windows from the first wrap on (on a note's first pass its region's start is its attack)
        // to the last.
        EdgeRegionFigures figures;

        for (auto from = (int) wrapAt (1); from + window <= (int) wrapAt (passes); from += window / 4)
        {
            const auto signal = channelSpan (out, 0, from, window);
            const auto highBand = bandEnergyFraction (signal, sessionRate, 4000.0, sessionRate / 2);
            const auto highBandDb = 10.0 * std::log10 (std::max (1.0e-30, highBand));
            const auto levelDb = 20.0 * std::log10 (std::max (1.0e-9, rms (signal)));
            const auto intoPass = std::fmod (from + window / 2 - wrapAt (0), loopSamples);
            const auto isNearWrap = std::min (intoPass, loopSamples - intoPass) < nearWrap;

            auto& highBandDbSoFar = isNearWrap ? figures.highBandAtWrapsDb : figures.highBandSteadyDb;
            auto& levelDbSoFar = isNearWrap ? figures.levelAtWrapsDb : figures.levelSteadyDb;
            highBandDbSoFar = std::max (highBandDbSoFar, highBandDb);
            levelDbSoFar = std::min (levelDbSoFar, levelDb);
        }

        return figures;
    }
}

TEST (LoopWraps, AGrainRegionWithLittleAudioBeyondItsFarEndWrapsWithoutAClick)
{
    // A long region at one edge of the sample has audio beyond its other end, but less than a long
    // grain reaches. A grain by the wrap that cannot read real audio for all its length must still
    // crossfade the wrap with as much of that audio as there is: one that read straight across the
    // joint would sound the jump in every such grain, a click at every wrap. Above 4 kHz the wraps
    // stay as empty as a clean crossfade leaves them, and the tone does not fall away there.
    // (Reversed grains of a steady sine cancel one another, so the reversed rows play the saw.)
    constexpr double largestHighBandDb = -60.0, largestLevelDipDb = 6.0;

    for (const auto& row : { EdgeRegionWrap { "sine, region 0 to 0.9", false, 0.0f, 0.9f, 500.0f },
                             EdgeRegionWrap { "sine, region 0.1 to 1", false, 0.1f, 1.0f, 500.0f },
                             EdgeRegionWrap { "sine, region 0 to 0.97", false, 0.0f, 0.97f, 500.0f },
                             EdgeRegionWrap { "saw, region 0 to 0.99", true, 0.0f, 0.99f, 80.0f },
                             EdgeRegionWrap { "saw, region 0 to 0.99, reversed", true, 0.0f, 0.99f, 80.0f, true },
                             EdgeRegionWrap { "saw, region 0.01 to 1", true, 0.01f, 1.0f, 80.0f },
                             EdgeRegionWrap { "saw, region 0.01 to 1, reversed", true, 0.01f, 1.0f, 80.0f, true },
                             EdgeRegionWrap { "saw, region 0.1 to 1, reversed", true, 0.1f, 1.0f, 500.0f, true } })
    {
        for (const auto sessionRate : { 44100.0, 48000.0, 96000.0 })
        {
            const auto figures = measureEdgeRegionWraps (row, sessionRate);
            const auto name = juce::String (row.name) + ", " + juce::String (row.grainMs) + " ms grains at "
                            + juce::String (sessionRate) + " Hz: above 4 kHz " + juce::String (figures.highBandAtWrapsDb, 1)
                            + " dB near the wraps, " + juce::String (figures.highBandSteadyDb, 1) + " dB between them; level "
                            + juce::String (figures.levelAtWrapsDb, 2) + " dB near the wraps, "
                            + juce::String (figures.levelSteadyDb, 2) + " dB between them";

            ASSERT_LT (figures.highBandSteadyDb, -100.0) << "the steady tone leaves the band above it empty; " << name;
            EXPECT_LE (figures.highBandAtWrapsDb, largestHighBandDb) << name;
            EXPECT_GT (figures.levelAtWrapsDb, figures.levelSteadyDb - largestLevelDipDb) << name;
        }
    }
}

TEST (LoopWraps, GrainsThatANewNoteReplacesAtAnEdgeRegionsWrapFadeOutWithoutAJump)
{
    // The grains of a note that a new note replaces go on reading where they read while they fade.
    // A new note just before the wrap of a region with little audio beyond it fades grains that
    // cross the wrap: they must cross it crossfaded, as they would have sounding, not with a jump.
    constexpr float start = 0.0f, end = 0.97f, grainMs = 500.0f;
    constexpr int beforeTheWrap = 20;
    const auto frames = 3 * (int) rate;
    const auto source = makeSampleData (test::makeSine (1, frames, rate, 437.0), rate);
    const auto loopSamples = ((double) end - (double) start) * frames;
    const auto wrapHeardAt = (int) (2 * loopSamples + 0.5 * grainMs * 0.001 * rate);

    GrainStretchEngine engine;
    EngineRunner runner (engine);
    runner.source.loopEnabled = true;
    runner.source.start = start;
    runner.source.end = end;
    runner.parameters.grainSize = grainMs;
    runner.setSample (source);
    runner.noteOn (0, 60);
    runner.noteOn (wrapHeardAt - beforeTheWrap, 60);
    runner.renderSamples (wrapHeardAt + 24000);

    EXPECT_LT (eventClickRatio (runner.getRecording(), wrapHeardAt - beforeTheWrap), clickRatioThreshold);
}

TEST (LoopWraps, AGrainLoopWithNothingBeyondItWrapsAsTheFileLoopedEndToStart)
{
    // A loop over the whole sample has no audio beyond either end to crossfade with: its grains read
    // round the loop at their own time, as a host loops the file, never audio from another time of
    // the loop. A saw whose ends do not meet then wraps with the very jump of the file played end to
    // start: it sounds as the loop over the second of four copies of it, where every grain reads
    // real audio on either side.
    constexpr int copies = 4;
    constexpr double largestDifferenceDb = -100.0; // against the level of the loop

    for (const auto sourceSeconds : { 3.0, 0.25 }) // the second: shorter than the longest grain
    {
        const auto source = makeGrainWrapSource (sourceSeconds);
        const auto frames = source->audio.getNumSamples();
        juce::AudioBuffer<float> tiledAudio (1, copies * frames);

        for (int copy = 0; copy < copies; ++copy)
            tiledAudio.copyFrom (0, copy * frames, source->audio, 0, 0, frames);

        const auto tiled = makeSampleData (std::move (tiledAudio), rate);

        for (const auto reversed : { false, true })
        {
            for (const auto grainMs : { 80.0f, 500.0f })
            {
                const auto numSamples = (int) (4.0 * rate);
                const auto play = [&] (std::shared_ptr<const SampleData> file, float start, float end)
                {
                    return playLoop (Kind::grain, std::move (file), numSamples, [&] (EngineRunner& runner)
                    {
                        runner.source.start = start;
                        runner.source.end = end;
                        runner.parameters.grainSize = grainMs;
                        runner.parameters.grainReverseProbability = reversed ? 1.0f : 0.0f;
                    });
                };

                const auto whole = play (source, 0.0f, 1.0f);
                const auto inTheMiddle = play (tiled, 1.0f / copies, 2.0f / copies);
                const auto difference = absoluteDifference (channelSpan (whole, 0, 0, numSamples), channelSpan (inTheMiddle, 0, 0, numSamples));
                const auto differenceDb = 20.0 * std::log10 (std::max (1.0e-30, rms (spanOf (difference)) / rms (channelSpan (inTheMiddle, 0, 0, numSamples))));

                EXPECT_LT (differenceDb, largestDifferenceDb) << sourceSeconds << " s sample, " << grainMs << " ms grains" << (reversed ? ", reversed" : "");
            }
        }
    }
}

TEST (LoopWraps, GrainsAtALoopsEdgeOnTheSamplesEdgeReadTheAudioBesideItsOtherEnd)
{
    // A loop from the first frame has no audio before its start, but it has audio after its end:
    // there its wrap crossfades, as a loop inside the sample does. A marker just over half a grain
    // beyond the loop's other end is out of reach of every grain that the scan takes there, so it
    // shows only if the grains at the sample's edge read it. Dense grains: some start near every
    // wrap.
    constexpr int frames = 3 * (int) rate, loopFrames = 48000, passes = 5;
    constexpr int beyondReach = 1920 + 100; // half an 80 ms grain and a little

    struct Row
    {
        const char* name;
        int loopStartFrame, markerFrame;
    };

    for (const auto& row : { Row { "from the first frame", 0, loopFrames + beyondReach },
                             Row { "to the last frame", frames - loopFrames, frames - loopFrames - beyondReach } })
    {
        for (const auto reversed : { false, true })
        {
            const auto source = makeSampleData (makeImpulse (1, frames, row.markerFrame), rate);
            const auto out = playLoop (Kind::grain, source, passes * loopFrames, [&] (EngineRunner& runner)
            {
                runner.source.start = (float) row.loopStartFrame / (float) frames;
                runner.source.end = (float) (row.loopStartFrame + loopFrames) / (float) frames;
                runner.parameters.grainDensity = 100.0f;
                runner.parameters.grainReverseProbability = reversed ? 1.0f : 0.0f;
            });

            const auto markers = findOnsets (channelSpan (out, 0), 0.01f, loopFrames / 2);
            EXPECT_GE (markers.size(), (size_t) passes - 1) << row.name << (reversed ? ", reversed" : "");
        }
    }
}

TEST (LoopWraps, AGrainLoopInsideTheSampleRendersTheRecordedSamples)
{
    // Grains that stay inside the sample read it as they always have: these renders must not change
    // by a bit. Their hashes stand in GoldenLoopWraps.txt beside this file, rewritten like the golden
    // renders' (soundkit::GoldenHashes); a new hash needs a reason that the sound of such loops
    // should change.
    struct Row
    {
        const char* name;
        std::function<void (EngineRunner&)> setUp;
    };

    const auto source = makeGrainWrapSource (3.0);
    GoldenHashes golden (juce::File (VANTIL_ENGINE_TESTS_DIR).getChildFile ("GoldenLoopWraps.txt"));

    for (const auto& row : { Row { "grain loop inside the sample, forward", [] (EngineRunner&) {} },
                             Row { "grain loop inside the sample, reversed", [] (EngineRunner& r) { r.parameters.grainReverseProbability = 1.0f; } },
                             Row { "grain loop inside the sample, scattered long grains", [] (EngineRunner& r)
                                   {
                                       r.parameters.grainSize = 500.0f;
                                       r.parameters.grainDensity = 30.0f;
                                       r.parameters.grainSpray = 0.5f;
                                       r.parameters.grainPitchRandom = 3.0f;
                                       r.parameters.grainReverseProbability = 0.5f;
                                       r.parameters.grainPanRandom = 1.0f;
                                       r.parameters.grainPosition = 0.3f;
                                   } } })
    {
        const auto out = playLoop (Kind::grain, source, 4 * (int) rate, [&row] (EngineRunner& runner)
        {
            runner.source.start = 0.30f;
            runner.source.end = 0.8537f;
            row.setUp (runner);
        });

        const auto hash = golden.take (row.name, out);
        EXPECT_EQ (golden.recorded (row.name), hash) << row.name;
    }

    ASSERT_TRUE (golden.rewriteIfAsked());
}
