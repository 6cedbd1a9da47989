#include "editor/PanelPainters.h"

#include "editor/Palette.h"
#include "editor/UiText.h"

namespace tesseran::ui
{

namespace
{
    constexpr float panelCorner = 8.0f, washCorner = 7.0f;
    // How far inside the panel's edge every pixel is whole in the fill and the wash and clear of the
    // outline (the wash starts one pixel in, the widest outline reaches half a pixel).
    constexpr float interiorMargin = 2.0f;
    constexpr float titleFontHeight = 12.0f;

    // The inner rectangle less one more pixel on each side, never negative.
    juce::Rectangle<float> washRectangle (juce::Rectangle<float> inner) noexcept
    {
        return { inner.getX() + 1.0f, inner.getY() + 1.0f,
                 juce::jmax (inner.getWidth() - 2.0f, 0.0f), juce::jmax (inner.getHeight() - 2.0f, 0.0f) };
    }
} // namespace

juce::Rectangle<float> innerDrawingRectangle (juce::Rectangle<int> area) noexcept
{
    return { (float) area.getX() + 0.5f, (float) area.getY() + 0.5f,
             (float) juce::jmax (area.getWidth() - 1, 0), (float) juce::jmax (area.getHeight() - 1, 0) };
}

void paintPanel (juce::Graphics& g, juce::Rectangle<int> area, bool raised, bool highlighted)
{
    const auto inner = innerDrawingRectangle (area);

    if (inner.isEmpty())
        return;

    const auto top = raised ? palette::surfaceRaised.withAlpha ((juce::uint8) 230) : palette::panelTop;
    const auto bottom = raised ? palette::surfaceRaisedLow.withAlpha ((juce::uint8) 245) : palette::surface;
    const auto highlightWash = palette::accent.withAlpha ((juce::uint8) 17);
    g.setGradientFill (juce::ColourGradient::vertical (top, inner.getY(), bottom, inner.getBottom()));

    // A repaint inside the panel, clear of its rounded corners and its outline (a knob that animates,
    // a meter), covers only whole pixels of the fill and the wash: it is filled as a rectangle. The
    // rounded shapes would make the renderer scan the whole panel and its outline for every such
    // repaint, many times a second.
    const auto clip = g.getClipBounds().toFloat();

    if (inner.reduced (panelCorner, interiorMargin).contains (clip) || inner.reduced (interiorMargin, panelCorner).contains (clip))
    {
        g.fillRect (clip);

        if (highlighted)
        {
            g.setColour (highlightWash);
            g.fillRect (clip);
        }

        return;
    }

    g.fillRoundedRectangle (inner, panelCorner);

    if (highlighted)
    {
        g.setColour (highlightWash);
        g.fillRoundedRectangle (washRectangle (inner), washCorner);
    }

    g.setColour (highlighted ? palette::selection.withAlpha (0.48f) : palette::outline.withAlpha (0.24f));
    g.drawRoundedRectangle (inner, panelCorner, highlighted ? 0.95f : 0.7f);
}

void paintCard (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto inner = innerDrawingRectangle (area);

    if (inner.isEmpty())
        return;

    juce::ColourGradient gradient = juce::ColourGradient::vertical (palette::surfaceRaised, inner.getY(),
                                                                    palette::surface.darker (0.08f), inner.getBottom());
    gradient.addColour (0.55, palette::surfaceDeep);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (inner, panelCorner);

    g.setColour (palette::accent.withAlpha ((juce::uint8) 10));
    g.fillRoundedRectangle (washRectangle (inner), washCorner);

    g.setColour (palette::outline.withAlpha ((juce::uint8) 61));
    g.drawRoundedRectangle (inner, panelCorner, 0.75f);
}

void paintPanelTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    g.setColour (palette::accent.withAlpha ((juce::uint8) 235));
    drawTextLine (g, title.toUpperCase(), area, juce::Justification::centredLeft, makeUiFont (titleFontHeight, juce::Font::bold));
}

juce::Rectangle<int> panelTitleArea (int width, int height) noexcept
{
    return { 12, 12, juce::jmax (width - 24, 0), juce::jmin (juce::jmax (height - 24, 0), 18) };
}

} // namespace tesseran::ui
