// Planning a render: the region, the engine's stretch, the body by length mode and ending grid, the
// effect tail, the rate and the size. Pure functions of a snapshot and a request.

#include "services/AudioExportManager.h"

#include "core/BlockRecords.h"
#include "core/ParameterIds.h"
#include "core/ParameterTable.h"
#include "core/SampleRate.h"
#include "core/StateBlob.h"
#include "core/StateSchema.h"
#include "engine/PulseGate.h"
#include "engine/effects/DelayStage.h"

#include <cmath>

namespace tesseran
{

namespace
{
    // No plan runs longer than a year of seconds, so every length stays a finite, exact double.
    constexpr double maximumPlannedSeconds = 31536000.0;

    // The bounds the stored settings keep; a maximum that is not a length above 0 reads as its stored
    // default.
    using Limits = ExportSettingsLimits;
    using Stored = ExportSettingsDefaults;

    constexpr double shortestDelayTailSeconds = 0.05;
    // The delay rings for about eight repeats at full feedback; the reverb's size adds up to 2 s of
    // build-up and its decay up to 7 s of fall, plus half a second of the last reflections.
    constexpr double delayRepeatsPerFeedback = 7.0;
    constexpr double reverbSizeSeconds = 2.0, reverbDecaySeconds = 7.0, reverbBaseSeconds = 0.5;
    constexpr float enabledThreshold = 0.5f;

    constexpr int renderChannels = 2;
    constexpr double wavHeaderAllowanceBytes = 4096.0;
    // Estimates above 2^61 bytes are held just below it, so that the conversion to a whole number
    // never overflows.
    constexpr double estimateCeilingBytes = 2305843009213693952.0;
    constexpr juce::int64 largestEstimatedBytes = ((juce::int64) 1 << 61) - 1;

    double stateValue (const juce::ValueTree& state, const char* parameterId, float fallback)
    {
        return getStateParameterValue (state, parameterId, fallback);
    }

    const ParameterSpec& specOf (const char* parameterId)
    {
        return parameterTable[(size_t) parameterIndex (parameterId)];
    }

    // The parameter's value in the state; its own default where the state holds none.
    double stateValueOrDefault (const juce::ValueTree& state, const char* parameterId)
    {
        return stateValue (state, parameterId, specOf (parameterId).defaultValue);
    }

    // The parameter's value in the state held inside its own range, as the render's instrument holds
    // it when it loads the state; its default where the state holds none.
    double stateValueInRange (const juce::ValueTree& state, const char* parameterId)
    {
        const auto& spec = specOf (parameterId);
        return juce::jlimit ((double) spec.minimum, (double) spec.maximum, stateValueOrDefault (state, parameterId));
    }

    bool isSwitchedOn (const juce::ValueTree& state, const char* parameterId)
    {
        return stateValueOrDefault (state, parameterId) >= enabledThreshold;
    }

    // The time between the delay's echoes in the render: its division at the render's tempo when it
    // is synced, else its free time.
    double delayEchoSeconds (const juce::ValueTree& state, const ExportRequest& request)
    {
        return DelayStage::echoSeconds (isSwitchedOn (state, pid::delaySync), (int) stateValueInRange (state, pid::delayDivision),
                                        stateValueInRange (state, pid::delayTime), request.playHeadTempo());
    }

    double clampTempo (double bpm) noexcept
    {
        return std::isfinite (bpm) && bpm > 0.0 ? juce::jlimit (lowestTempoBpm, highestRenderTempoBpm, bpm) : fallbackTempoBpm;
    }

    int clampBeatsPerBar (int beatsPerBar) noexcept
    {
        return juce::jlimit (fewestBeatsPerBar, mostBeatsPerBar, beatsPerBar);
    }

    struct Region
    {
        double start = 0.0, end = 1.0;
    };

    // The part of the sample that plays, as fractions, swapped into order and held inside it.
    Region readRegion (const juce::ValueTree& state, const ExportRequest& request)
    {
        if (request.rendersWholeSample())
            return {};

        auto start = stateValueOrDefault (state, pid::sourceStart);
        auto end = stateValueOrDefault (state, pid::sourceEnd);

        if (start > end)
            std::swap (start, end);

        return { juce::jlimit (0.0, 1.0, start), juce::jlimit (0.0, 1.0, end) };
    }

    double loopWidth (const juce::ValueTree& state, const Region& region)
    {
        auto start = stateValue (state, pid::sourceLoopStart, (float) region.start);
        auto end = stateValue (state, pid::sourceLoopEnd, (float) region.end);

        if (start > end)
            std::swap (start, end);

        return juce::jmax (juce::jlimit (0.0, 1.0, end) - juce::jlimit (0.0, 1.0, start), 0.0);
    }

    double maximumLengthCap (const ExportRequest& request)
    {
        return juce::jlimit (Limits::shortestSeconds, Limits::longestSeconds,
                             AudioExportManager::positiveOr (request.maximumSeconds, Stored::maximumSeconds));
    }

    double bodyOfLengthMode (const juce::ValueTree& state, const ExportRequest& request, const Region& region,
                             double sourceSeconds, double stretched, ExportPlan& plan)
    {
        switch (request.lengthMode())
        {
            case ExportLength::targetSeconds:
                return AudioExportManager::positiveOr (request.seconds, 0.0);

            case ExportLength::targetBars:
                return AudioExportManager::positiveOr (request.bars, 0.0) * clampBeatsPerBar (request.beatsPerBar) * secondsPerMinute
                       / clampTempo (request.bpm);

            case ExportLength::maximumLength:
            {
                const auto cap = maximumLengthCap (request);
                plan.cappedByMaximum = stretched > cap;
                return juce::jmin (stretched, cap);
            }

            case ExportLength::loopCycles:
                return AudioExportManager::stretchedSeconds (state, sourceSeconds * loopWidth (state, region))
                       * juce::jlimit (Limits::fewestLoopCycles, Limits::mostLoopCycles, AudioExportManager::positiveOr (request.loopCycles, Stored::loopCycles));

            case ExportLength::stretched:
                break;
        }

        return stretched;
    }

    // The ending's grid in seconds, 0 for endings that round nothing.
    double endingGridSeconds (const ExportRequest& request)
    {
        const auto beatSeconds = secondsPerMinute / clampTempo (request.bpm);

        switch (request.endingMode())
        {
            case ExportEnding::finishGateStep: return beatSeconds * PulseGate::quarterNotesPerStep;
            case ExportEnding::finishBeat:     return beatSeconds;
            case ExportEnding::finishBar:      return beatSeconds * clampBeatsPerBar (request.beatsPerBar);
            case ExportEnding::hardCut:
            case ExportEnding::shortFade:
            case ExportEnding::customFade:     break;
        }

        return 0.0;
    }

    double bytesPerSample (const ExportRequest& request) noexcept
    {
        constexpr double bitsPerByte = 8.0;
        return request.outputBitsPerSample() / bitsPerByte;
    }

    juce::int64 estimateBytes (double totalSeconds, double rate, const ExportRequest& request)
    {
        const auto estimate = totalSeconds * rate * renderChannels * bytesPerSample (request) + wavHeaderAllowanceBytes;

        // NaN fails the comparison and is refused with the rest.
        if (! (estimate <= estimateCeilingBytes))
            return largestEstimatedBytes;

        return (juce::int64) std::ceil (estimate);
    }

    bool hasPlayableSample (const ExportSnapshot& snapshot)
    {
        return snapshot.sample != nullptr && snapshot.sample->sampleRate > 0.0 && snapshot.sample->audio.getNumSamples() > 0;
    }
} // namespace

//==============================================================================
double AudioExportManager::positiveOr (double value, double fallback) noexcept
{
    return std::isfinite (value) && value > 0.0 ? value : fallback;
}

double AudioExportManager::stretchedSeconds (const juce::ValueTree& state, double sourceSeconds)
{
    const auto seconds = juce::jmin (positiveOr (sourceSeconds, 0.0), maximumPlannedSeconds);

    // Held in a small range before rounding, since rounding a huge stored value to an int overflows;
    // every value outside the four engines means GRAIN's, like the fourth.
    const auto engine = (int) std::lround (juce::jlimit (-1.0, (double) EngineIndex::numEngines, stateValueOrDefault (state, pid::globalEngine)));
    double stretched = seconds;

    switch (engine)
    {
        case EngineIndex::cloud:
            stretched = seconds * stateValueInRange (state, pid::cloudStretch);
            break;
        case EngineIndex::elastic:
            stretched = seconds * stateValueInRange (state, pid::elasticTime);
            break;
        case EngineIndex::tape:
        {
            // Either direction runs at the speed's size.
            const auto& speed = specOf (pid::tapeSpeed);
            stretched = seconds / juce::jlimit ((double) speed.minimum, (double) speed.maximum, std::abs (stateValueOrDefault (state, pid::tapeSpeed)));
            break;
        }
        default:
            break;
    }

    return juce::jlimit (0.0, maximumPlannedSeconds, stretched);
}

double AudioExportManager::estimateTailSeconds (const juce::ValueTree& state, const ExportRequest& request)
{
    if (! request.includeTail)
        return 0.0;

    const auto cap = juce::jmin (Limits::longestTailSeconds, positiveOr (request.maximumTailSeconds, Stored::maximumTailSeconds));

    if (! request.autoTail)
        return juce::jmin (cap, positiveOr (request.tailSeconds, 0.0));

    auto delayPart = shortestDelayTailSeconds;

    if (isSwitchedOn (state, pid::delayEnabled))
    {
        // The feedback the delay plays, which stays below the knob's top.
        const auto feedback = juce::jmin (stateValueInRange (state, pid::delayFeedback), (double) DelayStage::highestFeedback);
        delayPart = juce::jmax (shortestDelayTailSeconds, (feedback * delayRepeatsPerFeedback + 1.0) * delayEchoSeconds (state, request));
    }

    auto estimate = delayPart;

    if (isSwitchedOn (state, pid::reverbEnabled))
    {
        const auto reverbPart = stateValueInRange (state, pid::reverbSize) * reverbSizeSeconds
                                + stateValueInRange (state, pid::reverbDecay) * reverbDecaySeconds
                                + reverbBaseSeconds;
        estimate = juce::jmax (delayPart, reverbPart);
    }

    return juce::jmin (cap, estimate);
}

double AudioExportManager::resolveSampleRate (const ExportSnapshot& snapshot, const ExportRequest& request)
{
    const auto rate = request.usesSampleRateOfSource()
                          ? (snapshot.sample != nullptr ? snapshot.sample->sampleRate : 0.0)
                          : snapshot.sampleRate;

    if (! std::isfinite (rate))
        return 0.0;

    return juce::jlimit (lowestSampleRate, highestSampleRate, rate);
}

ExportPlan AudioExportManager::planExport (const ExportSnapshot& snapshot, const ExportRequest& request)
{
    if (! hasPlayableSample (snapshot))
        return {};

    const auto state = readStateTree (snapshot.state);

    if (! state.isValid() || ! state.hasType (ids::TESSERAN))
        return {};

    ExportPlan plan;
    const auto region = readRegion (state, request);
    const auto sourceSeconds = positiveOr (snapshot.sample->audio.getNumSamples() / snapshot.sample->sampleRate, 0.0);
    plan.regionSeconds = sourceSeconds * juce::jmax (region.end - region.start, 0.0);
    plan.stretchedSeconds = stretchedSeconds (state, plan.regionSeconds);

    auto body = bodyOfLengthMode (state, request, region, sourceSeconds, plan.stretchedSeconds, plan);

    // A target in bars is already on the grid of the bar; rounding it would lengthen it.
    if (const auto grid = endingGridSeconds (request); grid > 0.0 && request.lengthMode() != ExportLength::targetBars)
        body = std::ceil (body / grid) * grid;

    // The rounding never passes the maximum.
    if (request.lengthMode() == ExportLength::maximumLength)
        body = juce::jmin (body, maximumLengthCap (request));

    plan.bodySeconds = juce::jmin (positiveOr (body, 0.0), maximumPlannedSeconds);
    plan.tailSeconds = estimateTailSeconds (state, request);
    plan.totalSeconds = plan.bodySeconds + plan.tailSeconds;

    const auto rate = resolveSampleRate (snapshot, request);
    plan.estimatedBytes = estimateBytes (plan.totalSeconds, rate, request);
    plan.valid = rate > 0.0 && plan.regionSeconds > 0.0 && plan.bodySeconds > 0.0 && std::isfinite (plan.totalSeconds);
    return plan;
}

} // namespace tesseran
