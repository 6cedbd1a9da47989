#pragma once

#include "core/StateBlob.h"
#include "core/StateSchema.h"
#include "services/AudioExportManager.h"
#include "services/ExportRequest.h"
#include "services/OfflineRenderer.h"
#include "support/Polling.h"
#include "support/WriteInterception.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <pthread.h>

/** Snapshots for the export tests, made without a processor (a project state holding only the
    parameters a test names, and a silent sample of a given length and rate), a renderer that stands
    in for the instrument, and the means to hold a render at a known point. */
namespace exportkit
{
    using ParameterValues = std::vector<std::pair<const char*, float>>;

    inline juce::ValueTree makeState (const ParameterValues& values)
    {
        juce::ValueTree state (tesseran::ids::TESSERAN);
        juce::ValueTree parameters (tesseran::ids::PARAMETERS);

        for (const auto& [id, value] : values)
            parameters.appendChild (juce::ValueTree ("PARAM", { { tesseran::parameterIdProperty, id },
                                                               { tesseran::parameterValueProperty, (double) value } }),
                                    nullptr);

        state.appendChild (parameters, nullptr);
        return state;
    }

    inline juce::MemoryBlock blobOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock blob;
        tesseran::writeStateTree (tree, blob);
        return blob;
    }

    inline std::shared_ptr<const tesseran::SampleData> makeSample (double seconds, double sampleRate,
                                                                   const juce::String& fingerprint = "0123abcd")
    {
        auto sample = std::make_shared<tesseran::SampleData>();
        sample->sampleRate = sampleRate;
        sample->audio.setSize (1, (int) std::llround (seconds * sampleRate));
        sample->audio.clear();
        sample->fingerprint = fingerprint;
        return sample;
    }

    /** A request whose every field but the destination is away from the request's own defaults, and
        all but autoTail away from the stored ones too: what a test sets when each field must show. */
    inline tesseran::ExportRequest requestWithEveryField()
    {
        tesseran::ExportRequest request;
        request.scope = 1;
        request.bitDepth = 2;
        request.sampleRate = 0;
        request.length = 4;
        request.ending = 5;
        request.seconds = 12.5;
        request.bars = 3.0;
        request.maximumSeconds = 600.0;
        request.loopCycles = 7.0;
        request.bpm = 93.0;
        request.beatsPerBar = 7;
        request.normalize = true;
        request.includeTail = false;
        request.autoTail = true;
        request.tailSeconds = 2.5;
        request.maximumTailSeconds = 30.0;
        request.fadeSeconds = 1.5;
        return request;
    }

    /** A snapshot of a sample of that length at 1000 Hz (small and exact), the state's parameters and a
        processor rate of 48000 Hz. */
    inline tesseran::ExportSnapshot makeSnapshot (double sampleSeconds, const ParameterValues& values)
    {
        tesseran::ExportSnapshot snapshot;
        snapshot.state = blobOf (makeState (values));
        snapshot.sample = makeSample (sampleSeconds, 1000.0);
        snapshot.sampleRate = 48000.0;
        return snapshot;
    }

    //==============================================================================
    /** What the stand-in renderers of one test saw, written on the export worker. */
    struct RenderLog
    {
        struct Event
        {
            juce::int64 time = 0; // samples since the render's start
            juce::MidiMessage message;
        };

        std::mutex mutex;
        std::vector<tesseran::OfflineRenderSetup> setups;
        std::vector<Event> events;
        std::vector<int> blockSizes;
        std::vector<std::string> threadNames;
        std::atomic<int> renderersMade { 0 };
    };

    /** Plays a steady sine on both channels from the first block, whatever the MIDI says, and logs the
        setup, the blocks and the MIDI it is given. */
    class SineRenderer final : public tesseran::OfflineRenderer
    {
    public:
        SineRenderer (const tesseran::OfflineRenderSetup& setup, std::shared_ptr<RenderLog> renderLog, float sineAmplitude)
            : log (std::move (renderLog)), sampleRate (setup.sampleRate), amplitude (sineAmplitude)
        {
            char name[32] = {};
            pthread_getname_np (pthread_self(), name, sizeof (name));

            const std::lock_guard<std::mutex> guard (log->mutex);
            log->setups.push_back (setup);
            log->threadNames.emplace_back (name);
        }

        void renderNextBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            const auto n = buffer.getNumSamples();
            {
                const std::lock_guard<std::mutex> guard (log->mutex);
                log->blockSizes.push_back (n);

                for (const auto metadata : midi)
                    log->events.push_back ({ position + metadata.samplePosition, metadata.getMessage() });
            }

            for (int i = 0; i < n; ++i)
            {
                const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0
                                                                 * (double) (position + i) / sampleRate);

                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.setSample (channel, i, value);
            }

            position += n;
        }

    private:
        std::shared_ptr<RenderLog> log;
        double sampleRate;
        float amplitude;
        juce::int64 position = 0;
    };

    inline tesseran::OfflineRendererFactory sineRenderers (std::shared_ptr<RenderLog> log, float amplitude = 0.5f)
    {
        return [log, amplitude] (const tesseran::OfflineRenderSetup& setup) -> std::unique_ptr<tesseran::OfflineRenderer>
        {
            ++log->renderersMade;
            return std::make_unique<SineRenderer> (setup, log, amplitude);
        };
    }

    //==============================================================================
    /** Holds a render once, at a known point, until the test releases it; the test meanwhile acts on
        the manager (cancels it, starts another render, destroys it) knowing exactly where the render
        stands. The points are reached through what a render does anyway: its renderer renders a block
        (holdingRenderers) or its final file reaches the disk (FinalFileWriteHold). */
    class PausePoint
    {
    public:
        /** The render's thread: holds it the first time, until the test releases it; later calls pass. */
        void holdOnce()
        {
            if (! reached.exchange (true))
                tesseran::test::waitUntil ([this] { return released.load(); });
        }

        /** Test thread: waits until the job is held; false when it never got there. */
        bool waitUntilReached() const { return tesseran::test::waitUntil ([this] { return reached.load(); }); }

        void release() { released = true; }

    private:
        std::atomic<bool> reached { false }, released { false };
    };

    /** A renderer that holds at the pause point before it renders the first block at or after a
        position, then renders as the renderer it wraps. */
    class HoldingRenderer final : public tesseran::OfflineRenderer
    {
    public:
        HoldingRenderer (std::unique_ptr<tesseran::OfflineRenderer> wrapped, PausePoint& pausePoint, juce::int64 holdPosition)
            : renderer (std::move (wrapped)), pause (pausePoint), position (holdPosition)
        {
        }

        void renderNextBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            if (rendered >= position)
                pause.holdOnce();

            renderer->renderNextBlock (buffer, midi);
            rendered += buffer.getNumSamples();
        }

    private:
        std::unique_ptr<tesseran::OfflineRenderer> renderer;
        PausePoint& pause;
        const juce::int64 position;
        juce::int64 rendered = 0;
    };

    /** The renderers of a factory, each holding at the pause point at the first block at or after the
        position: the job is then in its first pass, with its staging file open. */
    inline tesseran::OfflineRendererFactory holdingRenderers (tesseran::OfflineRendererFactory factory, PausePoint& pause,
                                                             juce::int64 position)
    {
        return [factory = std::move (factory), &pause, position] (const tesseran::OfflineRenderSetup& setup)
                   -> std::unique_ptr<tesseran::OfflineRenderer>
        {
            return std::make_unique<HoldingRenderer> (factory (setup), pause, position);
        };
    }

    /** True for the hidden siblings that a render of the destination writes: its staging file and the
        temporary file of its final write. */
    inline bool isSiblingOf (const juce::File& file, const juce::File& destination)
    {
        return file.getParentDirectory() == destination.getParentDirectory() && file.getFileName().startsWithChar ('.')
            && file != destination;
    }

    inline bool isFinalFileOf (const juce::File& file, const juce::File& destination)
    {
        return isSiblingOf (file, destination) && file.getFileName().endsWith (".tmp");
    }

    /** While alive, holds the render of the destination at the pause point when the second pass first
        writes to the disk, that is with the staging file complete and the final file half written. */
    class FinalFileWriteHold
    {
    public:
        FinalFileWriteHold (const juce::File& destination, PausePoint& pause)
            : interception ([destination, &pause] (const juce::File& file, juce::int64, size_t)
                            {
                                if (isFinalFileOf (file, destination))
                                    pause.holdOnce();

                                return tesseran::test::WriteOutcome::proceed;
                            })
        {
        }

    private:
        tesseran::test::ScopedWriteInterception interception;
    };

    //==============================================================================
    /** Waits until the manager's job has ended and returns its state (still running when it hangs). */
    inline int waitForEnd (const tesseran::AudioExportManager& manager)
    {
        tesseran::test::waitUntil ([&manager] { return manager.getState() != tesseran::ExportState::running; });
        return manager.getState();
    }

    /** The names of every file and folder directly in a folder, hidden ones too, sorted. */
    inline juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (entry.getFileName());

        names.sort (false);
        return names;
    }

    /** Waits until the folder holds exactly these names: a job cleans up right after it stops. */
    inline bool waitUntilFolderHolds (const juce::File& folder, juce::StringArray expected)
    {
        expected.sort (false);
        return tesseran::test::waitUntil ([&] { return namesIn (folder) == expected; });
    }
} // namespace exportkit
