#pragma once

#include "editor/BoundControls.h"
#include "editor/source/SourceDeckComponent.h"

#include <array>
#include <functional>

struct SourceTestAccess;

namespace tesseran::ui
{

/** Where the source panel puts its children, top to bottom. */
struct SourcePanelLayout
{
    juce::Rectangle<int> deck, zoomOutButton, zoomInButton, fitButton, loopToggle, reverseToggle;
    /** Start, End, Loop A, Loop B, Fade In, Fade Out, Root. */
    std::array<juce::Rectangle<int>, 7> rows;
};

/** The source panel's layout for a size: the deck under the title, the zoom buttons, the two toggles
    and the seven rows, with smaller gaps and rows below 470 px. Integer arithmetic; every slice takes
    at most what remains, so nothing is ever negative. */
SourcePanelLayout computeSourcePanelLayout (int width, int height) noexcept;

/** The left column of the editor: the source deck, the rows of the source region, fades and root note,
    the loop and reverse toggles and three buttons that zoom the spectral ribbon. Message thread only. */
class SourcePanel : public juce::Component
{
public:
    explicit SourcePanel (TesseranAudioProcessor& processorToUse);

    /** Zoom the ribbon by a factor about its view centre; set by the root. */
    std::function<void (float)> onZoomBy;
    /** Show the whole sample in the ribbon; set by the root. */
    std::function<void()> onFitView;

    SourceDeckComponent& getDeck() noexcept { return deck; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr float zoomOutFactor = 0.82f;
    static constexpr float zoomInFactor = 1.22f;

private:
    friend struct ::SourceTestAccess;

    TesseranAudioProcessor& processor;
    SourceDeckComponent deck;
    ParameterRow startRow, endRow, loopStartRow, loopEndRow, fadeInRow, fadeOutRow, rootRow;
    BoundToggle loopToggle, reverseToggle;
    juce::TextButton zoomOutButton { "-" }, zoomInButton { "+" }, fitButton { "Fit" };
    const std::array<ParameterRow*, 7> rows { &startRow, &endRow, &loopStartRow, &loopEndRow, &fadeInRow, &fadeOutRow, &rootRow };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourcePanel)
};

} // namespace tesseran::ui
