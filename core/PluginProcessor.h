#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/BlockRecords.h"
#include "core/MacroModel.h"
#include "core/ModulationModel.h"
#include "core/PulseDataModel.h"
#include "core/RawParameterValues.h"
#include "core/SampleDocument.h"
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
    bool isRealtime() const noexcept { return realtime; }

    //==============================================================================
    // Services for the editor and the render services (core/ProcessorServices.cpp). They run on the
    // message thread, except the audition transport, which any thread may call: it only stores the
    // atomic words that the audio callback consumes.

    void panicPreview();
    void playPreviewFrom (float position);
    void stopPreview();
    void togglePreviewPause();
    /** Returns the command sent: 3 (resume) when paused, else 1 (play from the start). */
    int startPreview();

    /** Restores a preset's state blob and keeps an audition going at the position it had. */
    void applyPresetState (const void* data, int sizeInBytes);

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

private:
    // Tests reach the members that the host cannot see through this one door.
    friend struct ProcessorTestAccess;

    void timerCallback() override;

    static constexpr int timerIntervalMs = 166;
    static constexpr int numDrivers = 5;
    static constexpr double fallbackSampleRate = 48000.0;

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

    // Driver order: TAPE, ELASTIC, GRAIN, cached CLOUD player, live CLOUD engine.
    std::array<tesseran::EngineTrigger, numDrivers> drivers { tesseran::EngineTrigger { tapeEngine },
                                                              tesseran::EngineTrigger { elasticEngine },
                                                              tesseran::EngineTrigger { grainEngine },
                                                              tesseran::EngineTrigger { cloudCachePlayer },
                                                              tesseran::EngineTrigger { liveCloudEngine } };
    static constexpr size_t tapeDriver = 0, elasticDriver = 1, grainDriver = 2, cachedCloudDriver = 3, liveCloudDriver = 4;

    tesseran::PulseGate pulseGate;
    tesseran::PulseDataModel pulseModel;
    tesseran::ModulationEngine modulationEngine;
    tesseran::ModulationModel modulationModel;
    tesseran::ModulationEventEngine eventEngine;
    tesseran::MacroMixer macroMixer;
    tesseran::MacroModel macroModel;
    tesseran::EffectsRack effects;
    tesseran::PerformanceRecorder recorder;

    int transportSequence = 0;
    tesseran::HostTransportSnapshot hostTransport;
    tesseran::EffectModulation effectModulation;
    const bool realtime;

    // Shared with the editor and other threads while audio runs.
    std::atomic<int> transportCommand { 0 };
    std::atomic<float> requestedPosition { 0.0f };
    std::atomic<int> transportState { 0 };
    std::atomic<float> playbackPosition { 0.0f };
    std::atomic<bool> panicRequested { false };
    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };

    int lastEngine = -1;
    int engineFadeRemaining = 0, engineFadeLength = 0;

    struct GainRamp
    {
        float current = 1.0f, target = 1.0f;
        int countdown = 0;
        float step = 0.0f;
        int length = 0;
    };
    GainRamp outputGainRamp;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> balanceLeft { 1.0f }, balanceRight { 1.0f };

    const tesseran::RawParameterValues raw;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TesseranAudioProcessor)
};
