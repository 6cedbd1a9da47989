#include "editor/ribbon/SpectralRibbonView.h"

#include "editor/PanelPainters.h"
#include "editor/Palette.h"
#include "editor/UiText.h"

namespace tesseran::ui
{

namespace
{
    constexpr int margin = 12, headerRowHeight = 24, buttonRowHeight = 48;
}

SpectralRibbonView::SpectralRibbonView (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    startTimer (animationIntervalMs);
}

SpectralRibbonView::~SpectralRibbonView()
{
    stopTimer();
}

float SpectralRibbonView::getVisibleSpan() const noexcept
{
    return 1.0f / juce::jmax (zoom, 1.0f);
}

float SpectralRibbonView::getVisibleStart() const noexcept
{
    return juce::jlimit (0.0f, 1.0f - getVisibleSpan(), viewStart);
}

void SpectralRibbonView::zoomAbout (float factor, float anchor)
{
    const auto relative = juce::jlimit (0.0f, 1.0f, (anchor - getVisibleStart()) / getVisibleSpan());
    zoom = juce::jlimit (1.0f, maximumZoom, zoom * factor);

    const auto span = getVisibleSpan();
    viewStart = juce::jlimit (0.0f, 1.0f - span, anchor - span * relative);
    repaint();
}

void SpectralRibbonView::zoomBy (float factor)
{
    zoomAbout (factor, getVisibleStart() + getVisibleSpan() * 0.5f);
}

void SpectralRibbonView::setReducedAnimation (bool reduced)
{
    stopTimer();
    startTimer (reduced ? reducedAnimationIntervalMs : animationIntervalMs);
}

void SpectralRibbonView::paint (juce::Graphics& g)
{
    paintCard (g, getLocalBounds());

    // The ribbon area between the ruler row and the button row, with the empty state in its middle.
    const auto innerWidth = juce::jmax (getWidth() - 2 * margin, 0);
    const auto innerHeight = juce::jmax (getHeight() - 2 * margin, 0);
    const auto withoutButtons = innerHeight - juce::jmin (innerHeight, buttonRowHeight);
    const auto ruler = juce::jmin (withoutButtons, headerRowHeight);
    const juce::Rectangle<int> area { margin, margin + ruler, innerWidth, withoutButtons - ruler };

    if (! area.isEmpty())
    {
        juce::ColourGradient gradient { palette::surface, (float) area.getX(), (float) area.getY(),
                                        palette::surfaceDeep.brighter (0.04f), (float) area.getRight(), (float) area.getBottom(), false };
        gradient.addColour (0.48, palette::backdrop);
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (area.toFloat(), 7.0f);
    }

    const auto top = (area.getHeight() - 54) / 2 + area.getY();
    g.setColour (palette::textMuted);
    g.setFont (makeUiFont (16.0f, juce::Font::bold));
    g.drawText ("DROP SAMPLE HERE", juce::Rectangle<int> { margin, top, innerWidth, 28 }, juce::Justification::centred);
    g.setColour (palette::textMuted.withAlpha ((juce::uint8) 184));
    g.setFont (makeUiFont (11.5f));
    g.drawText ("WAV  AIFF  FLAC  MP3  OGG  WMA", juce::Rectangle<int> { margin, top + 28, innerWidth, 26 },
                juce::Justification::centredTop);
}

void SpectralRibbonView::timerCallback()
{
    // The live overlays and the playhead advance here once the ribbon image is in place.
}

} // namespace tesseran::ui
