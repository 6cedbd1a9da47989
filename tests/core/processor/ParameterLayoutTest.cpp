/*
 * Pins down the parameter layout the host sees for TesseranAudioProcessor against a hand-written
 * table of 102 rows, in host order. Each row gives the id, parameter class, name, range, step,
 * skew centre, default, label and choices. The fixture compares these with the parameters the
 * processor reports through getParameters. Further tests set stepped or bounded floats to values
 * off the grid or out of range and check where they land. They also check the
 * five-significant-digit text of continuous values and that every float's text converts back to
 * the same text.
 */
#include <gtest/gtest.h>

#include "core/processor/ParameterLayout.h"
#include "core/processor/PluginProcessor.h"

#include <cmath>

namespace
{
    // Kind decides which JUCE parameter class a row must cast to, and which columns of the row are
    // checked.
    enum class Kind { Float, Bool, Int, Choice };

    // Expected layout, in host order. For floats: range, step (0 = continuous), the value at the
    // normalised midpoint for skewed ranges (0 = linear), default and label.
    struct Expected
    {
        const char* id;
        Kind kind;
        const char* name;
        // step and centre are read only for Float rows, and start and end for Float and Int rows;
        // defaultValue is read for every kind, as an index for Choice rows and as a threshold for
        // Bool rows.
        double start, end, step, centre, defaultValue;
        const char* label;
        // choices is compared only for Choice rows, as the full list in order.
        juce::StringArray choices;
    };

    // 22 sync rates: triplet, straight and dotted from 1/64 to 1/2, then 1 to 8 bars. The default
    // index 10 used in the table is "1/8".
    const juce::StringArray rateSyncChoices { "1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D", "1/16 T", "1/16",
                                              "1/16 D", "1/8 T",  "1/8",  "1/8 D",  "1/4 T",  "1/4",  "1/4 D",  "1/2 T",
                                              "1/2",    "1/2 D",  "1 bar", "2 bars", "4 bars", "8 bars" };
    // A shorter list of 14 divisions that leaves some of the rates above out; the default index 9
    // used in the table is "1/4".
    const juce::StringArray delayChoices { "1/64 T", "1/64", "1/32 T", "1/16 T", "1/16", "1/16 D", "1/8 T",
                                           "1/8",    "1/8 D", "1/4",   "1/4 D",  "1/2",  "1 bar",  "2 bars" };

    // A function-local static builds the table once, on first use, and every test shares it.
    const std::vector<Expected>& expectedLayout()
    {
        // Rows must stay in host order: delay sync, delay division and reverb width come after the
        // four macros, not beside their groups. Each nonzero centre is the range's geometric mean
        // rounded to two decimals; for example, cloud stretch has sqrt(1 x 1000) = 31.62.
        static const std::vector<Expected> rows {
        { "global.engine", Kind::Choice, "Engine", 0, 0, 1, 0, 2, "", { "CLOUD", "ELASTIC", "TAPE", "GRAIN" } },
        { "global.quality", Kind::Choice, "Quality", 0, 0, 1, 0, 1, "", { "Draft", "Studio", "Ultra" } },
        { "global.outputGain", Kind::Float, "Output Gain", -60, 12, 0.1, 0, 0, "dB", {} },
        { "global.mix", Kind::Float, "Mix", 0, 1, 0, 0, 1, "", {} },
        { "global.triggerMode", Kind::Choice, "Trigger Mode", 0, 0, 1, 0, 0, "", { "MIDI Trigger", "Host Transport", "One Shot", "Loop", "Gate", "Latch" } },
        { "global.syncMode", Kind::Choice, "Sync Mode", 0, 0, 1, 0, 1, "", { "Free", "Host" } },
        { "source.start", Kind::Float, "Sample Start", 0, 1, 0, 0, 0, "", {} },
        { "source.end", Kind::Float, "Sample End", 0, 1, 0, 0, 1, "", {} },
        { "source.loopStart", Kind::Float, "Loop Start", 0, 1, 0, 0, 0, "", {} },
        { "source.loopEnd", Kind::Float, "Loop End", 0, 1, 0, 0, 1, "", {} },
        { "source.loopEnabled", Kind::Bool, "Loop", 0, 1, 1, 0, 1, "", {} },
        { "source.reverse", Kind::Bool, "Source Reverse", 0, 1, 1, 0, 0, "", {} },
        { "source.fadeIn", Kind::Float, "Fade In", 0, 2000, 1, 0, 0, "ms", {} },
        { "source.fadeOut", Kind::Float, "Fade Out", 0, 2000, 1, 0, 0, "ms", {} },
        { "source.rootNote", Kind::Int, "Root Note", 0, 127, 1, 0, 60, "", {} },
        { "source.velocityAmount", Kind::Float, "Velocity Amount", 0, 1, 0, 0, 1, "", {} },
        { "cloud.stretch", Kind::Float, "Cloud Stretch", 1, 1000, 0, 31.62, 10, "x", {} },
        { "cloud.pitch", Kind::Float, "Cloud Pitch", -24, 24, 1, 0, 0, "st", {} },
        { "cloud.finePitch", Kind::Float, "Cloud Fine Pitch", -100, 100, 1, 0, 0, "ct", {} },
        { "cloud.window", Kind::Float, "Cloud Window", 0, 1, 0, 0, 0.5, "", {} },
        { "cloud.blur", Kind::Float, "Cloud Blur", 0, 1, 0, 0, 0, "", {} },
        { "cloud.texture", Kind::Float, "Cloud Texture", 0, 1, 0, 0, 0.5, "", {} },
        { "cloud.phase", Kind::Float, "Cloud Phase", 0, 1, 0, 0, 0, "", {} },
        { "cloud.stereoCoherence", Kind::Float, "Cloud Stereo Coherence", 0, 1, 0, 0, 1, "", {} },
        { "cloud.transientBlend", Kind::Float, "Cloud Transient Blend", 0, 1, 0, 0, 0, "", {} },
        { "cloud.harmonicTilt", Kind::Float, "Cloud Harmonic Tilt", -1, 1, 0, 0, 0, "", {} },
        { "cloud.freeze", Kind::Bool, "Cloud Freeze", 0, 1, 1, 0, 0, "", {} },
        { "cloud.reverse", Kind::Bool, "Cloud Reverse", 0, 1, 1, 0, 0, "", {} },
        { "elastic.time", Kind::Float, "Elastic Time", 0.25, 4, 0, 1, 1, "x", {} },
        { "elastic.pitch", Kind::Float, "Elastic Pitch", -24, 24, 0.01, 0, 0, "st", {} },
        { "elastic.transientMode", Kind::Choice, "Elastic Transients", 0, 0, 1, 0, 1, "", { "Smooth", "Balanced", "Percussive" } },
        { "elastic.quality", Kind::Choice, "Elastic Quality", 0, 0, 1, 0, 1, "", { "Draft", "Standard", "High" } },
        { "tape.speed", Kind::Float, "Tape Speed", 0.05, 4, 0, 0.45, 1, "x", {} },
        { "tape.direction", Kind::Choice, "Tape Direction", 0, 0, 1, 0, 0, "", { "Forward", "Reverse" } },
        { "tape.stop", Kind::Bool, "Tape Stop", 0, 1, 1, 0, 0, "", {} },
        { "tape.stopTime", Kind::Float, "Tape Stop Time", 0.01, 10, 0, 0.32, 1, "s", {} },
        { "tape.wow", Kind::Float, "Tape Wow", 0, 1, 0, 0, 0, "", {} },
        { "tape.flutter", Kind::Float, "Tape Flutter", 0, 1, 0, 0, 0, "", {} },
        { "grain.size", Kind::Float, "Grain Size", 5, 500, 0, 50, 80, "ms", {} },
        { "grain.density", Kind::Float, "Grain Density", 1, 100, 0, 10, 20, "/s", {} },
        { "grain.position", Kind::Float, "Grain Position", 0, 1, 0, 0, 0, "", {} },
        { "grain.spray", Kind::Float, "Grain Spray", 0, 1, 0, 0, 0, "", {} },
        { "grain.pitch", Kind::Float, "Grain Pitch", -24, 24, 1, 0, 0, "st", {} },
        { "grain.pitchRandom", Kind::Float, "Grain Pitch Random", 0, 24, 0, 0, 0, "st", {} },
        { "grain.reverseProbability", Kind::Float, "Grain Reverse Probability", 0, 1, 0, 0, 0, "", {} },
        { "grain.panRandom", Kind::Float, "Grain Pan Random", 0, 1, 0, 0, 0, "", {} },
        { "grain.freeze", Kind::Bool, "Grain Freeze", 0, 1, 1, 0, 0, "", {} },
        { "grain.seed", Kind::Int, "Grain Seed", 0, 65535, 1, 0, 0, "", {} },
        { "pulse.enabled", Kind::Bool, "Pulse Enabled", 0, 1, 1, 0, 0, "", {} },
        { "pulse.depth", Kind::Float, "Pulse Depth", 0, 1, 0, 0, 1, "", {} },
        { "pulse.placement", Kind::Choice, "Pulse Placement", 0, 0, 1, 0, 0, "", { "Pre FX", "Post FX" } },
        { "pulse.edge", Kind::Float, "Pulse Edge", 0, 50, 0, 0, 5, "ms", {} },
        { "pulse.pattern", Kind::Int, "Pulse Pattern", 1, 16, 1, 0, 1, "", {} },
        { "pulse.patternLength", Kind::Int, "Pulse Pattern Length", 1, 64, 1, 0, 16, "", {} },
        { "pulse.swing", Kind::Float, "Pulse Swing", 0, 100, 0, 0, 0, "%", {} },
        { "pulse.retrigger", Kind::Bool, "Pulse Retrigger", 0, 1, 1, 0, 1, "", {} },
        { "pulse.phase", Kind::Float, "Pulse Phase", 0, 1, 0, 0, 0, "", {} },
        { "pulse.quantizedSwitch", Kind::Bool, "Pulse Quantized Switch", 0, 1, 1, 0, 1, "", {} },
        { "pulse.lfo.enabled", Kind::Bool, "Gate LFO Enabled", 0, 1, 1, 0, 0, "", {} },
        { "pulse.lfo.shape", Kind::Choice, "Gate LFO Shape", 0, 0, 1, 0, 4, "", { "Sine", "Triangle", "Saw Up", "Saw Down", "Square", "Pulse", "Sample & Hold", "Smooth Random", "Custom" } },
        { "pulse.lfo.sync", Kind::Bool, "Gate LFO Sync", 0, 1, 1, 0, 1, "", {} },
        { "pulse.lfo.rateSync", Kind::Choice, "Gate LFO Rate (Sync)", 0, 0, 1, 0, 10, "", rateSyncChoices },
        { "pulse.lfo.rateHz", Kind::Float, "Gate LFO Rate (Free)", 0.01, 50, 0, 0.71, 2, "Hz", {} },
        { "pulse.lfo.phase", Kind::Float, "Gate LFO Phase", 0, 1, 0, 0, 0, "", {} },
        { "pulse.lfo.depth", Kind::Float, "Gate LFO Depth", 0, 1, 0, 0, 1, "", {} },
        { "pulse.lfo.offset", Kind::Float, "Gate LFO Offset", 0, 1, 0, 0, 0, "", {} },
        { "pulse.lfo.width", Kind::Float, "Gate LFO Width", 0.01, 0.99, 0, 0, 0.5, "", {} },
        { "pulse.lfo.smoothing", Kind::Float, "Gate LFO Smoothing", 0, 250, 0, 0, 10, "ms", {} },
        { "pulse.lfo.fadeIn", Kind::Float, "Gate LFO Fade In", 0, 5000, 1, 0, 0, "ms", {} },
        { "pulse.step.enabled", Kind::Bool, "Step Gate Enabled", 0, 1, 1, 0, 0, "", {} },
        { "pulse.step.steps", Kind::Choice, "Step Gate Steps", 0, 0, 1, 0, 1, "", { "8", "16", "32", "64" } },
        { "pulse.step.depth", Kind::Float, "Step Gate Depth", 0, 1, 0, 0, 1, "", {} },
        { "pulse.step.seed", Kind::Int, "Step Gate Seed", 0, 65535, 1, 0, 0, "", {} },
        { "filter.enabled", Kind::Bool, "Filter Enabled", 0, 1, 1, 0, 0, "", {} },
        { "filter.mode", Kind::Choice, "Filter Mode", 0, 0, 1, 0, 0, "", { "Low-pass", "High-pass", "Band-pass" } },
        { "filter.cutoff", Kind::Float, "Filter Cutoff", 20, 20000, 0, 632.46, 20000, "Hz", {} },
        { "filter.resonance", Kind::Float, "Filter Resonance", 0.5, 10, 0, 2.24, 0.707, "", {} },
        { "drive.enabled", Kind::Bool, "Drive Enabled", 0, 1, 1, 0, 0, "", {} },
        { "drive.amount", Kind::Float, "Drive Amount", 0, 1, 0, 0, 0, "", {} },
        { "lofi.enabled", Kind::Bool, "Lo-Fi Enabled", 0, 1, 1, 0, 0, "", {} },
        { "lofi.bitDepth", Kind::Int, "Bit Depth", 2, 24, 1, 0, 24, "", {} },
        { "lofi.sampleRate", Kind::Float, "Sample Rate Reduce", 500, 48000, 0, 4898.98, 48000, "Hz", {} },
        { "chorus.enabled", Kind::Bool, "Chorus Enabled", 0, 1, 1, 0, 0, "", {} },
        { "chorus.rate", Kind::Float, "Chorus Rate", 0.05, 5, 0, 0.5, 1, "Hz", {} },
        { "chorus.depth", Kind::Float, "Chorus Depth", 0, 1, 0, 0, 0.3, "", {} },
        { "chorus.mix", Kind::Float, "Chorus Mix", 0, 1, 0, 0, 0.5, "", {} },
        { "delay.enabled", Kind::Bool, "Delay Enabled", 0, 1, 1, 0, 0, "", {} },
        { "delay.time", Kind::Float, "Delay Time", 0.01, 2, 0, 0.14, 0.5, "s", {} },
        { "delay.feedback", Kind::Float, "Delay Feedback", 0, 0.95, 0, 0, 0.4, "", {} },
        { "delay.mix", Kind::Float, "Delay Mix", 0, 1, 0, 0, 0.3, "", {} },
        { "reverb.enabled", Kind::Bool, "Reverb Enabled", 0, 1, 1, 0, 0, "", {} },
        { "reverb.size", Kind::Float, "Reverb Size", 0, 1, 0, 0, 0.5, "", {} },
        { "reverb.decay", Kind::Float, "Reverb Decay", 0, 1, 0, 0, 0.5, "", {} },
        { "reverb.damping", Kind::Float, "Reverb Damping", 0, 1, 0, 0, 0.5, "", {} },
        { "reverb.mix", Kind::Float, "Reverb Mix", 0, 1, 0, 0, 0.3, "", {} },
        { "macro.melt", Kind::Float, "MELT", 0, 1, 0, 0, 0, "", {} },
        { "macro.pulse", Kind::Float, "PULSE", 0, 1, 0, 0, 0, "", {} },
        { "macro.drift", Kind::Float, "DRIFT", 0, 1, 0, 0, 0, "", {} },
        { "macro.space", Kind::Float, "SPACE", 0, 1, 0, 0, 0, "", {} },
        { "delay.sync", Kind::Bool, "Delay Sync", 0, 1, 1, 0, 1, "", {} },
        { "delay.division", Kind::Choice, "Delay Division", 0, 0, 1, 0, 9, "", delayChoices },
        { "reverb.width", Kind::Float, "Reverb Width", 0, 1, 0, 0, 1, "", {} },        };
        return rows;
    }

    // Each test gets a new processor. hostParameters refers into that processor, so it has to be
    // declared after it for the member initialisation order to work.
    struct ParameterLayoutTest : ::testing::Test
    {
        TesseranAudioProcessor processor { false };
        const juce::Array<juce::AudioProcessorParameter*>& hostParameters = processor.getParameters();
    };
}

TEST_F (ParameterLayoutTest, HostSeesTheParametersInTableOrder)
{
    const auto& expected = expectedLayout();
    // Both sizes are asserted first, so the index loop below cannot read past either list.
    ASSERT_EQ (expected.size(), 102u);
    ASSERT_EQ (hostParameters.size(), 102);

    for (int i = 0; i < hostParameters.size(); ++i)
    {
        const auto& row = expected[(size_t) i];
        SCOPED_TRACE (row.id);
        // The ASSERT leaves the whole test at the first parameter that has no id.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (hostParameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), juce::String (row.id));
        // Every parameter is expected to carry version hint 1.
        EXPECT_EQ (withId->getVersionHint(), 1);
        // getName(100) allows up to 100 characters, so a longer name would come back cut and fail
        // the comparison.
        EXPECT_EQ (withId->getName (100), juce::String (row.name));
        EXPECT_EQ (withId->getLabel(), juce::String (row.label));
    }
}

TEST_F (ParameterLayoutTest, EachParameterHasItsClassRangeStepSkewAndDefault)
{
    // Per-class counters, compared at the end with the totals the table implies.
    int floats = 0, bools = 0, ints = 0, choices = 0;

    for (size_t i = 0; i < expectedLayout().size(); ++i)
    {
        const auto& row = expectedLayout()[i];
        SCOPED_TRACE (row.id);
        // Using the row index for hostParameters as well relies on the order that
        // HostSeesTheParametersInTableOrder checks.
        auto* parameter = hostParameters[(int) i];

        switch (row.kind)
        {
            case Kind::Float:
            {
                ++floats;
                auto* p = dynamic_cast<juce::AudioParameterFloat*> (parameter);
                ASSERT_NE (p, nullptr);
                EXPECT_FLOAT_EQ (p->range.start, (float) row.start);
                EXPECT_FLOAT_EQ (p->range.end, (float) row.end);
                // An interval of 0 means continuous; the only float steps below 1 are 0.1 on
                // output gain and 0.01 on elastic pitch.
                EXPECT_FLOAT_EQ (p->range.interval, (float) row.step);
                // Every skew here is one-sided; a symmetric skew would centre the curve on the
                // middle of the range instead.
                EXPECT_FALSE (p->range.symmetricSkew);
                // On a freshly built processor, get() returns the default value.
                EXPECT_FLOAT_EQ (p->get(), (float) row.defaultValue);

                // The table rounds each centre to two decimals; the range puts it at the geometric mean.
                if (row.centre > 0.0)
                {
                    // Rows with a centre of 0 take the else branch and must be linear, with a skew
                    // of exactly 1.
                    const auto midpoint = p->range.convertFrom0to1 (0.5f);
                    // The normalised midpoint of these ranges is sqrt(start x end); for filter
                    // cutoff, 20 to 20000 Hz gives sqrt(400000) = 632.46.
                    EXPECT_NEAR (midpoint, std::sqrt (row.start * row.end), row.centre * 1.0e-4);
                    // This second check only keeps the table's rounded centre within 2% of the
                    // real one.
                    EXPECT_NEAR (midpoint, row.centre, row.centre * 0.02);
                }
                else
                    EXPECT_FLOAT_EQ (p->range.skew, 1.0f);
                break;
            }
            case Kind::Bool:
            {
                ++bools;
                auto* p = dynamic_cast<juce::AudioParameterBool*> (parameter);
                ASSERT_NE (p, nullptr);
                // The table stores Bool defaults as 0 or 1, and they are read against a 0.5
                // threshold.
                EXPECT_EQ (p->get(), row.defaultValue > 0.5);
                break;
            }
            case Kind::Int:
            {
                ++ints;
                auto* p = dynamic_cast<juce::AudioParameterInt*> (parameter);
                ASSERT_NE (p, nullptr);
                // Int ranges are compared as whole numbers, with the table's double columns
                // truncated to int.
                EXPECT_EQ (p->getRange().getStart(), (int) row.start);
                EXPECT_EQ (p->getRange().getEnd(), (int) row.end);
                EXPECT_EQ (p->get(), (int) row.defaultValue);
                break;
            }
            case Kind::Choice:
            {
                ++choices;
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (parameter);
                ASSERT_NE (p, nullptr);
                // The strings must match in both content and order, because the parameter selects
                // by index.
                EXPECT_EQ (p->choices, row.choices);
                // A choice default is its index in the list; for example, 2 for global.engine is
                // TAPE.
                EXPECT_EQ (p->getIndex(), (int) row.defaultValue);
                break;
            }
        }
    }

    // The four counts add up to 102, the whole table.
    EXPECT_EQ (floats, 64);
    EXPECT_EQ (bools, 19);
    EXPECT_EQ (choices, 13);
    EXPECT_EQ (ints, 6);
}

TEST_F (ParameterLayoutTest, SteppedAndBoundedParametersSnapToTheirGrid)
{
    struct Case { const char* id; float requested; float expected; };
    // Values off the grid round to the nearest step: 3.14 becomes 3.1 on the 0.1 grid, 1.234
    // becomes 1.23 on 0.01, and 2.6 and -7.4 become 3 and -7 on whole semitones. Values beyond a
    // range clamp to its end: 40 and -80 dB go to 12 and -60, feedback 1.0 goes to 0.95, and width
    // 0 and 1 go to 0.01 and 0.99.
    const Case cases[] {
        { "global.outputGain", 3.14f, 3.1f },
        { "global.outputGain", 40.0f, 12.0f },
        { "global.outputGain", -80.0f, -60.0f },
        { "elastic.pitch", 1.234f, 1.23f },
        { "cloud.pitch", 2.6f, 3.0f },
        { "grain.pitch", -7.4f, -7.0f },
        { "cloud.finePitch", 10.4f, 10.0f },
        { "delay.feedback", 1.0f, 0.95f },
        { "pulse.lfo.width", 0.0f, 0.01f },
        { "pulse.lfo.width", 1.0f, 0.99f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Parameters are looked up by id through the value tree state, not by their host index.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (processor.getValueTreeState().getParameter (c.id));
        ASSERT_NE (p, nullptr);
        // The request goes through the normalised 0 to 1 value, the path a host takes, and get()
        // must return the snapped or clamped result.
        p->setValueNotifyingHost (p->convertTo0to1 (c.requested));
        EXPECT_NEAR (p->get(), c.expected, 1.0e-4f);
    }
}

TEST_F (ParameterLayoutTest, DefaultEngineIsTape)
{
    auto* engine = dynamic_cast<juce::AudioParameterChoice*> (processor.getValueTreeState().getParameter ("global.engine"));
    ASSERT_NE (engine, nullptr);
    // This agrees with the default index 2 given for global.engine in the layout table.
    EXPECT_EQ (engine->getCurrentChoiceName(), "TAPE");
}

TEST (ParameterText, ContinuousValuesShowFiveSignificantDigits)
{
    struct Case { float value; const char* text; };
    // Five significant digits are kept, including trailing zeros: 0.5 shows as 0.5000, 1000 as
    // 1000.0 and 20000 as 20000. 9.99996 rounds up to 10.000, and -0.00001 rounds to 0.0000 with
    // no minus sign.
    const Case cases[] {
        { 49.0309677f, "49.031" }, { 131.6177368f, "131.62" }, { 20000.0f, "20000" }, { 0.5f, "0.5000" },
        { 0.707f, "0.7070" }, { -0.25f, "-0.2500" }, { 9.99996f, "10.000" }, { -0.00001f, "0.0000" },
        { 632.456f, "632.46" }, { 1000.0f, "1000.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tesseran::formatContinuousValue (c.value), c.text) << c.value;
}

TEST_F (ParameterLayoutTest, EveryFloatsTextReadsBackToItself)
{
    // Only float parameters are checked, each at 65 normalised values from 0 to 1 in steps of
    // 1/64.
    for (auto* parameter : hostParameters)
    {
        if (dynamic_cast<juce::AudioParameterFloat*> (parameter) == nullptr)
            continue;

        for (int i = 0; i <= 64; ++i)
        {
            // 1024 is the maximum text length, which leaves room for any of these values.
            const auto text = parameter->getText ((float) i / 64.0f, 1024);
            // Text converted to a value and back must give the same text, so a value shown in a
            // host's text field can be typed back in without moving.
            const auto again = parameter->getText (parameter->getValueForText (text), 1024);
            EXPECT_EQ (again, text) << parameter->getName (100);
        }
    }
}
