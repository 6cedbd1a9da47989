#include "engine/PulseGate.h"

#include "core/SampleRate.h"
#include "engine/PulseFunctions.h"

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{
    constexpr int minimumCurveSamples = 16;
    constexpr int maximumPatternLength = StepPattern::numSteps;
    constexpr int lastPatternSlot = PulseMotionData::numPatterns - 1;

    // 100 % swing stretches the first step of a pair to 1.5 steps and squeezes the second to 0.5.
    constexpr double swingPerPercent = 0.005;
    constexpr double maximumSwing = 0.5;
    constexpr double noSwing = 1.0e-6;

    // An untied step closes for the last tenth of its length, so repeated steps are heard as steps.
    constexpr double openStepFraction = 0.9;
    constexpr float accentFactor = 1.25f;

    // Edges shorter than this click; a smoothing time at or below the threshold means no smoothing.
    constexpr double minimumEdgeSeconds = 0.0004;
    constexpr float smoothingOffMs = 0.05f;

    // A lane whose points all lie at or above this is flat at full level and is not evaluated.
    constexpr float fullLevel = 0.9999f;

    constexpr int customShape = 8;
    constexpr double minimumLfoRateHz = 0.001;
    constexpr double minimumDivisionQuarterNotes = 1.0e-6;
    constexpr float minimumPulseWidth = 0.01f, maximumPulseWidth = 0.99f;

    // The free LFO clock wraps by whole cycles, far below where a double loses sample precision.
    constexpr double lfoPhaseWrapCycles = 1048576.0;

    /** The swing of a block: of every pair of steps (or LFO cycles) the first lasts 1 + amount and
        the second 1 - amount. The scales are the reciprocals of those lengths. */
    struct Swing
    {
        double amount = 0.0, firstScale = 1.0, secondScale = 1.0;
    };

    Swing swingOf (const PulseSettings& settings) noexcept
    {
        const auto amount = juce::jlimit (0.0, maximumSwing, settings.swing * swingPerPercent);
        return { amount, 1.0 / (1.0 + amount), 1.0 / (1.0 - amount) };
    }

    /** A position counted in steps (or LFO cycles) moved so that the pairs swing. */
    double applySwing (double position, const Swing& swing) noexcept
    {
        if (swing.amount <= noSwing)
            return position;

        const auto pair = std::floor (position * 0.5);
        const auto within = position - 2.0 * pair;
        const auto warped = within < 1.0 + swing.amount ? within * swing.firstScale
                                                        : (within - 1.0 - swing.amount) * swing.secondScale + 1.0;
        return 2.0 * pair + warped;
    }

    double beatsPerSecond (const HostTransportSnapshot& transport) noexcept
    {
        return usableTempoBpm (transport) / secondsPerMinute;
    }

    double lfoCyclesPerSecond (const PulseSettings& settings, const HostTransportSnapshot& transport) noexcept
    {
        if (! settings.lfoSync)
            return std::max (minimumLfoRateHz, (double) settings.lfoRateHz);

        const auto division = std::max (minimumDivisionQuarterNotes,
                                        syncDivisionMultiplier (settings.lfoRateSync, quarterNotesPerBar (transport)));
        return beatsPerSecond (transport) / division;
    }

    /** The LFO's phase in cycles at the block's first sample (with both phase offsets) and its
        advance per sample. */
    struct LfoClock
    {
        double startPhase = 0.0;
        double cyclesPerSample = 0.0;
    };

    LfoClock lfoClock (double sampleRate, double freePhase, const PulseSettings& settings,
                       const HostTransportSnapshot& transport) noexcept
    {
        const auto cyclesPerSample = lfoCyclesPerSecond (settings, transport) / sampleRate;
        const auto offset = (double) settings.lfoPhase + (double) settings.phase;

        // A synced LFO follows the host's position while it plays, and its own clock otherwise.
        if (settings.lfoSync && transport.hostAnswered && transport.isPlaying)
        {
            const auto division = std::max (minimumDivisionQuarterNotes,
                                            syncDivisionMultiplier (settings.lfoRateSync, quarterNotesPerBar (transport)));
            return { transport.ppqPosition / division + offset, cyclesPerSample };
        }

        return { freePhase + offset, cyclesPerSample };
    }

    float gateLfoShapeValue (const PulseSettings& settings, float f, std::int64_t cycle, const MotionLane* customLane) noexcept
    {
        switch (settings.lfoShape)
        {
            case 0: return 0.5f + 0.5f * std::cos (juce::MathConstants<float>::twoPi * f);
            case 1: return std::abs (1.0f - 2.0f * f);
            case 2: return f;
            case 3: return 1.0f - f;
            case 5: return f < juce::jlimit (minimumPulseWidth, maximumPulseWidth, settings.lfoWidth) ? 1.0f : 0.0f;
            case 6: return hashToUnitFloat ((std::uint64_t) cycle);
            case 7:
            {
                const auto from = hashToUnitFloat ((std::uint64_t) cycle);
                const auto to = hashToUnitFloat ((std::uint64_t) cycle + 1u);
                return from + (to - from) * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * f));
            }
            case customShape:
                return customLane != nullptr ? juce::jlimit (0.0f, 1.0f, evaluateMotionLane (*customLane, f)) : 1.0f;
            default:
                return f < 0.5f ? 1.0f : 0.0f;
        }
    }

    float pulseLfoValue (const LfoClock& clock, const PulseSettings& settings, const Swing& swing, int sampleOffset,
                         const MotionLane* customLane) noexcept
    {
        const auto phase = applySwing (clock.startPhase + clock.cyclesPerSample * sampleOffset, swing);

        const auto cycle = floorToInt64 (phase);
        const auto f = (float) fraction (phase);
        return gateLfoShapeValue (settings, f, cycle, customLane);
    }

    bool laneBelowFullLevel (const MotionLane& lane) noexcept
    {
        return std::any_of (lane.begin(), lane.end(), [] (const MotionPoint& point) { return point.y < fullLevel; });
    }
}

//==============================================================================
struct PulseGate::BlockPlan
{
    double originQn = 0.0, qnPerSample = 0.0;
    bool hostSynced = false;
    int patternLength = 16;
    Swing swing;
    float slewStep = 1.0f, smoothingCoefficient = 1.0f;
    bool smoothing = false;
    double fadeLengthSamples = 1.0;
    float depth = 1.0f, stepDepth = 1.0f;
    bool lfoActive = false, stepActive = false, laneActive = false;
    const MotionLane* ampLane = nullptr;
    double laneCyclesPerQuarterNote = 0.25;
    LfoClock lfoClock;
};

//==============================================================================
PulseGate::PulseGate()
{
    for (auto& entry : gainHistory)
        entry.store (0.0f, std::memory_order_relaxed);
}

void PulseGate::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = usableSampleRate (newSampleRate);
    gainCurve.assign ((size_t) std::max (minimumCurveSamples, maximumBlockSize), 1.0f);
    stageCurve.assign (gainCurve.size(), 1.0f);
    reset();
}

void PulseGate::reset()
{
    lfoPhase = 0.0;
    hostWasPlaying = false;
    slewedGain = smoothedGain = preStageGain = postStageGain = 1.0f;
    fadeInCounter = noFadeInProgress;
    curveLength = 0;
    curveIsUnity = false;
    stepClock = 0.0;
    pendingPattern = -1;
    lastCycle = -1;
    lastStep.store (-1, std::memory_order_relaxed);
    blockLastStep = -1;
    lastGain = 1.0f;
}

void PulseGate::setParameters (const PulseSettings& newSettings, const PulseMotionData* newMotion) noexcept
{
    if (newSettings.enabled && ! settings.enabled)
        fadeInCounter = 0.0;

    settings = newSettings;
    motion = newMotion;
}

//==============================================================================
void PulseGate::computeGainCurve (int numSamples, const HostTransportSnapshot& transport) noexcept
{
    curveLength = juce::jlimit (0, (int) gainCurve.size(), numSamples);
    followHostStart (transport.isPlaying);
    selectPattern();
    blockLastStep = -1;
    stepKnown = false;

    const auto plan = planBlock (transport);

    // A gate that is off and has eased back to 1 gives 1 on every sample: no need to work it out.
    curveIsUnity = ! settings.enabled && slewedGain == 1.0f && smoothedGain == 1.0f;

    if (curveIsUnity)
    {
        std::fill_n (gainCurve.begin(), curveLength, 1.0f);
        recordSteadyHistory (1.0f, curveLength);
    }
    else
    {
        for (int i = 0; i < curveLength; ++i)
        {
            const auto gain = shapeGain (plan, targetGain (plan, i));
            gainCurve[(size_t) i] = gain;
            recordHistory (gain);
        }
    }

    if (curveLength > 0)
        lastGain = gainCurve[(size_t) curveLength - 1];

    currentPattern.store (playingPattern, std::memory_order_relaxed);
    lastStep.store (blockLastStep, std::memory_order_relaxed);
    advanceClocks (plan, transport);
}

void PulseGate::followHostStart (bool hostPlaying) noexcept
{
    if (settings.retrigger && hostPlaying && ! hostWasPlaying)
    {
        fadeInCounter = 0.0;
        stepClock = 0.0;
        lfoPhase = 0.0;
    }

    hostWasPlaying = hostPlaying;
}

void PulseGate::selectPattern() noexcept
{
    const auto wanted = juce::jlimit (0, lastPatternSlot, settings.pattern - 1);

    if (wanted == playingPattern)
    {
        pendingPattern = -1;
    }
    else if (! settings.quantizedSwitch)
    {
        playingPattern = wanted;
        pendingPattern = -1;
    }
    else
    {
        // Waits for the next pattern cycle, which only the step gate notices.
        pendingPattern = wanted;
    }
}

PulseGate::BlockPlan PulseGate::planBlock (const HostTransportSnapshot& transport) const noexcept
{
    BlockPlan plan;
    plan.hostSynced = transport.hostAnswered && transport.isPlaying;
    plan.originQn = plan.hostSynced ? transport.ppqPosition : stepClock;
    plan.qnPerSample = beatsPerSecond (transport) / sampleRate;
    plan.patternLength = juce::jlimit (1, maximumPatternLength, settings.patternLength);
    plan.swing = swingOf (settings);
    plan.slewStep = edgeSlewStep();
    plan.smoothing = settings.lfoSmoothingMs > smoothingOffMs;
    plan.smoothingCoefficient = plan.smoothing ? (float) (1.0 - std::exp (-1.0 / (settings.lfoSmoothingMs * 0.001 * sampleRate)))
                                               : 1.0f;
    plan.fadeLengthSamples = std::max (1.0, settings.lfoFadeInMs * 0.001 * sampleRate);
    plan.depth = juce::jlimit (0.0f, 1.0f, settings.depth);
    plan.stepDepth = juce::jlimit (0.0f, 1.0f, settings.stepDepth);
    plan.lfoActive = settings.enabled && settings.lfoEnabled;
    plan.stepActive = settings.stepEnabled && motion != nullptr;
    plan.ampLane = motion != nullptr ? &motion->lanes[(size_t) PulseMotionData::ampLane] : nullptr;
    plan.laneCyclesPerQuarterNote = 1.0 / (plan.patternLength * quarterNotesPerStep);

    // The Custom shape already plays the amp lane; the lane is then not applied a second time. The
    // flat test runs once per block, not per sample.
    const auto customPlaysLane = plan.lfoActive && settings.lfoShape == customShape;
    plan.laneActive = ! customPlaysLane && plan.ampLane != nullptr && laneBelowFullLevel (*plan.ampLane);

    plan.lfoClock = lfoClock (sampleRate, lfoPhase, settings, transport);
    return plan;
}

float PulseGate::targetGain (const BlockPlan& plan, int sampleIndex) noexcept
{
    if (! settings.enabled)
        return 1.0f;

    auto lfo = 1.0f;

    if (plan.lfoActive)
    {
        const auto value = pulseLfoValue (plan.lfoClock, settings, plan.swing, sampleIndex, plan.ampLane);
        lfo = juce::jlimit (0.0f, 1.0f, value * settings.lfoDepth + settings.lfoOffset);
    }

    const auto quarterNotes = plan.originQn + sampleIndex * plan.qnPerSample;
    const auto step = plan.stepActive ? stepFactor (plan, quarterNotes) : 1.0f;
    const auto lane = plan.laneActive
                          ? evaluateMotionLane (*plan.ampLane, (float) fraction (quarterNotes * plan.laneCyclesPerQuarterNote), ampLaneSegment)
                          : 1.0f;

    const auto ramp = fadeInCounter >= plan.fadeLengthSamples ? 1.0f : (float) (fadeInCounter / plan.fadeLengthSamples);
    fadeInCounter += 1.0;
    return 1.0f - ramp * plan.depth * (1.0f - step * lfo * lane);
}

float PulseGate::stepFactor (const BlockPlan& plan, double quarterNotes) noexcept
{
    const auto position = applySwing (quarterNotes * stepsPerQuarterNote, plan.swing);
    const auto globalStep = floorToInt64 (position);

    if (! stepKnown || globalStep != knownGlobalStep)
        enterStep (plan, globalStep);

    const auto closing = ! knownStepTied && position - (double) globalStep > openStepFraction;
    const auto value = closing ? 0.0f : knownStepValue;
    return 1.0f - (1.0f - value) * plan.stepDepth;
}

void PulseGate::enterStep (const BlockPlan& plan, std::int64_t globalStep) noexcept
{
    const auto length = (std::int64_t) plan.patternLength;

    // Divided in floating point, so that positions before 0 count their cycles downwards. A new
    // cycle can only begin with a new step.
    const auto cycle = floorToInt64 ((double) globalStep / (double) length);

    if (cycle != lastCycle)
    {
        if (pendingPattern >= 0)
        {
            playingPattern = pendingPattern;
            pendingPattern = -1;
        }

        lastCycle = cycle;
    }

    const auto stepIndex = (int) (((globalStep % length) + length) % length);
    const auto& step = motion->patterns[(size_t) playingPattern].steps[(size_t) stepIndex];

    // The draw depends on the step's place in time and the seed only, so every pass repeats it.
    const auto seedBits = (std::uint64_t) (std::int64_t) settings.stepSeed << 32;
    const auto fires = hashToUnitFloat ((std::uint64_t) globalStep ^ seedBits) <= step.probability;

    stepKnown = true;
    knownGlobalStep = globalStep;
    knownStepValue = fires ? std::min (1.0f, step.level * (step.accent ? accentFactor : 1.0f)) : 0.0f;
    knownStepTied = step.tie;
    blockLastStep = stepIndex;
}

float PulseGate::shapeGain (const BlockPlan& plan, float target) noexcept
{
    slewedGain += juce::jlimit (-plan.slewStep, plan.slewStep, target - slewedGain);
    smoothedGain += (slewedGain - smoothedGain) * plan.smoothingCoefficient;
    return plan.smoothing ? smoothedGain : slewedGain;
}

void PulseGate::recordHistory (float gain) noexcept
{
    if (++historyDecimation < samplesPerHistoryEntry)
        return;

    historyDecimation = 0;
    const auto index = historyWriteIndex.load (std::memory_order_relaxed);
    gainHistory[(size_t) index].store (gain, std::memory_order_relaxed);
    historyWriteIndex.store ((index + 1) % historySize, std::memory_order_relaxed);
}

void PulseGate::recordSteadyHistory (float gain, int numSamples) noexcept
{
    const auto samples = historyDecimation + numSamples;
    auto index = historyWriteIndex.load (std::memory_order_relaxed);

    for (int entry = 0; entry < samples / samplesPerHistoryEntry; ++entry)
    {
        gainHistory[(size_t) index].store (gain, std::memory_order_relaxed);
        index = (index + 1) % historySize;
    }

    historyDecimation = samples % samplesPerHistoryEntry;
    historyWriteIndex.store (index, std::memory_order_relaxed);
}

void PulseGate::advanceClocks (const BlockPlan& plan, const HostTransportSnapshot& transport) noexcept
{
    lfoPhase += lfoCyclesPerSecond (settings, transport) / sampleRate * curveLength;

    if (lfoPhase >= lfoPhaseWrapCycles)
        lfoPhase -= std::floor (lfoPhase / lfoPhaseWrapCycles) * lfoPhaseWrapCycles;

    // The free step clock continues from the host's position when the host stops.
    stepClock = (plan.hostSynced ? transport.ppqPosition : stepClock) + plan.qnPerSample * curveLength;

    // A clock that went non-finite (settings from outside the builder) would stop the gate for good.
    if (! std::isfinite (lfoPhase))
        lfoPhase = 0.0;

    if (! std::isfinite (stepClock))
        stepClock = 0.0;
}

float PulseGate::edgeSlewStep() const noexcept
{
    // The constant first: a NaN edge then reads as the shortest edge.
    return (float) (1.0 / (std::max (minimumEdgeSeconds, settings.edgeMs * 0.001) * sampleRate));
}

//==============================================================================
void PulseGate::applyGain (juce::AudioBuffer<float>& buffer, bool stageActive, float& stageGain) noexcept
{
    const auto numSamples = std::min (curveLength, buffer.getNumSamples());

    // A stage at 1 that stays at 1 multiplies by exactly 1: nothing to do.
    const auto staysAtOne = stageGain == 1.0f && (! stageActive || curveIsUnity);

    if (numSamples <= 0 || buffer.getNumChannels() <= 0 || staysAtOne)
        return;

    // One trajectory for the stage, shared by every channel.
    const auto slewStep = edgeSlewStep();
    auto gain = stageGain;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto target = stageActive ? gainCurve[(size_t) i] : 1.0f;
        gain += juce::jlimit (-slewStep, slewStep, target - gain);
        stageCurve[(size_t) i] = gain;
    }

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (channel), stageCurve.data(), numSamples);

    stageGain = gain;
}

void PulseGate::processPre (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport) noexcept
{
    computeGainCurve (buffer.getNumSamples(), transport);
    applyGain (buffer, settings.placement == PulsePlacement::preEffects, preStageGain);
}

void PulseGate::processPost (juce::AudioBuffer<float>& buffer) noexcept
{
    applyGain (buffer, settings.placement == PulsePlacement::postEffects, postStageGain);
}

float PulseGate::getHistoryGain (int slot) const noexcept
{
    return gainHistory[(size_t) (((slot % historySize) + historySize) % historySize)].load (std::memory_order_relaxed);
}

} // namespace tesseran
