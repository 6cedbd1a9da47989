/*
 * Checks the editor's value helpers from the outside, using real parameter ids and a real
 * processor. Each TEST builds a table of inputs paired with the text or number expected, loops
 * over it and compares, and SCOPED_TRACE names the failing row. The formatting tables pin the
 * rounding rule (halves away from zero) and how many decimals each unit shows at each magnitude.
 * Other tests cover the percent and macro-destination lookups, merging host tempo into an export
 * request, the index hash and smoothstep, and reading and writing parameters. No state is shared
 * between tests, and only the last one constructs a TesseranAudioProcessor.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/ParameterValues.h"

#include <limits>

using namespace tesseran;
using namespace tesseran::ui;

TEST (ParameterValues, FormatsEveryKindOfValue)
{
    struct Case
    {
        const char* parameterID;
        double value;
        // An empty unit leaves the choice to the parameter id (note names, the percent list),
        // while a non-empty unit selects that unit's own layout.
        const char* unit;
        const char* expected;
    };

    // Worked rows: 60 is C4 because 60 / 12 = 5 octaves up from C-1, and 60.5 rounds to 61, which
    // is C#4. Cutoff shows 12500 as 12.5 kHz, 1500 as 1.50 kHz, 440.4 as 440 Hz and 95 as 95.0 Hz,
    // so fewer decimals appear as the magnitude grows. Unitless values work the same way: 0.001
    // prints 0, 3.14159 prints 3.14, and 42.42 prints 42.4. Milliseconds, cents and percents from
    // ten up lose the decimal, so 12.5 ms shows 13 ms.
    const Case cases[] {
        { "source.rootNote", 60.0, "", "C4" },
        { "source.rootNote", 127.0, "", "G9" },
        { "source.rootNote", 60.5, "", "C#4" },           // halves away from zero
        { "filter.cutoff", 12500.0, "Hz", "12.5 kHz" },
        { "filter.cutoff", 1500.0, "Hz", "1.50 kHz" },
        { "filter.cutoff", 440.4, "Hz", "440 Hz" },
        { "filter.cutoff", 95.0, "Hz", "95.0 Hz" },
        { "global.mix", 0.5, "", "50%" },
        { "global.mix", 0.123, "", "12.3%" },
        { "global.mix", 0.5, "dB", "0.5 dB" },            // a unit label wins over the percent list
        { "some.value", 0.001, "", "0" },
        { "some.value", 3.14159, "", "3.14" },
        { "some.value", 42.42, "", "42.4" },
        { "some.value", -7.125, "", "-7.13" },
        { "delay.time", 12.5, "ms", "13 ms" },
        { "delay.time", 5.25, "ms", "5.3 ms" },
        { "release", 12.34, "s", "12.3 s" },
        { "release", 1.234, "s", "1.23 s" },
        { "cloud.pitch", -12.0, "st", "-12 st" },
        { "cloud.pitch", 3.5, "st", "3.5 st" },
        { "cloud.finePitch", 12.5, "ct", "13 ct" },
        { "tape.speed", 1.5, "x", "1.50x" },
        { "tape.speed", 12.25, "x", "12.3x" },
        { "global.outputGain", -6.0, "dB", "-6.0 dB" },
        { "some.percent", 12.5, "%", "13%" },
        { "some.percent", 2.25, "%", "2.3%" },
        { "some.rate", 2.5, "/s", "2.50/s" },
        { "some.rate", 25.0, "/s", "25.0/s" },
    };

    for (const auto& c : cases)
    {
        // Several rows share one id, so the trace prints id, value and unit to tell them apart.
        SCOPED_TRACE (juce::String (c.parameterID) + " " + juce::String (c.value) + " " + c.unit);
        EXPECT_EQ (formatParameterValue (c.parameterID, c.value, c.unit), juce::String (c.expected));
    }
}

TEST (ParameterValues, FormatsPercentsNotesSizesAndDurations)
{
    // 0.5004 is 50.04 %, within 0.045 of 50, so the decimal drops; 0.50046 is 50.046 %, just
    // outside, and keeps 50.0 %. Note names clamp, so -5 reads C-1 and 200 reads G9. 1310720 bytes
    // is 1.25 MB, shown as 1.3 MB. Durations round before splitting, so 59.6 s becomes 60 s and
    // shows as 1m 0s. Under ten seconds one decimal is kept. formatFixed prints -0.001 as 0.0,
    // with no minus sign.
    const std::pair<juce::String, juce::String> texts[] {
        { formatPercent (0.125, 0), "13%" },     // a drag percentage: halves away from zero
        { formatPercent (0.125, 1), "12.5%" },
        { formatPercent (0.5004, 1), "50%" },    // within 0.045 of a whole percent
        { formatPercent (0.50046, 1), "50.0%" },
        { formatPercent (0.99999, 1), "100%" },
        { formatPercent (0.0, 1), "0%" },

        { midiNoteName (60), "C4" }, { midiNoteName (0), "C-1" }, { midiNoteName (127), "G9" },
        { midiNoteName (61), "C#4" }, { midiNoteName (-5), "C-1" }, { midiNoteName (200), "G9" },

        { formatByteSize (0), "0.0 MB" },
        { formatByteSize (1610612736), "1.5 GB" },
        { formatByteSize (1310720), "1.3 MB" },  // 1.25 MB
        { formatByteSize (1073741824), "1.0 GB" },

        { formatDuration (-1.0), "Unknown" },
        { formatDuration (std::numeric_limits<double>::infinity()), "Unknown" },
        { formatDuration (std::numeric_limits<double>::quiet_NaN()), "Unknown" },
        { formatDuration (4.2), "4.2s" },
        { formatDuration (42.4), "42s" },
        { formatDuration (59.6), "1m 0s" },
        { formatDuration (90.5), "1m 31s" },
        { formatDuration (125.0), "2m 5s" },
        { formatDuration (3600.0), "1h 0m" },
        { formatDuration (3900.0), "1h 5m" },

        { formatFixed (2.5, 0), "3" }, { formatFixed (-2.5, 0), "-3" }, { formatFixed (0.125, 2), "0.13" },
        { formatFixed (-0.001, 1), "0.0" }, { formatFixed (1234.5678, 3), "1234.568" },
    };

    // Every text is formatted when the array is built, so the loop only compares.
    for (const auto& [actual, expected] : texts)
        EXPECT_EQ (actual, expected);
}

TEST (ParameterValues, KnowsThePercentParametersAndTheMacroDestinations)
{
    // Twenty-two ids here must count as percent parameters, each a 0..1 value shown as a
    // percentage.
    const juce::StringArray percents { "source.start", "source.end", "source.loopStart", "source.loopEnd", "global.mix",
                                       "cloud.window", "cloud.blur", "cloud.texture", "grain.position", "grain.spray",
                                       "pulse.depth", "pulse.phase", "pulse.lfo.depth", "pulse.lfo.phase",
                                       "pulse.step.depth", "drive.amount", "delay.mix", "reverb.mix", "macro.melt",
                                       "macro.pulse", "macro.drift", "macro.space" };

    for (const auto& id : percents)
        EXPECT_TRUE (isPercentParameter (id)) << id;

    // The empty id checks that no text is treated as a percent parameter by default.
    for (const auto* id : { "filter.cutoff", "cloud.pitch", "global.engine", "" })
        EXPECT_FALSE (isPercentParameter (id)) << id;

    struct Case
    {
        MacroDestination destination;
        const char* name;
        // The candidate ids this destination must claim; an empty list means it claims none of
        // them.
        juce::StringArray matching;
    };

    const Case destinations[] {
        { MacroDestination::cloudBlur, "Cloud blur", { "cloud.blur" } },
        { MacroDestination::cloudWindow, "Cloud window", { "cloud.window" } },
        { MacroDestination::transientBlend, "Transient blend", {} },
        { MacroDestination::filterCutoff, "Filter cutoff", { "filter.cutoff" } },
        { MacroDestination::reverbDamping, "Reverb damping", {} },
        { MacroDestination::gateDepth, "Gate depth", {} },
        { MacroDestination::stepDepth, "Step depth", {} },
        { MacroDestination::eventDepth, "Event depth", {} },
        { MacroDestination::grainPosition, "Grain position", { "grain.position" } },
        { MacroDestination::pitch, "Pitch", { "cloud.pitch", "elastic.pitch", "grain.pitch" } },
        { MacroDestination::grainSpray, "Grain spray", { "grain.spray" } },
        { MacroDestination::tapeWow, "Tape wow", { "tape.wow" } },
        { MacroDestination::tapeFlutter, "Tape flutter", { "tape.flutter" } },
        { MacroDestination::delayMix, "Delay mix", { "delay.mix" } },
        { MacroDestination::reverbMix, "Reverb mix", { "reverb.mix" } },
        { MacroDestination::stereoWidth, "Stereo width", {} },
    };

    // The candidates include reverb.damping, pulse.depth and tape.pitch, which no row lists. So
    // the test expects Reverb damping not to match reverb.damping, and Pitch not to match
    // tape.pitch.
    const juce::StringArray candidates { "cloud.blur", "cloud.window", "filter.cutoff", "grain.position", "cloud.pitch",
                                         "elastic.pitch", "grain.pitch", "grain.spray", "tape.wow", "tape.flutter",
                                         "delay.mix", "reverb.mix", "reverb.damping", "pulse.depth", "tape.pitch" };

    for (const auto& c : destinations)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (macroDestinationName ((int) c.destination), juce::String (c.name));

        // Each destination is checked against every candidate, so a stray match fails as surely as
        // a missing one.
        for (const auto& id : candidates)
            EXPECT_EQ (macroDestinationMatchesParameter (id, c.destination), c.matching.contains (id)) << id;
    }

    // Indices outside the listed destinations fall back to the generic label.
    EXPECT_EQ (macroDestinationName (-1), "Destination");
    EXPECT_EQ (macroDestinationName (16), "Destination");
}

TEST (ParameterValues, AppliesTheHostsTempoAndBarLength)
{
    struct Case
    {
        bool answered;
        double bpm;
        int numerator;
        double expectedBpm;
        int expectedBeats;
    };

    // The bpm is taken only when the host answered with a finite, positive value; otherwise the
    // request's 97 stays. The second row expects the numerator to be applied even when the host
    // did not answer. Numerators are clamped to 1..32, so 0 becomes 1 and 99 becomes 32.
    const Case cases[] {
        { true, 140.0, 7, 140.0, 7 },
        { false, 140.0, 3, 97.0, 3 },
        { true, std::numeric_limits<double>::quiet_NaN(), 4, 97.0, 4 },
        { true, -10.0, 0, 97.0, 1 },
        { true, 0.0, 99, 97.0, 32 },
    };

    for (const auto& c : cases)
    {
        ExportRequest request;
        // The request's own tempo, which every row that rejects the host's value must keep.
        request.bpm = 97.0;
        HostTransportSnapshot snapshot;
        snapshot.hostAnswered = c.answered;
        snapshot.bpm = c.bpm;
        snapshot.timeSigNumerator = c.numerator;

        const auto result = withHostTempo (request, snapshot);
        EXPECT_DOUBLE_EQ (result.bpm, c.expectedBpm);
        EXPECT_EQ (result.beatsPerBar, c.expectedBeats);
    }
}

TEST (ParameterValues, HashesIndicesAndSmoothsSteps)
{
    // Fixed expected values pin the hash exactly, so any change to it shows up here.
    EXPECT_FLOAT_EQ (hashIndexToUnit (0), 0.0f);
    EXPECT_FLOAT_EQ (hashIndexToUnit (1), 0.5373649597167969f);
    EXPECT_FLOAT_EQ (hashIndexToUnit (12345), 0.18354743719100952f);

    for (juce::uint32 i = 0; i < 1000; ++i)
    {
        // Multiplying by a large constant wraps in 32 bits and spreads the inputs over the whole
        // range; every result must stay in [0, 1).
        const auto unit = hashIndexToUnit (i * 2654435761u);
        ASSERT_GE (unit, 0.0f);
        ASSERT_LT (unit, 1.0f);
    }

    // Inputs are clamped to 0..1 first, so -1 gives 0 and 3 gives 1. At 0.25 the result is
    // 0.15625, which equals 3x² − 2x³ at x = 0.25.
    EXPECT_FLOAT_EQ (smoothStepUnit (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (smoothStepUnit (0.25f), 0.15625f);
    EXPECT_FLOAT_EQ (smoothStepUnit (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (smoothStepUnit (3.0f), 1.0f);
}

TEST (ParameterValues, ReadsAndWritesParametersInTheirOwnUnits)
{
    TesseranAudioProcessor processor (false);

    // An unknown id reads as 0, and writing to it must return without failing.
    EXPECT_FLOAT_EQ (getParameterValue (processor, "no.such.parameter"), 0.0f);
    setParameterWithGesture (processor, "no.such.parameter", 3.0f);

    setParameterWithGesture (processor, pid::globalEngine, 0.0f);
    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalEngine), 0.0f);
    // Values travel in the parameter's own range: writing 3 reads back 3, not a 0..1 fraction.
    setParameterWithGesture (processor, pid::globalEngine, 3.0f);
    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalEngine), 3.0f);

    setParameterWithGesture (processor, pid::filterCutoff, 1000.0f);
    // The half-hertz tolerance allows for the value not coming back as exactly 1000.
    EXPECT_NEAR (getParameterValue (processor, pid::filterCutoff), 1000.0f, 0.5f);

    // Snapped to the parameter's step: the pitch moves in whole semitones.
    setParameterWithGesture (processor, pid::cloudPitch, 4.4f);
    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::cloudPitch), 4.0f);
}
