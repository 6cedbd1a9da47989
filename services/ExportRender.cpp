// The render job of an export manager, on its "TesseranExport" worker: the state's edits for the
// render, the first pass through the private instrument into a 32-bit float staging file, and the
// second pass into the requested format, which finally takes the destination's place.

#include "services/AudioExportManager.h"

#include "core/ParameterIds.h"
#include "core/StateBlob.h"
#include "core/StateIds.h"
#include "engine/EngineTrigger.h"
#include "platform/FileReplacement.h"
#include "platform/VolumeSpace.h"
#include "services/CheckedWavWriter.h"
#include "services/FileInUse.h"
#include "services/WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <optional>

namespace tesseran
{

namespace
{
    constexpr int blockSamples = 512;
    constexpr size_t streamBufferBytes = 32768;
    constexpr int renderChannels = 2;
    constexpr int stagingBitsPerSample = 32; // floating point: the render is kept exactly until the end

    constexpr double shortFadeSeconds = 0.02;
    constexpr float fallbackRootNote = 60.0f, highestMidiNote = 127.0f;

    constexpr int midiChannel = 1;
    constexpr juce::uint8 fullVelocity = 127;
    // All sound off: the trigger driver releases its voice, so only the effects ring on in the tail.
    constexpr int allSoundOffController = 120;

    constexpr double normalisedPeakDb = -0.1;
    constexpr float silentPeak = 1.0e-9f; // a render this quiet is left as it is, never raised

    // The first pass renders and takes this share of the progress; the second only copies.
    constexpr float firstPassShare = 0.75f;

    /** Where the samples of a render change: its end, the body's end and the ending fade's start. */
    struct SampleCounts
    {
        juce::int64 total = 1;
        juce::int64 body = 0;
        juce::int64 fade = 0;
        juce::int64 fadeStart = 0;
    };

    double fadeSecondsOf (const ExportRequest& request)
    {
        switch (request.endingMode())
        {
            case ExportEnding::shortFade:
            case ExportEnding::finishGateStep:
            case ExportEnding::finishBeat:
            case ExportEnding::finishBar:
                return shortFadeSeconds;
            case ExportEnding::customFade:
                return juce::jmin (ExportSettingsLimits::longestFadeSeconds, AudioExportManager::positiveOr (request.fadeSeconds, 0.0));
            case ExportEnding::hardCut:
                break;
        }

        return 0.0;
    }

    SampleCounts countSamples (const ExportPlan& plan, const ExportRequest& request, double rate)
    {
        SampleCounts counts;
        counts.total = juce::jmax ((juce::int64) 1, (juce::int64) std::llround (plan.totalSeconds * rate));
        counts.body = juce::jlimit ((juce::int64) 0, counts.total, (juce::int64) std::llround (plan.bodySeconds * rate));
        counts.fade = juce::jlimit ((juce::int64) 0, counts.body, (juce::int64) std::llround (fadeSecondsOf (request) * rate));
        counts.fadeStart = counts.body - counts.fade;
        return counts;
    }

    /** The render plays the region once as a one-shot, or the loop for a loop-cycle length, whatever
        the saved state says; the private instrument looks for no sample file. */
    void editStateForRender (juce::ValueTree& state, const ExportRequest& request)
    {
        if (request.rendersWholeSample())
        {
            setStateParameterValue (state, pid::sourceStart, 0.0f);
            setStateParameterValue (state, pid::sourceEnd, 1.0f);
        }

        const auto loops = request.length == (int) ExportLength::loopCycles;
        setStateParameterValue (state, pid::globalTriggerMode, (float) (loops ? EngineTrigger::loop : EngineTrigger::oneShot));
        setStateParameterValue (state, pid::sourceLoopEnabled, loops ? 1.0f : 0.0f);
        state.setProperty (ids::samplePath, juce::String(), nullptr);
    }

    int rootNoteOf (const juce::ValueTree& state)
    {
        const auto note = getStateParameterValue (state, pid::sourceRootNote, fallbackRootNote);
        return (int) std::lround (juce::jlimit (0.0f, highestMidiNote, note));
    }

    /** How a pass ended: done, stopped because a newer start or a cancel made the job stale, or failed
        with the text that the user sees. */
    struct PassEnd
    {
        bool done = false;
        juce::String failure; // empty for a stopped pass

        static PassEnd completed() { return { true, {} }; }
        static PassEnd stopped() { return {}; }
        static PassEnd failedWith (const juce::String& text) { return { false, text }; }

        /** A write to the file failed: a volume without room for one more buffer of it is named first. */
        static PassEnd writeFailedWith (const juce::File& file, const char* text)
        {
            return failedWith (fullDiskCause (file, (juce::int64) streamBufferBytes) + text);
        }
    };
} // namespace

//==============================================================================
/** One job, from its start on the worker to its report. It owns the job's files and removes every
    one of them but the finished destination on every path. */
class AudioExportManager::RenderJob
{
public:
    RenderJob (AudioExportManager& owner, int jobGeneration, ExportSnapshot jobSnapshot, ExportRequest jobRequest)
        : manager (owner), generation (jobGeneration), snapshot (std::move (jobSnapshot)),
          request (std::move (jobRequest)), destination (request.destination)
    {
    }

    void run()
    {
        juce::Thread::setCurrentThreadName (threadName);

        if (manager.isStale (generation))
            return;

        const auto plan = planExport (snapshot, request);
        rate = resolveSampleRate (snapshot, request);

        if (! (rate > 0.0))
            return report (PassEnd::failedWith ("Invalid export sample rate"));

        auto state = readStateTree (snapshot.state);

        if (! state.isValid() || ! state.hasType (ids::TESSERAN))
            return report (PassEnd::failedWith ("Export state is invalid"));

        editStateForRender (state, request);
        writeStateTree (state, snapshot.state);
        counts = countSamples (plan, request, rate);

        destination.getParentDirectory().createDirectory();
        staging = hiddenSiblingOf (destination, destination.getFileNameWithoutExtension(), ".render.wav");
        stagingInUse.emplace (staging);
        staging.deleteFile();

        const auto first = renderToStaging (rootNoteOf (state));

        if (! first.done)
        {
            staging.deleteFile();
            return report (first);
        }

        const auto second = writeFinalFile();
        staging.deleteFile();

        if (! second.done)
        {
            temporary.deleteFile();
            return report (second);
        }

        replaceDestination();
    }

private:
    //==============================================================================
    PassEnd renderToStaging (int rootNote)
    {
        CheckedWavWriter writer (staging, rate, renderChannels, stagingBitsPerSample, streamBufferBytes);

        // The staging file is the job's first file in the destination's folder.
        if (! writer.isOpen())
            return PassEnd::failedWith ("The destination folder cannot be written");

        auto renderer = makeRenderer();

        if (renderer == nullptr)
            return PassEnd::failedWith ("Could not start the offline render");

        juce::AudioBuffer<float> buffer (renderChannels, blockSamples);
        juce::MidiBuffer midi;

        for (juce::int64 position = 0; position < counts.total;)
        {
            if (manager.isStale (generation))
                return PassEnd::stopped();

            const auto n = (int) juce::jmin ((juce::int64) blockSamples, counts.total - position);

            if (buffer.getNumSamples() != n)
                buffer.setSize (renderChannels, n, false, false, true);

            buffer.clear();
            fillBlockMidi (midi, position, n, rootNote);
            renderer->renderNextBlock (buffer, midi);
            applyEndingFade (buffer, position);

            for (int channel = 0; channel < renderChannels; ++channel)
                peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, n));

            if (! writer.write (buffer, n))
                return PassEnd::writeFailedWith (staging, "Could not write rendered audio");

            position += n;
            reportProgress (firstPassShare * (float) ((double) position / (double) counts.total));
        }

        renderer.reset();

        if (manager.isStale (generation))
            return PassEnd::stopped();

        // A staging file that lost its end on the way to the disk would be copied on as a short or
        // silent-ended render.
        if (! writer.finish())
            return PassEnd::writeFailedWith (staging, "Could not write rendered audio");

        return PassEnd::completed();
    }

    std::unique_ptr<OfflineRenderer> makeRenderer() const
    {
        if (! manager.rendererFactory)
            return {};

        OfflineRenderSetup setup;
        setup.state = snapshot.state;
        setup.sample = snapshot.sample;
        setup.sampleRate = rate;
        setup.blockSize = blockSamples;
        setup.bpm = request.playHeadTempo();
        setup.beatsPerBar = juce::jmax (1, request.beatsPerBar);
        return manager.rendererFactory (setup);
    }

    /** The note starts the render; the body's end releases it when a tail follows. */
    void fillBlockMidi (juce::MidiBuffer& midi, juce::int64 position, int n, int rootNote) const
    {
        midi.clear();

        if (position == 0)
            midi.addEvent (juce::MidiMessage::noteOn (midiChannel, rootNote, fullVelocity), 0);

        if (counts.body < counts.total && position <= counts.body && counts.body < position + n)
            midi.addEvent (juce::MidiMessage::controllerEvent (midiChannel, allSoundOffController, 0),
                           (int) (counts.body - position));
    }

    /** The body's last `fade` samples fall linearly towards 0; the tail after the body is not scaled. */
    void applyEndingFade (juce::AudioBuffer<float>& buffer, juce::int64 position) const
    {
        if (counts.fade <= 0)
            return;

        const auto from = juce::jmax (position, counts.fadeStart);
        const auto to = juce::jmin (position + buffer.getNumSamples(), counts.body);

        for (auto k = from; k < to; ++k)
        {
            const auto gain = (float) juce::jlimit (0.0, 1.0, (double) (counts.body - k) / (double) counts.fade);

            for (int channel = 0; channel < renderChannels; ++channel)
                buffer.getWritePointer (channel)[k - position] *= gain;
        }
    }

    //==============================================================================
    PassEnd writeFinalFile()
    {
        const auto reader = openWavReader (staging);

        if (reader == nullptr)
            return PassEnd::failedWith ("Could not reopen rendered audio");

        temporary = hiddenSiblingOf (destination, destination.getFileName(), ".tmp");
        temporaryInUse.emplace (temporary);
        CheckedWavWriter writer (temporary, rate, renderChannels, request.outputBitsPerSample(), streamBufferBytes);

        if (! writer.isOpen())
            return PassEnd::failedWith ("Could not create the output WAV");

        const auto gain = normalisingGain();
        const auto length = reader->lengthInSamples;
        juce::AudioBuffer<float> buffer (renderChannels, blockSamples);

        for (juce::int64 position = 0; position < length;)
        {
            if (manager.isStale (generation))
                return PassEnd::stopped();

            const auto n = (int) juce::jmin ((juce::int64) blockSamples, length - position);

            if (! reader->read (&buffer, 0, n, position, true, true))
                return PassEnd::failedWith ("Could not read the render staging file");

            buffer.applyGain (0, n, gain);

            if (! writer.write (buffer, n))
                return PassEnd::writeFailedWith (temporary, "Could not finalize the output WAV");

            position += n;
            reportProgress (firstPassShare + (1.0f - firstPassShare) * (float) ((double) position / (double) length));
        }

        if (! writer.finish())
            return PassEnd::writeFailedWith (temporary, "Could not finalize the output WAV");

        return PassEnd::completed();
    }

    /** Lowers or raises the whole render so that its peak lies at -0.1 dBFS; a silent render stays. */
    float normalisingGain() const
    {
        if (! request.normalize || ! (peak > silentPeak))
            return 1.0f;

        return (float) (juce::Decibels::decibelsToGain (normalisedPeakDb) / (double) peak);
    }

    /** The rename happens under the manager's lock, so that a cancel either comes first (and nothing
        is replaced) or finds the job finished. */
    void replaceDestination()
    {
        const juce::ScopedLock sl (manager.lock);

        if (manager.isStale (generation))
        {
            temporary.deleteFile();
            return;
        }

        if (! moveFileIntoPlace (temporary, destination))
        {
            temporary.deleteFile();
            return report (PassEnd::failedWith ("Could not replace the destination WAV"));
        }

        manager.finishJob (generation, ExportState::finished, {});
    }

    //==============================================================================
    void reportProgress (float value) { manager.reportProgress (generation, value); }

    // A stopped pass reports nothing: a newer start or a cancel owns the manager's words now.
    void report (const PassEnd& end)
    {
        if (end.failure.isNotEmpty())
            manager.finishJob (generation, ExportState::failed, end.failure);
    }

    AudioExportManager& manager;
    const int generation;
    ExportSnapshot snapshot;
    const ExportRequest request;
    const juce::File destination;

    double rate = 0.0;
    SampleCounts counts;
    juce::File staging, temporary;
    // Marked from before each file is made until the job is over, so that clearing or pruning the
    // export cache meanwhile leaves them.
    std::optional<FileInUse> stagingInUse, temporaryInUse;
    float peak = 0.0f;
};

//==============================================================================
void AudioExportManager::renderExportJob (AudioExportManager& manager, int jobGeneration, ExportSnapshot snapshot,
                                          ExportRequest request)
{
    RenderJob (manager, jobGeneration, std::move (snapshot), std::move (request)).run();
}

} // namespace tesseran
