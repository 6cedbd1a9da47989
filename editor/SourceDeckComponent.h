#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TesseranAudioProcessor;

/** Where the user brings a sample in. For now it offers the "Import sample" file chooser; dropping,
    relinking, clearing and the waveform join it later. Message thread only. */
class SourceDeckComponent : public juce::Component
{
public:
    explicit SourceDeckComponent (TesseranAudioProcessor& processorToUse);
    ~SourceDeckComponent() override;

    /** Opens the file chooser, replacing (and so closing) one that is still open. A chosen existing
        file is loaded into the processor's sample document; a cancelled chooser does nothing. */
    void chooseFile();

    bool isChoosingFile() const noexcept { return fileChooser != nullptr; }

private:
    TesseranAudioProcessor& processor;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceDeckComponent)
};
