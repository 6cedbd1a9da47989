#pragma once

#include "editor/SourceDeckComponent.h"

#include <functional>

namespace tesseran::ui
{

/** The left column of the editor. For now it paints its background and title and holds the source
    deck and the two zoom actions the root wires; the region rows, toggles and zoom buttons join it
    later. Message thread only. */
class SourcePanel : public juce::Component
{
public:
    explicit SourcePanel (TesseranAudioProcessor& processorToUse);

    std::function<void (float)> onZoomBy;
    std::function<void()> onFitView;

    SourceDeckComponent& getDeck() noexcept { return deck; }

    void paint (juce::Graphics& g) override;

private:
    TesseranAudioProcessor& processor;
    SourceDeckComponent deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourcePanel)
};

} // namespace tesseran::ui
