#include "core/processor/PluginProcessor.h"

#include "core/FiniteValues.h"
#include "core/MacroMapData.h"
#include "core/SampleRate.h"
#include "core/processor/ParameterLayout.h"
#include "core/StateBlob.h"
#include "core/StateSchema.h"
#include "core/TransportWords.h"
#include "core/processor/BlockBuilders.h"
#include "core/processor/ProcessorState.h"
#include "engine/WorkBuffer.h"

#include <cmath>

using namespace tesseran;

namespace
{
    // A copy that met a write this many times in a row gives up and returns the defaults.
    constexpr int transportReadAttempts = 8;

    // Output gain plus its modulation offset, in dB.
    constexpr float minimumOutputDb = -60.0f, maximumOutputDb = 24.0f;
}

TesseranAudioProcessor::TesseranAudioProcessor (bool isRealtime)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, ids::PARAMETERS, createParameterLayout()),
      projectState (createDefaultProjectState()),
      // The offline render builds and destroys its private instance on a worker thread, where a
      // message-thread timer must not run.
      sampleDocument (isRealtime),
      realtime (isRealtime),
      raw (parameters)
{
    getStateInformation (defaultState);

    if (realtime)
        startTimer (timerIntervalMs);
}

TesseranAudioProcessor::~TesseranAudioProcessor()
{
    stopTimer();
    recorder.stop();
}

//==============================================================================
const juce::String TesseranAudioProcessor::getName() const { return "VANTIL"; }

double TesseranAudioProcessor::getTailLengthSeconds() const { return 8.0; }
bool TesseranAudioProcessor::acceptsMidi() const { return true; }
bool TesseranAudioProcessor::producesMidi() const { return false; }

bool TesseranAudioProcessor::hasEditor() const { return true; }

int TesseranAudioProcessor::getNumPrograms() { return 1; }
int TesseranAudioProcessor::getCurrentProgram() { return 0; }
void TesseranAudioProcessor::setCurrentProgram (int) {}

// Hosts and validators reject a program without a name, so the one program has one.
const juce::String TesseranAudioProcessor::getProgramName (int) { return "Default"; }
void TesseranAudioProcessor::changeProgramName (int, const juce::String&) {}

bool TesseranAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet().isDisabled();
}

//==============================================================================
void TesseranAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const auto rate = usableSampleRate (sampleRate);

    for (size_t i = 0; i < drivers.size(); ++i)
        if (i != liveCloudDriver || ! realtime)
            drivers[i].prepare (sampleRate, maximumBlockSize);

    pulseGate.prepare (rate, juce::jmax (16, maximumBlockSize));
    modulationEngine.prepare (rate);
    eventEngine.prepare (rate);
    macroMixer.prepare (rate);
    effects.prepare (sampleRate, maximumBlockSize);

    lastEngine = -1;
    preparedBlockSize = juce::jmax (1, maximumBlockSize);

    // Sized for the chunks that renderBlock sees: the voice that an engine change leaves fading out
    // is rendered here before it joins the block.
    sizeWorkBuffer (leavingVoice, 2, preparedBlockSize);

    // The ramps use the host's own rate: an unprepared rate of 0 gives zero-length ramps.
    const auto rampSamples = (int) std::floor (0.02 * sampleRate);
    const auto gain = juce::Decibels::decibelsToGain (raw.globalOutputGain.value(), -1000.0f);
    outputGainRamp = { gain, gain, 0, 0.0f, juce::jmax (0, rampSamples) };

    for (auto* balance : { &balanceLeft, &balanceRight })
    {
        balance->reset (juce::jmax (0, rampSamples));
        balance->setCurrentAndTargetValue (1.0f);
    }
}

void TesseranAudioProcessor::releaseResources()
{
    recorder.stop();

    for (auto& driver : drivers)
        driver.resetForEngineChange();

    pulseGate.reset();
    modulationEngine.reset();
    eventEngine.reset();
    macroMixer.reset();
    effects.reset();
}

//==============================================================================
void TesseranAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    BlockInputs inputs;
    inputs.transport = readHostTransport (getPlayHead());
    publishHostTransport (inputs.transport);
    inputs.sample = takeReadySample();
    inputs.source = buildSourceSnapshot (inputs.transport.isPlaying);
    inputs.engineIndex = readEngineIndex();
    const auto request = takeEditorRequest();

    if (request.panic)
    {
        runPanic (buffer, midi);
        return;
    }

    inputs.pulseMotion = pulseModel.getSnapshot();
    inputs.modulation = modulationModel.getSnapshot();
    inputs.macroMap = macroModel.getSnapshot();

    // A host block longer than prepareToPlay promised is rendered piece by piece, each piece seeing
    // the transport where it starts; the editor's command acts in the first piece only.
    chunker.forEachChunk (buffer, midi, preparedBlockSize, [&] (auto& chunk, auto& chunkMidi, int firstSample)
    {
        auto chunkInputs = inputs;
        chunkInputs.transport = advanceTransport (inputs.transport, firstSample, getSampleRate());
        renderBlock (chunk, chunkMidi, chunkInputs, firstSample == 0 ? request.command : TransportCommand::none,
                     request.position);
    });

    midi.clear();
}

void TesseranAudioProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                          const BlockInputs& inputs, int command, double position)
{
    const auto numSamples = buffer.getNumSamples();
    const auto macroValues = readMacroValues();

    MacroOutputs macros;
    macroMixer.process (macros, inputs.macroMap, macroValues.data(), numSamples);

    ModulatedParameters modulated;
    modulationEngine.process (modulated, inputs.modulation, inputs.pulseMotion, inputs.transport, midi,
                              buildEngineParameters (inputs.source), pulseGate.getLastGain(), macroValues.data(), numSamples);
    applyMacroOffsets (modulated, macros);

    switchEngineIfChanged (inputs.engineIndex);
    auto& driver = driverForEngine (inputs.engineIndex);
    driver.process (buffer, midi, inputs.source, modulated, inputs.sample, command, position);
    addLeavingVoices (buffer, driver, inputs, modulated);
    updatePlaybackPosition (driver.getEngine());
    midi.clear();

    runModulationEvents (buffer, inputs, modulated, macros);

    auto pulseSettings = buildPulseSettings();
    mergeMacroIntoPulseSettings (pulseSettings, macros);
    pulseGate.setParameters (pulseSettings, inputs.pulseMotion);
    pulseGate.processPre (buffer, inputs.transport);
    runEffects (buffer, inputs.transport, macros);
    pulseGate.processPost (buffer);

    applySafetyStage (buffer);
    applyBalance (buffer, modulated.balance, balanceLeft, balanceRight);
    applyOutputGain (buffer, modulated);
    const auto peaks = cleanAndMeasurePeaks (buffer);
    recorder.pushBlock (buffer);
    atomicStoreMax (outputPeakLeft, peaks.left);
    atomicStoreMax (outputPeakRight, peaks.right);
}

//==============================================================================
void TesseranAudioProcessor::publishHostTransport (const HostTransportSnapshot& snapshot) noexcept
{
    // Odd first, then the record, then even again: a reader that saw any word of the new record also
    // sees the odd count (the fences pair with the reader's) and throws its copy away.
    transportSequence.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    hostTransport.store (snapshot);
    transportSequence.fetch_add (1, std::memory_order_release);
}

HostTransportSnapshot TesseranAudioProcessor::getTransportSnapshot() const noexcept
{
    for (int attempt = 0; attempt < transportReadAttempts; ++attempt)
    {
        const auto before = transportSequence.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
            continue;

        const auto copy = hostTransport.load();
        std::atomic_thread_fence (std::memory_order_acquire);

        if (transportSequence.load (std::memory_order_relaxed) == before)
            return copy;
    }

    return {};
}

const SampleData* TesseranAudioProcessor::takeReadySample() const noexcept
{
    if (sampleDocument.getStatus() != SampleStatus::ready)
        return nullptr;

    // Status and pointer are two words: the pointer may already be null while the status still
    // reads ready. Null simply means no sample; nothing on this thread dereferences it unchecked.
    return sampleDocument.audioThreadSample();
}

int TesseranAudioProcessor::readEngineIndex() const noexcept
{
    return raw.globalEngine.truncated();
}

TesseranAudioProcessor::EditorRequest TesseranAudioProcessor::takeEditorRequest() noexcept
{
    EditorRequest request;
    request.command = transportCommand.exchange (TransportCommand::none);
    request.position = (double) finiteOr (requestedPosition.load(), 0.0f);
    request.panic = panicRequested.exchange (false);
    return request;
}

void TesseranAudioProcessor::runPanic (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    // The gate, the modulation engine and the macro mixer keep their state: a panic silences sound,
    // it does not restart the rhythm.
    for (auto& driver : drivers)
        driver.reset();

    eventEngine.reset();
    effects.reset();
    buffer.clear();
    midi.clear();
    outputPeakLeft.store (0.0f);
    outputPeakRight.store (0.0f);
}

std::array<float, 4> TesseranAudioProcessor::readMacroValues() const noexcept
{
    return { raw.macroMelt.value(), raw.macroPulse.value(),
             raw.macroDrift.value(), raw.macroSpace.value() };
}

void TesseranAudioProcessor::switchEngineIfChanged (int engineIndex) noexcept
{
    if (engineIndex == lastEngine)
        return;

    // The first block after prepareToPlay adopts the engine as it is: nothing played before it.
    // Afterwards the old engine's voice fades out by its own release while the new engine starts
    // afresh, and everything after the engines (effect tails included) plays on untouched. Only a
    // voice left fading sounds outside the current driver: the old one starts to fade, one chosen
    // again while it fades goes on with its notes forgotten, one from an earlier change fades on,
    // and every silent driver starts afresh.
    if (lastEngine >= 0)
    {
        const auto* oldDriver = &driverForEngine (lastEngine);
        const auto* newDriver = &driverForEngine (engineIndex);

        for (auto& driver : drivers)
        {
            if (! driver.isSounding())
                driver.resetForEngineChange();
            else if (&driver == oldDriver || &driver == newDriver)
                driver.leaveForEngineChange();
        }
    }

    lastEngine = engineIndex;
}

void TesseranAudioProcessor::addLeavingVoices (juce::AudioBuffer<float>& buffer, const EngineTrigger& currentDriver,
                                               const BlockInputs& inputs, const ModulatedParameters& modulated) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), leavingVoice.getNumChannels());
    const auto numSamples = juce::jmin (buffer.getNumSamples(), leavingVoice.getNumSamples());

    for (auto& driver : drivers)
    {
        if (&driver == &currentDriver || ! driver.isSounding())
            continue;

        // A view of the prepared buffer with the block's channels and length: refers, never allocates.
        juce::AudioBuffer<float> voice (leavingVoice.getArrayOfWritePointers(), numChannels, numSamples);
        driver.processLeaving (voice, inputs.source, modulated, inputs.sample);

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.addFrom (channel, 0, voice, channel, 0, numSamples);

        // Its voice has ended: the driver rests, ready to start afresh.
        if (! driver.isSounding())
            driver.resetForEngineChange();
    }
}

EngineTrigger& TesseranAudioProcessor::driverForEngine (int engineIndex) noexcept
{
    // The host's instance plays CLOUD from the render cache; the offline render renders it live.
    if (engineIndex == EngineIndex::cloud && ! realtime)
        return drivers[liveCloudDriver];

    return drivers[(size_t) engineIndex];
}

void TesseranAudioProcessor::updatePlaybackPosition (const IStretchEngine& engine) noexcept
{
    const auto state = transportState.load();
    const auto position = state != TransportState::stopped ? finiteOr (engine.getNormalisedPosition(), 0.0)
                                                    : (double) raw.sourceStart.value();
    playbackPosition.store ((float) juce::jlimit (0.0, 1.0, position));

    // Only "playing" falls back to "stopped" when the voice has ended, and never while a command
    // waits: the editor stores its command before the state, so a play that has not reached a driver
    // yet must not be reported as stopped. A pause written meanwhile stays.
    if (state == TransportState::playing && ! engine.isActive() && transportCommand.load() == TransportCommand::none)
    {
        int expected = TransportState::playing;
        transportState.compare_exchange_strong (expected, TransportState::stopped);
    }
}

void TesseranAudioProcessor::runModulationEvents (juce::AudioBuffer<float>& buffer, const BlockInputs& inputs,
                                                  const ModulatedParameters& modulated, const MacroOutputs& macros)
{
    const auto depth = finiteOr (modulated.eventDepth, 0.0f);
    const auto macroDepth = juce::jmax (macros[(size_t) MacroDestination::eventDepth], 0.0f);
    eventEngine.process (buffer, inputs.transport, inputs.modulation,
                         juce::jlimit (0.0f, 1.0f, depth + (1.0f - depth) * macroDepth));

    effectModulation = modulated.effectModulation;
    effectModulation.delayEvent = eventEngine.getDelayEvent();
    effectModulation.reverbEvent = eventEngine.getReverbEvent();
}

void TesseranAudioProcessor::runEffects (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport,
                                         const MacroOutputs& macros)
{
    // The rack cuts a block longer than its prepared size into pieces itself.
    effects.process (buffer, transport, buildEffectSettings (effectModulation, macros));
}

void TesseranAudioProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer, const ModulatedParameters& modulated) noexcept
{
    const auto db = juce::jlimit (minimumOutputDb, maximumOutputDb,
                                  raw.globalOutputGain.value() + finiteOr (modulated.outputGainOffsetDb, 0.0f));
    outputGainRamp.setTarget (std::pow (10.0f, db / 20.0f));
    outputGainRamp.apply (buffer);
}

//==============================================================================
void TesseranAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::ValueTree tree;
    {
        const juce::ScopedLock lock (stateLock);
        projectState.setProperty (ids::samplePath, sampleDocument.getPath(), nullptr);
        projectState.setProperty (ids::sampleFingerprint, sampleDocument.getFingerprint(), nullptr);
        pulseModel.writeToState (projectState);
        modulationModel.writeToState (projectState);
        macroModel.writeToState (projectState);
        tree = buildStateTree (parameters, projectState);
    }

    writeStateTree (tree, destination);
}

void TesseranAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The host learns nothing of a refusal: the instance simply keeps the state it had.
    restoreState (data, sizeInBytes);
}

bool TesseranAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;

    // The blob comes from outside: only the bounded reader may parse it.
    auto tree = readStateTree (data, (size_t) sizeInBytes);
    juce::String path, fingerprint;
    {
        // One hold across the new tree and the models' reads: a save slipping in between would write
        // the models' old data into the new tree, and the models would then read that back.
        const juce::ScopedLock lock (stateLock);

        if (! applyStateTree (tree, parameters, projectState))
            return false;

        path = projectState[ids::samplePath].toString();
        fingerprint = projectState[ids::sampleFingerprint].toString();
        pulseModel.readFromState (projectState);
        modulationModel.readFromState (projectState);
        macroModel.readFromState (projectState);
    }

    // Outside stateLock: the reload starts a file load and needs nothing from the project tree.
    sampleDocument.restoreSampleFromState (path, fingerprint);
    return true;
}
