#pragma once

#include "engine/ElasticStft.h"

#include <juce_core/juce_core.h>

#include <array>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

struct ElasticStretchCoreTestAccess;

namespace tesseran
{

namespace detail
{
    /** A spectral value as two plain floats: the stretch core does its arithmetic on these rather than
        on std::complex temporaries, which the compiler assembles through memory. */
    struct SpectralBin
    {
        float re = 0.0f, im = 0.0f;
    };

    /** Where an output band of the frequency map reads the input, and the map's slope there. */
    struct MapPoint
    {
        float inputBin = 0.0f, freqGrad = 1.0f;
    };
}

/** The two-channel phase-vocoder behind the ELASTIC engine. Each call is given some input samples
    and a number of output samples to make from them: the input is spread over the output (a time
    stretch by the ratio of the two counts) while every partial's frequency is multiplied by the
    transposition factor.

    Each output bin's phase is predicted from its neighbours in time and in frequency, so partials stay
    coherent without a separate peak-locking pass; partials move in frequency along a smooth map built
    from the spectral peaks; stretches beyond 2 randomise the prediction step (from the core's own
    seeded generator); a step longer than a neighbour's phase can be read cleanly is also read in
    parts; silent input bypasses the analysis.

    A block's analysis window ends at the input sample that corresponds to the block's output offset,
    and the block would be heard from that offset on; its work (transforms, phase prediction per band
    range, synthesis) runs in stages spread over the next interval, a share with each call, and the
    output lags by that interval. So the core delays its input by half a window in the input, half a
    window in the output and one interval (getOutputDelay): an owner that wants sound at once feeds
    that much ahead.

    configure allocates and plans: call it only while preparing. Everything else runs on the audio
    thread and allocates nothing. */
class ElasticStretchCore
{
public:
    static constexpr int numChannels = 2;

    explicit ElasticStretchCore (std::uint32_t seed);

    /** Prepare: windows of `blockSamples`, a new block every `intervalSamples` output samples. */
    void configure (int blockSamples, int intervalSamples);

    /** Forgets all input, output and phases. Silent input after a reset takes the bypass at once. */
    void reset() noexcept;

    /** Starts afresh from a position: forgets everything, as reset does, and primes the input
        history with the input just before it, and the playback rate (input per output sample) that
        the first block uses as its stretch. The first block's frame one interval before its own is
        transformed here (two transforms of a window). */
    void seek (const float* const* inputs, int inputCount, double playbackRate) noexcept;

    /** Makes outputCount samples of both channels from inputCount new input samples, which must be
        finite (the owner replaces anything else by silence). */
    void process (const float* const* inputs, int inputCount, float* const* outputs, int outputCount) noexcept;

    /** Copies the next `count` output samples as far as the blocks made so far have built them, without
        computing another block: the tail of the sound so far, which dies away by itself as the last
        windows end (the first interval or so of it is final). */
    void copyPendingOutput (float* const* outputs, int count) const noexcept;

    /** The transposition factor of the frequency map. */
    void setFreqMultiplier (float multiplier) noexcept { freqMultiplier = multiplier; }

    /** Normalised frequency (cycles per sample) above which the map shifts instead of scaling. */
    void setFreqTonalityLimit (float limit) noexcept { freqTonalityLimit = limit; }

    /** Input samples per output sample that the sample rates alone account for (the source's rate over
        the session's): that much of the ratio of input to output is a resampling, not a stretch. The
        prediction steps follow the whole ratio, the choice between the fixed and the random step only
        the stretch, so that a stretch sounds the same at every session rate; steps that the
        resampling lengthens beyond the clean one are read in parts too (longestCleanStep). */
    void setResampling (float inputPerOutput) noexcept { resampling = inputPerOutput; }

    int getBlockSamples() const noexcept { return blockSamples; }
    int getIntervalSamples() const noexcept { return intervalSamples; }
    int getFftSize() const noexcept { return stft.getFftSize(); }

    /** How far the output lags the blocks: one interval, over which each block's work is spread. */
    int getOutputDelay() const noexcept { return intervalSamples; }

    /** Energies and squared magnitudes at or below this count as silence. */
    static constexpr float noiseFloor = 1.0e-15f;

    /** Stretches up to this factor use the fixed prediction step; beyond it the step is random. */
    static constexpr float maximumCleanStretch = 2.0f;

    /** The stretch of the shortest fixed step, the mirror of maximumCleanStretch: stronger compressions
        keep its step. The step compares each band's phase with its neighbours' read that many bands
        away in the input (times the stretch), and a shorter step would read them almost at the band
        itself, whose phase tells nothing of where the sound lies in the window. */
    static constexpr float minimumStepStretch = 1.0f / maximumCleanStretch;

    /** The longest step, in bands of the input, over which a band reads its phase step to its short
        neighbours cleanly. A steady partial's bands lie within its window's main lobe, which ends
        about two bands from the partial (less in Draft's window), and beyond it the spectrum turns
        its sign: a reading from about that far turns the partial's bands against each other (at
        time 2 a sine lost up to 20 dB). A longer step is also read over one of as many equal parts
        of it as keep each within this (the block's division), and that phase step turned once for
        every part. The long neighbours, longStep times as far, lie beyond the lobe at any step. */
    static constexpr float longestCleanStep = 1.75f;

    /** The most parts a step is read in; longer steps read longer parts. */
    static constexpr int largestStepDivision = 15;

    /** How much more the reading over the whole step counts than the one over its part. The part's
        phase step, turned, is a single sound's (a partial's, or one transient's) but not a sum's: two
        transients in one window turn to one in between. So the whole step's reading leads wherever it
        holds a fair share of the part's magnitude (in a transient's flat spectrum), and the part's
        only where the whole step reads beyond a steady partial's main lobe, tens of decibels weaker. */
    static constexpr float wholeStepWeight = 4.0f;

private:
    friend struct ::ElasticStretchCoreTestAccess;

    using Complex = std::complex<float>;
    using Bin = detail::SpectralBin;

    /** A channel's spectra. The input spectra and energies are read between bands, which may reach
        past either end, where they read as silence: they live in the core's padded stores (see
        paddedBands), and the pointers address their band 0. The band passes read the strongest
        channel's values at an offset from channel 0's, so each kind of spectrum keeps both channels in
        one array. */
    struct ChannelBands
    {
        Complex* input = nullptr;
        Complex* prevInput = nullptr;
        float* inputEnergy = nullptr;
        std::vector<float> predictionEnergy;
        Complex* predictionInput = nullptr;
        Complex* output = nullptr; // the spectrum the short-time transform synthesises
    };

    struct Peak
    {
        float input = 0.0f, output = 0.0f;
    };

    using MapPoint = detail::MapPoint;

    /** What each band's re-prediction takes from its neighbours that does not wait for the bands
        below: the strongest channel, its phase steps down (to be turned by the lower bands' final
        output) and its terms from the upper bands; and the steps, in bands of the input, over which
        the band reads its lower and upper neighbours' phase steps (drawn for a random stretch). */
    struct NeighbourTerms
    {
        std::vector<int> maxChannel;
        std::vector<Complex> down, longDown, up, longUp;
        std::vector<float> downStep, upStep;
    };

    /** One piece of a block's work: a channel's transform, or a pass over a range of bands. The calls
        run the stages at an even pace, so each costly stage comes after spare ones. */
    struct Stage
    {
        enum Kind
        {
            analyseInput,
            analysePrevious,
            measureEnergies,
            findPeaks,
            mapFrequencies,
            predictFromInput,
            prepareNeighbourTerms,
            addDividedStepTerms,
            predictFromNeighbours,
            keepInput,
            synthesise,
            spare // holds the place of the rest of a costly stage's share
        };

        Kind kind = analyseInput;
        int channel = 0;
        int firstBand = 0, endBand = 0;
    };

    /** The kinds of block, each with a plan of its own: a block runs only the stages its kind has
        work in, each weighed by what it costs there, so that the calls' shares cost alike whatever
        the kind. The kind's flags: */
    enum PlanFlags
    {
        analysesPreviousFrame = 1, // after a seek or an uneven step
        mapsFrequencyPeaks = 2,    // while transposing: finds the peaks and maps the bands between them
        readsStepParts = 4         // its steps are read in parts too
    };

    static constexpr int numPlans = 2 * readsStepParts; // every combination of the flags

    /** The block whose stages are running: what it took from its call, and how far it has come. */
    struct PendingBlock
    {
        bool active = false;
        int plan = 0; // its PlanFlags
        int stagesDone = 0;
        int deadline = 0; // the output index of the current call that first hears it
        int ringPosition = 0;
        bool newSpectrum = false, analysePrevious = false, randomStep = false;
        float stretch = 1.0f, resampling = 1.0f, freqMultiplier = 1.0f;
        int stepDivision = 1; // the parts its longest step is also read in (1: read whole only)
    };

    void startAfresh() noexcept;
    bool takeSilenceBypass (const float* const* inputs, int inputCount, float* const* outputs, int outputCount) noexcept;
    float seekTimeFactorFor (double playbackRate) const noexcept;
    void pushHistory (const float* const* inputs, int inputCount) noexcept;
    void clearHistory (int newest, int count) noexcept;
    void buildStages (std::vector<Stage>& plan, int flags) const;
    /** The work of the block taken last, in the order it runs. */
    const std::vector<Stage>& pendingStages() const noexcept { return plans[(size_t) pending.plan]; }
    void takeBlock() noexcept;
    void runStages (int count) noexcept;
    void runStage (const Stage& stage) noexcept;
    void keepInput() noexcept;
    void restoreInput() noexcept;
    void copyFrame (int channel, int inputOffset, float* frame) noexcept;
    bool mapsFrequencies() const noexcept;
    void measureEnergies() noexcept;
    void mapFrequencies() noexcept;
    void findReadPositions (int firstBand, int endBand) noexcept;
    void findIntervalTurns (int count) noexcept;
    void predictFromInput (int firstBand, int endBand) noexcept;
    void prepareNeighbourTerms (int firstBand, int endBand) noexcept;
    void addDividedStepTerms (int firstBand, int endBand) noexcept;
    /** The terms of a range of bands: of their whole steps (Division 1), or added of their steps'
        parts (2 or 3 parts, or any number: 0). */
    template <int Division>
    void neighbourTermsOfRange (int firstBand, int endBand) noexcept;
    void predictFromNeighbours (int firstBand, int endBand) noexcept;
    void predictInnerBandsFromNeighbours (int firstBand, int endBand) noexcept;
    void predictEdgeBandsFromNeighbours (int firstBand, int endBand) noexcept;
    float drawStretch (float stretch) noexcept;
    void rotateByInterval (Complex* spectrum) const noexcept;
    forcedinline Bin intervalTurnAt (int band, float fraction) const noexcept;
    void smoothEnergy (float smoothingBins) noexcept;
    void findPeaks (bool phasesAreFresh) noexcept;
    void updateOutputMap() noexcept;
    void mapBetweenPeaks (const Peak& previous, const Peak& next) noexcept;
    float mapFrequency (float frequency) const noexcept;
    void clearBands() noexcept;

    int silenceCounter = 0;
    bool silenceFirst = true;
    float freqMultiplier = 1.0f;
    float freqTonalityLimit = 0.5f;
    float resampling = 1.0f;
    ElasticStft stft;
    int blockSamples = 0, intervalSamples = 0, bands = 0;

    std::vector<float> history[numChannels];
    int historyMask = 0, historyPosition = 0;
    int prevInputOffset = -1;
    bool didSeek = false;
    float seekTimeFactor = 1.0f;

    // The seek has transformed its first block's earlier frame (until any input moves that block).
    bool previousFrameAnalysed = false;

    // Both channels' input spectra and energies, one after the other with paddedBands values each: the
    // bands with bandPadding silent bands on either side. The input and previous spectra take turns
    // in the two spectrum stores.
    std::vector<Complex> paddedInputs, paddedPrevInputs;
    std::vector<float> paddedInputEnergies;
    int paddedBands = 0;

    // After a block the input and previous spectra trade stores, and the input's store holds an older
    // spectrum until the next one is analysed into it.
    bool inputIsOutdated = false;

    // Both channels' inputs as read for each output band, one after the other.
    std::vector<Complex> predictionInputs;
    ChannelBands channelBands[numChannels];
    std::vector<Complex> intervalRotation;
    static constexpr int turnTableSize = 4096;
    std::vector<Complex> turnTable;
    std::vector<float> bandTurnCycles;
    float bandStepCycles = 0.0f;
    std::vector<Peak> peaks;
    std::vector<int> peakBands; // the strongest band of each peak's run
    std::vector<float> measuredBands;
    int numPeaks = 0;
    std::vector<float> energy, smoothedEnergy;
    std::vector<MapPoint> outputMap;
    NeighbourTerms neighbourTerms;

    /** Values of the bands of one stage, each in its own array so that the passes over the bands
        run in vector registers. */
    struct StageScratch
    {
        std::vector<int> readBand;
        std::vector<float> readFraction, turnRe, turnIm;
    };

    StageScratch scratch;
    int longStep = 1;

    // A block's input frames, copied in the call that takes it, and the work of each kind of block
    // in the order it runs (indexed by its PlanFlags).
    std::array<std::vector<float>, numChannels> inputFrames, previousFrames;
    std::array<std::vector<Stage>, numPlans> plans;
    PendingBlock pending;
    float lobeHalfWidthBins = 2.0f;
    std::mt19937 randomEngine;

    // After a silence bypass the short-time output starts afresh, and the first block analyses as
    // after a seek. Output offsets (relative to the current call) up to soundUntil may still hold sound,
    // so the bypass waits until it has played out.
    bool resumeAsSeek = false;
    int soundUntil = 0;
    bool lastInputHadSound = false;

    // The call being processed, for the block step.
    const float* const* callInputs = nullptr;
    int callInputCount = 0, callOutputCount = 0;
};

} // namespace tesseran
