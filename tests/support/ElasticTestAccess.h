#pragma once

#include "engine/ElasticStretchEngine.h"

#include <complex>
#include <vector>

/** Reaches how far an ELASTIC stretch core's block work has come, which only the core itself uses.
    A call's share of the work is counted from two snapshots around it. Tests add what they need
    here. */
struct ElasticStretchCoreTestAccess
{
    explicit ElasticStretchCoreTestAccess (const tesseran::ElasticStretchCore& c) : core (c) {}

    /** The stages of one block's work. */
    int numStages() const { return (int) core.stages.size(); }

    /** Where the work stands between two calls. */
    struct Snapshot
    {
        int nextBlockOffset = 0; // relative to the next call
        int progress = 0;        // stages done of the last block taken (all of them when none is running)
    };

    Snapshot snapshot() const
    {
        return { core.stft.getNextBlockOffset(), core.pending.active ? core.pending.stagesDone : numStages() };
    }

    /** The stages that ran between two snapshots, around calls that made `numOutput` samples. */
    int stagesRunBetween (const Snapshot& before, const Snapshot& after, int numOutput) const
    {
        const auto blocksTaken = (after.nextBlockOffset + numOutput - before.nextBlockOffset) / core.getIntervalSamples();
        return blocksTaken * numStages() + after.progress - before.progress;
    }

    /** A channel's input spectrum as the last block read it, or the spectrum one interval before. */
    std::vector<std::complex<float>> spectrum (int channel, bool previous) const
    {
        const auto& bands = core.channelBands[channel];
        const auto* values = previous ? bands.prevInput : bands.input;
        return { values, values + core.bands };
    }

    const tesseran::ElasticStretchCore& core;
};

/** Reaches the ELASTIC engine's cores and its priming, which only the engine itself uses. */
struct ElasticStretchEngineTestAccess
{
    explicit ElasticStretchEngineTestAccess (const tesseran::ElasticStretchEngine& e) : engine (e) {}

    const tesseran::ElasticStretchCore& core (int quality) const { return engine.cores[(size_t) quality]; }

    /** Output the current core makes while a note is primed, and what is left of it. */
    int primeOutputTotal() const { return engine.primeOutputTotal; }
    int primeOutputLeft() const { return engine.primeOutputLeft; }

    const tesseran::ElasticStretchEngine& engine;
};
