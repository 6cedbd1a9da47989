#pragma once

#include "services/DiagnosticReport.h"

class TesseranAudioProcessor;

namespace tesseran
{

/** The facts of the running processor that a diagnostic report shows, read in one place: the host
    program as the framework describes it, the processor's current rate and block size, its UI scale,
    the current texts of `global.engine` and `global.quality` ("Unknown" for a parameter that is not
    there), and the CLOUD render cache's size and progress, read without a lock. Message thread. */
DiagnosticFacts gatherDiagnosticFacts (TesseranAudioProcessor& processor);

} // namespace tesseran
