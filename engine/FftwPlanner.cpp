#include "engine/FftwPlanner.h"

#include <fftw3.h>

namespace tesseran
{

void makeFftwPlannerThreadSafe() noexcept
{
    static const bool registered = [] { fftwf_make_planner_thread_safe(); return true; }();
    (void) registered;
}

namespace
{
    // While the module loads, before any thread exists that could plan: registering it later, while
    // another thread is inside the planner (the CLOUD render thread preparing, say), is itself a race.
    const bool registeredAtLoad = (makeFftwPlannerThreadSafe(), true);
}

} // namespace tesseran
