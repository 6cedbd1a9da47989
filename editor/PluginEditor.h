#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/FinalInterface.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/WindowSize.h"

class TesseranAudioProcessor;
struct EditorWindowTestAccess;

/** The plug-in window: sized from the stored UI scale (lowered to fit the main display; a scale
    chosen while it is open, to fit the display it is on, where the standalone program's window then
    moves to stay whole on it), drawn with the editor's look-and-feel, answering the audition keys, and
    holding the one root component. Message thread only. */
class TesseranAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TesseranAudioProcessorEditor (TesseranAudioProcessor& processorToEdit);
    ~TesseranAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** A Left or Right key moves the audition by this fraction of the whole source, whatever the zoom. */
    static constexpr float positionStep = 0.01f;

private:
    friend struct ::EditorWindowTestAccess;

    /** Sizes the window for a UI scale, lowered first to fit a display's user area (and then stored).
        The editor keeps its position; a window of the editor's own then moves onto that area. */
    void applyUiScale (float uiScale, std::optional<juce::Rectangle<float>> displayUserArea);

    /** Moves the window that holds the editor so that all of it, frame included, lies on the user
        area, where that window is the editor's own (the standalone program's); a host places its own
        windows. */
    void keepOwnWindowOn (juce::Rectangle<float> displayUserArea);

    TesseranAudioProcessor& processor;
    tesseran::ui::TesseranLookAndFeel lookAndFeel;
    tesseran::ui::FinalInterface root;
    juce::TooltipWindow tooltips { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TesseranAudioProcessorEditor)
};
