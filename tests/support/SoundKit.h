#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/SampleData.h"
#include "engine/EngineTrigger.h"
#include "engine/IStretchEngine.h"
#include "engine/ModulationEngine.h"
#include "support/TestSamples.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

/** The sound measurement kit that engine tests share: generated sources, measurements of rendered
    sound (pitch, onset and length, clicks, level, non-finite samples) and a runner that plays an
    engine through its trigger driver block by block with scheduled MIDI. */
namespace tesseran::soundkit
{

//==============================================================================
// Generated sources

// Sines, noise, click trains and silence come from support/FixtureFiles.h (tesseran::test), which
// the file fixtures share; these are the sources only engine tests need.

/** The same value in every sample: its level shows at once whether a voice sounds. */
juce::AudioBuffer<float> makeConstant (int numFrames, int numChannels = 1, float value = 0.5f);

/** A ramp from 0 up to (numFrames - 1) / numFrames: the value read at a frame tells the frame,
    which makes a playhead visible. */
juce::AudioBuffer<float> makeRamp (int numFrames, int numChannels = 1);

/** Silence with one frame at `value` in every channel: where it shows in the output tells which
    frame was read (or delayed) when. */
juce::AudioBuffer<float> makeImpulse (int numChannels, int numFrames, int impulseFrame, float value = 1.0f);

/** A sawtooth built from its harmonics up to highestHz and none above, every channel the same: a
    bright tone whose spectrum is empty above highestHz, so that anything a process adds up there (a
    jump, a click) shows as energy in an empty band. Its peak is about `amplitude`. */
juce::AudioBuffer<float> makeBandLimitedSaw (int numFrames, double sampleRate, double fundamentalHz, double highestHz,
                                             int numChannels = 1, float amplitude = 0.5f);

/** A sine whose frequency glides exponentially from startHz to endHz over the buffer, every channel
    the same: played forward its pitch rises, played backward it falls. */
juce::AudioBuffer<float> makeChirp (int numFrames, double sampleRate, double startHz, double endHz,
                                    int numChannels = 1, float amplitude = 0.5f);

// Samples built in memory come from support/TestSamples.h, which every floor's tests share.
using test::makeSampleData;

//==============================================================================
// Measurements

/** A read-only view of consecutive samples. */
struct Span
{
    const float* data = nullptr;
    int size = 0;

    float operator[] (int i) const noexcept { return data[i]; }
};

/** Samples start .. start + length of one channel; a length below 0 runs to the buffer's end. Both
    ends are clamped to the buffer. */
Span channelSpan (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int length = -1);

/** Frequency of the strongest partial: an FFT of the span's first power-of-two samples (at most
    131072) under a Hann window, with a parabola through the log magnitudes around the peak bin.
    0 when the span is shorter than 64 samples or silent. */
double estimatePitchHz (Span signal, double sampleRate);

/** A peak of the span's spectrum: its frequency and its level in dB relative to the strongest one. */
struct Partial
{
    double frequencyHz = 0.0;
    double levelDb = 0.0;
};

/** The strongest partials, strongest first: local peaks of the spectrum that estimatePitchHz takes
    (Hann window, parabola through the log magnitudes), at most `maximumCount`, none weaker than
    `floorDb` below the strongest. Empty for a span shorter than 64 samples or silent. */
std::vector<Partial> findPartials (Span signal, double sampleRate, int maximumCount, double floorDb = -60.0);

/** Mean frequency from the span's rising zero crossings (located to a fraction of a sample); suits
    a steady sine and needs no power-of-two length. 0 with fewer than two crossings. */
double zeroCrossingPitchHz (Span signal, double sampleRate);

/** One period between two rising zero crossings: its mid time (in samples from the span's start)
    and its frequency. A pitch ramp (tape stop) reads as a falling track of these. */
struct PitchPoint
{
    double time = 0.0;
    double frequencyHz = 0.0;
};

std::vector<PitchPoint> trackPitchByZeroCrossings (Span signal, double sampleRate);

/** A span over samples kept in a vector (a gain curve, a difference), from `start` to its end. */
Span spanOf (const std::vector<float>& samples, int start = 0);

/** The frame of a ramp made by makeRamp (rampFrames) that a value stands for: played through a
    process that re-reads its input (a delay, a repeat, a reverse), the ramp tells for every output
    sample where the process read it, to a fraction of a frame. */
double rampFrame (float value, int rampFrames);

/** |a[i] - b[i]| over the shorter span: where a process changed its input, and by how much. */
std::vector<float> absoluteDifference (Span a, Span b);

/** First sample whose magnitude exceeds `threshold`, or -1. */
int findOnset (Span signal, float threshold);

/** Every sample whose magnitude exceeds `threshold` after at least `minimumGap` samples at or below
    it (the start of the span counts as quiet): the onsets of a train of separate events. */
std::vector<int> findOnsets (Span signal, float threshold, int minimumGap);

/** Last sample whose magnitude exceeds `threshold`, or -1. */
int findLastAbove (Span signal, float threshold);

/** The first sample of every run of samples whose magnitude exceeds `threshold`: the places where a
    marker (an impulse in the source) shows in the output. */
std::vector<int> findRunsAbove (Span signal, float threshold);

/** Samples from the onset to the last sample above the threshold, inclusive; 0 when silent. */
int measureSoundingLength (Span signal, float threshold);

/** Where a level (a gain curve, an envelope) crosses a threshold: `rising` holds every sample at or
    above it whose predecessor lies below, `falling` every sample below it whose predecessor lies at
    or above. Sample 0 is never a crossing. */
struct Crossings
{
    std::vector<int> rising, falling;
};

Crossings findCrossings (Span signal, float threshold);

/** The largest first difference |x[n] - x[n-1]| and where it happens. */
struct Step
{
    float size = 0.0f;
    int index = -1;
};

Step findLargestStep (Span signal);

/** The click measure: the largest first difference in `event` against the largest in `steady`, a
    stretch of the same sound with no event in it. A clean crossfade stays near 1; a jump to or from
    silence anywhere but near a zero crossing of a low sine reads many times more (a 200 Hz sine at
    half its peak gives about 19). */
double clickRatio (Span event, Span steady);

/** The click ratio below which an event counts as clean. A crossfade between two streams of one sound
    reads about 1, and a new note fading in over an old one that still fades out sounds both at once,
    up to 2; a 200 Hz sine cut near its peak from a tenth of its level reads about 4. */
constexpr double clickRatioThreshold = 2.0;

/** The click measure for a switch between two different steady sounds (an effect turned on or
    off): the largest step in `event` against the larger of the largest steps in `before` and
    `after`. A crossfade stays near 1 or below. */
double switchClickRatio (Span event, Span before, Span after);

/** The fraction of the span's energy between lowHz and highHz: an FFT of the span's first
    power-of-two samples under a Hann window. 0 for a silent span. A pure tone keeps nearly all of
    its energy in a narrow band around its frequency; a smeared spectrum does not. */
double bandEnergyFraction (Span signal, double sampleRate, double lowHz, double highHz);

/** Pearson correlation of two spans over their common length: 1 for the same signal, about 0 for
    two independent noises. 0 when either is silent. */
double correlation (Span a, Span b);

double rms (Span signal);
float peak (Span signal);

/** The level of `output` against `input` in dB, from their RMS; -300 for a silent output. */
double gainDb (Span output, Span input);

/** NaN and infinite samples over all channels. */
int countNonFinite (const juce::AudioBuffer<float>& buffer);

/** True when channels 0 and 1 hold exactly the same samples. */
bool channelsIdentical (const juce::AudioBuffer<float>& buffer);

/** True when both buffers have the same size and hold bit-identical samples in every channel. */
bool buffersIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** FNV-1a over the bytes of every sample, channel by channel: a render's fingerprint, recorded to
    show that a later build renders the very same samples. */
std::uint64_t hashSamples (const juce::AudioBuffer<float>& audio);

/** The recorded fingerprints of renders that must not change, kept in a file of "name | hash" lines
    beside the test that renders them: the test takes each render's hash and compares it with the one
    the file holds. A change that is meant to change the sound runs the test programs with
    VANTIL_WRITE_GOLDEN_RENDERS=1, which writes every such file anew from what its test rendered, and
    commits the files together with the reason. */
class GoldenHashes
{
public:
    explicit GoldenHashes (const juce::File& fileOfHashes);

    /** The render's hash (16 hexadecimal digits), noted under the name for a rewrite of the file. */
    juce::String take (const juce::String& name, const juce::AudioBuffer<float>& audio);

    /** The hash the file holds for the name; empty when it holds none. */
    juce::String recorded (const juce::String& name) const;

    /** When the environment asks for it, writes the file anew from every hash taken, in the order
        taken; false only when that write fails. */
    bool rewriteIfAsked() const;

private:
    juce::File file;
    std::map<juce::String, juce::String> recordedHashes;
    juce::StringArray taken;
};

//==============================================================================
/** Plays one engine through an EngineTrigger, block by block, as the processor does: MIDI events
    and transport commands are scheduled on an absolute sample timeline, and every block hands the
    driver the source settings and the engine parameters (the source's region, loop, reverse and
    fades copied into the parameters, as the processor's builder does). */
class EngineRunner
{
public:
    explicit EngineRunner (IStretchEngine& engineToRun, double sampleRate = 48000.0, int blockSize = 512,
                           int numOutputChannels = 2);

    SourceSnapshot source;
    ModulatedParameters parameters;

    /** The sample handed to the driver from the next block on; kept alive by the runner. */
    void setSample (std::shared_ptr<const SampleData> newSample);
    void clearSample();

    void noteOn (juce::int64 time, int note, int velocity = 127, int midiChannel = 1);
    void noteOff (juce::int64 time, int note, int midiChannel = 1);
    void controller (juce::int64 time, int number, int value, int midiChannel = 1);
    void addEvent (juce::int64 time, const juce::MidiMessage& message);

    /** A transport command (and preview position) taken by the next rendered block. */
    void sendCommand (int command, double auditionPosition = 0.0);

    /** Renders whole blocks from the current time and returns them; they are also appended to the
        recording. */
    juce::AudioBuffer<float> render (int numBlocks);

    /** Renders at least `numSamples` (whole blocks). */
    juce::AudioBuffer<float> renderSamples (int numSamples);

    const juce::AudioBuffer<float>& getRecording() const noexcept { return recording; }
    juce::int64 getTime() const noexcept { return time; }
    int getBlockSize() const noexcept { return blockSize; }
    double getSampleRate() const noexcept { return sampleRate; }
    EngineTrigger& getTrigger() noexcept { return trigger; }
    IStretchEngine& getEngine() noexcept { return engine; }

private:
    struct ScheduledEvent
    {
        juce::int64 time = 0;
        juce::MidiMessage message;
    };

    void renderBlock (juce::AudioBuffer<float>& destination, int destinationStart);

    IStretchEngine& engine;
    EngineTrigger trigger;
    double sampleRate;
    int blockSize;
    int numOutputChannels;
    std::shared_ptr<const SampleData> sample;
    std::vector<ScheduledEvent> events;
    int pendingCommand = 0;
    double pendingPosition = 0.0;
    juce::int64 time = 0;
    juce::AudioBuffer<float> blockBuffer;
    juce::MidiBuffer blockMidi;
    juce::AudioBuffer<float> recording;
};

/** Plays one note from sample 0 through a runner for `engine` (`setUp` adjusts the runner's
    settings first) and returns at least numSamples of its recording. */
juce::AudioBuffer<float> playNote (IStretchEngine& engine, std::shared_ptr<const SampleData> source, int numSamples,
                                   const std::function<void (EngineRunner&)>& setUp = {}, int note = 60,
                                   double sampleRate = 48000.0, int blockSize = 512);

/** Renders numSamples of the engine in one process call into a cleared stereo buffer, which is
    returned and also appended to the recording. */
juce::AudioBuffer<float> renderDirectly (IStretchEngine& engine, int numSamples, juce::AudioBuffer<float>& recording);

/** Drives one engine directly, without the trigger driver, so that a test can reach a single sample
    or a frame boundary exactly: the test sets `parameters`, starts a note and renders any number of
    samples in one process call at a time. */
template <typename Engine>
class DirectEngineRunner
{
public:
    explicit DirectEngineRunner (std::shared_ptr<const SampleData> source, double sampleRate = 48000.0, int blockSize = 512)
        : sample (std::move (source))
    {
        engine.prepare ({ sampleRate, blockSize });
        engine.setSample (sample.get());
    }

    Engine engine;
    EngineParameterBlock parameters;

    /** Hands the engine the parameters and starts a note at full gain. */
    void start (double pitchRatio = 1.0)
    {
        engine.setParameters (parameters);
        engine.noteOn (pitchRatio, 1.0f);
    }

    /** Renders numSamples in one process call and returns them; they are also appended to the
        recording. */
    juce::AudioBuffer<float> render (int numSamples) { return renderDirectly (engine, numSamples, recording); }

    /** Everything rendered since the runner was made. */
    const juce::AudioBuffer<float>& getRecording() const noexcept { return recording; }

private:
    std::shared_ptr<const SampleData> sample;
    juce::AudioBuffer<float> recording { 2, 0 };
};

//==============================================================================
// Events that must not click

/** A voice event scheduled on a runner at its current time, with the trigger mode it needs. */
struct VoiceEvent
{
    const char* name;
    int triggerMode;
    std::function<void (EngineRunner&)> schedule;
};

/** Retriggers, chords, fast legato, note-offs and all-notes-off right after a legato note, a
    note-on during a release and a preview jump, each while note 60 sounds. Every one must fade the
    streams it ends. */
std::vector<VoiceEvent> voiceEventsThatMustNotClick();

/** The click measure around an event at `eventAt`: the largest step from 200 samples before it to
    2000 after, against the largest step of the steady sound before it (10000 samples, ending 2000
    before the event) or after it (from 4000 after the event), whichever is larger. */
double eventClickRatio (const juce::AudioBuffer<float>& recording, int eventAt, int channel = 0);

} // namespace tesseran::soundkit
