#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/PulseMotionData.h"
#include "core/SampleRate.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Tests read the gate's curve, clocks and stage gains through this one door.
struct PulseGateTestAccess;

namespace tesseran
{

/** The rhythmic PULSE gate. Once per block it computes a gain curve from a step pattern on a
    sixteenth-note grid, the gate LFO and the amp motion lane, shapes it with an edge slew, an optional
    one-pole smoothing and a fade-in, and multiplies the audio by it before the effects rack or after
    it. Both stages run every block; the inactive one eases its own gain back to 1, so moving the gate
    from one stage to the other never clicks.

    prepare and reset run on the thread that prepares or releases the processor, never during a
    block. Everything else runs on the audio thread: nothing allocates, locks or waits. The curve
    holds the block size given to prepare; the processor cuts longer host blocks into chunks of at
    most that size, so no sample passes ungated. */
class PulseGate
{
public:
    /** The step grid is sixteenth notes: a step lasts a quarter of a beat. A render's "Finish Gate
        Step" ending rounds to it too. */
    static constexpr double quarterNotesPerStep = 0.25;
    static constexpr double stepsPerQuarterNote = 1.0 / quarterNotesPerStep;

    static constexpr int historySize = 256;
    static constexpr int samplesPerHistoryEntry = 32;
    static constexpr double noFadeInProgress = 1.0e9;

    PulseGate();

    void prepare (double newSampleRate, int maximumBlockSize);

    /** Clocks, gains and trackers back to their start; the playing pattern slot, the history ring and
        the settings stay. */
    void reset();

    /** Takes the block's settings and the PULSE snapshot (may be null); switching the gate on
        restarts its fade-in. The snapshot is read, never copied or freed. */
    void setParameters (const PulseSettings& newSettings, const PulseMotionData* newMotion) noexcept;

    /** Fills the gain curve for the block and advances the clocks. Only the first
        min(numSamples, prepared size) samples are computed. */
    void computeGainCurve (int numSamples, const HostTransportSnapshot& transport) noexcept;

    /** Multiplies every channel by one stage's gain: the curve while the stage is active, 1 while it
        is not, approached from stageGain at the edge rate. stageGain keeps where the stage ended. */
    void applyGain (juce::AudioBuffer<float>& buffer, bool stageActive, float& stageGain) noexcept;

    /** computeGainCurve for the buffer's length, then the stage before the effects. */
    void processPre (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport) noexcept;

    /** The stage after the effects, with the curve of the same block. */
    void processPost (juce::AudioBuffer<float>& buffer) noexcept;

    /** The last gain of the previous block: the modulation engine's gate source. */
    float getLastGain() const noexcept { return lastGain; }

    //==============================================================================
    // Any thread: the words the editor's timers poll while the audio thread writes them.

    /** The pattern slot being played, 0..15. */
    int getCurrentPattern() const noexcept { return currentPattern.load (std::memory_order_relaxed); }

    /** The step of the block's last sample, or -1 when the block evaluated no step. */
    int getLastStep() const noexcept { return lastStep.load (std::memory_order_relaxed); }

    /** One entry of the ring of past gains, one entry per samplesPerHistoryEntry samples. */
    float getHistoryGain (int slot) const noexcept;

    /** The ring slot that the next entry goes to. */
    int getHistoryWriteIndex() const noexcept { return historyWriteIndex.load (std::memory_order_relaxed); }

private:
    friend struct ::PulseGateTestAccess;

    /** What stays fixed over one block's samples. */
    struct BlockPlan;

    void followHostStart (bool hostPlaying) noexcept;
    void selectPattern() noexcept;
    BlockPlan planBlock (const HostTransportSnapshot& transport) const noexcept;
    float targetGain (const BlockPlan& plan, int sampleIndex) noexcept;
    float stepFactor (const BlockPlan& plan, double quarterNotes) noexcept;
    void enterStep (const BlockPlan& plan, std::int64_t globalStep) noexcept;
    float shapeGain (const BlockPlan& plan, float target) noexcept;
    void recordHistory (float gain) noexcept;
    void recordSteadyHistory (float gain, int numSamples) noexcept;
    void advanceClocks (const BlockPlan& plan, const HostTransportSnapshot& transport) noexcept;
    float edgeSlewStep() const noexcept;

    double sampleRate = fallbackSampleRate;
    double lfoPhase = 0.0;
    bool hostWasPlaying = false;
    PulseSettings settings;
    const PulseMotionData* motion = nullptr;
    double stepClock = 0.0;
    std::atomic<int> currentPattern { 0 };
    std::atomic<int> lastStep { -1 };
    int pendingPattern = -1;
    std::int64_t lastCycle = -1;
    std::vector<float> gainCurve;
    std::vector<float> stageCurve; // one stage's gain trajectory within applyGain
    int curveLength = 0;
    bool curveIsUnity = false; // every value of this block's curve is exactly 1
    float slewedGain = 1.0f;
    float smoothedGain = 1.0f;
    float preStageGain = 1.0f;
    float postStageGain = 1.0f;
    double fadeInCounter = noFadeInProgress;
    std::array<std::atomic<float>, historySize> gainHistory;
    std::atomic<int> historyWriteIndex { 0 };
    int historyDecimation = 0;
    float lastGain = 1.0f;

    // Within a block: the slot being played and the last step evaluated, published at the block's end.
    int playingPattern = 0;
    int blockLastStep = -1;

    // The step being played, worked out once when it begins (a step lasts thousands of samples): its
    // global index and its value before the closing tenth. Forgotten at every block start, where the
    // pattern data, seed or length may have changed.
    bool stepKnown = false;
    std::int64_t knownGlobalStep = 0;
    float knownStepValue = 1.0f;
    bool knownStepTied = false;

    // The amp lane's segment of the previous sample: the lane is walked slowly, so it is tried first.
    size_t ampLaneSegment = 0;
};

} // namespace tesseran
