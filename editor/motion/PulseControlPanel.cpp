/*
 * Lays out and hosts the PULSE controls: four toggles, a rate choice, four value rows and two
 * choices, each built on a parameter id. computePulseControlLayout picks the first form whose
 * least height fits: normal, then compact (both stacked by layOutStack), otherwise dense. resized
 * and paint both recompute it from the current size, so the title band and the controls always
 * agree. A timer running from construction until destruction reads the processor's source tempo
 * and marks the matching rate division in the rate choice.
 */
#include "editor/motion/PulseControlPanel.h"

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "core/TempoEstimate.h"
#include "editor/LayoutSlicers.h"
#include "editor/PanelPainters.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"

#include <array>
#include <utility>

namespace tesseran::ui
{

namespace
{
    /** The heights and gaps of one form, top to bottom. */
    struct FormSizes
    {
        // Each field is a pixel height. margin applies on every side; the rest follow in the order
        // layOutStack takes them, with toggleRow used once per toggle row, row once each for
        // phase, swing and edge, and last for the Shape/Placement row.
        int margin, titleBand, toggleRow, toggleGap, afterToggles, rate, afterRate, depth, row, beforeLast, last;

        /** What the controls need with the last row cut to the form's smallest row height. */
        int leastHeight() const noexcept
        {
            // The last row counts as row, not last, so a form is still chosen when the
            // Shape/Placement row has to shrink. Normal sums to 209 and compact to 160, so with
            // margins normal needs a height of 227 and compact 172.
            return titleBand + 2 * toggleRow + toggleGap + afterToggles + rate + afterRate + depth + 3 * row + beforeLast + row;
        }
    };

    constexpr FormSizes normalSizes { 9, 22, 23, 4, 6, 23, 3, 22, 20, 3, 23 };
    constexpr FormSizes compactSizes { 6, 16, 19, 2, 2, 18, 1, 18, 16, 1, 18 };

    // The dense form: the compact sizes as ceilings, a narrower title band, the toggles in one row, so
    // seven rows share the height with three 1 px gaps between their groups.
    constexpr int denseTitleBand = 14, denseRows = 7, denseGap = 1, denseGaps = 3, denseToggleGap = 4;
    constexpr int columnGap = 6, titleX = 10;

    // Both margins count: at 226 px normal misses by one (226 - 18 = 208) and compact is used.
    bool fits (const FormSizes& sizes, int height) noexcept
    {
        return height - 2 * sizes.margin >= sizes.leastHeight();
    }

    // Shape and Placement, side by side.
    void layOutLastRow (PulseControlLayout& layout, int left, int width, int top, int height) noexcept
    {
        HorizontalSlicer row (left, width);
        // Shape gets half the width left after the gap, rounded down, and Placement the rest: a
        // width of 262 gives 128, a 6 px gap and 128.
        layout.shapeChoice = row.take (juce::jmin (width, (width - columnGap) / 2), top, height);
        row.skip (columnGap);
        layout.placementChoice = row.take (row.getRemaining(), top, height);
    }

    void layOutStack (PulseControlLayout& layout, const FormSizes& sizes, int width, int height) noexcept
    {
        const auto left = sizes.margin;
        const auto usableWidth = juce::jmax (width - 2 * sizes.margin, 0);
        VerticalSlicer column (sizes.margin, juce::jmax (height - 2 * sizes.margin, 0));
        int sliceHeight = 0;

        auto top = column.take (sizes.titleBand, sliceHeight);
        // The title is inset by titleX on each side rather than by the form's margin, so it sits
        // at the same place in every form.
        layout.title = { titleX, top, juce::jmax (width - 2 * titleX, 0), sliceHeight };

        // Two rows of two toggles.
        int blockHeight = 0;
        // The toggle block is sliced on its own, so its two rows and the gap between them stay
        // within the height it took from the column.
        const auto blockTop = column.take (2 * sizes.toggleRow + sizes.toggleGap, blockHeight);
        VerticalSlicer block (blockTop, blockHeight);
        // Subtracting 3, half of columnGap, keeps the two toggle columns equal: 262 px gives 128
        // on the left, 6 of gap and 128 on the right.
        const auto leftWidth = juce::jmin (usableWidth, usableWidth / 2 - 3);

        const std::pair<juce::Rectangle<int>*, juce::Rectangle<int>*> toggleRows[] { { &layout.pulseToggle, &layout.lfoToggle },
                                                                                      { &layout.stepsToggle, &layout.syncToggle } };

        for (const auto& [leftToggle, rightToggle] : toggleRows)
        {
            top = block.take (sizes.toggleRow, sliceHeight);
            HorizontalSlicer row (left, usableWidth);
            *leftToggle = row.take (leftWidth, top, sliceHeight);
            row.skip (columnGap);
            *rightToggle = row.take (row.getRemaining(), top, sliceHeight);
            block.skip (sizes.toggleGap);
        }

        column.skip (sizes.afterToggles);
        top = column.take (sizes.rate, sliceHeight);
        layout.rateChoice = { left, top, usableWidth, sliceHeight };
        column.skip (sizes.afterRate);

        top = column.take (sizes.depth, sliceHeight);
        layout.depthRow = { left, top, usableWidth, sliceHeight };

        for (auto* row : { &layout.phaseRow, &layout.swingRow, &layout.edgeRow })
        {
            top = column.take (sizes.row, sliceHeight);
            *row = { left, top, usableWidth, sliceHeight };
        }

        column.skip (sizes.beforeLast);
        // Because leastHeight counts this row as row, a form that only just fits may cut it to
        // what the column has left.
        top = column.take (sizes.last, sliceHeight);
        layOutLastRow (layout, left, usableWidth, top, sliceHeight);
    }

    void layOutDense (PulseControlLayout& layout, int width, int height) noexcept
    {
        // compactSizes supplies only the margin and the per-row ceilings here; the margin is also
        // the left edge of every row.
        const auto& ceilings = compactSizes;
        const auto left = ceilings.margin;
        const auto usableWidth = juce::jmax (width - 2 * left, 0);
        const auto usableHeight = juce::jmax (height - 2 * left, 0);
        // Seven rows share what remains after the title band and three 1 px gaps. A height of 150
        // leaves 138, then 121, so share is 17. Every row gets 17 except phase, swing and edge,
        // which are capped at 16, for 133 px in all.
        const auto share = juce::jmax (usableHeight - denseTitleBand - denseGaps * denseGap, 0) / denseRows;
        VerticalSlicer column (left, usableHeight);
        int sliceHeight = 0;

        auto top = column.take (denseTitleBand, sliceHeight);
        layout.title = { titleX, top, juce::jmax (width - 2 * titleX, 0), sliceHeight };

        top = column.take (juce::jmin (share, ceilings.toggleRow), sliceHeight);
        HorizontalSlicer toggles (left, usableWidth);
        const std::array<juce::Rectangle<int>*, 4> inRowOrder { &layout.pulseToggle, &layout.lfoToggle, &layout.stepsToggle, &layout.syncToggle };

        // All four toggles sit in one row, each taking the remaining width divided by the toggles
        // still to place, so the row spans the usable width.
        for (size_t i = 0; i < inRowOrder.size(); ++i)
        {
            *inRowOrder[i] = toggles.take (toggles.getRemaining() / (int) (inRowOrder.size() - i), top, sliceHeight);
            toggles.skip (denseToggleGap);
        }

        column.skip (denseGap);
        top = column.take (juce::jmin (share, ceilings.rate), sliceHeight);
        layout.rateChoice = { left, top, usableWidth, sliceHeight };
        column.skip (denseGap);

        top = column.take (juce::jmin (share, ceilings.depth), sliceHeight);
        layout.depthRow = { left, top, usableWidth, sliceHeight };

        for (auto* row : { &layout.phaseRow, &layout.swingRow, &layout.edgeRow })
        {
            top = column.take (juce::jmin (share, ceilings.row), sliceHeight);
            *row = { left, top, usableWidth, sliceHeight };
        }

        column.skip (denseGap);
        top = column.take (juce::jmin (share, ceilings.last), sliceHeight);
        layOutLastRow (layout, left, usableWidth, top, sliceHeight);
    }
} // namespace

PulseControlLayout computePulseControlLayout (int width, int height) noexcept
{
    PulseControlLayout layout;

    // Forms are tried from the roomiest down; dense has no minimum, so it also takes a height of
    // zero.
    if (fits (normalSizes, height))
    {
        layout.form = PulseControlLayout::Form::normal;
        layOutStack (layout, normalSizes, width, height);
    }
    else if (fits (compactSizes, height))
    {
        layout.form = PulseControlLayout::Form::compact;
        layOutStack (layout, compactSizes, width, height);
    }
    else
    {
        layout.form = PulseControlLayout::Form::dense;
        layOutDense (layout, width, height);
    }

    return layout;
}

//==============================================================================
PulseControlPanel::PulseControlPanel (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse),
      pulseToggle (processorToUse, pid::pulseEnabled, "PULSE ON"),
      lfoToggle (processorToUse, pid::pulseLfoEnabled, "GATE LFO"),
      stepsToggle (processorToUse, pid::pulseStepEnabled, "STEPS"),
      syncToggle (processorToUse, pid::pulseLfoSync, "SYNC"),
      rateChoice (processorToUse, pid::pulseLfoRateSync, "Rate"),
      depthRow (processorToUse, pid::pulseDepth, "Depth", palette::accentBlue),
      phaseRow (processorToUse, pid::pulsePhase, "Phase", palette::accentBlue),
      swingRow (processorToUse, pid::pulseSwing, "Swing", palette::accentBlue),
      edgeRow (processorToUse, pid::pulseEdge, "Edge", palette::accentBlue),
      shapeChoice (processorToUse, pid::pulseLfoShape, "Shape"),
      placementChoice (processorToUse, pid::pulsePlacement, "Placement")
{
    depthRow.setModulationBarStyle (true);

    for (auto* row : { &phaseRow, &swingRow, &edgeRow })
        row->setModulationBarStyle (false);

    for (auto* control : std::initializer_list<juce::Component*> { &pulseToggle, &lfoToggle, &stepsToggle, &syncToggle, &rateChoice,
                                                                   &depthRow, &phaseRow, &swingRow, &edgeRow, &shapeChoice, &placementChoice })
        addAndMakeVisible (control);

    // The recommendation is polled: each tick reads the processor's current source tempo.
    startTimer (recommendationIntervalMs);
}

PulseControlPanel::~PulseControlPanel()
{
    // Stops the polling that reads the processor and writes to rateChoice before the panel's
    // members are destroyed.
    stopTimer();
}

void PulseControlPanel::timerCallback()
{
    const auto bpm = processor.getEffectiveSourceBpm();
    const auto index = nearestDivision (bpm);
    // A negative index goes through with an empty reason; otherwise the reason names the division
    // and the tempo to one decimal place.
    const auto reason = index < 0 ? juce::String() : divisionName (index) + " for source ~" + formatFixed (bpm, 1) + " BPM";
    // The choice ignores a call that repeats what it shows.
    rateChoice.markRecommendedItem (index, reason);
}

void PulseControlPanel::resized()
{
    // The layout depends on the size alone, so this and paint always see the same rectangles.
    const auto layout = computePulseControlLayout (getWidth(), getHeight());
    pulseToggle.setBounds (layout.pulseToggle);
    lfoToggle.setBounds (layout.lfoToggle);
    stepsToggle.setBounds (layout.stepsToggle);
    syncToggle.setBounds (layout.syncToggle);
    rateChoice.setBounds (layout.rateChoice);
    depthRow.setBounds (layout.depthRow);
    phaseRow.setBounds (layout.phaseRow);
    swingRow.setBounds (layout.swingRow);
    edgeRow.setBounds (layout.edgeRow);
    shapeChoice.setBounds (layout.shapeChoice);
    placementChoice.setBounds (layout.placementChoice);
}

void PulseControlPanel::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds(), true, true);
    // The title rectangle is not kept between calls, so paint derives it again from the same
    // function that resized uses.
    paintPanelTitle (g, computePulseControlLayout (getWidth(), getHeight()).title, "PULSE");
}

} // namespace tesseran::ui
