/*
 * Lays out and builds the source panel. computeSourcePanelLayout slices the height below the title
 * into the deck, the zoom button row, the toggle row and seven equal parameter rows, and resized
 * applies that same layout to the children. The constructor binds each row and toggle to its
 * source parameter. It wires the three zoom buttons to onZoomBy and onFitView; each click checks
 * that the callback is set, so a click before the owner sets it does nothing. Below 470 px the
 * compact layout gives the deck a smaller share and tightens the gaps.
 */
#include "editor/source/SourcePanel.h"

#include "core/ParameterIds.h"
#include "editor/LayoutSlicers.h"
#include "editor/PanelPainters.h"
#include "editor/Palette.h"

namespace tesseran::ui
{

namespace
{
    // The compact switch at 470 px changes the deck share, the smallest deck and every gap and row
    // height chosen below.
    constexpr int margin = 10, titleHeight = 22, compactPanelHeight = 470;
    constexpr int zoomButtonWidth = 38, fitButtonWidth = 52, zoomButtonGap = 5, toggleGap = 6;
    // Parameter rows share what is left after the toggles, but never less than 18 or more than 24
    // px each.
    constexpr int minimumRowHeight = 18, maximumRowHeight = 24;

    // The deck takes 35 % of the panel (30 % when compact), raised to at least 170 (126) and
    // capped at 238. For example, 600 px gives 210, a compact 400 px gives 120 and so 126, and 800
    // px gives 280 and so 238.
    int wantedDeckHeight (int panelHeight, bool compact) noexcept
    {
        const auto share = (compact ? 30 : 35) * panelHeight / 100;
        const auto smallest = compact ? 126 : 170;
        return share < smallest ? smallest : juce::jmin (share, 238);
    }
} // namespace

SourcePanelLayout computeSourcePanelLayout (int width, int height) noexcept
{
    SourcePanelLayout layout;
    const auto compact = height < compactPanelHeight;
    // Clamped so that a panel narrower than both margins gives zero-width children rather than
    // negative ones.
    const auto innerWidth = juce::jmax (width - 2 * margin, 0);

    VerticalSlicer column (margin, juce::jmax (height - 2 * margin, 0));
    column.skip (titleHeight);

    int sliceHeight = 0;
    // take hands back the slice's top, and the height it actually got goes into sliceHeight, which
    // may be less than asked near the bottom.
    auto top = column.take (wantedDeckHeight (height, compact), sliceHeight);
    layout.deck = { margin, top, innerWidth, sliceHeight };

    column.skip (compact ? 6 : 10);
    top = column.take (compact ? 28 : 32, sliceHeight);
    HorizontalSlicer zoomRow (margin, innerWidth);
    layout.zoomOutButton = zoomRow.take (zoomButtonWidth, top, sliceHeight);
    zoomRow.skip (zoomButtonGap);
    layout.zoomInButton = zoomRow.take (zoomButtonWidth, top, sliceHeight);
    zoomRow.skip (zoomButtonGap);
    layout.fitButton = zoomRow.take (fitButtonWidth, top, sliceHeight);

    column.skip (compact ? 6 : 10);
    top = column.take (compact ? 26 : 30, sliceHeight);
    HorizontalSlicer toggleRow (margin, innerWidth);
    // Loop takes half the width less 3, the 6 px gap sits on the middle, and Reverse takes
    // whatever the row has left. At an inner width of 200 that gives 97, 6, 97.
    layout.loopToggle = toggleRow.take (innerWidth / 2 - 3, top, sliceHeight);
    toggleRow.skip (toggleGap);
    layout.reverseToggle = toggleRow.take (toggleRow.getRemaining(), top, sliceHeight);

    column.skip (compact ? 3 : 5);
    // The remaining height is split evenly over the seven rows and clamped. 140 px left gives 20
    // per row; 70 px left gives 10 and so 18, and the last rows then get only what remains.
    const auto rowHeight = juce::jlimit (minimumRowHeight, maximumRowHeight, column.getRemaining() / (int) layout.rows.size());

    // Rows are filled in the order of layout.rows, which matches the rows array in the panel
    // (Start to Root), so resized can pair them by index.
    for (auto& row : layout.rows)
    {
        top = column.take (rowHeight, sliceHeight);
        row = { margin, top, innerWidth, sliceHeight };
    }

    return layout;
}

//==============================================================================
SourcePanel::SourcePanel (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse),
      deck (processorToUse),
      startRow (processorToUse, pid::sourceStart, "Start", palette::accentBlue),
      endRow (processorToUse, pid::sourceEnd, "End", palette::accentBlue),
      loopStartRow (processorToUse, pid::sourceLoopStart, "Loop A", palette::accentBlue),
      loopEndRow (processorToUse, pid::sourceLoopEnd, "Loop B", palette::accentBlue),
      fadeInRow (processorToUse, pid::sourceFadeIn, "Fade In", palette::accentBlue),
      fadeOutRow (processorToUse, pid::sourceFadeOut, "Fade Out", palette::accentBlue),
      rootRow (processorToUse, pid::sourceRootNote, "Root", palette::accentBlue),
      loopToggle (processorToUse, pid::sourceLoopEnabled, "Loop"),
      reverseToggle (processorToUse, pid::sourceReverse, "Reverse")
{
    zoomOutButton.setTitle ("Zoom waveform out");
    zoomOutButton.setTooltip ("Zoom out of the spectral ribbon");
    // Zoom out passes a factor below 1 (0.82) and zoom in one above 1 (1.22).
    zoomOutButton.onClick = [this] { if (onZoomBy) onZoomBy (zoomOutFactor); };

    zoomInButton.setTitle ("Zoom waveform in");
    zoomInButton.setTooltip ("Zoom into the spectral ribbon");
    zoomInButton.onClick = [this] { if (onZoomBy) onZoomBy (zoomInFactor); };

    fitButton.setTitle ("Fit waveform");
    fitButton.setTooltip ("Fit the complete source in the spectral ribbon");
    fitButton.onClick = [this] { if (onFitView) onFitView(); };

    addAndMakeVisible (deck);

    // rows points at the seven row members, so this adds every parameter row in layout order.
    for (auto* row : rows)
        addAndMakeVisible (*row);

    addAndMakeVisible (loopToggle);
    addAndMakeVisible (reverseToggle);

    for (auto* button : { &zoomOutButton, &zoomInButton, &fitButton })
    {
        // Gives the zoom buttons keyboard focus so they can be reached and pressed without the
        // mouse.
        button->setWantsKeyboardFocus (true);
        addAndMakeVisible (*button);
    }
}

void SourcePanel::resized()
{
    const auto layout = computeSourcePanelLayout (getWidth(), getHeight());
    deck.setBounds (layout.deck);
    zoomOutButton.setBounds (layout.zoomOutButton);
    zoomInButton.setBounds (layout.zoomInButton);
    fitButton.setBounds (layout.fitButton);
    loopToggle.setBounds (layout.loopToggle);
    reverseToggle.setBounds (layout.reverseToggle);

    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (layout.rows[i]);
}

void SourcePanel::paint (juce::Graphics& g)
{
    // A plain, unlit panel background; the title is drawn over it in the area that panelTitleArea
    // gives for this size.
    paintPanel (g, getLocalBounds(), false, false);
    paintPanelTitle (g, panelTitleArea (getWidth(), getHeight()), "Source");
}

} // namespace tesseran::ui
