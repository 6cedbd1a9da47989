/*
 * Implements the plugin's host-facing processor: bus rules, preparation of the engines and
 * effects, and state save and restore. Saving holds stateLock while the sample path, the
 * fingerprint and the pulse, modulation and macro models are written into projectState, and then
 * builds the state tree. Restoring holds the same lock while applying the tree and letting each
 * model read it back. The sample file is reloaded only after the lock is released. The constructor
 * captures a default state blob and starts the timer only in realtime use.
 */
#include "core/PluginProcessor.h"

#include "core/Parameters.h"
#include "core/StateBlob.h"
#include "core/StateSchema.h"
#include "editor/PluginEditor.h"

#include <cmath>

using namespace tesseran;

TesseranAudioProcessor::TesseranAudioProcessor (bool isRealtime)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, ids::PARAMETERS, createParameterLayout()),
      projectState (createDefaultProjectState()),
      realtime (isRealtime),
      raw (parameters)
{
    // This captures the state just as constructed, with every model at its defaults.
    getStateInformation (defaultState);

    if (realtime)
        startTimer (timerIntervalMs);
}

TesseranAudioProcessor::~TesseranAudioProcessor()
{
    // The timer is stopped first, so no callback runs while the members are being destroyed.
    stopTimer();
    recorder.stop();
}

//==============================================================================
const juce::String TesseranAudioProcessor::getName() const { return "VANTIL"; }

// Hosts keep processing for 8 seconds after the input ends.
double TesseranAudioProcessor::getTailLengthSeconds() const { return 8.0; }
bool TesseranAudioProcessor::acceptsMidi() const { return true; }
bool TesseranAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TesseranAudioProcessor::createEditor() { return new TesseranAudioProcessorEditor (*this); }
bool TesseranAudioProcessor::hasEditor() const { return true; }

int TesseranAudioProcessor::getNumPrograms() { return 1; }
int TesseranAudioProcessor::getCurrentProgram() { return 0; }
void TesseranAudioProcessor::setCurrentProgram (int) {}

// Hosts and validators reject a program without a name, so the one program has one.
const juce::String TesseranAudioProcessor::getProgramName (int) { return "Default"; }
void TesseranAudioProcessor::changeProgramName (int, const juce::String&) {}

// Only a stereo main output with no input is accepted.
bool TesseranAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet().isDisabled();
}

//==============================================================================
void TesseranAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // A zero or negative host rate falls back to fallbackSampleRate for the gate, modulation,
    // event and macro stages. The drivers and effects receive the host's value unchanged.
    const auto rate = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;

    // When realtime, every driver except liveCloudDriver is prepared here; offline, every driver
    // is.
    for (size_t i = 0; i < drivers.size(); ++i)
        if (i != liveCloudDriver || ! realtime)
            drivers[i].prepare (sampleRate, maximumBlockSize);

    // The gate is prepared for at least 16 samples per block, even if the host reports a smaller
    // maximum.
    pulseGate.prepare (rate, juce::jmax (16, maximumBlockSize));
    modulationEngine.prepare (rate);
    eventEngine.prepare (rate);
    macroMixer.prepare (rate);
    effects.prepare (sampleRate, maximumBlockSize);

    // -1 matches no engine index (0 to 3), and no engine crossfade is pending.
    lastEngine = -1;
    engineFadeRemaining = 0;

    // The ramps use the host's own rate: an unprepared rate of 0 gives zero-length ramps.
    const auto rampSamples = (int) std::floor (0.02 * sampleRate);
    // The gain comes from the current raw dB value, and the -1000 dB floor keeps the lowest
    // setting above silence: -60 dB gives a gain of 0.001.
    const auto gain = juce::Decibels::decibelsToGain (raw.globalOutputGain->load(), -1000.0f);
    // The ramp starts with both of its first values at the present gain and the ramp length last,
    // so preparation begins without a jump.
    outputGainRamp = { gain, gain, 0, 0.0f, juce::jmax (0, rampSamples) };

    for (auto* balance : { &balanceLeft, &balanceRight })
    {
        // Both balance smoothers get the same 20 ms length and start at unity with no ramp
        // pending.
        balance->reset (juce::jmax (0, rampSamples));
        balance->setCurrentAndTargetValue (1.0f);
    }
}

// The recorder stops before the engines are reset, and every driver is cleared as for an engine
// change.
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

void TesseranAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    buffer.clear();
    midi.clear();
}

//==============================================================================
void TesseranAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // The models write into projectState under stateLock, so a concurrent restore cannot
    // interleave with the save.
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

    // Serialising happens after the lock is released, on a tree that was completed while it was
    // held.
    writeStateTree (tree, destination);
}

void TesseranAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Null or empty data leaves the current state untouched.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The blob comes from outside: only the bounded reader may parse it.
    auto tree = readStateTree (data, (size_t) sizeInBytes);
    juce::String path, fingerprint;
    {
        // One hold across the new tree and the models' reads: a save slipping in between would write
        // the models' old data into the new tree, and the models would then read that back.
        const juce::ScopedLock lock (stateLock);

        // If applying the tree fails, the models are not read and keep their current data.
        if (! applyStateTree (tree, parameters, projectState))
            return;

        // The path and fingerprint are copied out while the lock is held, for use after it is
        // released.
        path = projectState[ids::samplePath].toString();
        fingerprint = projectState[ids::sampleFingerprint].toString();
        pulseModel.readFromState (projectState);
        modulationModel.readFromState (projectState);
        macroModel.readFromState (projectState);
    }

    // Outside stateLock: the reload starts a file load and needs nothing from the project tree.
    sampleDocument.restoreSampleFromState (path, fingerprint);
}

//==============================================================================
void TesseranAudioProcessor::timerCallback()
{
}
