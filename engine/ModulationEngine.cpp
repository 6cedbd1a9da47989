/*
 * Block-rate modulation runs in a fixed order inside process. readMidi first updates the held
 * velocity, note and mod wheel from the block's MIDI. The block settings are then copied, and with
 * a modulation snapshot each step runs in turn: describeBlock fixes the block's beat position,
 * sumRoutes and addMotionLanes build raw per-destination targets, smoothDestinations glides the
 * persistent destinations toward them, and applyRoutes maps the result onto the parameters.
 * advanceClock runs last, so every source of a block reads the clock as it stood at the block's
 * start.
 */
#include "engine/ModulationEngine.h"

#include "core/FiniteValues.h"
#include "core/SampleRate.h"
#include "engine/ChannelMessage.h"
#include "engine/PulseFunctions.h"

#include <algorithm>
#include <cmath>

namespace tesseran
{

namespace
{
    // The engine's own clock wraps by this many seconds, long before a double loses sample precision.
    constexpr double clockWrapSeconds = 1048576.0;

    // Maps a MIDI data value onto 0..1; reset uses it to start the note source at note 60.
    constexpr float midiValueScale = 1.0f / ChannelMessage::largestDataValue;

    // Route smoothing: every destination glides at least this fast, and at most as slowly as its
    // slowest route asks.
    constexpr float fastestSmoothingMs = 0.4f;
    // The same 0.4 ms as fastestSmoothingMs, in seconds: the floor keeps tau above 0 even if a
    // route asks for 0 ms.
    constexpr double shortestTauSeconds = 0.0004;

    // Synced LFOs never cycle faster than a 1/64 note.
    constexpr double shortestPeriodQuarterNotes = 0.015625;
    // A rate of 0 or below still counts as this rate, so an unsynced LFO always moves.
    constexpr double slowestLfoRateHz = 0.001;

    // Seeds that keep the per-LFO and per-beat random sources apart.
    constexpr std::uint32_t lfoSeedStep = 0x9E3779B9u;
    constexpr std::uint32_t beatSmoothRandomSeed = 0x51F15E5Du;
    constexpr std::uint64_t beatRandomKey = 0x3C6EF372u;

    // These two values must match the random cases in modulationLfoShapeValue's switch.
    constexpr int sampleAndHoldShape = 5, smoothRandomShape = 6;
    constexpr int numSteps = StepPattern::numSteps;

    // One lane cycle spans four quarter notes, whatever the time signature.
    constexpr double laneCyclesPerQuarterNote = 0.25;
    // Sixteenth notes, the unit of the PULSE steps.
    constexpr double stepsPerQuarterNote = 4.0;

    // The ranges of the route laws.
    constexpr float outputGainRangeDb = 24.0f;
    constexpr float pitchRangeSemitones = 24.0f, pitchLimitSemitones = 48.0f;
    constexpr float stretchOctaves = 4.0f, elasticTimeOctaves = 2.0f, tapeSpeedOctaves = 2.0f, grainOctaves = 3.0f;
    // At a destination value of 1 a region moves by half the sample's length.
    constexpr float regionShiftPerUnit = 0.5f;

    bool isLfo (int source) noexcept
    {
        return source >= (int) ModulationSource::lfo1 && source <= (int) ModulationSource::lfo4;
    }

    /** Scales by 2^(octaves x amount) and holds the result in minimum .. maximum. */
    float scaleByOctaves (float value, float octaves, float amount, float minimum, float maximum) noexcept
    {
        // For example value 2, octaves 4, amount 0.5: 2 x 2^2 = 8, then limited.
        return juce::jlimit (minimum, maximum, value * std::exp2 (octaves * amount));
    }

    /** Moves a region (or loop) by `shift` without changing its length L: its start stays within
        0 .. 1 - L and its end follows the start. */
    void shiftRegion (float& start, float& end, float shift) noexcept
    {
        // Example: start 0.7, end 0.9, shift 0.2 gives moved 0.9, held to 1 - 0.2 = 0.8, and end
        // 1.0. A reversed region (end before start) collapses its end onto the start.
        const auto length = end - start;
        const auto moved = start + shift;
        start = moved < 0.0f ? 0.0f : std::min (std::max (1.0f - length, 0.0f), moved);
        end = length < 0.0f ? start : std::min (1.0f, start + length);
    }
}

//==============================================================================
float modulationLfoShapeValue (int shape, double phase, std::int64_t cycle, std::uint32_t seedHash) noexcept
{
    const auto f = (float) fraction (phase);
    // The cycle sits in the low bits and the seed in the high bits, so a random shape holds one
    // value per cycle and differs between seeds.
    const auto key = (std::uint64_t) cycle ^ ((std::uint64_t) seedHash << 32);

    switch (shape)
    {
        // Triangle: 0 at the cycle's start, 1 at its middle.
        case 1: return 1.0f - std::abs (2.0f * f - 1.0f);
        case 2: return f;
        case 3: return 1.0f - f;
        case 4: return f < 0.5f ? 1.0f : 0.0f;
        case sampleAndHoldShape: return hashToUnitFloat (key);
        case smoothRandomShape:
        {
            // Eases by a half cosine from the value drawn for key to the one drawn for key + 1,
            // with zero slope at both ends.
            const auto from = hashToUnitFloat (key);
            const auto to = hashToUnitFloat (key + 1u);
            return from + (to - from) * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * f));
        }
        default:
            // Sine moved into 0..1, starting at 0.5.
            return 0.5f * std::sin (juce::MathConstants<float>::twoPi * f) + 0.5f;
    }
}

float bipolarLaneValue (const MotionLane& lane, float x) noexcept
{
    return 2.0f * evaluateMotionLane (lane, x) - 1.0f;
}

//==============================================================================
void ModulationEngine::prepare (double newSampleRate)
{
    sampleRate = usableSampleRate (newSampleRate);
    // The rate is set before reset so the cleared state belongs to the new rate.
    reset();
}

void ModulationEngine::reset()
{
    clockSeconds = 0.0;
    velocity = 0.0f;
    note = 60.0f * midiValueScale;
    modWheel = 0.0f;
    destinations.fill (0.0f);
}

void ModulationEngine::process (ModulatedParameters& out, const ModulationData* modulation, const PulseMotionData* pulse,
                                const HostTransportSnapshot& transport, const juce::MidiBuffer& midi,
                                const EngineParameterBlock& block, float gateGain, const float* macroValues, int numSamples)
{
    readMidi (midi);

    // Clearing first returns the extras (gain offset, balance, depth, effect mods) to 0 before the
    // base part takes the block's settings.
    out = ModulatedParameters {};
    static_cast<EngineParameterBlock&> (out) = block;

    // The model always publishes a snapshot; without one the block plays unmodulated.
    if (modulation == nullptr)
    {
        // The clock still advances so LFOs keep time while no snapshot arrives.
        advanceClock (numSamples);
        return;
    }

    const auto sources = describeBlock (modulation, pulse, transport, gateGain, macroValues);
    DestinationValues sums {}, smoothingMs {};
    // A destination no route reaches keeps the fastest glide and returns to 0 quickly.
    smoothingMs.fill (fastestSmoothingMs);
    sumRoutes (sources, sums, smoothingMs);
    addMotionLanes (sources, sums);
    smoothDestinations (sums, smoothingMs, numSamples);
    applyRoutes (out);
    advanceClock (numSamples);
}

void ModulationEngine::readMidi (const juce::MidiBuffer& midi) noexcept
{
    // In buffer order, whatever the channel; time stamps do not matter at block rate.
    for (const auto event : midi)
    {
        ChannelMessage message;

        // Messages that do not parse are skipped.
        if (! message.read (event.data, event.numBytes))
            continue;

        if (message.isNoteOn())
        {
            // The last note-on in the buffer wins; a note-off leaves velocity as it was, and only
            // all-notes-off clears it.
            velocity = clampUnit ((float) message.value * midiValueScale);
            note = (float) message.number * midiValueScale;
        }
        else if (message.isController (ChannelMessage::modWheelController))
        {
            modWheel = (float) message.value * midiValueScale;
        }
        else if (message.isAllNotesOff())
        {
            velocity = 0.0f;
        }
    }
}

ModulationEngine::BlockSources ModulationEngine::describeBlock (const ModulationData* modulation, const PulseMotionData* pulse,
                                                               const HostTransportSnapshot& transport, float gateGain,
                                                               const float* macroValues) const noexcept
{
    BlockSources sources;
    sources.modulation = modulation;
    sources.pulse = pulse;
    sources.transport = &transport;

    // When the host is not playing, seconds become quarter notes: 2 s at 120 BPM gives 2 x 120 /
    // 60 = 4 beats.
    sources.beats = transport.hostAnswered && transport.isPlaying ? transport.ppqPosition
                                                                  : clockSeconds * usableTempoBpm (transport) / secondsPerMinute;
    sources.quarterNotesPerBar = quarterNotesPerBar (transport);
    sources.gateGain = gateGain;

    // Without macro values the macros stay 0.
    if (macroValues != nullptr)
        std::copy (macroValues, macroValues + numMacros, sources.macros.begin());

    return sources;
}

float ModulationEngine::evaluateSource (int source, const BlockSources& sources) const noexcept
{
    const auto beats = sources.beats;

    switch (source)
    {
        case (int) ModulationSource::lfo1:
        case (int) ModulationSource::lfo2:
        case (int) ModulationSource::lfo3:
        case (int) ModulationSource::lfo4:
            return evaluateLfo (source, sources);

        case (int) ModulationSource::pulseGate:
            // Any comparison with NaN is false, so NaN and values at or below 0 read 0; above 1
            // reads 1.
            return sources.gateGain > 0.0f ? std::min (1.0f, sources.gateGain) : 0.0f; // NaN reads 0

        case (int) ModulationSource::stepLevel:
        {
            if (sources.pulse == nullptr)
                return 1.0f;

            // The first pattern at the current sixteenth note, over all 64 steps.
            const auto step = floorToInt64 (beats * stepsPerQuarterNote);
            // The double remainder keeps steps before the host's zero in 0..63: step -1 gives ((-1
            // % 64) + 64) % 64 = 63.
            const auto index = ((step % numSteps) + numSteps) % numSteps;
            return sources.pulse->patterns[0].steps[(size_t) index].level;
        }

        case (int) ModulationSource::ampLane:
            // Without PULSE data the lane reads full level.
            return sources.pulse == nullptr ? 1.0f
                                            : evaluateMotionLane (sources.pulse->lanes[(size_t) PulseMotionData::ampLane],
                                                                  (float) fraction (beats * laneCyclesPerQuarterNote));

        case (int) ModulationSource::velocity:   return velocity;
        case (int) ModulationSource::noteNumber: return note;
        case (int) ModulationSource::modWheel:   return modWheel;

        case (int) ModulationSource::smoothRandom:
            // The phase in beats with its floor as cycle gives a fresh smooth target every quarter
            // note.
            return modulationLfoShapeValue (smoothRandomShape, beats, floorToInt64 (beats), beatSmoothRandomSeed);

        case (int) ModulationSource::random:
            // A new value every quarter note, held in between.
            return hashToUnitFloat ((std::uint64_t) floorToInt64 (beats) ^ beatRandomKey);

        case (int) ModulationSource::barPhase:
            // The divisor is held at 1 or more, so a bar of 0 quarter notes cannot divide by 0.
            return (float) fraction (beats / std::max (sources.quarterNotesPerBar, 1.0));

        case (int) ModulationSource::macroMelt:
        case (int) ModulationSource::macroPulse:
        case (int) ModulationSource::macroDrift:
        case (int) ModulationSource::macroSpace:
            // The subtraction relies on the four macro sources having consecutive values starting
            // at macroMelt.
            return sources.macros[(size_t) (source - (int) ModulationSource::macroMelt)];

        default:
            return 0.0f;
    }
}

float ModulationEngine::evaluateLfo (int index, const BlockSources& sources) const noexcept
{
    // The route's source value is used directly as the LFO index.
    const auto& lfo = sources.modulation->lfos[(size_t) index];

    if (! lfo.enabled)
        return lfo.bipolar ? 0.0f : 0.5f;

    // A synced LFO follows the host while it plays and falls back to its own rate on the engine's
    // clock while it does not.
    const auto& transport = *sources.transport;
    // Synced: period 0.5 QN at ppq 3.25 gives 6.5 cycles. Free: 2 Hz after 1.25 s gives 2.5
    // cycles.
    const auto cycles = lfo.sync && transport.hostAnswered && transport.isPlaying
                            ? transport.ppqPosition / std::max ((double) lfo.periodQN, shortestPeriodQuarterNotes)
                            : std::max ((double) lfo.rateHz, slowestLfoRateHz) * clockSeconds;

    const auto phase = (double) lfo.phase + cycles;
    // The index term keeps LFOs with the same seed drawing different random values.
    const auto seedHash = ((std::uint32_t) index * lfoSeedStep) ^ lfo.seed;
    const auto value = modulationLfoShapeValue (lfo.waveform, phase, floorToInt64 (phase), seedHash);
    return lfo.bipolar ? 2.0f * value - 1.0f : value;
}

void ModulationEngine::sumRoutes (const BlockSources& sources, DestinationValues& sums, DestinationValues& smoothingMs) const noexcept
{
    for (const auto& route : sources.modulation->routes)
    {
        // Disabled or silent routes, and any destination past the array, add nothing.
        if (! route.enabled || route.amount == 0.0f || route.destination >= numDestinations)
            continue;

        auto value = evaluateSource (route.source, sources);
        // Only an LFO can be bipolar; every other source reads 0..1.
        const auto sourceIsBipolar = isLfo (route.source) && sources.modulation->lfos[route.source].bipolar;

        // The source is converted to the route's polarity: a unipolar 0.25 into a bipolar route
        // gives -0.5, and a bipolar -0.5 into a unipolar route gives 0.25.
        if (route.bipolar && ! sourceIsBipolar)
            value = 2.0f * value - 1.0f;
        else if (! route.bipolar && sourceIsBipolar)
            value = 0.5f * value + 0.5f;

        // The slowest route on a destination sets its glide.
        smoothingMs[route.destination] = std::max (smoothingMs[route.destination], route.smoothingMs);
        // Sums may exceed -1..1 here; smoothDestinations clamps them.
        sums[route.destination] += route.amount * value;
    }
}

void ModulationEngine::addMotionLanes (const BlockSources& sources, DestinationValues& sums) noexcept
{
    if (sources.pulse == nullptr)
        return;

    // At their default levels (0.5, and 1 for events) the lanes add nothing.
    const auto& lanes = sources.pulse->lanes;
    // One lane cycle per four quarter notes: beat 6 gives 1.5, whose fraction is 0.5.
    const auto x = (float) fraction (sources.beats * laneCyclesPerQuarterNote);
    sums[(size_t) ModulationDestination::regionPosition] += bipolarLaneValue (lanes[(size_t) PulseMotionData::positionLane], x);
    sums[(size_t) ModulationDestination::pitch] += bipolarLaneValue (lanes[(size_t) PulseMotionData::pitchLane], x);
    sums[(size_t) ModulationDestination::filterCutoff] += bipolarLaneValue (lanes[(size_t) PulseMotionData::filterLane], x);
    // The events lane reads 0..1 and its default 1 adds nothing; lower levels pull the event depth
    // down.
    sums[(size_t) ModulationDestination::eventDepth] += evaluateMotionLane (lanes[(size_t) PulseMotionData::eventsLane], x) - 1.0f;
}

void ModulationEngine::smoothDestinations (const DestinationValues& sums, const DestinationValues& smoothingMs, int numSamples) noexcept
{
    const auto blockSamples = (double) std::max (numSamples, 0);

    for (size_t i = 0; i < destinations.size(); ++i)
    {
        const auto target = juce::jlimit (-1.0f, 1.0f, sums[i]);

        // A destination at its target stays there: no glide to work out.
        if (target == destinations[i])
            continue;

        const auto tauSeconds = std::max ((double) smoothingMs[i] * 0.001, shortestTauSeconds);
        // Example: tau 20 ms at 48000 Hz with a 480-sample block retains exp(-0.5) ≈ 0.61, so the
        // value moves about 39% of the way.
        const auto retained = (float) std::exp (-blockSamples / (tauSeconds * sampleRate));
        const auto moved = destinations[i] + (1.0f - retained) * (target - destinations[i]);
        // A non-finite result restarts the destination at 0 instead of carrying NaN into later
        // blocks.
        destinations[i] = std::isfinite (moved) ? moved : 0.0f;
    }
}

void ModulationEngine::applyRoutes (ModulatedParameters& out) const noexcept
{
    const auto d = [this] (ModulationDestination destination) { return destinations[(size_t) destination]; };

    out.outputGainOffsetDb = outputGainRangeDb * d (ModulationDestination::outputGain);
    out.balance = d (ModulationDestination::balance);

    const auto pitch = pitchRangeSemitones * d (ModulationDestination::pitch);

    // The shared pitch offset adds to each engine's own pitch, then each sum is held to ±48
    // semitones.
    for (auto* enginePitch : { &out.cloudPitch, &out.elasticPitch, &out.grainPitch })
        *enginePitch = juce::jlimit (-pitchLimitSemitones, pitchLimitSemitones, *enginePitch + pitch);

    const auto time = d (ModulationDestination::time);
    // One time destination drives two laws: at +1 the cloud stretch grows 16-fold and the elastic
    // time 4-fold.
    out.cloudStretch = scaleByOctaves (out.cloudStretch, stretchOctaves, time, 1.0f, 1000.0f);
    out.elasticTime = scaleByOctaves (out.elasticTime, elasticTimeOctaves, time, 0.25f, 4.0f);
    out.tapeSpeed = scaleByOctaves (out.tapeSpeed, tapeSpeedOctaves, d (ModulationDestination::tapeSpeed), 0.01f, 16.0f);

    // A zero offset leaves the region exactly where it is (the law would round it by an ulp).
    if (const auto region = d (ModulationDestination::regionPosition); region != 0.0f)
    {
        shiftRegion (out.start, out.end, regionShiftPerUnit * region);
        // The grain position moves by the full value, not the halved region shift.
        out.grainPosition = clampUnit (out.grainPosition + region);
    }

    if (const auto loop = d (ModulationDestination::loopPosition); loop != 0.0f)
        shiftRegion (out.loopStart, out.loopEnd, regionShiftPerUnit * loop);

    out.cloudWindow = clampUnit (out.cloudWindow + d (ModulationDestination::cloudWindow));
    out.cloudBlur = clampUnit (out.cloudBlur + d (ModulationDestination::cloudBlur));
    out.cloudTexture = clampUnit (out.cloudTexture + d (ModulationDestination::cloudTexture));
    out.grainSize = scaleByOctaves (out.grainSize, grainOctaves, d (ModulationDestination::grainSize), 5.0f, 500.0f);
    out.grainDensity = scaleByOctaves (out.grainDensity, grainOctaves, d (ModulationDestination::grainDensity), 1.0f, 100.0f);
    out.grainSpray = clampUnit (out.grainSpray + d (ModulationDestination::grainSpray));

    auto& effects = out.effectModulation;
    effects.cutoffMod = d (ModulationDestination::filterCutoff);
    effects.resonanceMod = d (ModulationDestination::filterResonance);
    effects.driveMod = d (ModulationDestination::driveAmount);
    effects.crushMod = d (ModulationDestination::bitReduction);
    effects.widthMod = d (ModulationDestination::stereoWidth);
    effects.delayMixMod = d (ModulationDestination::delayMix);
    effects.reverbMixMod = d (ModulationDestination::reverbMix);

    // At d = 0 the depth is 1; negative values from the events lane or routes lower it toward 0.
    out.eventDepth = clampUnit (1.0f + d (ModulationDestination::eventDepth));
}

void ModulationEngine::advanceClock (int numSamples) noexcept
{
    // A negative sample count leaves the clock where it is.
    clockSeconds += std::max (numSamples, 0) / sampleRate;

    // Subtracting instead of zeroing keeps the part past the wrap point.
    if (clockSeconds > clockWrapSeconds)
        clockSeconds -= clockWrapSeconds;
}

} // namespace tesseran
