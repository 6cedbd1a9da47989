/*
 * Defines the fixed, compile-time table of every automatable parameter, together with the small
 * constexpr factories that fill it. Each factory funnels into make, which sets a spec's working
 * range to its own range unless withWorkingRange replaces that afterwards. Choice parameters point
 * at static name arrays, and the choice index doubles as the parameter's plain value.
 * parameterIndex maps an id back to its position in host order.
 */
#pragma once

#include "core/NoteDivisions.h"
#include "core/ParameterIds.h"

#include <array>
#include <cstddef>
#include <string_view>

// The one description of the 102 automatable parameters: names, ranges, defaults, units and choices,
// in host order. The processor's parameter layout, the audio path's parameter handles and the block
// builders' clamps all read it; nothing else repeats these facts.

namespace tesseran
{

// The kind decides which fields matter: only choices use choiceNames and numChoices.
enum class ParameterKind
{
    continuous, // a float; `step` 0 for a continuous range
    // A toggle's range is 0 to 1 with step 1, and its default is 0 or 1.
    toggle,
    // An integer keeps its bounds as floats with step 1.
    integer,
    // A choice's plain value is the index into its names, from 0 to numChoices - 1.
    choice
};

// One parameter's full description. Every field has a default, so the aggregate can be built
// positionally by make.
struct ParameterSpec
{
    // The id compared by parameterIndex; every spec in the table has one.
    const char* id = nullptr;
    const char* name = nullptr;
    ParameterKind kind = ParameterKind::continuous;
    float minimum = 0.0f, maximum = 1.0f;
    // 0 for a continuous range, 1 for toggles, integers and choices, or a finer grid such as 0.1
    // dB.
    float step = 0.0f;
    bool centredSkew = false; // the normalised midpoint sits at the geometric mean of the ends
    // In plain units: the index for a choice and 0 or 1 for a toggle.
    float defaultValue = 0.0f;
    const char* label = "";
    // Points into one of the static name arrays; it stays null for every kind except choice.
    const char* const* choiceNames = nullptr;
    int numChoices = 0;

    // The range the block builders hold the value to: the parameter's own range, except where
    // modulation may push an engine beyond the knob (tape speed and stop time).
    float workingMinimum = 0.0f, workingMaximum = 1.0f;

    // Returns a modified copy and changes only the working ends. For tape speed the knob stays
    // 0.05 to 4 while the block builders allow 0.01 to 16.
    constexpr ParameterSpec withWorkingRange (float lower, float upper) const noexcept
    {
        auto spec = *this;
        spec.workingMinimum = lower;
        spec.workingMaximum = upper;
        return spec;
    }
};

namespace parameterSpecs
{
    // Initialises positionally in field order and passes minimum and maximum again as the working
    // range. Inserting a field before workingMinimum would shift every argument after it.
    constexpr ParameterSpec make (const char* id, const char* name, ParameterKind kind, float minimum, float maximum,
                                  float step, bool centredSkew, float defaultValue, const char* label,
                                  const char* const* choiceNames = nullptr, int numChoices = 0) noexcept
    {
        return { id, name, kind, minimum, maximum, step, centredSkew, defaultValue, label, choiceNames, numChoices, minimum, maximum };
    }

    // A linear continuous range with no step.
    constexpr ParameterSpec continuous (const char* id, const char* name, float minimum, float maximum,
                                        float defaultValue, const char* label) noexcept
    {
        return make (id, name, ParameterKind::continuous, minimum, maximum, 0.0f, false, defaultValue, label);
    }

    // Continuous kind, but snapped to the given step, for example 1 ms for the fades.
    constexpr ParameterSpec stepped (const char* id, const char* name, float minimum, float maximum, float step,
                                     float defaultValue, const char* label) noexcept
    {
        return make (id, name, ParameterKind::continuous, minimum, maximum, step, false, defaultValue, label);
    }

    // Centred skew puts the knob's midpoint at the geometric mean of the ends: 1 to 1000 centres
    // near 31.6, and 20 to 20000 Hz centres near 632.5 Hz.
    constexpr ParameterSpec skewed (const char* id, const char* name, float minimum, float maximum,
                                    float defaultValue, const char* label) noexcept
    {
        return make (id, name, ParameterKind::continuous, minimum, maximum, 0.0f, true, defaultValue, label);
    }

    // The bool becomes a 1 or 0 default in a 0 to 1 range with step 1.
    constexpr ParameterSpec toggle (const char* id, const char* name, bool defaultValue) noexcept
    {
        return make (id, name, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, false, defaultValue ? 1.0f : 0.0f, "");
    }

    // Integer bounds become floats; every value in the table, up to 65535, is exact in a float.
    constexpr ParameterSpec integer (const char* id, const char* name, int minimum, int maximum, int defaultValue) noexcept
    {
        return make (id, name, ParameterKind::integer, (float) minimum, (float) maximum, 1.0f, false, (float) defaultValue, "");
    }

    // N is deduced from the names array, so the range is 0 to N - 1: the four engine names give 0
    // to 3.
    template <size_t N>
    constexpr ParameterSpec choice (const char* id, const char* name, const std::array<const char*, N>& names,
                                    int defaultIndex) noexcept
    {
        return make (id, name, ParameterKind::choice, 0.0f, (float) (N - 1), 1.0f, false, (float) defaultIndex, "",
                     names.data(), (int) N);
    }

    // This order must match EngineIndex, since the choice index picks the engine.
    inline constexpr std::array<const char*, 4> globalEngineChoices { "CLOUD", "ELASTIC", "TAPE", "GRAIN" };
    inline constexpr std::array<const char*, 3> globalQualityChoices { "Draft", "Studio", "Ultra" };
    inline constexpr std::array<const char*, 6> globalTriggerModeChoices { "MIDI Trigger", "Host Transport", "One Shot", "Loop", "Gate", "Latch" };
    inline constexpr std::array<const char*, 2> globalSyncModeChoices { "Free", "Host" };
    inline constexpr std::array<const char*, 3> elasticTransientModeChoices { "Smooth", "Balanced", "Percussive" };
    inline constexpr std::array<const char*, 3> elasticQualityChoices { "Draft", "Standard", "High" };
    inline constexpr std::array<const char*, 2> tapeDirectionChoices { "Forward", "Reverse" };
    inline constexpr std::array<const char*, 2> pulsePlacementChoices { "Pre FX", "Post FX" };
    inline constexpr std::array<const char*, 9> pulseLfoShapeChoices { "Sine", "Triangle", "Saw Up", "Saw Down", "Square", "Pulse", "Sample & Hold", "Smooth Random", "Custom" };
    // These are labels only: the default index 1 shows as "16".
    inline constexpr std::array<const char*, 4> pulseStepStepsChoices { "8", "16", "32", "64" };
    inline constexpr std::array<const char*, 3> filterModeChoices { "Low-pass", "High-pass", "Band-pass" };
} // namespace parameterSpecs

/** The choices of `global.engine`: the order in which engines are chosen, which is also the order of
    the processor's trigger drivers. */
struct EngineIndex
{
    // Each value is an index into globalEngineChoices and a position in the processor's trigger
    // drivers.
    enum : int
    {
        cloud = 0,
        elastic = 1,
        tape = 2,
        grain = 3
    };

    // Equals the length of globalEngineChoices.
    static constexpr int numEngines = 4;
};

// The array size is fixed. A longer initialiser list fails to compile, and a shorter one leaves
// trailing default specs whose id is null.
inline constexpr int numParameters = 102;

// The lambda runs at compile time, so the whole table is a constant with no start-up cost.
inline constexpr std::array<ParameterSpec, numParameters> parameterTable = [] {
    using namespace parameterSpecs;

    // Entries are in host order. Choice defaults are indexes into their names: Engine defaults to
    // TAPE, Gate LFO Shape to index 4 ("Square"), Gate LFO Rate (Sync) to 10 ("1/8"), Step Gate
    // Steps to 1 ("16"), and Delay Division to 9 ("1/4"). Only Tape Speed and Tape Stop Time carry
    // working ranges wider than their knobs.
    return std::array<ParameterSpec, numParameters> {
        choice (pid::globalEngine, "Engine", globalEngineChoices, EngineIndex::tape),
        choice (pid::globalQuality, "Quality", globalQualityChoices, 1),
        stepped (pid::globalOutputGain, "Output Gain", -60.0f, 12.0f, 0.1f, 0.0f, "dB"),
        continuous (pid::globalMix, "Mix", 0.0f, 1.0f, 1.0f, ""),
        choice (pid::globalTriggerMode, "Trigger Mode", globalTriggerModeChoices, 0),
        choice (pid::globalSyncMode, "Sync Mode", globalSyncModeChoices, 1),
        continuous (pid::sourceStart, "Sample Start", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::sourceEnd, "Sample End", 0.0f, 1.0f, 1.0f, ""),
        continuous (pid::sourceLoopStart, "Loop Start", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::sourceLoopEnd, "Loop End", 0.0f, 1.0f, 1.0f, ""),
        toggle (pid::sourceLoopEnabled, "Loop", true),
        toggle (pid::sourceReverse, "Source Reverse", false),
        stepped (pid::sourceFadeIn, "Fade In", 0.0f, 2000.0f, 1.0f, 0.0f, "ms"),
        stepped (pid::sourceFadeOut, "Fade Out", 0.0f, 2000.0f, 1.0f, 0.0f, "ms"),
        integer (pid::sourceRootNote, "Root Note", 0, 127, 60),
        continuous (pid::sourceVelocityAmount, "Velocity Amount", 0.0f, 1.0f, 1.0f, ""),
        skewed (pid::cloudStretch, "Cloud Stretch", 1.0f, 1000.0f, 10.0f, "x"),
        stepped (pid::cloudPitch, "Cloud Pitch", -24.0f, 24.0f, 1.0f, 0.0f, "st"),
        stepped (pid::cloudFinePitch, "Cloud Fine Pitch", -100.0f, 100.0f, 1.0f, 0.0f, "ct"),
        continuous (pid::cloudWindow, "Cloud Window", 0.0f, 1.0f, 0.5f, ""),
        continuous (pid::cloudBlur, "Cloud Blur", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::cloudTexture, "Cloud Texture", 0.0f, 1.0f, 0.5f, ""),
        continuous (pid::cloudPhase, "Cloud Phase", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::cloudStereoCoherence, "Cloud Stereo Coherence", 0.0f, 1.0f, 1.0f, ""),
        continuous (pid::cloudTransientBlend, "Cloud Transient Blend", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::cloudHarmonicTilt, "Cloud Harmonic Tilt", -1.0f, 1.0f, 0.0f, ""),
        toggle (pid::cloudFreeze, "Cloud Freeze", false),
        toggle (pid::cloudReverse, "Cloud Reverse", false),
        skewed (pid::elasticTime, "Elastic Time", 0.25f, 4.0f, 1.0f, "x"),
        stepped (pid::elasticPitch, "Elastic Pitch", -24.0f, 24.0f, 0.01f, 0.0f, "st"),
        choice (pid::elasticTransientMode, "Elastic Transients", elasticTransientModeChoices, 1),
        choice (pid::elasticQuality, "Elastic Quality", elasticQualityChoices, 1),
        skewed (pid::tapeSpeed, "Tape Speed", 0.05f, 4.0f, 1.0f, "x").withWorkingRange (0.01f, 16.0f),
        choice (pid::tapeDirection, "Tape Direction", tapeDirectionChoices, 0),
        toggle (pid::tapeStop, "Tape Stop", false),
        skewed (pid::tapeStopTime, "Tape Stop Time", 0.01f, 10.0f, 1.0f, "s").withWorkingRange (0.01f, 60.0f),
        continuous (pid::tapeWow, "Tape Wow", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::tapeFlutter, "Tape Flutter", 0.0f, 1.0f, 0.0f, ""),
        skewed (pid::grainSize, "Grain Size", 5.0f, 500.0f, 80.0f, "ms"),
        skewed (pid::grainDensity, "Grain Density", 1.0f, 100.0f, 20.0f, "/s"),
        continuous (pid::grainPosition, "Grain Position", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::grainSpray, "Grain Spray", 0.0f, 1.0f, 0.0f, ""),
        stepped (pid::grainPitch, "Grain Pitch", -24.0f, 24.0f, 1.0f, 0.0f, "st"),
        continuous (pid::grainPitchRandom, "Grain Pitch Random", 0.0f, 24.0f, 0.0f, "st"),
        continuous (pid::grainReverseProbability, "Grain Reverse Probability", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::grainPanRandom, "Grain Pan Random", 0.0f, 1.0f, 0.0f, ""),
        toggle (pid::grainFreeze, "Grain Freeze", false),
        integer (pid::grainSeed, "Grain Seed", 0, 65535, 0),
        toggle (pid::pulseEnabled, "Pulse Enabled", false),
        continuous (pid::pulseDepth, "Pulse Depth", 0.0f, 1.0f, 1.0f, ""),
        choice (pid::pulsePlacement, "Pulse Placement", pulsePlacementChoices, 0),
        continuous (pid::pulseEdge, "Pulse Edge", 0.0f, 50.0f, 5.0f, "ms"),
        integer (pid::pulsePattern, "Pulse Pattern", 1, 16, 1),
        integer (pid::pulsePatternLength, "Pulse Pattern Length", 1, 64, 16),
        continuous (pid::pulseSwing, "Pulse Swing", 0.0f, 100.0f, 0.0f, "%"),
        toggle (pid::pulseRetrigger, "Pulse Retrigger", true),
        continuous (pid::pulsePhase, "Pulse Phase", 0.0f, 1.0f, 0.0f, ""),
        toggle (pid::pulseQuantizedSwitch, "Pulse Quantized Switch", true),
        toggle (pid::pulseLfoEnabled, "Gate LFO Enabled", false),
        choice (pid::pulseLfoShape, "Gate LFO Shape", pulseLfoShapeChoices, 4),
        toggle (pid::pulseLfoSync, "Gate LFO Sync", true),
        choice (pid::pulseLfoRateSync, "Gate LFO Rate (Sync)", noteDivisionNames, 10),
        skewed (pid::pulseLfoRateHz, "Gate LFO Rate (Free)", 0.01f, 50.0f, 2.0f, "Hz"),
        continuous (pid::pulseLfoPhase, "Gate LFO Phase", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::pulseLfoDepth, "Gate LFO Depth", 0.0f, 1.0f, 1.0f, ""),
        continuous (pid::pulseLfoOffset, "Gate LFO Offset", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::pulseLfoWidth, "Gate LFO Width", 0.01f, 0.99f, 0.5f, ""),
        continuous (pid::pulseLfoSmoothing, "Gate LFO Smoothing", 0.0f, 250.0f, 10.0f, "ms"),
        stepped (pid::pulseLfoFadeIn, "Gate LFO Fade In", 0.0f, 5000.0f, 1.0f, 0.0f, "ms"),
        toggle (pid::pulseStepEnabled, "Step Gate Enabled", false),
        choice (pid::pulseStepSteps, "Step Gate Steps", pulseStepStepsChoices, 1),
        continuous (pid::pulseStepDepth, "Step Gate Depth", 0.0f, 1.0f, 1.0f, ""),
        integer (pid::pulseStepSeed, "Step Gate Seed", 0, 65535, 0),
        toggle (pid::filterEnabled, "Filter Enabled", false),
        choice (pid::filterMode, "Filter Mode", filterModeChoices, 0),
        skewed (pid::filterCutoff, "Filter Cutoff", 20.0f, 20000.0f, 20000.0f, "Hz"),
        skewed (pid::filterResonance, "Filter Resonance", 0.5f, 10.0f, 0.707f, ""),
        toggle (pid::driveEnabled, "Drive Enabled", false),
        continuous (pid::driveAmount, "Drive Amount", 0.0f, 1.0f, 0.0f, ""),
        toggle (pid::lofiEnabled, "Lo-Fi Enabled", false),
        integer (pid::lofiBitDepth, "Bit Depth", 2, 24, 24),
        skewed (pid::lofiSampleRate, "Sample Rate Reduce", 500.0f, 48000.0f, 48000.0f, "Hz"),
        toggle (pid::chorusEnabled, "Chorus Enabled", false),
        skewed (pid::chorusRate, "Chorus Rate", 0.05f, 5.0f, 1.0f, "Hz"),
        continuous (pid::chorusDepth, "Chorus Depth", 0.0f, 1.0f, 0.3f, ""),
        continuous (pid::chorusMix, "Chorus Mix", 0.0f, 1.0f, 0.5f, ""),
        toggle (pid::delayEnabled, "Delay Enabled", false),
        skewed (pid::delayTime, "Delay Time", 0.01f, 2.0f, 0.5f, "s"),
        continuous (pid::delayFeedback, "Delay Feedback", 0.0f, 0.95f, 0.4f, ""),
        continuous (pid::delayMix, "Delay Mix", 0.0f, 1.0f, 0.3f, ""),
        toggle (pid::reverbEnabled, "Reverb Enabled", false),
        continuous (pid::reverbSize, "Reverb Size", 0.0f, 1.0f, 0.5f, ""),
        continuous (pid::reverbDecay, "Reverb Decay", 0.0f, 1.0f, 0.5f, ""),
        continuous (pid::reverbDamping, "Reverb Damping", 0.0f, 1.0f, 0.5f, ""),
        continuous (pid::reverbMix, "Reverb Mix", 0.0f, 1.0f, 0.3f, ""),
        continuous (pid::macroMelt, "MELT", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::macroPulse, "PULSE", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::macroDrift, "DRIFT", 0.0f, 1.0f, 0.0f, ""),
        continuous (pid::macroSpace, "SPACE", 0.0f, 1.0f, 0.0f, ""),
        toggle (pid::delaySync, "Delay Sync", true),
        choice (pid::delayDivision, "Delay Division", delayDivisionNames, 9),
        continuous (pid::reverbWidth, "Reverb Width", 0.0f, 1.0f, 1.0f, "")
    };
}();

/** The position of a parameter in host order; -1 for an id that is not in the table. */
constexpr int parameterIndex (std::string_view id) noexcept
{
    // A linear scan of at most 102 id comparisons; being constexpr, it can also run at compile
    // time.
    for (int i = 0; i < numParameters; ++i)
        if (std::string_view (parameterTable[(size_t) i].id) == id)
            return i;

    // An id that is not in the table yields -1, so callers must check the result before indexing.
    return -1;
}

} // namespace tesseran
