#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/processor/AtomicRecordWords.h"
#include "core/processor/BlockChunker.h"
#include "core/BlockRecords.h"
#include "core/MacroModel.h"
#include "core/ModulationModel.h"
#include "core/processor/OutputStage.h"
#include "core/PulseDataModel.h"
#include "core/processor/RawParameterValues.h"
#include "core/SampleDocument.h"
#include "core/TransportWords.h"
#include "engine/CloudCachePlayer.h"
#include "engine/CloudRenderCache.h"
#include "engine/CloudStretchEngine.h"
#include "engine/EffectsRack.h"
#include "engine/ElasticStretchEngine.h"
#include "engine/EngineTrigger.h"
#include "engine/GrainStretchEngine.h"
#include "engine/MacroMixer.h"
#include "engine/ModulationEngine.h"
#include "engine/ModulationEventEngine.h"
#include "engine/PulseGate.h"
#include "engine/TapeStretchEngine.h"
#include "services/ExportRequest.h"
#include "services/PerformanceRecorder.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace tesseran
{
struct PresetEntry;
}

/** The instrument's one audio processor: the host's plug-in instance, the standalone program's
    processor and, with `realtime` false, the offline render's private instance. */
class TesseranAudioProcessor : public juce::AudioProcessor,
                               private juce::Timer
{
public:
    explicit TesseranAudioProcessor (bool realtime = true);
    ~TesseranAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    const juce::MemoryBlock& getDefaultState() const noexcept { return defaultState; }
    tesseran::SampleDocument& getSampleDocument() noexcept { return sampleDocument; }
    tesseran::MacroModel& getMacroModel() noexcept { return macroModel; }
    bool isRealtime() const noexcept { return realtime; }

    /** Any thread: a copy of the host transport that the last block published, or the defaults when
        the audio thread was writing through every attempt. Never blocks. */
    tesseran::HostTransportSnapshot getTransportSnapshot() const noexcept;

    //==============================================================================
    // Services for the editor and the render services (core/ProcessorServices.cpp). They run on the
    // message thread, except the audition transport, which any thread may call: it only stores the
    // atomic words that the audio callback consumes.

    void panicPreview();
    void playPreviewFrom (float position);
    void stopPreview();
    void togglePreviewPause();
    /** Returns the command sent: TransportCommand::resume when paused, else TransportCommand::play. */
    int startPreview();

    /** Any thread: the audition's position (0 .. 1 of the sample) and its TransportState word. */
    float getPlaybackPosition() const noexcept { return playbackPosition.load(); }
    int getTransportState() const noexcept { return transportState.load(); }

    /** Restores a preset's state blob and keeps an audition going at the position it had. Returns
        false, with nothing changed, when the blob is not a state this build can apply (a newer
        schema, no parameters): a preset, unlike a host's restore, can say so to the user. */
    bool applyPresetState (const void* data, int sizeInBytes);

    /** The ID of the preset the project state came from (its preset metadata); empty when none. */
    juce::String readPresetId() const;

    /** Marks the project state as the preset just saved from it: its metadata becomes the entry's. */
    void writePresetMetadata (const tesseran::PresetEntry& entry);

    /** The source tempo override belongs to the sample whose fingerprint it was set for. */
    void setSourceBpmOverride (double bpm);
    double getSourceBpmOverride() const;
    double getDetectedSourceBpm() const;
    double getEffectiveSourceBpm() const;

    void setUiScale (float scale);
    float getUiScale() const;

    void writeExportSettings (const tesseran::ExportRequest& request);
    tesseran::ExportRequest readExportSettings() const;
    tesseran::ExportSnapshot createExportSnapshot();

    /** Starts a take of the output at the processor's rate, for at most an hour; refuses without a
        sample ("Load a sample before recording a performance") and as the recorder refuses. */
    juce::Result startPerformanceTake();
    void stopPerformanceTake();
    /** The recorder's state, counters, last take and take folder, for the editor. */
    tesseran::PerformanceRecorder& getPerformanceRecorder() noexcept { return recorder; }
    /** The CLOUD render cache, whose progress and size the editor reads. */
    const tesseran::CloudRenderCache& getCloudRenderCache() const noexcept { return cloudRenderCache; }

    //==============================================================================
    // The PULSE material and the gate's display words, for the motion panel and the ribbon. The model takes
    // its own lock; the gate's words are relaxed atomics that the audio thread writes, so reading
    // them never holds it up. A stale value only shows in one painted frame.

    tesseran::PulseDataModel& getPulseModel() noexcept { return pulseModel; }
    /** The pattern slot the gate plays, 0..15. */
    int getPulsePlayingPattern() const noexcept { return pulseGate.getCurrentPattern(); }
    /** The step of the last block's last sample, -1 when that block evaluated no step. */
    int getPulseLastStep() const noexcept { return pulseGate.getLastStep(); }
    /** The gate's ring of past gains (one entry per 32 samples), which the ribbon shades, and the slot
        that the next entry goes to. */
    float getPulseHistoryGain (int slot) const noexcept { return pulseGate.getHistoryGain (slot); }
    int getPulseHistoryWriteIndex() const noexcept { return pulseGate.getHistoryWriteIndex(); }

    // The header bar's doors to words that the audio thread and the CLOUD render thread write.
    // Message thread; the audio thread's side stays lock-free.

    /** The highest output peaks since the last call, each taken by an exchange with 0, so that every
        caller sees each peak once. */
    tesseran::BlockPeaks takeOutputPeaks() noexcept;

    /** Forgets the CLOUD render cache's current render (the settings render again once they change). */
    void clearCloudRenderCache() { cloudRenderCache.clear(); }

private:
    // Tests reach the members that the host cannot see through this one door.
    friend struct ProcessorTestAccess;

    void timerCallback() override;

    /** setStateInformation's work; false, with nothing changed, when the blob is refused. */
    bool restoreState (const void* data, int sizeInBytes);

    //==============================================================================
    // The audio callback's steps, in the order that processBlock and renderBlock run them. All of
    // them run on the audio thread (or the offline render's worker): no allocation, lock or wait.

    /** Everything a block takes once from the host, the editor's words and the published snapshots. */
    struct BlockInputs
    {
        tesseran::HostTransportSnapshot transport;
        const tesseran::SampleData* sample = nullptr;
        tesseran::SourceSnapshot source;
        int engineIndex = 0;
        const tesseran::PulseMotionData* pulseMotion = nullptr;
        const tesseran::ModulationData* modulation = nullptr;
        const tesseran::MacroMapData* macroMap = nullptr;
    };

    /** What the editor asked of this block. The command and the panic act in exactly one block. */
    struct EditorRequest
    {
        int command = 0;
        double position = 0.0;
        bool panic = false;
    };

    void publishHostTransport (const tesseran::HostTransportSnapshot& snapshot) noexcept;
    const tesseran::SampleData* takeReadySample() const noexcept;
    int readEngineIndex() const noexcept;
    EditorRequest takeEditorRequest() noexcept;
    void runPanic (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const BlockInputs& inputs,
                      int command, double position);
    std::array<float, 4> readMacroValues() const noexcept;
    void switchEngineIfChanged (int engineIndex) noexcept;
    void addLeavingVoices (juce::AudioBuffer<float>& buffer, const tesseran::EngineTrigger& currentDriver,
                           const BlockInputs& inputs, const tesseran::ModulatedParameters& modulated) noexcept;
    tesseran::EngineTrigger& driverForEngine (int engineIndex) noexcept;
    void updatePlaybackPosition (const tesseran::IStretchEngine& engine) noexcept;
    void runModulationEvents (juce::AudioBuffer<float>& buffer, const BlockInputs& inputs,
                              const tesseran::ModulatedParameters& modulated, const tesseran::MacroOutputs& macros);
    void runEffects (juce::AudioBuffer<float>& buffer, const tesseran::HostTransportSnapshot& transport,
                     const tesseran::MacroOutputs& macros);
    void applyOutputGain (juce::AudioBuffer<float>& buffer, const tesseran::ModulatedParameters& modulated) noexcept;

    // The per-block records (core/BlockBuilders.cpp). The timer also builds the first two on the
    // message thread to describe a CLOUD render.
    tesseran::SourceSnapshot buildSourceSnapshot (bool hostPlaying) const;
    tesseran::EngineParameterBlock buildEngineParameters (const tesseran::SourceSnapshot& source) const;
    tesseran::PulseSettings buildPulseSettings() const;
    tesseran::EffectSettings buildEffectSettings (const tesseran::EffectModulation& modulation,
                                                  const tesseran::MacroOutputs& macros) const;

    static constexpr int timerIntervalMs = 166;
    static constexpr int numDrivers = tesseran::EngineIndex::numEngines + 1;

    juce::AudioProcessorValueTreeState parameters;
    juce::ValueTree projectState;
    juce::CriticalSection stateLock;
    juce::MemoryBlock defaultState;
    tesseran::SampleDocument sampleDocument;

    tesseran::TapeStretchEngine tapeEngine;
    tesseran::ElasticStretchEngine elasticEngine;
    tesseran::GrainStretchEngine grainEngine;
    tesseran::CloudRenderCache cloudRenderCache;
    tesseran::CloudCachePlayer cloudCachePlayer { cloudRenderCache };
    tesseran::CloudStretchEngine liveCloudEngine;

    // One driver per engine, in the order of `global.engine` (the engine index is the driver's index),
    // then the live CLOUD engine's driver, which only the offline render plays.
    std::array<tesseran::EngineTrigger, numDrivers> drivers { tesseran::EngineTrigger { cloudCachePlayer },
                                                              tesseran::EngineTrigger { elasticEngine },
                                                              tesseran::EngineTrigger { tapeEngine },
                                                              tesseran::EngineTrigger { grainEngine },
                                                              tesseran::EngineTrigger { liveCloudEngine } };
    static constexpr size_t liveCloudDriver = tesseran::EngineIndex::numEngines;

    tesseran::PulseGate pulseGate;
    tesseran::PulseDataModel pulseModel;
    tesseran::ModulationEngine modulationEngine;
    tesseran::ModulationModel modulationModel;
    tesseran::ModulationEventEngine eventEngine;
    tesseran::MacroMixer macroMixer;
    tesseran::MacroModel macroModel;
    tesseran::EffectsRack effects;
    tesseran::PerformanceRecorder recorder;

    // Odd while the audio thread rewrites hostTransport, even when the record is whole; it wraps.
    std::atomic<std::uint32_t> transportSequence { 0 };
    tesseran::AtomicRecordWords<tesseran::HostTransportSnapshot> hostTransport;
    tesseran::EffectModulation effectModulation;
    const bool realtime;

    // Shared with the editor and other threads while audio runs.
    std::atomic<int> transportCommand { tesseran::TransportCommand::none };
    std::atomic<float> requestedPosition { 0.0f };
    std::atomic<int> transportState { tesseran::TransportState::stopped };
    std::atomic<float> playbackPosition { 0.0f };
    std::atomic<bool> panicRequested { false };
    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };

    int lastEngine = -1;

    // Where the voice of a driver that an engine change left fading out is rendered.
    juce::AudioBuffer<float> leavingVoice;

    tesseran::GainRamp outputGainRamp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> balanceLeft { 1.0f }, balanceRight { 1.0f };

    // The audio path reads every parameter through these: a non-finite raw value reads as the default.
    const tesseran::RawParameterValues raw;

    // Host blocks longer than prepareToPlay promised are rendered in chunks of at most this size.
    int preparedBlockSize = 512;
    tesseran::BlockChunker chunker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TesseranAudioProcessor)
};
