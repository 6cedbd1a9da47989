#pragma once

#include "core/PluginProcessor.h"

/** Reaches the processor members that a host cannot see. Tests add what they need here. */
struct ProcessorTestAccess
{
    explicit ProcessorTestAccess (TesseranAudioProcessor& p) : processor (p) {}

    bool isTimerRunning() const { return processor.isTimerRunning(); }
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
    void runTimerTick() { processor.timerCallback(); }

    TesseranAudioProcessor& processor;
};
