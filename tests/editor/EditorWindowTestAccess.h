#pragma once

#include "editor/PluginEditor.h"

/** Chooses a UI scale for the editor as the settings menu does, on a display of a given user area. */
struct EditorWindowTestAccess
{
    static void chooseUiScale (TesseranAudioProcessorEditor& editor, float scale,
                               std::optional<juce::Rectangle<float>> displayUserArea)
    {
        editor.applyUiScale (scale, displayUserArea);
    }
};
