/*
 * Gives tests a way past TesseranAudioProcessor's access rules: each accessor hands back a
 * reference to one processor member or calls one of its own methods straight through, so a test
 * can read or set audio-thread state and drive single steps without a host. Only leavingDrivers
 * adds logic of its own, comparing every driver with the current engine's. The object holds a
 * reference, so the processor must outlive it.
 */
#pragma once

#include "core/processor/PluginProcessor.h"

/** Reaches the processor members that a host cannot see. Tests add what they need here. */
struct ProcessorTestAccess
{
    explicit ProcessorTestAccess (TesseranAudioProcessor& p) : processor (p) {}

    bool isTimerRunning() const { return processor.isTimerRunning(); }
    // Accessors return references, so a test can set a member in place as well as read it; auto&
    // keeps whatever type the processor declares.
    auto& outputGainRamp() { return processor.outputGainRamp; }
    auto& balanceLeft() { return processor.balanceLeft; }
    auto& balanceRight() { return processor.balanceRight; }
    auto& pulseGate() { return processor.pulseGate; }
    auto& modulationEngine() { return processor.modulationEngine; }
    auto& eventEngine() { return processor.eventEngine; }
    auto& macroMixer() { return processor.macroMixer; }
    auto& effects() { return processor.effects; }
    auto& drivers() { return processor.drivers; }
    auto& projectState() { return processor.projectState; }
    auto& pulseModel() { return processor.pulseModel; }
    auto& modulationModel() { return processor.modulationModel; }
    auto& macroModel() { return processor.macroModel; }
    auto& transportCommand() { return processor.transportCommand; }
    auto& transportState() { return processor.transportState; }
    auto& requestedPosition() { return processor.requestedPosition; }
    auto& playbackPosition() { return processor.playbackPosition; }
    auto& panicRequested() { return processor.panicRequested; }
    auto& cloudRenderCache() { return processor.cloudRenderCache; }
    auto& cloudCachePlayer() { return processor.cloudCachePlayer; }
    // Runs the timer's work at once, on the calling thread, so a test need not wait for a message
    // loop to deliver a tick.
    void runTimerTick() { processor.timerCallback(); }

    // The audio callback's words and steps.
    auto& outputPeakLeft() { return processor.outputPeakLeft; }
    auto& outputPeakRight() { return processor.outputPeakRight; }
    int lastEngine() const { return processor.lastEngine; }

    /** Per driver, whether its voice fades out after an engine change: it sounds and is not the
        current engine's. */
    std::array<bool, TesseranAudioProcessor::numDrivers> leavingDrivers()
    {
        std::array<bool, TesseranAudioProcessor::numDrivers> leaving {};
        // A lastEngine below 0 means no engine has been chosen yet: no driver is then current, and
        // every sounding driver counts as leaving.
        const auto* current = processor.lastEngine >= 0 ? &processor.driverForEngine (processor.lastEngine) : nullptr;

        for (size_t i = 0; i < leaving.size(); ++i)
            leaving[i] = &processor.drivers[i] != current && processor.drivers[i].isSounding();

        return leaving;
    }

    int preparedBlockSize() const { return processor.preparedBlockSize; }
    auto& recorder() { return processor.recorder; }
    auto& effectModulation() { return processor.effectModulation; }
    auto& transportSequence() { return processor.transportSequence; }
    // These run the processor's own steps one at a time on the test's thread, outside a full audio
    // callback, so one stage's result can be checked alone.
    void publishHostTransport (const tesseran::HostTransportSnapshot& s) { processor.publishHostTransport (s); }
    auto buildSourceSnapshot (bool hostPlaying) const { return processor.buildSourceSnapshot (hostPlaying); }
    auto buildEngineParameters (const tesseran::SourceSnapshot& s) const { return processor.buildEngineParameters (s); }
    auto buildPulseSettings() const { return processor.buildPulseSettings(); }
    auto buildEffectSettings (const tesseran::EffectModulation& m, const tesseran::MacroOutputs& macros) const
    {
        return processor.buildEffectSettings (m, macros);
    }
    void applyOutputGain (juce::AudioBuffer<float>& b, const tesseran::ModulatedParameters& m) { processor.applyOutputGain (b, m); }
    void updatePlaybackPosition (const tesseran::IStretchEngine& engine) { processor.updatePlaybackPosition (engine); }
    const tesseran::SampleData* takeReadySample() const { return processor.takeReadySample(); }

    // Held by reference: the processor must outlive this object.
    TesseranAudioProcessor& processor;
};
