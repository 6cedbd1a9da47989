#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tesseran::ui
{

/** Where the root puts its six panels. */
struct RootLayout
{
    juce::Rectangle<int> header, strip, source, transform, ribbon, workspace;
};

/** The responsive layout of the editor's root: a header across the top, a performance strip across
    the bottom, between them the source column on the left, the transform column on the right and the
    ribbon over the motion workspace in the centre. Integer arithmetic with truncating percentages;
    every slice and gap takes at most what remains, so no rectangle is ever negative. */
RootLayout computeRootLayout (juce::Rectangle<int> bounds) noexcept;

} // namespace tesseran::ui
