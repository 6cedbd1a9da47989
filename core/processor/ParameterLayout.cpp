#include "core/Parameters.h"

#include "core/TempoEstimate.h"

#include <cmath>

namespace tesseran
{

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    // Every parameter carries version hint 1: hosts key automation on the ID and this hint.
    constexpr int parameterVersionHint = 1;

    juce::ParameterID makeId (const char* id) { return { id, parameterVersionHint }; }

    void addFloat (Layout& layout, const char* id, const char* name,
                   juce::NormalisableRange<float> range, float defaultValue, const char* label)
    {
        auto attributes = juce::AudioParameterFloatAttributes().withLabel (label);

        // A stepped range already shows the decimals of its step; a continuous one would show seven,
        // more than a float holds away from 0..1, so its text would not read back to itself.
        if (range.interval == 0.0f)
            attributes = attributes.withStringFromValueFunction ([] (float value, int maximumLength)
            {
                return formatContinuousValue (value).substring (0, maximumLength > 0 ? maximumLength : 1024);
            });

        layout.add (std::make_unique<juce::AudioParameterFloat> (makeId (id), name, range, defaultValue, attributes));
    }

    void addBool (Layout& layout, const char* id, const char* name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (makeId (id), name, defaultValue));
    }

    void addInt (Layout& layout, const char* id, const char* name, int minimum, int maximum, int defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (makeId (id), name, minimum, maximum, defaultValue));
    }

    void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (makeId (id), name, choices, defaultIndex));
    }
}

juce::String formatContinuousValue (float value)
{
    constexpr int significantDigits = 5;
    constexpr int maximumDecimals = 4;

    auto decimalsFor = [] (double v)
    {
        const auto integerDigits = std::abs (v) < 1.0 ? 1 : (int) std::floor (std::log10 (std::abs (v))) + 1;
        return juce::jlimit (0, maximumDecimals, significantDigits - integerDigits);
    };

    if (! std::isfinite (value))
        value = 0.0f;

    // Rounding can carry into another digit (9.99996 -> 10.0000); the decimals are those of the
    // rounded value, so that the text of a parsed text is that same text.
    auto decimals = decimalsFor (value);
    const auto scale = std::pow (10.0, decimals);
    const auto rounded = std::round ((double) value * scale) / scale;
    decimals = decimalsFor (rounded);

    // A value that rounds to zero shows as zero, not "-0.0000".
    return juce::String (rounded == 0.0 ? 0.0 : (double) value, decimals);
}

juce::NormalisableRange<float> centredRange (float start, float end)
{
    const auto centre = std::sqrt ((double) start * (double) end);
    const auto skew = std::log (0.5) / std::log ((centre - start) / ((double) end - start));
    return { start, end, 0.0f, (float) skew, false };
}

juce::StringArray noteDivisionChoices()
{
    juce::StringArray choices;

    for (int i = 0; i < numNoteDivisions; ++i)
        choices.add (divisionName (i));

    return choices;
}

juce::StringArray delayDivisionChoices()
{
    return { "1/64 T", "1/64", "1/32 T", "1/16 T", "1/16", "1/16 D", "1/8 T",
             "1/8", "1/8 D", "1/4", "1/4 D", "1/2", "1 bar", "2 bars" };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    addChoice (layout, pid::globalEngine, "Engine", { "CLOUD", "ELASTIC", "TAPE", "GRAIN" }, EngineIndex::tape);
    addChoice (layout, pid::globalQuality, "Quality", { "Draft", "Studio", "Ultra" }, 1);
    addFloat (layout, pid::globalOutputGain, "Output Gain", { -60.0f, 12.0f, 0.1f }, 0.0f, "dB");
    addFloat (layout, pid::globalMix, "Mix", { 0.0f, 1.0f, 0.0f }, 1.0f, "");
    addChoice (layout, pid::globalTriggerMode, "Trigger Mode", { "MIDI Trigger", "Host Transport", "One Shot", "Loop", "Gate", "Latch" }, 0);
    addChoice (layout, pid::globalSyncMode, "Sync Mode", { "Free", "Host" }, 1);
    addFloat (layout, pid::sourceStart, "Sample Start", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::sourceEnd, "Sample End", { 0.0f, 1.0f, 0.0f }, 1.0f, "");
    addFloat (layout, pid::sourceLoopStart, "Loop Start", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::sourceLoopEnd, "Loop End", { 0.0f, 1.0f, 0.0f }, 1.0f, "");
    addBool (layout, pid::sourceLoopEnabled, "Loop", true);
    addBool (layout, pid::sourceReverse, "Source Reverse", false);
    addFloat (layout, pid::sourceFadeIn, "Fade In", { 0.0f, 2000.0f, 1.0f }, 0.0f, "ms");
    addFloat (layout, pid::sourceFadeOut, "Fade Out", { 0.0f, 2000.0f, 1.0f }, 0.0f, "ms");
    addInt (layout, pid::sourceRootNote, "Root Note", 0, 127, 60);
    addFloat (layout, pid::sourceVelocityAmount, "Velocity Amount", { 0.0f, 1.0f, 0.0f }, 1.0f, "");
    addFloat (layout, pid::cloudStretch, "Cloud Stretch", centredRange (1.0f, 1000.0f), 10.0f, "x");
    addFloat (layout, pid::cloudPitch, "Cloud Pitch", { -24.0f, 24.0f, 1.0f }, 0.0f, "st");
    addFloat (layout, pid::cloudFinePitch, "Cloud Fine Pitch", { -100.0f, 100.0f, 1.0f }, 0.0f, "ct");
    addFloat (layout, pid::cloudWindow, "Cloud Window", { 0.0f, 1.0f, 0.0f }, 0.5f, "");
    addFloat (layout, pid::cloudBlur, "Cloud Blur", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::cloudTexture, "Cloud Texture", { 0.0f, 1.0f, 0.0f }, 0.5f, "");
    addFloat (layout, pid::cloudPhase, "Cloud Phase", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::cloudStereoCoherence, "Cloud Stereo Coherence", { 0.0f, 1.0f, 0.0f }, 1.0f, "");
    addFloat (layout, pid::cloudTransientBlend, "Cloud Transient Blend", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::cloudHarmonicTilt, "Cloud Harmonic Tilt", { -1.0f, 1.0f, 0.0f }, 0.0f, "");
    addBool (layout, pid::cloudFreeze, "Cloud Freeze", false);
    addBool (layout, pid::cloudReverse, "Cloud Reverse", false);
    addFloat (layout, pid::elasticTime, "Elastic Time", centredRange (0.25f, 4.0f), 1.0f, "x");
    addFloat (layout, pid::elasticPitch, "Elastic Pitch", { -24.0f, 24.0f, 0.01f }, 0.0f, "st");
    addChoice (layout, pid::elasticTransientMode, "Elastic Transients", { "Smooth", "Balanced", "Percussive" }, 1);
    addChoice (layout, pid::elasticQuality, "Elastic Quality", { "Draft", "Standard", "High" }, 1);
    addFloat (layout, pid::tapeSpeed, "Tape Speed", centredRange (0.05f, 4.0f), 1.0f, "x");
    addChoice (layout, pid::tapeDirection, "Tape Direction", { "Forward", "Reverse" }, 0);
    addBool (layout, pid::tapeStop, "Tape Stop", false);
    addFloat (layout, pid::tapeStopTime, "Tape Stop Time", centredRange (0.01f, 10.0f), 1.0f, "s");
    addFloat (layout, pid::tapeWow, "Tape Wow", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::tapeFlutter, "Tape Flutter", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::grainSize, "Grain Size", centredRange (5.0f, 500.0f), 80.0f, "ms");
    addFloat (layout, pid::grainDensity, "Grain Density", centredRange (1.0f, 100.0f), 20.0f, "/s");
    addFloat (layout, pid::grainPosition, "Grain Position", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::grainSpray, "Grain Spray", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::grainPitch, "Grain Pitch", { -24.0f, 24.0f, 1.0f }, 0.0f, "st");
    addFloat (layout, pid::grainPitchRandom, "Grain Pitch Random", { 0.0f, 24.0f, 0.0f }, 0.0f, "st");
    addFloat (layout, pid::grainReverseProbability, "Grain Reverse Probability", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::grainPanRandom, "Grain Pan Random", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addBool (layout, pid::grainFreeze, "Grain Freeze", false);
    addInt (layout, pid::grainSeed, "Grain Seed", 0, 65535, 0);
    addBool (layout, pid::pulseEnabled, "Pulse Enabled", false);
    addFloat (layout, pid::pulseDepth, "Pulse Depth", { 0.0f, 1.0f, 0.0f }, 1.0f, "");
    addChoice (layout, pid::pulsePlacement, "Pulse Placement", { "Pre FX", "Post FX" }, 0);
    addFloat (layout, pid::pulseEdge, "Pulse Edge", { 0.0f, 50.0f, 0.0f }, 5.0f, "ms");
    addInt (layout, pid::pulsePattern, "Pulse Pattern", 1, 16, 1);
    addInt (layout, pid::pulsePatternLength, "Pulse Pattern Length", 1, 64, 16);
    addFloat (layout, pid::pulseSwing, "Pulse Swing", { 0.0f, 100.0f, 0.0f }, 0.0f, "%");
    addBool (layout, pid::pulseRetrigger, "Pulse Retrigger", true);
    addFloat (layout, pid::pulsePhase, "Pulse Phase", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addBool (layout, pid::pulseQuantizedSwitch, "Pulse Quantized Switch", true);
    addBool (layout, pid::pulseLfoEnabled, "Gate LFO Enabled", false);
    addChoice (layout, pid::pulseLfoShape, "Gate LFO Shape", { "Sine", "Triangle", "Saw Up", "Saw Down", "Square", "Pulse", "Sample & Hold", "Smooth Random", "Custom" }, 4);
    addBool (layout, pid::pulseLfoSync, "Gate LFO Sync", true);
    addChoice (layout, pid::pulseLfoRateSync, "Gate LFO Rate (Sync)", noteDivisionChoices(), 10);
    addFloat (layout, pid::pulseLfoRateHz, "Gate LFO Rate (Free)", centredRange (0.01f, 50.0f), 2.0f, "Hz");
    addFloat (layout, pid::pulseLfoPhase, "Gate LFO Phase", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::pulseLfoDepth, "Gate LFO Depth", { 0.0f, 1.0f, 0.0f }, 1.0f, "");
    addFloat (layout, pid::pulseLfoOffset, "Gate LFO Offset", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::pulseLfoWidth, "Gate LFO Width", { 0.01f, 0.99f, 0.0f }, 0.5f, "");
    addFloat (layout, pid::pulseLfoSmoothing, "Gate LFO Smoothing", { 0.0f, 250.0f, 0.0f }, 10.0f, "ms");
    addFloat (layout, pid::pulseLfoFadeIn, "Gate LFO Fade In", { 0.0f, 5000.0f, 1.0f }, 0.0f, "ms");
    addBool (layout, pid::pulseStepEnabled, "Step Gate Enabled", false);
    addChoice (layout, pid::pulseStepSteps, "Step Gate Steps", { "8", "16", "32", "64" }, 1);
    addFloat (layout, pid::pulseStepDepth, "Step Gate Depth", { 0.0f, 1.0f, 0.0f }, 1.0f, "");
    addInt (layout, pid::pulseStepSeed, "Step Gate Seed", 0, 65535, 0);
    addBool (layout, pid::filterEnabled, "Filter Enabled", false);
    addChoice (layout, pid::filterMode, "Filter Mode", { "Low-pass", "High-pass", "Band-pass" }, 0);
    addFloat (layout, pid::filterCutoff, "Filter Cutoff", centredRange (20.0f, 20000.0f), 20000.0f, "Hz");
    addFloat (layout, pid::filterResonance, "Filter Resonance", centredRange (0.5f, 10.0f), 0.707f, "");
    addBool (layout, pid::driveEnabled, "Drive Enabled", false);
    addFloat (layout, pid::driveAmount, "Drive Amount", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addBool (layout, pid::lofiEnabled, "Lo-Fi Enabled", false);
    addInt (layout, pid::lofiBitDepth, "Bit Depth", 2, 24, 24);
    addFloat (layout, pid::lofiSampleRate, "Sample Rate Reduce", centredRange (500.0f, 48000.0f), 48000.0f, "Hz");
    addBool (layout, pid::chorusEnabled, "Chorus Enabled", false);
    addFloat (layout, pid::chorusRate, "Chorus Rate", centredRange (0.05f, 5.0f), 1.0f, "Hz");
    addFloat (layout, pid::chorusDepth, "Chorus Depth", { 0.0f, 1.0f, 0.0f }, 0.3f, "");
    addFloat (layout, pid::chorusMix, "Chorus Mix", { 0.0f, 1.0f, 0.0f }, 0.5f, "");
    addBool (layout, pid::delayEnabled, "Delay Enabled", false);
    addFloat (layout, pid::delayTime, "Delay Time", centredRange (0.01f, 2.0f), 0.5f, "s");
    addFloat (layout, pid::delayFeedback, "Delay Feedback", { 0.0f, 0.95f, 0.0f }, 0.4f, "");
    addFloat (layout, pid::delayMix, "Delay Mix", { 0.0f, 1.0f, 0.0f }, 0.3f, "");
    addBool (layout, pid::reverbEnabled, "Reverb Enabled", false);
    addFloat (layout, pid::reverbSize, "Reverb Size", { 0.0f, 1.0f, 0.0f }, 0.5f, "");
    addFloat (layout, pid::reverbDecay, "Reverb Decay", { 0.0f, 1.0f, 0.0f }, 0.5f, "");
    addFloat (layout, pid::reverbDamping, "Reverb Damping", { 0.0f, 1.0f, 0.0f }, 0.5f, "");
    addFloat (layout, pid::reverbMix, "Reverb Mix", { 0.0f, 1.0f, 0.0f }, 0.3f, "");
    addFloat (layout, pid::macroMelt, "MELT", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::macroPulse, "PULSE", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::macroDrift, "DRIFT", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addFloat (layout, pid::macroSpace, "SPACE", { 0.0f, 1.0f, 0.0f }, 0.0f, "");
    addBool (layout, pid::delaySync, "Delay Sync", true);
    addChoice (layout, pid::delayDivision, "Delay Division", delayDivisionChoices(), 9);
    addFloat (layout, pid::reverbWidth, "Reverb Width", { 0.0f, 1.0f, 0.0f }, 1.0f, "");
    return layout;
}

} // namespace tesseran
