#pragma once

#include "engine/ElasticStretchEngine.h"

#include <complex>
#include <cstdint>
#include <vector>

/** Reaches the ELASTIC short-time transform's window, which only the transform itself uses. */
struct ElasticStftTestAccess
{
    /** The analysis and synthesis window: getFftSize() values, 0 beyond the window size. */
    static const std::vector<float>& window (const tesseran::ElasticStft& stft) { return stft.window; }
};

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

    /** The stages of a block's work that cost something (every stage but the spares that hold the
        rest of a stage's share, and the swap of the input stores), in the order they run: what the
        stage table's slot weights pace. */
    struct CostlyStage
    {
        int index = 0;
        const char* kind = "";
        int bands = 0; // the bands it covers
    };

    std::vector<CostlyStage> costlyStages() const
    {
        using Stage = tesseran::ElasticStretchCore::Stage;
        std::vector<CostlyStage> costly;

        for (int i = 0; i < numStages(); ++i)
        {
            const auto& stage = core.stages[(size_t) i];
            const auto wholeSpectrum = stage.endBand <= stage.firstBand;
            const auto bands = wholeSpectrum ? core.bands : stage.endBand - stage.firstBand;

            switch (stage.kind)
            {
                case Stage::analyseInput:
                case Stage::analysePrevious:          costly.push_back ({ i, "transform", bands }); break;
                case Stage::measureEnergies:          costly.push_back ({ i, "measure_energies", bands }); break;
                case Stage::findPeaks:                costly.push_back ({ i, "find_peaks", bands }); break;
                case Stage::mapFrequencies:           costly.push_back ({ i, "map_frequencies", bands }); break;
                case Stage::predictFromInput:         costly.push_back ({ i, "predict_from_input", bands }); break;
                case Stage::prepareNeighbourTerms:    costly.push_back ({ i, "prepare_neighbour_terms", bands }); break;
                case Stage::predictFromNeighbours:    costly.push_back ({ i, "predict_from_neighbours", bands }); break;
                case Stage::synthesise:               costly.push_back ({ i, "synthesis", bands }); break;
                case Stage::keepInput:
                case Stage::spare:                    break;
            }
        }

        return costly;
    }

    /** Seeds the random steps of the core's long stretches afresh. */
    static void seed (tesseran::ElasticStretchCore& core, std::uint32_t seed) { core.randomEngine.seed (seed); }

    /** Runs stage `index` of a block again on what the core holds (the last block's spectra), as a
        block with a new spectrum, its previous frame and a transposition runs it. */
    static void runStageAgain (tesseran::ElasticStretchCore& core, int index)
    {
        core.pending.newSpectrum = core.pending.analysePrevious = true;
        core.pending.freqMultiplier = core.freqMultiplier;
        core.runStage (core.stages[(size_t) index]);
    }

    const tesseran::ElasticStretchCore& core;
};

/** Reaches the ELASTIC engine's cores and its priming, which only the engine itself uses. */
struct ElasticStretchEngineTestAccess
{
    explicit ElasticStretchEngineTestAccess (const tesseran::ElasticStretchEngine& e) : engine (e) {}

    const tesseran::ElasticStretchCore& core (int quality) const { return engine.cores[(size_t) quality]; }

    /** Seeds the random steps of the engine's long stretches (each quality's core its own seed from
        `seed` on), so that they sound the same every time. */
    static void seed (tesseran::ElasticStretchEngine& engine, std::uint32_t seed)
    {
        for (size_t quality = 0; quality < engine.cores.size(); ++quality)
            ElasticStretchCoreTestAccess::seed (engine.cores[quality], seed + (std::uint32_t) quality);
    }

    /** Output the current core makes while a note is primed, and what is left of it. */
    int primeOutputTotal() const { return engine.primeOutputTotal; }
    int primeOutputLeft() const { return engine.primeOutputLeft; }

    const tesseran::ElasticStretchEngine& engine;
};
