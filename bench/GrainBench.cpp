#include "bench/EngineBenchSupport.h"

#include "engine/GrainStretchEngine.h"

using namespace tesseran;

namespace
{
    /** One GRAIN voice with scattered, transposed grains. Arguments: density in grains per second,
        grain size in milliseconds. 512-sample blocks. */
    void grainCloud (benchmark::State& state)
    {
        ModulatedParameters parameters;
        parameters.loopEnabled = true;
        parameters.grainDensity = (float) state.range (0);
        parameters.grainSize = (float) state.range (1);
        parameters.grainSpray = 0.5f;
        parameters.grainPitchRandom = 3.0f;
        parameters.grainPanRandom = 1.0f;

        GrainStretchEngine grain;
        bench::playHeldNote (state, grain, parameters, 512);
    }
}

BENCHMARK (grainCloud)->ArgNames ({ "density", "size_ms" })->ArgsProduct ({ { 1, 20, 100 }, { 5, 80, 500 } });
