#pragma once

#include "engine/PulseGate.h"

#include <vector>

/** Reaches the PULSE gate's block curve, clocks and stage gains, which only the gate itself reads.
    Tests add what they need here. */
struct PulseGateTestAccess
{
    explicit PulseGateTestAccess (const tesseran::PulseGate& g) : gate (g) {}

    double sampleRate() const { return gate.sampleRate; }
    double lfoPhase() const { return gate.lfoPhase; }
    double fadeInCounter() const { return gate.fadeInCounter; }
    float preStageGain() const { return gate.preStageGain; }
    float postStageGain() const { return gate.postStageGain; }
    int curveLength() const { return gate.curveLength; }

    /** The last block's gain curve: computed length, not the prepared size. */
    std::vector<float> gainCurve() const
    {
        return { gate.gainCurve.begin(), gate.gainCurve.begin() + gate.curveLength };
    }

    const tesseran::PulseGate& gate;
};
