/*
 * Turns per-tick output peaks into two decaying bars with clip holds, the left channel drawn in
 * the upper half and the right in the lower. setLevels updates both channels, then compares what
 * is shown before and after, so the tooltip is rebuilt and a repaint requested only when a dB
 * reading or a clip box changed. mouseDown clears both holds. The tooltip text, the change test
 * and the bar fill all pass levels through levelToDb, which never goes below floorDb.
 */
#include "editor/header/StereoOutputMeter.h"

#include "editor/Palette.h"
#include "editor/ParameterValues.h"

#include <cmath>

namespace tesseran::ui
{

namespace
{
    constexpr float clipBoxWidth = 6.0f, barGap = 2.0f;
    constexpr float barCorner = 2.0f, clipBoxCorner = 1.5f;
    const juce::Colour clipColour { 0xffff6b6b };

    // Zero or below maps straight to the floor, since log10 is undefined there; 0.5 gives about
    // -6.02 dB and 0.0005 gives about -66, raised to -60.
    float levelToDb (float level) noexcept
    {
        return level > 0.0f ? juce::jmax (20.0f * std::log10 (level), StereoOutputMeter::floorDb)
                            : StereoOutputMeter::floorDb;
    }
} // namespace

StereoOutputMeter::StereoOutputMeter()
{
    setTitle ("Stereo output meter");
    setDescription ("Post-limiter left and right output level with clip hold");
    setTooltip (describeLevels());
}

StereoOutputMeter::~StereoOutputMeter() = default;

void StereoOutputMeter::setLevels (float left, float right)
{
    const auto shownBefore = shownFrame();
    const float peaks[] { left, right };

    for (int index = 0; index < 2; ++index)
    {
        auto& channel = channels[index];
        // NaN and infinities count as silence, so they can never lodge in the stored level.
        const auto peak = std::isfinite (peaks[index]) ? juce::jlimit (0.0f, maximumLevel, peaks[index]) : 0.0f;
        // With no new peak a level of 1.0 falls to 0.78, then about 0.61. A peak of 2.0 stays at
        // or above clipLevel for three ticks (2.0, 1.56, about 1.22) before falling to about 0.95.
        channel.level = juce::jmax (channel.level * decayPerTick, peak);

        // Each tick at or above clipLevel restarts the hold at clipHoldTicks, so the countdown
        // begins only once the level falls below it.
        if (channel.level >= clipLevel)
            channel.hold = clipHoldTicks;
        else if (channel.hold > 0)
            --channel.hold;
    }

    // Below the floor and with no clip held the meter shows the same frame tick after tick, and the
    // header ticks twelve times a second for as long as the window is open.
    if (shownFrame() == shownBefore)
        return;

    setTooltip (describeLevels());
    repaint();
}

StereoOutputMeter::ShownFrame StereoOutputMeter::shownFrame() const noexcept
{
    // Every level under 0.001 maps to -60 dB, so a meter that has decayed below the floor yields
    // the same frame tick after tick.
    return { levelToDb (channels[0].level), levelToDb (channels[1].level), channels[0].hold > 0, channels[1].hold > 0 };
}

juce::String StereoOutputMeter::describeLevels() const
{
    return "Output  L " + formatLevelDb (channels[0].level) + "  R " + formatLevelDb (channels[1].level)
         + "  |  Click to clear clip hold";
}

juce::String StereoOutputMeter::formatLevelDb (float level)
{
    return formatFixed (levelToDb (level), 1) + " dBFS";
}

void StereoOutputMeter::mouseDown (const juce::MouseEvent&)
{
    for (auto& channel : channels)
        channel.hold = 0;

    repaint();
}

void StereoOutputMeter::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth(), height = (float) getHeight();
    const auto clipWidth = juce::jmin (width, clipBoxWidth);
    // Clip box and gap are each limited to the room left, so the bar width never goes negative; a
    // 60-wide meter gets a 6-wide box and a 52-wide bar.
    const auto barWidth = (width - clipWidth) - juce::jmin (width - clipWidth, barGap);
    const auto firstRowHeight = juce::jmin (height, height / 2.0f);

    const struct { float top, rowHeight; } rows[] { { 0.0f, firstRowHeight }, { firstRowHeight, height - firstRowHeight } };

    for (int index = 0; index < 2; ++index)
    {
        const auto& channel = channels[index];
        // One pixel of margin above and below each bar.
        const auto top = rows[index].top + 1.0f;
        const auto drawnHeight = juce::jmax (rows[index].rowHeight - 2.0f, 0.0f);
        // The fill runs from the floor to 0 dB: -6 dB fills (-6 + 60) / 60 = 0.9 of the bar.
        const auto fill = juce::jlimit (0.0f, 1.0f, (levelToDb (channel.level) - floorDb) / -floorDb);

        g.setColour (palette::outline.withAlpha ((juce::uint8) 158));
        g.fillRoundedRectangle ({ 0.0f, top, barWidth, drawnHeight }, barCorner);

        g.setColour (palette::accent.withAlpha ((juce::uint8) 199));
        g.fillRoundedRectangle ({ 0.0f, top, barWidth * fill, drawnHeight }, barCorner);

        g.setColour (channel.hold > 0 ? clipColour : palette::outline.withAlpha ((juce::uint8) 184));
        g.fillRoundedRectangle ({ width - clipWidth, top, clipWidth, drawnHeight }, clipBoxCorner);
    }
}

} // namespace tesseran::ui
