#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/FileDialogs.h"

#include <memory>

class TesseranAudioProcessor;
struct SourceTestAccess;

/** Where the deck puts its three buttons; a hidden button gets the empty rectangle. */
struct SourceDeckButtonLayout
{
    juce::Rectangle<int> importButton, relinkButton, clearButton;
};

/** The region and loop values a picture of the waveform shows. */
struct SourceDeckRegion
{
    float start = 0.0f, end = 1.0f, loopStart = 0.0f, loopEnd = 1.0f;
    bool loopEnabled = false;

    bool operator== (const SourceDeckRegion& other) const noexcept;
    bool operator!= (const SourceDeckRegion& other) const noexcept { return ! operator== (other); }
};

/** Where the user brings a sample in: it takes dropped files, opens the "Import sample" chooser, offers
    Relink and Clear, and shows the loaded sample's waveform with its region and loop markers, its
    format and its status, always whole. It holds no sample state of its own: it follows the processor's
    sample document through change messages and a 250 ms timer. Message thread only. */
class SourceDeckComponent : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            public juce::TooltipClient,
                            private juce::ChangeListener,
                            private juce::Timer
{
public:
    explicit SourceDeckComponent (TesseranAudioProcessor& processorToUse);
    ~SourceDeckComponent() override;

    /** Opens the file chooser, replacing (and so closing) one that is still open. A chosen existing
        file is loaded into the processor's sample document; a cancelled chooser does nothing, and so
        does one whose answer arrives after the deck is gone. */
    void chooseFile();

    /** The file name, the loading note, the document's message or the drop hint, by status. */
    juce::String getStatusText() const;

    /** The status text in full, as the tooltip of the whole deck; none for the empty deck, whose hint
        stands whole on its line. */
    juce::String getTooltip() override;

    /** The button row for a deck of this size: Import, then Relink and Clear when shown, sharing the
        inner width with 8 px gaps. Integer arithmetic; never a negative size. */
    static SourceDeckButtonLayout computeButtonLayout (int width, int height, bool relinkVisible, bool clearVisible) noexcept;

    /** The height of the waveform frame: what is left above the status lines and the buttons. */
    static int computeWaveformHeight (int height) noexcept;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int repaintIntervalMs = 250;

private:
    friend struct ::SourceTestAccess;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void updateButtons();
    void clearSource();
    void loadChosenFile (const juce::Array<juce::File>& chosen);
    SourceDeckRegion readRegion() const;
    void paintWaveform (juce::Graphics& g, juce::Rectangle<int> area, const SourceDeckRegion& region);

    TesseranAudioProcessor& processor;
    juce::TextButton importButton { "Import" };
    juce::TextButton relinkButton { "Relink..." };
    juce::TextButton clearButton { "Clear" };
    SourceDeckRegion drawnRegion; // of the last picture painted, so that the timer can tell a stale one
    // Last, so that it goes first: an open dialog closes before the deck's buttons go.
    std::unique_ptr<tesseran::ui::FileDialog> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceDeckComponent)
};
