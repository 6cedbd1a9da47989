#include "editor/header/HeaderBar.h"

#include "core/processor/PluginProcessor.h"
#include "editor/Palette.h"

#include <array>

namespace tesseran::ui
{

namespace
{
    constexpr std::array<float, 6> settingsMenuScales { 0.7f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
    constexpr int wordmarkZoneWidth = 190;
}

HeaderBar::HeaderBar (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

void HeaderBar::applySettingsChoice (int itemId)
{
    const auto scaleIndex = itemId - firstScaleItemId;

    if (scaleIndex >= 0 && scaleIndex < (int) settingsMenuScales.size())
    {
        const auto scale = settingsMenuScales[(size_t) scaleIndex];
        processor.setUiScale (scale);

        if (onUiScaleChanged)
            onUiScaleChanged (scale);

        return;
    }

    if (itemId == reducedAnimationItemId)
    {
        reducedAnimation = ! reducedAnimation;

        if (onReducedAnimationChanged)
            onReducedAnimationChanged (reducedAnimation);
    }
}

void HeaderBar::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();

    g.setGradientFill (juce::ColourGradient::vertical (palette::headerBackground.brighter (0.025f), 0.0f,
                                                       palette::backdrop, (float) height));
    g.fillAll();

    g.setColour (palette::accent.withAlpha ((juce::uint8) 6));
    g.fillRect (0, 0, juce::jmin (width, wordmarkZoneWidth), height);

    if (width > 0)
    {
        g.setColour (palette::outline.withAlpha ((juce::uint8) 61));
        g.fillRect (0, height - 1, width, 1);
    }
}

} // namespace tesseran::ui
