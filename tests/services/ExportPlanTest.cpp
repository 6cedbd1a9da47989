/*
 * Tests AudioExportManager::planExport and its helpers: how a snapshot of the sample and saved
 * state, together with an export request, becomes a plan of region, stretched, body, tail and
 * total seconds, a validity flag, a cap flag and an estimated byte count. Most length cases go
 * through checkPlans. It builds a snapshot with exportkit::makeSnapshot from a sample length and
 * parameter values, applies the case's edit to a tail-less request, and compares every plan field
 * within a small tolerance. Separate tests cover tail estimation, the size estimate, how the
 * render rate is resolved, unusable inputs, the positiveOr helper, and a corpus of damaged state
 * blobs that planning must survive.
 */
#include <gtest/gtest.h>

#include "services/AudioExportManager.h"
#include "services/ExportTestKit.h"

#include <functional>
#include <limits>

using namespace tesseran;
using exportkit::ParameterValues;

namespace
{
    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    // Parameters are stored as floats, so derived seconds are slightly off. For example, 0.8f and
    // 0.2f on a 3 s sample give 1.8 s only to within about 1e-7.
    constexpr double tolerance = 1.0e-6;

    // Engine choices as stored parameter values. The plan cases show that planExport rounds them,
    // and that anything out of range counts as grain.
    constexpr float cloud = 0.0f, elastic = 1.0f, tape = 2.0f, grain = 3.0f;

    // Without a tail, so that the total is the body.
    ExportRequest untailedRequest()
    {
        ExportRequest request;
        request.includeTail = false;
        return request;
    }

    // cappedByMaximum and valid have defaults, so most rows can leave them out.
    struct PlanCase
    {
        const char* name;
        double sampleSeconds;
        ParameterValues parameters;
        std::function<void (ExportRequest&)> set;
        double regionSeconds, stretchedSeconds, bodySeconds;
        bool cappedByMaximum = false;
        bool valid = true;
    };

    void checkPlans (const std::vector<PlanCase>& cases)
    {
        for (const auto& c : cases)
        {
            auto request = untailedRequest();
            c.set (request);
            const auto plan = AudioExportManager::planExport (exportkit::makeSnapshot (c.sampleSeconds, c.parameters), request);

            EXPECT_NEAR (plan.regionSeconds, c.regionSeconds, tolerance) << c.name;
            EXPECT_NEAR (plan.stretchedSeconds, c.stretchedSeconds, tolerance) << c.name;
            EXPECT_NEAR (plan.bodySeconds, c.bodySeconds, tolerance) << c.name;
            // Equal to the body only because untailedRequest switched the tail off.
            EXPECT_NEAR (plan.totalSeconds, c.bodySeconds, tolerance) << c.name;
            EXPECT_EQ (plan.cappedByMaximum, c.cappedByMaximum) << c.name;
            EXPECT_EQ (plan.valid, c.valid) << c.name;
        }
    }

    // Keeps the default request, whose length mode gives a body equal to the stretched length in
    // every asIs row.
    const auto asIs = [] (ExportRequest&) {};

    // Each helper captures its arguments by value, so the returned function stays valid after the
    // helper returns. Tempo and beats per bar are set because endings 3 to 5 round to a tempo
    // grid.
    std::function<void (ExportRequest&)> targetSeconds (double seconds, int ending, double bpm = 120.0, int beatsPerBar = 4)
    {
        return [=] (ExportRequest& r)
        {
            r.length = (int) ExportLength::targetSeconds;
            r.seconds = seconds;
            r.ending = ending;
            r.bpm = bpm;
            r.beatsPerBar = beatsPerBar;
        };
    }

    // The bar length comes from bpm and beatsPerBar, so both are always set here.
    std::function<void (ExportRequest&)> targetBars (double bars, double bpm, int beatsPerBar = 4, int ending = 0)
    {
        return [=] (ExportRequest& r)
        {
            r.length = (int) ExportLength::targetBars;
            r.bars = bars;
            r.bpm = bpm;
            r.beatsPerBar = beatsPerBar;
            r.ending = ending;
        };
    }

    // The ending and tempo are set because the cap also limits grid rounding, as the 77 BPM case
    // below shows.
    std::function<void (ExportRequest&)> maximumLength (double maximumSeconds, int ending = 0, double bpm = 120.0)
    {
        return [=] (ExportRequest& r)
        {
            r.length = (int) ExportLength::maximumLength;
            r.maximumSeconds = maximumSeconds;
            r.ending = ending;
            r.bpm = bpm;
        };
    }

    std::function<void (ExportRequest&)> loopCycles (double cycles)
    {
        return [=] (ExportRequest& r)
        {
            r.length = (int) ExportLength::loopCycles;
            r.loopCycles = cycles;
        };
    }
} // namespace

TEST (ExportPlan, EachEngineStretchesTheRegionByItsOwnControl)
{
    // Region 3 s throughout. CLOUD multiplies by its stretch, which is held at most 1000 (3 × 1000
    // = 3000). ELASTIC multiplies by its time, held between 0.25 and 4 (3 × 0.25 = 0.75). TAPE
    // divides by the absolute speed, held at least 0.05 (3 / 0.05 = 60). GRAIN keeps the region. A
    // missing engine counts as TAPE.
    checkPlans ({
        { "CLOUD stretch 10 on 3 s", 3, { { "global.engine", cloud }, { "cloud.stretch", 10 } }, asIs, 3, 30, 30 },
        { "CLOUD stretch missing counts as 10", 3, { { "global.engine", cloud } }, asIs, 3, 30, 30 },
        { "CLOUD stretch 5000 held at 1000", 3, { { "global.engine", cloud }, { "cloud.stretch", 5000 } }, asIs, 3, 3000, 3000 },
        { "ELASTIC time 2", 3, { { "global.engine", elastic }, { "elastic.time", 2 } }, asIs, 3, 6, 6 },
        { "ELASTIC time 10 held at 4", 3, { { "global.engine", elastic }, { "elastic.time", 10 } }, asIs, 3, 12, 12 },
        { "ELASTIC time 0.1 held at 0.25", 3, { { "global.engine", elastic }, { "elastic.time", 0.1f } }, asIs, 3, 0.75, 0.75 },
        { "TAPE speed -2: the sign does not matter", 3, { { "global.engine", tape }, { "tape.speed", -2 } }, asIs, 3, 1.5, 1.5 },
        { "TAPE speed 0 held at 0.05", 3, { { "global.engine", tape }, { "tape.speed", 0 } }, asIs, 3, 60, 60 },
        { "TAPE speed missing counts as 1", 3, { { "global.engine", tape } }, asIs, 3, 3, 3 },
        { "engine missing counts as TAPE", 3, { { "tape.speed", 2 } }, asIs, 3, 1.5, 1.5 },
        { "GRAIN leaves the length", 3, { { "global.engine", grain }, { "cloud.stretch", 10 } }, asIs, 3, 3, 3 },
        { "engine 1.4 rounds to ELASTIC", 3, { { "global.engine", 1.4f }, { "elastic.time", 2 } }, asIs, 3, 6, 6 },
        { "engine 2.6 rounds to GRAIN", 3, { { "global.engine", 2.6f }, { "tape.speed", 2 } }, asIs, 3, 3, 3 },
        { "engine 1e30 counts as GRAIN", 3, { { "global.engine", 1.0e30f }, { "tape.speed", 2 } }, asIs, 3, 3, 3 },
        { "engine -7 counts as GRAIN", 3, { { "global.engine", -7 }, { "tape.speed", 2 } }, asIs, 3, 3, 3 },
    });
}

TEST (ExportPlan, TheRegionComesFromTheStateUnlessTheWholeSampleIsAskedFor)
{
    const auto wholeSample = [] (ExportRequest& r) { r.scope = (int) ExportScope::wholeSample; };

    checkPlans ({
        { "start 0.8 and end 0.2 give 0.2 .. 0.8", 3, { { "global.engine", grain }, { "source.start", 0.8f }, { "source.end", 0.2f } }, asIs, 1.8, 1.8, 1.8 },
        { "the whole sample ignores start and end", 3, { { "global.engine", grain }, { "source.start", 0.5f }, { "source.end", 0.6f } }, wholeSample, 3, 3, 3 },
        { "a region beyond the sample is held inside it", 3, { { "global.engine", grain }, { "source.start", -0.5f }, { "source.end", 1.5f } }, asIs, 3, 3, 3 },
        { "an empty region cannot be rendered", 3, { { "global.engine", grain }, { "source.start", 0.5f }, { "source.end", 0.5f } }, asIs, 0, 0, 0, false, false },
        { "scope 7 counts as the region", 3, { { "global.engine", grain }, { "source.start", 0.5f } }, [] (auto& r) { r.scope = 7; }, 1.5, 1.5, 1.5 },
    });
}

TEST (ExportPlan, TargetLengthsAreRoundedUpToTheEndingsGrid)
{
    // GRAIN keeps the 3 s region, so only the length mode changes the body.
    const ParameterValues grainEngine { { "global.engine", grain } };

    // The tempo is held between 20 and 400 BPM, and unusable tempos count as 120. At 20 BPM a beat
    // is 3 s (7.3 → 9); at 400 it is 0.15 s (7.3 → 49 × 0.15 = 7.35). Beats per bar are held
    // between 1 and 32. Bars are not rounded again: 4.3 × 2 = 8.6. Targets of zero or infinity are
    // invalid, and large targets are held at 365 days (31536000 s).
    checkPlans ({
        { "7.3 s with a hard cut", 3, grainEngine, targetSeconds (7.3, 0), 3, 3, 7.3 },
        { "7.3 s with a short fade", 3, grainEngine, targetSeconds (7.3, 1), 3, 3, 7.3 },
        { "7.3 s with a custom fade", 3, grainEngine, targetSeconds (7.3, 2), 3, 3, 7.3 },
        { "7.3 s finishing the gate step at 120", 3, grainEngine, targetSeconds (7.3, 3), 3, 3, 7.375 },
        { "7.3 s finishing the beat at 120", 3, grainEngine, targetSeconds (7.3, 4), 3, 3, 7.5 },
        { "7.3 s finishing the bar at 120 in 4/4", 3, grainEngine, targetSeconds (7.3, 5), 3, 3, 8 },
        { "7.3 s finishing the bar at 120 in 7/4", 3, grainEngine, targetSeconds (7.3, 5, 120, 7), 3, 3, 10.5 },
        { "7.5 s already on the beat", 3, grainEngine, targetSeconds (7.5, 4), 3, 3, 7.5 },
        { "ending 9 counts as a hard cut", 3, grainEngine, targetSeconds (7.3, 9), 3, 3, 7.3 },
        { "beat grid at tempo 0 counts 120", 3, grainEngine, targetSeconds (7.3, 4, 0), 3, 3, 7.5 },
        { "beat grid at tempo NaN counts 120", 3, grainEngine, targetSeconds (7.3, 4, notANumber), 3, 3, 7.5 },
        { "beat grid at tempo -90 counts 120", 3, grainEngine, targetSeconds (7.3, 4, -90), 3, 3, 7.5 },
        { "beat grid at tempo 10 counts 20", 3, grainEngine, targetSeconds (7.3, 4, 10), 3, 3, 9 },
        { "beat grid at tempo 1000 counts 400", 3, grainEngine, targetSeconds (7.3, 4, 1000), 3, 3, 7.35 },
        { "4 bars at 120 in 4/4", 3, grainEngine, targetBars (4, 120), 3, 3, 8 },
        { "4.3 bars finishing the bar are not rounded", 3, grainEngine, targetBars (4.3, 120, 4, 5), 3, 3, 8.6 },
        { "bars at tempo 0 count 120", 3, grainEngine, targetBars (4, 0), 3, 3, 8 },
        { "bars at tempo NaN count 120", 3, grainEngine, targetBars (4, notANumber), 3, 3, 8 },
        { "bars at tempo -5 count 120", 3, grainEngine, targetBars (4, -5), 3, 3, 8 },
        { "bars at tempo 10 count 20", 3, grainEngine, targetBars (4, 10), 3, 3, 48 },
        { "bars at tempo 1000 count 400", 3, grainEngine, targetBars (4, 1000), 3, 3, 2.4 },
        { "bars of 0 beats count 1", 3, grainEngine, targetBars (4, 120, 0), 3, 3, 2 },
        { "bars of 64 beats count 32", 3, grainEngine, targetBars (1, 120, 64), 3, 3, 16 },
        { "0 s cannot be rendered", 3, grainEngine, targetSeconds (0, 0), 3, 3, 0, false, false },
        { "infinite seconds cannot be rendered", 3, grainEngine, targetSeconds (infinity, 0), 3, 3, 0, false, false },
        { "a target beyond a year is held at a year", 3, grainEngine, targetSeconds (1.0e12, 0), 3, 3, 31536000 },
        { "length 7 counts as the stretched length", 3, grainEngine, [] (auto& r) { r.length = 7; r.seconds = 5; }, 3, 3, 3 },
    });
}

// The maximum caps the stretched length and must also hold after grid rounding: the plan stops at
// 120 s instead of rounding up past it.
TEST (ExportPlan, TheMaximumLengthCapsTheStretchedLengthAndItsRounding)
{
    // 3 s × 100 = 300 s, past the cap. The other set gives 3 × 10 = 30 s, under it.
    const ParameterValues threeHundredSeconds { { "global.engine", cloud }, { "cloud.stretch", 100 } };
    const ParameterValues thirtySeconds { { "global.engine", cloud }, { "cloud.stretch", 10 } };

    // The maximum is held between 0.01 s and six hours (21600 s), and a NaN maximum counts as 120
    // s. In the last row, 30 × 1000 = 30000 s is cut to 21600.
    checkPlans ({
        { "300 s capped at 120 s", 3, threeHundredSeconds, maximumLength (120), 3, 300, 120, true },
        // At 77 BPM a bar is 240/77 s, which does not divide 120 s: rounding up would pass the cap.
        { "the bar grid never passes the cap", 3, threeHundredSeconds, maximumLength (120, 5, 77), 3, 300, 120, true },
        { "30 s stays under the cap", 3, thirtySeconds, maximumLength (120), 3, 30, 30 },
        { "30 s on the beat grid stays 30 s", 3, thirtySeconds, maximumLength (120, 4), 3, 30, 30 },
        { "a NaN maximum counts as 120 s", 3, threeHundredSeconds, maximumLength (notANumber), 3, 300, 120, true },
        { "a tiny maximum is held at 0.01 s", 3, threeHundredSeconds, maximumLength (0.001), 3, 300, 0.01, true },
        { "a huge maximum is held at six hours", 30, { { "global.engine", cloud }, { "cloud.stretch", 1000 } }, maximumLength (1.0e9), 30, 30000, 21600, true },
    });
}

// A loop given as fractions of the sample is stretched and repeated. The region itself still sets
// regionSeconds.
TEST (ExportPlan, LoopCyclesRepeatTheStretchedLoopRegion)
{
    // The loop is 0.25 to 0.75 of a 4 s sample, that is 2 s, so three cycles give 6 s.
    const ParameterValues loopInTheMiddle { { "global.engine", grain }, { "source.loopStart", 0.25f }, { "source.loopEnd", 0.75f } };

    // Cycles are held between 1 and 1024 (2 × 1024 = 2048). Without a loop the region is used:
    // start 0.5 of 4 s gives 2 s. At TAPE speed 2 the 2 s loop plays in 1 s, so three cycles give
    // 3 s while the region stretches to 2 s.
    checkPlans ({
        { "three cycles of a 2 s loop", 4, loopInTheMiddle, loopCycles (3), 4, 4, 6 },
        { "a loop given end first", 4, { { "global.engine", grain }, { "source.loopStart", 0.75f }, { "source.loopEnd", 0.25f } }, loopCycles (3), 4, 4, 6 },
        { "0 cycles count 1", 4, loopInTheMiddle, loopCycles (0), 4, 4, 2 },
        { "5000 cycles are held at 1024", 4, loopInTheMiddle, loopCycles (5000), 4, 4, 2048 },
        { "a missing loop is the region", 4, { { "global.engine", grain }, { "source.start", 0.5f } }, loopCycles (1), 2, 2, 2 },
        { "the loop is stretched by the engine", 4, { { "global.engine", tape }, { "tape.speed", 2 }, { "source.loopStart", 0.25f }, { "source.loopEnd", 0.75f } }, loopCycles (3), 4, 2, 3 },
    });
}

TEST (ExportPlan, TheTailIsManualOrEstimatedAndAlwaysCapped)
{
    struct Case
    {
        const char* name;
        ParameterValues parameters;
        std::function<void (ExportRequest&)> set;
        double tailSeconds;
    };

    // A manual tail is the smaller of the seconds and the maximum. The maximum is held at a
    // minute, a maximum of 0 counts as 8 s, and NaN seconds give no tail.
    const auto manual = [] (double seconds, double maximum)
    {
        return [=] (ExportRequest& r)
        {
            r.tailSeconds = seconds;
            r.maximumTailSeconds = maximum;
        };
    };

    // An automatic tail is estimated from the effects in the state, then capped like a manual one.
    const auto automatic = [] (double maximum)
    {
        return [=] (ExportRequest& r)
        {
            r.autoTail = true;
            r.maximumTailSeconds = maximum;
        };
    };

    // The automatic tail of a render at that tempo, up to a minute.
    const auto automaticAt = [] (double bpm)
    {
        // The tempo is set because a synced delay's echo time follows the render's tempo.
        return [=] (ExportRequest& r)
        {
            r.autoTail = true;
            r.maximumTailSeconds = 60;
            r.bpm = bpm;
        };
    };

    // Reverb on with size and decay at the top gives the 9.5 s estimate in the cases below.
    const ParameterValues fullReverb { { "reverb.enabled", 1 }, { "reverb.size", 1 }, { "reverb.decay", 1 } };

    // Delay rows fit (feedback × 7 + 1) × echo time with a 0.05 s floor. Feedback 0.94 with 2 s
    // gives 7.58 × 2 = 15.16. A free 1.5 s giving 5.7 fits a default feedback of 0.4 (3.8 × 1.5).
    // Synced to 2 bars at 120 BPM gives 4 s × 3.8 = 15.2. At 10 BPM the tempo is held at 20, so a
    // bar is 12 s and 12 × 3.8 = 45.6. At 20 BPM, 2 bars give 24 × 7.58 ≈ 182 s, capped at a
    // minute.
    const Case cases[] {
        { "no tail", {}, [] (auto& r) { r.includeTail = false; r.autoTail = true; }, 0 },
        { "manual 3 s", {}, manual (3, 8), 3 },
        { "manual 20 s capped by the maximum", {}, manual (20, 8), 8 },
        { "manual 100 s capped at a minute", {}, manual (100, 100), 60 },
        { "manual with a maximum of 0 capped at 8 s", {}, manual (20, 0), 8 },
        { "manual NaN is none", {}, manual (notANumber, 8), 0 },
        { "automatic with no effect on", {}, automatic (8), 0.05 },
        { "automatic with the reverb full", fullReverb, automatic (20), 9.5 },
        { "automatic with the reverb full, maximum 5 s", fullReverb, automatic (5), 5 },
        { "automatic with the reverb full, maximum 0 counts 8 s", fullReverb, automatic (0), 8 },
        { "automatic with the reverb at its defaults", { { "reverb.enabled", 1 } }, automatic (20), 5 },
        { "automatic with the reverb switch below one half", { { "reverb.enabled", 0.4f }, { "reverb.size", 1 } }, automatic (20), 0.05 },
        { "automatic with the delay at its defaults", { { "delay.enabled", 1 } }, automatic (20), 1.9 },
        // Synced to 2 bars at the slowest tempo, the delay echoes every 24 s and rings for minutes.
        { "automatic with the delay ringing longest", { { "delay.enabled", 1 }, { "delay.feedback", 0.95f }, { "delay.division", 13 } },
          [] (auto& r) { r.autoTail = true; r.maximumTailSeconds = 100; r.bpm = 20; }, 60 },
        // The estimate hears what the delay plays, not what is stored: the knob's top feedback of
        // 0.95 plays as the delay's 0.94, (0.94 x 7 + 1) x 2 s, and a free time beyond the knob's
        // 2 s plays as 2 s.
        { "automatic with the delay's feedback at the top of its knob", { { "delay.enabled", 1 }, { "delay.sync", 0 }, { "delay.feedback", 0.95f }, { "delay.time", 2 } }, automatic (20), 15.16 },
        { "automatic with a feedback beyond the knob", { { "delay.enabled", 1 }, { "delay.sync", 0 }, { "delay.feedback", 2 }, { "delay.time", 2 } }, automatic (20), 15.16 },
        { "automatic with a free delay time beyond the knob", { { "delay.enabled", 1 }, { "delay.sync", 0 }, { "delay.feedback", 0 }, { "delay.time", 30 } }, automatic (20), 2 },
        { "automatic with the shortest delay", { { "delay.enabled", 1 }, { "delay.sync", 0 }, { "delay.feedback", 0 }, { "delay.time", 0.001f } }, automatic (20), 0.05 },
        { "automatic with the delay free at 1.5 s", { { "delay.enabled", 1 }, { "delay.sync", 0 }, { "delay.time", 1.5f } }, automatic (20), 5.7 },
        // Synced (the delay's default), it echoes every division at the render's tempo, whatever its
        // free time: 2 bars at 120 BPM echo every 4 s, and so does 1 bar at 60 BPM.
        { "automatic with the delay synced to 2 bars at 120 BPM", { { "delay.enabled", 1 }, { "delay.division", 13 } }, automaticAt (120), 15.2 },
        { "automatic with the delay synced to 1 bar at 60 BPM", { { "delay.enabled", 1 }, { "delay.sync", 1 }, { "delay.division", 12 } }, automaticAt (60), 15.2 },
        { "automatic with the delay synced to 1/4 at 120 BPM", { { "delay.enabled", 1 }, { "delay.division", 9 }, { "delay.time", 1.5f } }, automaticAt (120), 1.9 },
        { "automatic with the delay synced to 1 bar below the slowest tempo", { { "delay.enabled", 1 }, { "delay.division", 12 } }, automaticAt (10), 45.6 },
        { "automatic with the delay synced to 2 bars at 120 BPM, maximum 8 s", { { "delay.enabled", 1 }, { "delay.division", 13 } }, automatic (8), 8 },
        { "automatic takes the longer of delay and reverb", { { "delay.enabled", 1 }, { "reverb.enabled", 1 }, { "reverb.size", 0 }, { "reverb.decay", 0 } }, automatic (20), 1.9 },
    };

    for (const auto& c : cases)
    {
        auto parameters = c.parameters;
        // GRAIN keeps the 3 s region, so the total is 3 s plus the tail.
        parameters.push_back ({ "global.engine", grain });

        ExportRequest request;
        c.set (request);
        const auto snapshot = exportkit::makeSnapshot (3, parameters);
        const auto plan = AudioExportManager::planExport (snapshot, request);

        // The estimate is checked both directly from the state and through the plan, and the two
        // must agree.
        EXPECT_NEAR (AudioExportManager::estimateTailSeconds (exportkit::makeState (parameters), request), c.tailSeconds, tolerance) << c.name;
        EXPECT_NEAR (plan.tailSeconds, c.tailSeconds, tolerance) << c.name;
        EXPECT_NEAR (plan.totalSeconds, 3 + c.tailSeconds, tolerance) << c.name;
    }
}

TEST (ExportPlan, TheSizeIsEstimatedFromTheTotalTheRateAndTheFormat)
{
    struct Case
    {
        const char* name;
        double seconds;
        int bitDepth;
        int rateSource;
        juce::int64 estimatedBytes;
    };

    // Estimated bytes are the rounded-up product of seconds, rate, 2 and bytes per sample, plus
    // 4096. For example, 10 × 48000 × 2 × 3 = 2880000 + 4096 = 2884096. The sample's 1000 Hz is
    // held at 8000 Hz: 10 × 8000 × 2 × 3 = 480000 + 4096. A tiny length gives 1.92 bytes, rounded
    // up to 2, plus 4096 = 4098.
    const Case cases[] {
        { "10 s at 48000 Hz, 24 bits", 10, 1, 1, 2884096 },
        { "10 s at 48000 Hz, 16 bits", 10, 0, 1, 1924096 },
        { "10 s at 48000 Hz, 32-bit float", 10, 2, 1, 3844096 },
        { "bit depth 7 counts as float", 10, 7, 1, 3844096 },
        { "10 s at the sample's own 1000 Hz, held at 8000 Hz", 10, 1, 0, 484096 },
        { "a fraction of a byte rounds up", 0.00001, 0, 1, 4098 },
    };

    for (const auto& c : cases)
    {
        auto request = untailedRequest();
        request.length = (int) ExportLength::targetSeconds;
        request.seconds = c.seconds;
        request.bitDepth = c.bitDepth;
        request.sampleRate = c.rateSource;

        const auto plan = AudioExportManager::planExport (exportkit::makeSnapshot (3, { { "global.engine", grain } }), request);
        EXPECT_TRUE (plan.valid) << c.name;
        EXPECT_EQ (plan.estimatedBytes, c.estimatedBytes) << c.name;
    }
}

TEST (ExportPlan, TheRenderRateIsTheProcessorsOrTheSamplesHeldInRange)
{
    struct Case
    {
        const char* name;
        double processorRate, sampleRate;
        int rateSource;
        double rate;
    };

    // Rate source 0 takes the sample's rate, and any other source takes the processor's. The
    // result is held between 8000 and 768000 Hz, while NaN or infinity give 0, which makes the
    // plan invalid.
    const Case cases[] {
        { "the processor's 48000 Hz", 48000, 44100, 1, 48000 },
        { "the sample's own 44100 Hz", 48000, 44100, 0, 44100 },
        { "rate source 5 counts as the processor", 48000, 44100, 5, 48000 },
        { "a megahertz held at 768000", 1.0e6, 44100, 1, 768000 },
        { "100 Hz held at 8000", 100, 44100, 1, 8000 },
        { "a NaN rate is none", notANumber, 44100, 1, 0 },
        { "an infinite rate is none", infinity, 44100, 1, 0 },
    };

    for (const auto& c : cases)
    {
        auto snapshot = exportkit::makeSnapshot (3, { { "global.engine", grain } });
        snapshot.sampleRate = c.processorRate;
        snapshot.sample = exportkit::makeSample (3, c.sampleRate);
        ExportRequest request;
        request.sampleRate = c.rateSource;

        EXPECT_DOUBLE_EQ (AudioExportManager::resolveSampleRate (snapshot, request), c.rate) << c.name;
        EXPECT_EQ (AudioExportManager::planExport (snapshot, request).valid, c.rate > 0.0) << c.name;
    }
}

TEST (ExportPlan, WithoutAPlayableSampleOrAReadableStateThePlanIsTheDefault)
{
    struct Case
    {
        const char* name;
        std::function<void (ExportSnapshot&)> spoil;
    };

    // Each case spoils one input the planner needs, and every one must yield the all-zero, invalid
    // default plan.
    const Case cases[] {
        { "no sample", [] (auto& s) { s.sample.reset(); } },
        { "a sample rate of 0", [] (auto& s) { s.sample = exportkit::makeSample (3, 0.0); } },
        { "a sample without frames", [] (auto& s) { s.sample = exportkit::makeSample (0, 1000.0); } },
        { "an empty state", [] (auto& s) { s.state.reset(); } },
        { "a state that does not parse", [] (auto& s) { s.state = juce::MemoryBlock ("not a state", 11); } },
        { "a state of another type", [] (auto& s) { s.state = exportkit::blobOf (juce::ValueTree ("PRESET")); } },
    };

    for (const auto& c : cases)
    {
        auto snapshot = exportkit::makeSnapshot (3, { { "global.engine", grain } });
        c.spoil (snapshot);
        const auto plan = AudioExportManager::planExport (snapshot, ExportRequest());

        EXPECT_FALSE (plan.valid) << c.name;
        EXPECT_FALSE (plan.cappedByMaximum) << c.name;
        EXPECT_EQ (plan.regionSeconds, 0.0) << c.name;
        EXPECT_EQ (plan.stretchedSeconds, 0.0) << c.name;
        EXPECT_EQ (plan.bodySeconds, 0.0) << c.name;
        EXPECT_EQ (plan.tailSeconds, 0.0) << c.name;
        EXPECT_EQ (plan.totalSeconds, 0.0) << c.name;
        EXPECT_EQ (plan.estimatedBytes, 0) << c.name;
    }
}

// Only finite values above zero are kept; zero, negatives, NaN and infinity all give the fallback.
TEST (ExportPlan, PositiveOrKeepsOnlyFinitePositiveValues)
{
    EXPECT_EQ (AudioExportManager::positiveOr (2.5, 7.0), 2.5);
    EXPECT_EQ (AudioExportManager::positiveOr (0.0, 7.0), 7.0);
    EXPECT_EQ (AudioExportManager::positiveOr (-1.0, 7.0), 7.0);
    EXPECT_EQ (AudioExportManager::positiveOr (notANumber, 7.0), 7.0);
    EXPECT_EQ (AudioExportManager::positiveOr (infinity, 7.0), 7.0);
}

TEST (ExportPlan, DamagedStatesPlanWithoutFailing)
{
    // Every cut of a real state and every single byte replaced by a value that means a large count,
    // an end or a marker: the bounded reader must refuse or read each, and planning must stay finite.
    const auto intact = exportkit::makeSnapshot (3, { { "global.engine", cloud }, { "cloud.stretch", 10 },
                                                      { "source.start", 0.25f }, { "delay.enabled", 1 } });
    const auto blob = intact.state;
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    std::vector<juce::MemoryBlock> corpus;

    // Every prefix of the blob, from empty up to one byte short, paired with the five single-byte
    // replacements at each position below: six variants per blob byte.
    for (size_t size = 0; size < blob.getSize(); ++size)
        corpus.emplace_back (bytes, size);

    for (size_t at = 0; at < blob.getSize(); ++at)
    {
        for (const uint8_t replacement : { 0x00, 0x04, 0x7f, 0x84, 0xff })
        {
            juce::MemoryBlock damaged (blob);
            static_cast<uint8_t*> (damaged.getData())[at] = replacement;
            corpus.push_back (damaged);
        }
    }

    int validPlans = 0;

    for (const auto& damaged : corpus)
    {
        auto snapshot = intact;
        snapshot.state = damaged;
        const auto plan = AudioExportManager::planExport (snapshot, ExportRequest());

        // ASSERT stops at the first damaged blob that yields a non-finite total or a negative
        // size, instead of reporting it for every variant.
        ASSERT_TRUE (std::isfinite (plan.totalSeconds));
        ASSERT_GE (plan.estimatedBytes, 0);
        validPlans += plan.valid ? 1 : 0;
    }

    // Both roads were taken: damage in a value leaves a readable state, damage in the structure not.
    EXPECT_GT (validPlans, 0);
    // Fewer valid plans than blobs shows that some damage made the state unreadable.
    EXPECT_LT (validPlans, (int) corpus.size());
}
