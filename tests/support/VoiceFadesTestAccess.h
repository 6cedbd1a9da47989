#pragma once

#include "engine/VoiceFades.h"

/** Reaches how many streams a voice's fades hold, which only the fades themselves read. Tests add
    what they need here. */
struct VoiceFadesTestAccess
{
    template <typename Stream, int maximumFadingStreams>
    static int numFading (const tesseran::VoiceFades<Stream, maximumFadingStreams>& fades)
    {
        return fades.numFading;
    }
};
