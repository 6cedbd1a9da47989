#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tesseran::ui
{

/** Hands out a panel's height from the top; no slice is ever larger than what is left. */
class VerticalSlicer
{
public:
    VerticalSlicer (int top, int available) noexcept : y (top), remaining (available) {}

    /** The next slice of up to `wanted` pixels; returns its top. */
    int take (int wanted, int& height) noexcept
    {
        height = juce::jmin (remaining, juce::jmax (wanted, 0));
        const auto top = y;
        y += height;
        remaining -= height;
        return top;
    }

    void skip (int wanted) noexcept
    {
        int height = 0;
        take (wanted, height);
    }

    int getRemaining() const noexcept { return remaining; }

private:
    int y, remaining;
};

/** Hands out a row's width from the left, the same way. */
class HorizontalSlicer
{
public:
    HorizontalSlicer (int left, int available) noexcept : x (left), remaining (available) {}

    juce::Rectangle<int> take (int wanted, int y, int height) noexcept
    {
        const juce::Rectangle<int> area { x, y, juce::jmin (remaining, juce::jmax (wanted, 0)), height };
        x += area.getWidth();
        remaining -= area.getWidth();
        return area;
    }

    void skip (int wanted) noexcept { take (wanted, 0, 0); }

    int getRemaining() const noexcept { return remaining; }

private:
    int x, remaining;
};

} // namespace tesseran::ui
