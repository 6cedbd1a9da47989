// The processor's services for the editor and the render services: the audition transport words,
// preset application and the preset the state came from, the source tempo override, the UI scale,
// the stored render settings, the export snapshot, the start and stop of performance takes, and the
// 166 ms timer that stops a take at its limit and feeds the CLOUD render cache.
// Everything that touches projectState does so under stateLock; the sample document's lock is always
// taken and released before stateLock, never inside it.

#include "core/processor/PluginProcessor.h"

#include "core/ExportSettingsDefaults.h"
#include "core/FiniteValues.h"
#include "core/processor/ParameterLayout.h"
#include "core/StateBlob.h"
#include "core/StateSchema.h"
#include "core/StoredValues.h"
#include "core/TransportWords.h"
#include "services/PresetLibrary.h"

#include <cmath>

using namespace tesseran;

namespace
{
    constexpr double maximumSourceBpm = 400.0;
    constexpr double performanceTakeLimitSeconds = 3600.0;
    constexpr float minimumUiScale = 0.7f, maximumUiScale = 2.0f, defaultUiScale = 1.0f;

    // The sample that a state blob names; empty for a blob that does not parse.
    juce::String presetSampleFingerprint (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 0)
            return {};

        return readStateTree (data, (size_t) sizeInBytes)[ids::sampleFingerprint].toString();
    }

    double clampBpm (double bpm) noexcept
    {
        return std::isfinite (bpm) && bpm > 0.0 ? juce::jmin (bpm, maximumSourceBpm) : 0.0;
    }

    // One render setting: its property, the range kept and the value a missing property reads as.
    struct SettingRange
    {
        const juce::Identifier& property;
        double minimum, maximum, defaultValue;

        double clamp (double value) const noexcept
        {
            return clampFinite (value, defaultValue, minimum, maximum);
        }

        double read (const juce::ValueTree& settings) const
        {
            return clamp (readDoubleProperty (settings, property, defaultValue));
        }

        int readInt (const juce::ValueTree& settings) const
        {
            return juce::jlimit ((int) minimum, (int) maximum, readIntProperty (settings, property, (int) defaultValue));
        }
    };

    // The modes are kept within their named values, starting at 0.
    using Defaults = ExportSettingsDefaults;
    using Limits = ExportSettingsLimits;
    const SettingRange scopeSetting { ids::scope, 0, (double) ExportScope::wholeSample, Defaults::scope };
    const SettingRange bitDepthSetting { ids::bitDepth, 0, (double) ExportBitDepth::float32, Defaults::bitDepth };
    const SettingRange sampleRateSetting { ids::sampleRate, 0, (double) ExportRateSource::processorRate, Defaults::sampleRate };
    const SettingRange lengthSetting { ids::length, 0, (double) ExportLength::loopCycles, Defaults::length };
    const SettingRange endingSetting { ids::ending, 0, (double) ExportEnding::finishBar, Defaults::ending };
    const SettingRange secondsSetting { ids::seconds, Limits::shortestSeconds, Limits::longestSeconds, Defaults::seconds };
    const SettingRange barsSetting { ids::bars, Limits::fewestBars, Limits::mostBars, Defaults::bars };
    const SettingRange maximumSecondsSetting { ids::maximumSeconds, Limits::shortestSeconds, Limits::longestSeconds, Defaults::maximumSeconds };
    const SettingRange loopCyclesSetting { ids::loopCycles, Limits::fewestLoopCycles, Limits::mostLoopCycles, Defaults::loopCycles };
    const SettingRange tailSecondsSetting { ids::tailSeconds, 0, Limits::longestTailSeconds, Defaults::tailSeconds };
    const SettingRange maximumTailSecondsSetting { ids::maximumTailSeconds, 0, Limits::longestTailSeconds, Defaults::maximumTailSeconds };
    const SettingRange fadeSecondsSetting { ids::fadeSeconds, 0, Limits::longestFadeSeconds, Defaults::fadeSeconds };

} // namespace

//==============================================================================
// The transport words are plain atomic stores: the position before the command that uses it, and the
// command before the state, so the audio callback never sees a command without its position.

void TesseranAudioProcessor::panicPreview()
{
    panicRequested.store (true);
    transportState.store (TransportState::stopped);
    playbackPosition.store (raw.sourceStart.clamped());
}

void TesseranAudioProcessor::playPreviewFrom (float position)
{
    requestedPosition.store (clampUnit (position));
    transportCommand.store (TransportCommand::playFromPosition);
    transportState.store (TransportState::playing);
}

void TesseranAudioProcessor::stopPreview()
{
    transportCommand.store (TransportCommand::stop);
    transportState.store (TransportState::stopped);
    playbackPosition.store (raw.sourceStart.clamped());
}

void TesseranAudioProcessor::togglePreviewPause()
{
    const auto state = transportState.load();

    if (state == TransportState::playing)
    {
        transportCommand.store (TransportCommand::pause);
        transportState.store (TransportState::paused);
        return;
    }

    transportCommand.store (state == TransportState::paused ? TransportCommand::resume : TransportCommand::play);
    transportState.store (TransportState::playing);
}

int TesseranAudioProcessor::startPreview()
{
    const int command = transportState.load() == TransportState::paused ? TransportCommand::resume : TransportCommand::play;
    transportCommand.store (command);
    transportState.store (TransportState::playing);
    return command;
}

//==============================================================================
bool TesseranAudioProcessor::applyPresetState (const void* data, int sizeInBytes)
{
    const auto stateBefore = transportState.load();
    const auto positionBefore = playbackPosition.load();
    const auto fingerprintBefore = sampleDocument.getFingerprint();
    const auto overrideBefore = getSourceBpmOverride();

    if (! restoreState (data, sizeInBytes))
        return false;

    // A preset that names another sample loads it asynchronously, so the document still reports the
    // old fingerprint here. The fingerprint that the preset itself names tells whether the sample
    // stays: only then does the user's tempo override outlive the preset's own. It is read from the
    // blob, not from projectState, where a host's save in the meantime writes the document's old one.
    if (overrideBefore > 0.0 && presetSampleFingerprint (data, sizeInBytes) == fingerprintBefore)
        setSourceBpmOverride (overrideBefore);

    const auto position = clampUnit (positionBefore);

    if (stateBefore == TransportState::playing)
    {
        requestedPosition.store (position);
        transportCommand.store (TransportCommand::playFromPosition);
        transportState.store (TransportState::playing);
    }
    else if (stateBefore == TransportState::paused)
    {
        requestedPosition.store (position);
        transportCommand.store (TransportCommand::cueAtPosition);
        transportState.store (TransportState::paused);
    }

    return true;
}

juce::String TesseranAudioProcessor::readPresetId() const
{
    const juce::ScopedLock lock (stateLock);
    return projectState.getChildWithName (ids::PRESET_METADATA)[ids::id].toString();
}

void TesseranAudioProcessor::writePresetMetadata (const PresetEntry& entry)
{
    const juce::ScopedLock lock (stateLock);
    tesseran::writePresetMetadata (projectState, entry);
}

//==============================================================================
void TesseranAudioProcessor::setSourceBpmOverride (double bpm)
{
    const auto value = clampBpm (bpm);
    const auto fingerprint = value > 0.0 ? sampleDocument.getFingerprint() : juce::String();

    const juce::ScopedLock lock (stateLock);
    projectState.setProperty (ids::sourceBpmOverride, value, nullptr);
    projectState.setProperty (ids::sourceBpmFingerprint, fingerprint, nullptr);
}

double TesseranAudioProcessor::getSourceBpmOverride() const
{
    // The override belongs to one sample's contents; another sample reads none, while the stored
    // values stay for when that sample comes back.
    const auto fingerprint = sampleDocument.getFingerprint();

    if (fingerprint.isEmpty())
        return 0.0;

    const juce::ScopedLock lock (stateLock);

    if (projectState[ids::sourceBpmFingerprint].toString() != fingerprint)
        return 0.0;

    return clampBpm (readDoubleProperty (projectState, ids::sourceBpmOverride, 0.0));
}

double TesseranAudioProcessor::getDetectedSourceBpm() const
{
    const auto sample = sampleDocument.getSample();
    return sample != nullptr ? clampBpm (sample->detectedBpm) : 0.0;
}

double TesseranAudioProcessor::getEffectiveSourceBpm() const
{
    const auto overrideBpm = getSourceBpmOverride();
    return overrideBpm > 0.0 ? overrideBpm : getDetectedSourceBpm();
}

//==============================================================================
void TesseranAudioProcessor::setUiScale (float scale)
{
    const auto value = clampFinite (scale, defaultUiScale, minimumUiScale, maximumUiScale);

    const juce::ScopedLock lock (stateLock);
    projectState.setProperty (ids::uiScale, (double) value, nullptr);
}

float TesseranAudioProcessor::getUiScale() const
{
    const juce::ScopedLock lock (stateLock);
    // Held in range as a double: narrowing a double beyond the float range to float is undefined.
    const auto value = readDoubleProperty (projectState, ids::uiScale, defaultUiScale);
    return (float) juce::jlimit ((double) minimumUiScale, (double) maximumUiScale, value);
}

//==============================================================================
void TesseranAudioProcessor::writeExportSettings (const ExportRequest& request)
{
    const juce::ScopedLock lock (stateLock);
    auto settings = projectState.getChildWithName (ids::EXPORT_SETTINGS);

    if (! settings.isValid())
    {
        settings = juce::ValueTree { ids::EXPORT_SETTINGS };
        projectState.appendChild (settings, nullptr);
    }

    // Ints and bools go in as they are (the reader clamps the ints); doubles are kept in range here.
    settings.setProperty (ids::scope, request.scope, nullptr);
    settings.setProperty (ids::bitDepth, request.bitDepth, nullptr);
    settings.setProperty (ids::sampleRate, request.sampleRate, nullptr);
    settings.setProperty (ids::length, request.length, nullptr);
    settings.setProperty (ids::ending, request.ending, nullptr);
    settings.setProperty (ids::seconds, secondsSetting.clamp (request.seconds), nullptr);
    settings.setProperty (ids::bars, barsSetting.clamp (request.bars), nullptr);
    settings.setProperty (ids::maximumSeconds, maximumSecondsSetting.clamp (request.maximumSeconds), nullptr);
    settings.setProperty (ids::loopCycles, loopCyclesSetting.clamp (request.loopCycles), nullptr);
    settings.setProperty (ids::normalize, request.normalize, nullptr);
    settings.setProperty (ids::includeTail, request.includeTail, nullptr);
    settings.setProperty (ids::autoTail, request.autoTail, nullptr);
    settings.setProperty (ids::tailSeconds, tailSecondsSetting.clamp (request.tailSeconds), nullptr);
    settings.setProperty (ids::maximumTailSeconds, maximumTailSecondsSetting.clamp (request.maximumTailSeconds), nullptr);
    settings.setProperty (ids::fadeSeconds, fadeSecondsSetting.clamp (request.fadeSeconds), nullptr);
}

ExportRequest TesseranAudioProcessor::readExportSettings() const
{
    ExportRequest request;

    const juce::ScopedLock lock (stateLock);
    const auto settings = projectState.getChildWithName (ids::EXPORT_SETTINGS);

    if (! settings.isValid())
        return request;

    request.scope = scopeSetting.readInt (settings);
    request.bitDepth = bitDepthSetting.readInt (settings);
    request.sampleRate = sampleRateSetting.readInt (settings);
    request.length = lengthSetting.readInt (settings);
    request.ending = endingSetting.readInt (settings);
    request.seconds = secondsSetting.read (settings);
    request.bars = barsSetting.read (settings);
    request.maximumSeconds = maximumSecondsSetting.read (settings);
    request.loopCycles = loopCyclesSetting.read (settings);
    request.normalize = readBoolProperty (settings, ids::normalize, Defaults::normalize);
    request.includeTail = readBoolProperty (settings, ids::includeTail, Defaults::includeTail);
    request.autoTail = readBoolProperty (settings, ids::autoTail, Defaults::autoTail);
    request.tailSeconds = tailSecondsSetting.read (settings);
    request.maximumTailSeconds = maximumTailSecondsSetting.read (settings);
    request.fadeSeconds = fadeSecondsSetting.read (settings);
    return request;
}

//==============================================================================
ExportSnapshot TesseranAudioProcessor::createExportSnapshot()
{
    ExportSnapshot snapshot;
    getStateInformation (snapshot.state);
    snapshot.sample = sampleDocument.getSample();
    snapshot.sampleRate = usableSampleRate (getSampleRate());
    return snapshot;
}

//==============================================================================
BlockPeaks TesseranAudioProcessor::takeOutputPeaks() noexcept
{
    // The audio thread raises each word with one compare-and-swap that gives way to this exchange.
    return { outputPeakLeft.exchange (0.0f), outputPeakRight.exchange (0.0f) };
}

//==============================================================================
juce::Result TesseranAudioProcessor::startPerformanceTake()
{
    if (sampleDocument.getSample() == nullptr)
        return juce::Result::fail ("Load a sample before recording a performance");

    const auto rate = getSampleRate();
    return recorder.start (rate > 0.0 ? rate : 0.0, performanceTakeLimitSeconds);
}

void TesseranAudioProcessor::stopPerformanceTake()
{
    recorder.stop();
}

//==============================================================================
void TesseranAudioProcessor::timerCallback()
{
    // A take that reached its limit in the audio callback is stopped here.
    recorder.handleStopRequest();

    if (readEngineIndex() != EngineIndex::cloud)
        return;

    auto sample = sampleDocument.getSample();

    if (sample == nullptr)
        return;

    // The unmodulated values, as the trigger driver hands them to the engine: routes and macros act
    // only while the cached player renders live, so the cached output always matches the controls
    // themselves.
    const auto source = buildSourceSnapshot (false);
    CloudRenderRequest request;
    request.sample = std::move (sample);
    request.parameters = EngineTrigger::parametersForEngine (buildEngineParameters (source), source);
    request.sampleRate = usableSampleRate (getSampleRate());
    cloudRenderCache.requestRender (request);
}
