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

/** Reaches how far an ELASTIC stretch core's block work has come, which only the core itself uses,
    runs that work a stage at a time (for the benchmark that measures the stages) and seeds the
    core's random steps. A call's share of the work is counted from two snapshots around it. Tests
    add what they need here. */
struct ElasticStretchCoreTestAccess
{
    explicit ElasticStretchCoreTestAccess (const tesseran::ElasticStretchCore& c) : core (c) {}

    /** The stages of one block's work (of the block taken last: one that reads its steps in parts has
        more). */
    int numStages() const { return (int) core.pendingStages().size(); }

    /** Where the work stands between two calls. */
    struct Snapshot
    {
        int nextBlockOffset = 0; // relative to the next call
        int progress = 0;        // stages done of the last block taken (all of them when none is running)
        int blockStages = 0;     // the stages of that block
    };

    Snapshot snapshot() const
    {
        return { core.stft.getNextBlockOffset(), core.pending.active ? core.pending.stagesDone : numStages(), numStages() };
    }

    /** The stages that ran between two snapshots, around calls that made `numOutput` samples: the
        rest of the block under way before, every block taken since (each counted as the last one
        taken) and what the last one ran. */
    int stagesRunBetween (const Snapshot& before, const Snapshot& after, int numOutput) const
    {
        const auto blocksTaken = (after.nextBlockOffset + numOutput - before.nextBlockOffset) / core.getIntervalSamples();

        if (blocksTaken == 0)
            return after.progress - before.progress;

        return before.blockStages - before.progress + (blocksTaken - 1) * after.blockStages + after.progress;
    }

    /** A channel's input spectrum as the last block read it, or the spectrum one interval before. */
    std::vector<std::complex<float>> spectrum (int channel, bool previous) const
    {
        const auto& bands = core.channelBands[channel];
        const auto* values = previous ? bands.prevInput : bands.input;
        return { values, values + core.bands };
    }

    /** The stages of the block being worked on that cost something in it (not the spares that hold
        the rest of a stage's share, nor the swap of the input stores, nor a stage the block skips),
        in the order they run: what the stage table's slot weights pace. */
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
            const auto& stage = core.pendingStages()[(size_t) i];
            const auto wholeSpectrum = stage.endBand <= stage.firstBand;
            const auto bands = wholeSpectrum ? core.bands : stage.endBand - stage.firstBand;
            const auto add = [&costly, i, bands] (const char* kind) { costly.push_back ({ i, kind, bands }); };

            switch (stage.kind)
            {
                case Stage::analyseInput:           if (core.pending.newSpectrum) add ("transform"); break;
                case Stage::analysePrevious:        if (core.pending.analysePrevious) add ("transform"); break;
                case Stage::measureEnergies:        add ("measure_energies"); break;
                case Stage::findPeaks:              if (core.mapsFrequencies()) add ("find_peaks"); break;
                case Stage::mapFrequencies:         add ("map_frequencies"); break;
                case Stage::predictFromInput:       add ("predict_from_input"); break;
                case Stage::prepareNeighbourTerms:  add ("prepare_neighbour_terms"); break;
                case Stage::addDividedStepTerms:    add ("add_divided_step_terms"); break;
                case Stage::predictFromNeighbours:  add ("predict_from_neighbours"); break;
                case Stage::synthesise:             add ("synthesis"); break;
                case Stage::keepInput:
                case Stage::spare:                  break;
            }
        }

        return costly;
    }

    /** The stage that the block being worked on runs next, or -1 when no block is under way. */
    int nextStage() const { return core.pending.active ? core.pending.stagesDone : -1; }

    /** Runs the next stage of the block being worked on, as the calls do. */
    static void runNextStage (tesseran::ElasticStretchCore& core) { core.runStages (1); }

    /** Seeds the random steps of the core's long stretches afresh. */
    static void seed (tesseran::ElasticStretchCore& core, std::uint32_t seed) { core.randomEngine.seed (seed); }

    const tesseran::ElasticStretchCore& core;
};

/** Reaches the ELASTIC engine's cores and its priming, which only the engine itself uses, and seeds
    the cores' random steps. */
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
