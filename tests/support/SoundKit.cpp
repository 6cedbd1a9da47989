/*
 * Builds test signals (constants, ramps, impulses, band-limited saws, exponential chirps) and
 * measures audio: pitch and partials from a Hann-windowed FFT or from zero crossings, onsets and
 * runs, sample steps and click ratios, band energy, correlation, RMS and gain. Measurements read a
 * Span, a pointer and length into one channel, which channelSpan and spanOf clip to their buffer.
 * Buffers are fingerprinted with a 64-bit FNV-1a hash and checked against a file of recorded
 * hashes. EngineRunner drives an IStretchEngine through an EngineTrigger block by block, keeping
 * scheduled MIDI sorted by time and appending each render to one recording that eventClickRatio
 * reads by frame offset.
 */
#include "support/SoundKit.h"

#include "core/BlockRecords.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tesseran::soundkit
{

//==============================================================================
juce::AudioBuffer<float> makeConstant (int numFrames, int numChannels, float value)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill (audio.getWritePointer (channel), value, numFrames);

    return audio;
}

juce::AudioBuffer<float> makeRamp (int numFrames, int numChannels)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);

    // Frame i holds i / numFrames, so the ramp never reaches 1: with 4 frames it runs 0, 0.25,
    // 0.5, 0.75; with 0 frames the loop never divides.
    for (int i = 0; i < numFrames; ++i)
        for (int channel = 0; channel < numChannels; ++channel)
            audio.setSample (channel, i, (float) ((double) i / numFrames));

    return audio;
}

// Takes channels before frames, the reverse of makeConstant and makeRamp; impulseFrame must lie in
// 0 .. numFrames - 1.
juce::AudioBuffer<float> makeImpulse (int numChannels, int numFrames, int impulseFrame, float value)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);
    // Needed here alone: the other generators write every sample, while this one writes a single
    // frame per channel.
    audio.clear();

    for (int channel = 0; channel < numChannels; ++channel)
        audio.setSample (channel, impulseFrame, value);

    return audio;
}

juce::AudioBuffer<float> makeBandLimitedSaw (int numFrames, double sampleRate, double fundamentalHz, double highestHz,
                                             int numChannels, float amplitude)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);
    // Only harmonics up to highestHz are summed, and at least the fundamental: 100 Hz with a 1050
    // Hz limit gives 10 harmonics, the top one at 1000 Hz.
    const auto numHarmonics = std::max (1, (int) std::floor (highestHz / fundamentalHz));
    const auto radiansPerFrame = juce::MathConstants<double>::twoPi * fundamentalHz / sampleRate;

    for (int i = 0; i < numFrames; ++i)
    {
        // The series of a falling ramp, 2 / pi x sum of sin (k x phase) / k, whose peak is about 1.
        auto value = 0.0;

        // Each sine is taken from the frame index rather than an accumulated phase, so no error
        // builds up along the buffer, at a cost of frames times harmonics sine calls.
        for (int k = 1; k <= numHarmonics; ++k)
            value += std::sin (k * radiansPerFrame * i) / k;

        for (int channel = 0; channel < numChannels; ++channel)
            audio.setSample (channel, i, amplitude * (float) (value * 2.0 / juce::MathConstants<double>::pi));
    }

    return audio;
}

juce::AudioBuffer<float> makeChirp (int numFrames, double sampleRate, double startHz, double endHz, int numChannels,
                                    float amplitude)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);
    const auto seconds = numFrames / sampleRate;
    // The frequency grows as startHz x exp (growth x t) and reaches endHz at the end of the
    // buffer; both must be above 0 for the log. Example: 100 to 800 Hz over 1 s gives growth ln 8,
    // about 2.079, so at 0.5 s the tone is about 283 Hz.
    const auto growth = std::log (endHz / startHz) / seconds;
    auto phase = 0.0;

    for (int i = 0; i < numFrames; ++i)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            audio.setSample (channel, i, amplitude * (float) std::sin (phase));

        // The phase advances after the sample is written, so frame 0 is sin 0 = 0 and the chirp
        // starts without a step.
        phase += juce::MathConstants<double>::twoPi * startHz * std::exp (growth * i / sampleRate) / sampleRate;
    }

    return audio;
}

//==============================================================================
Span channelSpan (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    const auto total = buffer.getNumSamples();
    start = juce::jlimit (0, total, start);
    const auto available = total - start;
    // Start is clamped into the buffer and a negative length means to the end: in 1000 samples,
    // start 900 with length 200 yields 100 samples, and start -200 becomes 0.
    length = length < 0 ? available : std::min (length, available);
    return { buffer.getReadPointer (channel) + start, length };
}

namespace
{
    /** Magnitudes of the span's first power-of-two samples (at most 131072) under a Hann window, bins
        0 .. size / 2; empty when the span is shorter than 64 samples. */
    struct MagnitudeSpectrum
    {
        std::vector<float> magnitudes;
        int size = 0;

        /** The bin of a local peak refined by a parabola through the log magnitudes around it. */
        double refinedBin (int bin) const
        {
            // The floor keeps the log finite on an all-zero bin.
            const auto logMagnitude = [this] (int b) { return std::log (std::max (1.0e-30, (double) magnitudes[(size_t) b])); };
            const auto below = logMagnitude (bin - 1), centre = logMagnitude (bin), above = logMagnitude (bin + 1);
            const auto curvature = below - 2.0 * centre + above;
            // A parabola through three log magnitudes puts the peak at bin + 0.5 (below - above) /
            // curvature; only a true maximum (curvature below 0) moves. Example: logs -1, 0, -0.5
            // give curvature -1.5 and bin + 0.167, towards the larger neighbour. Callers pass a
            // bin of at least 2 below the top, so both neighbours exist.
            return bin + (curvature < 0.0 ? 0.5 * (below - above) / curvature : 0.0);
        }
    };

    MagnitudeSpectrum hannMagnitudes (Span signal)
    {
        constexpr int smallestOrder = 6, largestOrder = 17;
        MagnitudeSpectrum spectrum;

        if (signal.size < (1 << smallestOrder))
            return spectrum;

        auto order = smallestOrder;

        // Picks the largest power of two that fits, up to 2^17: 3000 samples give order 11, a
        // 2048-point transform over the first 2048 samples.
        while (order < largestOrder && (1 << (order + 1)) <= signal.size)
            ++order;

        spectrum.size = 1 << order;
        auto& data = spectrum.magnitudes;
        // Twice the transform size, as JUCE's frequency-only transform works in place on 2 x size
        // floats; the upper half starts as zeros.
        data.assign ((size_t) spectrum.size * 2, 0.0f);

        for (int i = 0; i < spectrum.size; ++i)
        {
            // A periodic Hann window (dividing by size, not size - 1), which leaks less into bins
            // far from a peak than no window would.
            const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / spectrum.size);
            data[(size_t) i] = (float) (window * signal[i]);
        }

        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        // With negative frequencies skipped, only bins 0 .. size / 2 carry magnitudes, and the
        // rest are dropped.
        data.resize ((size_t) spectrum.size / 2 + 1);
        return spectrum;
    }
}

double estimatePitchHz (Span signal, double sampleRate)
{
    const auto spectrum = hannMagnitudes (signal);

    if (spectrum.size == 0)
        return 0.0;

    const auto& data = spectrum.magnitudes;

    // Skip the bins next to DC, where the window's own skirt lives.
    auto peakBin = 2;

    for (int bin = 3; bin < spectrum.size / 2 - 1; ++bin)
        if (data[(size_t) bin] > data[(size_t) peakBin])
            peakBin = bin;

    // An all-zero spectrum, silence, gives 0 rather than a frequency.
    if (data[(size_t) peakBin] <= 0.0f)
        return 0.0;

    // Bin to hertz is sampleRate / size per bin: at 48 kHz with 2048 points a bin is 23.4375 Hz,
    // so a peak refined to 9.6 gives 225 Hz. The result is the strongest bin's frequency, not
    // necessarily the lowest partial's.
    return spectrum.refinedBin (peakBin) * sampleRate / spectrum.size;
}

std::vector<Partial> findPartials (Span signal, double sampleRate, int maximumCount, double floorDb)
{
    // A signal shorter than 64 samples gives an empty spectrum, so no peaks are found and
    // peakBins.front() below is never read.
    const auto spectrum = hannMagnitudes (signal);
    const auto& data = spectrum.magnitudes;
    std::vector<int> peakBins;

    // Local maxima over two bins either side: a Hann window's main lobe is four bins wide.
    for (int bin = 3; bin < spectrum.size / 2 - 2; ++bin)
    {
        const auto value = data[(size_t) bin];

        // The loop keeps two bins clear of each end, so every neighbour read is in range. Strict
        // on the lower side and not on the upper, so of two equal adjacent maxima only the lower
        // bin is kept.
        if (value > 0.0f && value > data[(size_t) bin - 1] && value >= data[(size_t) bin + 1]
            && value > data[(size_t) bin - 2] && value >= data[(size_t) bin + 2])
            peakBins.push_back (bin);
    }

    std::sort (peakBins.begin(), peakBins.end(), [&data] (int a, int b) { return data[(size_t) a] > data[(size_t) b]; });
    std::vector<Partial> partials;

    for (const auto bin : peakBins)
    {
        // Levels are relative to the strongest peak, so the first partial is always 0 dB.
        const auto levelDb = 20.0 * std::log10 ((double) data[(size_t) bin] / data[(size_t) peakBins.front()]);

        // Peaks are sorted loudest first, so once one falls below floorDb all later ones do too.
        // Example: peaks 1.0, 0.1 and 0.0005 with a -60 dB floor give 0 and -20 dB, then -66 dB
        // ends the list.
        if ((int) partials.size() >= maximumCount || levelDb < floorDb)
            break;

        partials.push_back ({ spectrum.refinedBin (bin) * sampleRate / spectrum.size, levelDb });
    }

    return partials;
}

namespace
{
    // Rising zero crossings, each placed between its two samples by linear interpolation.
    std::vector<double> findRisingCrossings (Span signal)
    {
        std::vector<double> crossings;

        for (int i = 1; i < signal.size; ++i)
        {
            const auto before = signal[i - 1], after = signal[i];

            if (before < 0.0f && after >= 0.0f)
                crossings.push_back ((i - 1) + (double) before / ((double) before - (double) after));
        }

        return crossings;
    }
}

double zeroCrossingPitchHz (Span signal, double sampleRate)
{
    const auto crossings = findRisingCrossings (signal);

    if (crossings.size() < 2)
        return 0.0;

    // Averages the period over all whole cycles between the first and last crossing: crossings at
    // 10, 490 and 970 at 48 kHz give 2 x 48000 / 960 = 100 Hz. Fewer than two crossings give 0.
    return (double) (crossings.size() - 1) * sampleRate / (crossings.back() - crossings.front());
}

std::vector<PitchPoint> trackPitchByZeroCrossings (Span signal, double sampleRate)
{
    const auto crossings = findRisingCrossings (signal);
    std::vector<PitchPoint> track;

    for (size_t i = 1; i < crossings.size(); ++i)
        track.push_back ({ 0.5 * (crossings[i - 1] + crossings[i]), sampleRate / (crossings[i] - crossings[i - 1]) });

    return track;
}

Span spanOf (const std::vector<float>& samples, int start)
{
    start = juce::jlimit (0, (int) samples.size(), start);
    return { samples.data() + start, (int) samples.size() - start };
}

// Inverts makeRamp: a value read from a ramp of rampFrames frames came from frame value x
// rampFrames, so 0.25 on a 400-frame ramp is frame 100.
double rampFrame (float value, int rampFrames)
{
    return (double) value * rampFrames;
}

std::vector<float> absoluteDifference (Span a, Span b)
{
    // Only the overlap of the two spans is compared.
    std::vector<float> difference ((size_t) std::min (a.size, b.size));

    for (size_t i = 0; i < difference.size(); ++i)
        difference[i] = std::abs (a[(int) i] - b[(int) i]);

    return difference;
}

int findOnset (Span signal, float threshold)
{
    for (int i = 0; i < signal.size; ++i)
        if (std::abs (signal[i]) > threshold)
            return i;

    return -1;
}

int findLastAbove (Span signal, float threshold)
{
    // Scans from the end, so the last sample above the threshold is found without reading the
    // whole span.
    for (int i = signal.size; --i >= 0;)
        if (std::abs (signal[i]) > threshold)
            return i;

    return -1;
}

std::vector<int> findRunsAbove (Span signal, float threshold)
{
    std::vector<int> starts;
    auto inRun = false;

    for (int i = 0; i < signal.size; ++i)
    {
        const auto above = std::abs (signal[i]) > threshold;

        if (above && ! inRun)
            starts.push_back (i);

        // A run ends at the first sample at or below the threshold, so a dip of one sample starts
        // a new run after it.
        inRun = above;
    }

    return starts;
}

int measureSoundingLength (Span signal, float threshold)
{
    const auto onset = findOnset (signal, threshold);
    // Counts from the first to the last sample above the threshold, inclusive, gaps included:
    // onset 100 and last 199 give 100; silence gives 0.
    return onset < 0 ? 0 : findLastAbove (signal, threshold) - onset + 1;
}

std::vector<int> findOnsets (Span signal, float threshold, int minimumGap)
{
    std::vector<int> onsets;
    // Starting the quiet count at minimumGap lets the first loud sample count as an onset. Later
    // onsets need minimumGap quiet samples before them: with a gap of 3, samples loud at 0, quiet
    // at 1 and 2, and loud at 3 give only one onset.
    auto quietRun = minimumGap;

    for (int i = 0; i < signal.size; ++i)
    {
        if (std::abs (signal[i]) > threshold)
        {
            if (quietRun >= minimumGap)
                onsets.push_back (i);

            quietRun = 0;
        }
        else
        {
            ++quietRun;
        }
    }

    return onsets;
}

Crossings findCrossings (Span signal, float threshold)
{
    Crossings crossings;

    for (int i = 1; i < signal.size; ++i)
    {
        // A sample equal to the threshold counts as above, and each index recorded is the first
        // sample of the new state.
        const auto wasAbove = signal[i - 1] >= threshold, isAbove = signal[i] >= threshold;

        if (isAbove && ! wasAbove)
            crossings.rising.push_back (i);
        else if (wasAbove && ! isAbove)
            crossings.falling.push_back (i);
    }

    return crossings;
}

Step findLargestStep (Span signal)
{
    Step largest;

    for (int i = 1; i < signal.size; ++i)
    {
        const auto size = std::abs (signal[i] - signal[i - 1]);

        // The comparison is strict, so of equal steps the earliest is kept; the index is that of
        // the second sample of the step.
        if (size > largest.size)
            largest = { size, i };
    }

    return largest;
}

double clickRatio (Span event, Span steady)
{
    const auto steadyStep = findLargestStep (steady).size;
    const auto eventStep = findLargestStep (event).size;
    // The event's largest sample-to-sample step over the steady part's: steady 0.02 and event 0.05
    // give 2.5. A flat steady part gives 1e9 when the event steps at all, and 0 when both are
    // flat.
    return steadyStep > 0.0f ? (double) eventStep / steadyStep : (eventStep > 0.0f ? 1.0e9 : 0.0);
}

double switchClickRatio (Span event, Span before, Span after)
{
    // The steeper of the two steady parts is the reference, so a switch between sounds of
    // different steepness is judged against the steeper one.
    const auto steadyStep = std::max (findLargestStep (before).size, findLargestStep (after).size);
    const auto eventStep = findLargestStep (event).size;
    return steadyStep > 0.0f ? (double) eventStep / steadyStep : (eventStep > 0.0f ? 1.0e9 : 0.0);
}

double bandEnergyFraction (Span signal, double sampleRate, double lowHz, double highHz)
{
    const auto spectrum = hannMagnitudes (signal);
    auto total = 0.0, inBand = 0.0;

    for (size_t bin = 0; bin < spectrum.magnitudes.size(); ++bin)
    {
        // Power is the squared magnitude of each bin, and both band edges are included; a spectrum
        // from a span shorter than 64 samples has no bins and gives 0.
        const auto frequency = (double) bin * sampleRate / spectrum.size;
        const auto power = (double) spectrum.magnitudes[bin] * spectrum.magnitudes[bin];
        total += power;

        if (frequency >= lowHz && frequency <= highHz)
            inBand += power;
    }

    return total > 0.0 ? inBand / total : 0.0;
}

double correlation (Span a, Span b)
{
    const auto length = std::min (a.size, b.size);

    if (length <= 0)
        return 0.0;

    auto meanA = 0.0, meanB = 0.0;

    for (int i = 0; i < length; ++i)
    {
        meanA += a[i];
        meanB += b[i];
    }

    meanA /= length;
    meanB /= length;
    auto product = 0.0, squaresA = 0.0, squaresB = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto da = a[i] - meanA, db = b[i] - meanB;
        product += da * db;
        squaresA += da * da;
        squaresB += db * db;
    }

    // Pearson correlation over the overlap; 0 when either span is empty or constant, as the sum of
    // squares is then 0.
    return squaresA > 0.0 && squaresB > 0.0 ? product / std::sqrt (squaresA * squaresB) : 0.0;
}

double rms (Span signal)
{
    if (signal.size <= 0)
        return 0.0;

    auto sum = 0.0;

    for (int i = 0; i < signal.size; ++i)
        sum += (double) signal[i] * signal[i];

    // An empty span gives 0 rather than dividing by zero.
    return std::sqrt (sum / signal.size);
}

float peak (Span signal)
{
    auto largest = 0.0f;

    for (int i = 0; i < signal.size; ++i)
        largest = std::max (largest, std::abs (signal[i]));

    return largest;
}

double gainDb (Span output, Span input)
{
    constexpr double silentDb = -300.0;
    const auto in = rms (input), out = rms (output);
    // Ratio of RMS levels in decibels: output 0.5 over input 1.0 gives about -6.02 dB. -300 dB
    // stands for silence on either side.
    return in > 0.0 && out > 0.0 ? 20.0 * std::log10 (out / in) : silentDb;
}

int countNonFinite (const juce::AudioBuffer<float>& buffer)
{
    auto count = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                ++count;

    return count;
}

bool channelsIdentical (const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() < 2)
        return true;

    // Only channels 0 and 1 are compared, with float ==, so +0 and -0 match while a NaN never
    // does; buffersIdentical below compares bit patterns instead.
    return std::equal (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples(),
                       buffer.getReadPointer (1));
}

bool buffersIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

std::uint64_t hashSamples (const juce::AudioBuffer<float>& audio)
{
    // 64-bit FNV-1a over each float's four bytes, low byte first, channel by channel. The bytes
    // are taken by shifting the copied bit pattern, so the order does not depend on the machine's
    // endianness.
    std::uint64_t hash = 14695981039346656037ull;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* data = audio.getReadPointer (channel);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, data + i, sizeof (bits));

            for (int byte = 0; byte < 4; ++byte)
            {
                hash ^= (bits >> (8 * byte)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
    }

    return hash;
}

GoldenHashes::GoldenHashes (const juce::File& fileOfHashes) : file (fileOfHashes)
{
    // Lines read as name | hash, split at the last bar, so a name may hold a bar itself; lines
    // without one are skipped, and a missing file leaves no recorded hashes.
    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
        if (line.containsChar ('|'))
            recordedHashes[line.upToLastOccurrenceOf ("|", false, false).trim()] = line.fromLastOccurrenceOf ("|", false, false).trim();
}

juce::String GoldenHashes::take (const juce::String& name, const juce::AudioBuffer<float>& audio)
{
    const auto hash = juce::String::toHexString ((juce::int64) hashSamples (audio)).paddedLeft ('0', 16);
    // Every call is kept in order, so a rewrite lists exactly the names taken in this run.
    taken.add (name + " | " + hash);
    return hash;
}

juce::String GoldenHashes::recorded (const juce::String& name) const
{
    const auto found = recordedHashes.find (name);
    return found != recordedHashes.end() ? found->second : juce::String();
}

bool GoldenHashes::rewriteIfAsked() const
{
    // Only an environment value of exactly 1 rewrites the file; otherwise the result is true so a
    // test can assert on it either way.
    if (juce::SystemStats::getEnvironmentVariable ("VANTIL_WRITE_GOLDEN_RENDERS", {}) != "1")
        return true;

    return file.replaceWithText (taken.joinIntoString ("\n") + "\n");
}

//==============================================================================
namespace
{
    /** Appends the audio to the end of the recording, which has as many channels. */
    void appendTo (juce::AudioBuffer<float>& recording, const juce::AudioBuffer<float>& audio)
    {
        const auto recorded = recording.getNumSamples();
        // Keeps the existing samples and adds room at the end for the new ones.
        recording.setSize (recording.getNumChannels(), recorded + audio.getNumSamples(), true);

        for (int channel = 0; channel < recording.getNumChannels(); ++channel)
            recording.copyFrom (channel, recorded, audio, channel, 0, audio.getNumSamples());
    }
}

EngineRunner::EngineRunner (IStretchEngine& engineToRun, double rate, int samplesPerBlock, int outputChannels)
    : engine (engineToRun),
      trigger (engineToRun),
      sampleRate (rate),
      blockSize (samplesPerBlock),
      numOutputChannels (outputChannels),
      blockBuffer (outputChannels, samplesPerBlock),
      recording (outputChannels, 0)
{
    // The trigger is prepared once, with the runner's rate and block size, before any block is
    // rendered.
    trigger.prepare (sampleRate, blockSize);
}

void EngineRunner::setSample (std::shared_ptr<const SampleData> newSample)
{
    sample = std::move (newSample);
}

void EngineRunner::clearSample()
{
    sample.reset();
}

void EngineRunner::noteOn (juce::int64 eventTime, int note, int velocity, int midiChannel)
{
    addEvent (eventTime, juce::MidiMessage::noteOn (midiChannel, note, (juce::uint8) velocity));
}

void EngineRunner::noteOff (juce::int64 eventTime, int note, int midiChannel)
{
    addEvent (eventTime, juce::MidiMessage::noteOff (midiChannel, note));
}

void EngineRunner::controller (juce::int64 eventTime, int number, int value, int midiChannel)
{
    addEvent (eventTime, juce::MidiMessage::controllerEvent (midiChannel, number, value));
}

void EngineRunner::addEvent (juce::int64 eventTime, const juce::MidiMessage& message)
{
    // Stable: events at one time keep the order in which they were scheduled.
    const auto later = std::upper_bound (events.begin(), events.end(), eventTime,
                                         [] (juce::int64 t, const ScheduledEvent& e) { return t < e.time; });
    events.insert (later, { eventTime, message });
}

void EngineRunner::sendCommand (int command, double auditionPosition)
{
    // The command reaches the trigger on the next block only and is then reset to 0.
    pendingCommand = command;
    pendingPosition = auditionPosition;
}

juce::AudioBuffer<float> EngineRunner::render (int numBlocks)
{
    // The output always holds whole blocks.
    juce::AudioBuffer<float> output (numOutputChannels, std::max (0, numBlocks) * blockSize);

    for (int block = 0; block < numBlocks; ++block)
        renderBlock (output, block * blockSize);

    appendTo (recording, output);
    return output;
}

juce::AudioBuffer<float> EngineRunner::renderSamples (int numSamples)
{
    // Rounds up to whole blocks: 1000 samples with blocks of 256 render 4 blocks, 1024 samples.
    return render ((numSamples + blockSize - 1) / blockSize);
}

void EngineRunner::renderBlock (juce::AudioBuffer<float>& destination, int destinationStart)
{
    blockMidi.clear();

    while (! events.empty() && events.front().time < time + blockSize)
    {
        const auto& event = events.front();
        // An event is given its offset inside the block: time 512, block 256 and event 700 give
        // 188; an event scheduled at a time already past lands at offset 0.
        blockMidi.addEvent (event.message, (int) std::max ((juce::int64) 0, event.time - time));
        events.erase (events.begin());
    }

    copySourceRegion (parameters, source);

    // Dirty the block first: the driver must clear it itself.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        juce::FloatVectorOperations::fill (blockBuffer.getWritePointer (channel), 0.25f, blockSize);

    trigger.process (blockBuffer, blockMidi, source, parameters, sample.get(), pendingCommand, pendingPosition);
    // Reset so that the command runs for this block only.
    pendingCommand = 0;
    time += blockSize;

    for (int channel = 0; channel < numOutputChannels; ++channel)
        destination.copyFrom (channel, destinationStart, blockBuffer, channel, 0, blockSize);
}

juce::AudioBuffer<float> playNote (IStretchEngine& engine, std::shared_ptr<const SampleData> source, int numSamples,
                                   const std::function<void (EngineRunner&)>& setUp, int note, double sampleRate, int blockSize)
{
    EngineRunner runner { engine, sampleRate, blockSize };

    if (setUp)
        setUp (runner);

    // setUp runs before the sample is set and the note sent, so it can schedule events or send
    // commands that come first.
    runner.setSample (std::move (source));
    runner.noteOn (0, note);
    runner.renderSamples (numSamples);
    // The recording holds whole blocks, so it can be longer than numSamples.
    return runner.getRecording();
}

juce::AudioBuffer<float> renderDirectly (IStretchEngine& engine, int numSamples, juce::AudioBuffer<float>& recording)
{
    // Renders straight through the engine with no trigger or MIDI, into two cleared channels, and
    // appends the result to the caller's recording.
    juce::AudioBuffer<float> rendered (2, std::max (0, numSamples));
    rendered.clear();
    engine.process ({ &rendered, 0, rendered.getNumSamples() });

    appendTo (recording, rendered);
    return rendered;
}

//==============================================================================
std::vector<VoiceEvent> voiceEventsThatMustNotClick()
{
    constexpr int soon = 37;           // the event lands inside a block
    // Millisecond spans counted in frames at 48 kHz.
    constexpr int oneMs = 48, twoMs = 96, threeMs = 144;

    // Each event is scheduled from the runner's current time, so the list can be applied after any
    // warm-up rendering.
    return {
        { "retrigger the same note", EngineTrigger::midiTrigger, [] (EngineRunner& r) { r.noteOn (r.getTime() + soon, 60); } },
        { "retrigger a note lower", EngineTrigger::midiTrigger, [] (EngineRunner& r) { r.noteOn (r.getTime() + soon, 55); } },
        { "a chord in One Shot mode", EngineTrigger::oneShot, [] (EngineRunner& r)
          {
              for (const auto note : { 60, 64, 67 })
                  r.noteOn (r.getTime() + soon, note);
          } },
        { "legato notes 3 ms apart", EngineTrigger::midiTrigger, [] (EngineRunner& r)
          {
              r.noteOn (r.getTime() + soon, 62);
              r.noteOn (r.getTime() + soon + threeMs, 64);
          } },
        { "legato notes 1 ms apart, while the first fade still runs", EngineTrigger::midiTrigger, [] (EngineRunner& r)
          {
              r.noteOn (r.getTime() + soon, 62);
              r.noteOn (r.getTime() + soon + oneMs, 64);
              r.noteOn (r.getTime() + soon + 2 * oneMs, 65);
          } },
        { "a note-off 2 ms after a legato note-on", EngineTrigger::midiTrigger, [] (EngineRunner& r)
          {
              r.noteOn (r.getTime() + soon, 62);
              r.noteOff (r.getTime() + soon + twoMs, 62);
          } },
        { "all notes off 3 ms after a legato note-on", EngineTrigger::midiTrigger, [] (EngineRunner& r)
          {
              r.noteOn (r.getTime() + soon, 62);
              r.controller (r.getTime() + soon + threeMs, 123, 0);
          } },
        { "a note-on during the release", EngineTrigger::midiTrigger, [] (EngineRunner& r)
          {
              r.noteOff (r.getTime() + 10, 60);
              r.noteOn (r.getTime() + 70, 60);
          } },
        { "a preview jump", EngineTrigger::midiTrigger, [] (EngineRunner& r) { r.sendCommand (4, 0.61); } },
    };
}

double eventClickRatio (const juce::AudioBuffer<float>& recording, int eventAt, int channel)
{
    // Measures a 2200-frame window from 200 frames before the event against the steady audio 12000
    // to 2000 frames before it and from 4000 frames after it to the end. With fewer than 12000
    // frames before the event, channelSpan moves the before window to frame 0.
    return switchClickRatio (channelSpan (recording, channel, eventAt - 200, 2200),
                             channelSpan (recording, channel, eventAt - 12000, 10000),
                             channelSpan (recording, channel, eventAt + 4000));
}

} // namespace tesseran::soundkit
