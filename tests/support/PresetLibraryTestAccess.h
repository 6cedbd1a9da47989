#pragma once

#include "services/PresetLibrary.h"

/** Reaches the folders a library found, which only the library itself uses. Tests add what they need
    here. */
struct PresetLibraryTestAccess
{
    static const juce::File& userPresetFolder (const tesseran::PresetLibrary& library) { return library.userPresetFolder; }
    static const juce::File& favouritesFile (const tesseran::PresetLibrary& library) { return library.favouritesFile; }
};
