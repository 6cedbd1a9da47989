#include "bench/EngineBenchSupport.h"

#include "engine/CloudStretchEngine.h"

using namespace tesseran;

namespace
{
    /** Blocks after which the frame pattern repeats: one frame every hop. */
    int blocksPerCycle (float window, int blockSize)
    {
        const auto hop = (1 << CloudStretchEngine::fftOrderForWindow (window)) / 4;
        return std::max (1, hop / blockSize);
    }

    /** One CLOUD voice at its default settings (4096-point window, stretch 10) except the window.
        Arguments: FFT order (10..14) and block size. */
    void cloudWindow (benchmark::State& state)
    {
        ModulatedParameters parameters;
        parameters.loopEnabled = true;
        parameters.cloudWindow = (float) (state.range (0) - CloudStretchEngine::smallestFftOrder) / 4.0f;

        CloudStretchEngine cloud;
        const auto blockSize = (int) state.range (1);
        bench::playHeldNote (state, cloud, parameters, blockSize, 60, blocksPerCycle (parameters.cloudWindow, blockSize));
    }

    /** One CLOUD voice at the default window with its costlier stages on. Arguments: source phase
        in hundredths, blur in hundredths, transposition in semitones (through the note), block
        size. */
    void cloudStages (benchmark::State& state)
    {
        ModulatedParameters parameters;
        parameters.loopEnabled = true;
        parameters.cloudPhase = (float) state.range (0) / 100.0f;
        parameters.cloudBlur = (float) state.range (1) / 100.0f;

        CloudStretchEngine cloud;
        const auto blockSize = (int) state.range (3);
        bench::playHeldNote (state, cloud, parameters, blockSize, 60 + (int) state.range (2),
                             blocksPerCycle (parameters.cloudWindow, blockSize));
    }
}

BENCHMARK (cloudWindow)->ArgNames ({ "order", "block" })->ArgsProduct ({ { 10, 11, 12, 13, 14 }, { 64, 512, 2048 } });
BENCHMARK (cloudStages)->ArgNames ({ "phase_x100", "blur_x100", "semitones", "block" })
    ->ArgsProduct ({ { 0, 50 }, { 0, 100 }, { -12, 0, 12 }, { 512 } });
