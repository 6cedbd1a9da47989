/*
 * Places and draws the editor's bottom strip of four macro and four effect modules.
 * computePerformanceStripLayout splits the area inside the border into a macro group on the left
 * and an effect group on the right, and fourColumns cuts each group into four columns. resized
 * hands those rectangles to the modules in the order macroModules and effectModules list them.
 * paint draws the panel and a faint vertical divider, whose x is worked out separately from the
 * layout.
 */
#include "editor/strip/PerformanceStrip.h"

#include "core/ParameterIds.h"
#include "editor/LayoutSlicers.h"
#include "editor/PanelPainters.h"
#include "editor/Palette.h"

namespace tesseran::ui
{

namespace
{
    constexpr int borderX = 10, borderY = 8, groupGap = 10, columnGap = 8;
    constexpr int minimumEffectsWidth = 390, effectsPercent = 34;
    // The divider sits a little left of the effects' edge: it is placed by a wider share than the layout.
    constexpr int dividerPercent = 36, dividerInset = 18;

    // Four columns from the left of a group, 8 px apart; the last takes what the division leaves.
    std::array<juce::Rectangle<int>, 4> fourColumns (int left, int width, int top, int height) noexcept
    {
        std::array<juce::Rectangle<int>, 4> columns;
        // Each of the first three columns gets a quarter of what the three gaps leave. For
        // example, width 401 gives (401 - 24) / 4 = 94, so the columns are 94, 94, 94 and 95.
        const auto columnWidth = (width - 3 * columnGap) / 4;
        HorizontalSlicer slicer (left, width);

        for (size_t i = 0; i < columns.size(); ++i)
        {
            const auto last = i == columns.size() - 1;
            columns[i] = slicer.take (last ? slicer.getRemaining() : columnWidth, top, height);

            if (! last)
                slicer.skip (columnGap);
        }

        return columns;
    }
} // namespace

PerformanceStripLayout computePerformanceStripLayout (int width, int height) noexcept
{
    const auto innerWidth = juce::jmax (0, width - 2 * borderX);
    const auto innerHeight = juce::jmax (0, height - 2 * borderY);
    // The effects never take more than the inner width. For example, width 1000 gives an inner
    // width of 980, and 34 % of that is 333, so the effects take 390 and the macros get 980 - 390
    // - 10 = 580.
    const auto effectsWidth = juce::jmin (innerWidth, juce::jmax (minimumEffectsWidth, innerWidth * effectsPercent / 100));
    // The gap shrinks to whatever the effects leave, so a strip only just wider than the effects
    // gives the macros 0 width rather than a negative one.
    const auto macrosWidth = juce::jmax (0, innerWidth - effectsWidth - juce::jmin (innerWidth - effectsWidth, groupGap));

    return { fourColumns (borderX, macrosWidth, borderY, innerHeight),
             fourColumns (borderX + innerWidth - effectsWidth, effectsWidth, borderY, innerHeight) };
}

//==============================================================================
PerformanceStrip::PerformanceStrip (TesseranAudioProcessor& processor)
    : melt (processor, pid::macroMelt, "MELT", palette::accentSoft, 0),
      pulse (processor, pid::macroPulse, "PULSE", palette::accentSoft, 1),
      drift (processor, pid::macroDrift, "DRIFT", palette::accent, 2),
      space (processor, pid::macroSpace, "SPACE", palette::accent, 3),
      filter (processor, pid::filterEnabled, pid::filterCutoff, "FILTER", palette::accentBlue),
      drive (processor, pid::driveEnabled, pid::driveAmount, "DRIVE", palette::accentBlue),
      delay (processor, pid::delayEnabled, pid::delayMix, "DELAY", palette::accentSky),
      reverb (processor, pid::reverbEnabled, pid::reverbMix, "REVERB", palette::accentSky)
{
    for (auto* module : macroModules())
        addAndMakeVisible (module);

    for (auto* module : effectModules())
        addAndMakeVisible (module);
}

void PerformanceStrip::resized()
{
    const auto layout = computePerformanceStripLayout (getWidth(), getHeight());

    // Both groups hold four cards, so one loop places the i-th macro and the i-th effect together.
    for (size_t i = 0; i < layout.macros.size(); ++i)
    {
        macroModules()[i]->setBounds (layout.macros[i]);
        effectModules()[i]->setBounds (layout.effects[i]);
    }
}

void PerformanceStrip::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds(), false, false);

    const auto h = getHeight();

    // At 36 px of height or less the divider would have no length (h - 36), so none is drawn.
    if (h - dividerInset <= dividerInset)
        return;

    const auto innerWidth = juce::jmax (getWidth() - 2 * borderX, 0);
    // For example, width 1500 gives an inner width of 1480, and 36 % of that is 532, so x = 1480 -
    // 532 + 14 = 962. The effects' group starts at 10 + 1480 - 503 = 987.
    const auto x = innerWidth - juce::jmin (innerWidth, juce::jmax (minimumEffectsWidth, innerWidth * dividerPercent / 100)) + 14;
    g.setColour (palette::outline.withAlpha ((juce::uint8) 51));
    g.fillRect (x, dividerInset, 1, h - 2 * dividerInset);
}

} // namespace tesseran::ui
