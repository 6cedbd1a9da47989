#include "editor/ExternalDragButton.h"

#include "editor/Palette.h"
#include "editor/StyleProperties.h"
#include "editor/UiText.h"
#include "services/AudioExportManager.h"

#include <cmath>

namespace tesseran::ui
{

namespace
{
    const juce::String northEastArrow = glyph (0x2197);

    juce::String percentageOf (float progress)
    {
        const auto share = std::isfinite (progress) ? juce::jlimit (0.0f, 1.0f, progress) : 0.0f;
        return juce::String (roundHalfAwayFromZero ((double) share * 100.0)) + "%";
    }

    struct StateTexts
    {
        juce::String normal, compact;
    };

    StateTexts textsFor (int state, float progress, const juce::String& readyText)
    {
        switch (state)
        {
            case DragFileState::preparing: return { "PREPARING WAV", "..." };
            case DragFileState::progress:  return { "WAV " + percentageOf (progress), percentageOf (progress) };
            case DragFileState::ready:     return { readyText, northEastArrow };
            case DragFileState::outdated:  return { "WAV OLD", "OLD" };
            case DragFileState::failed:    return { "WAV FAILED", "!" };
            default:                       return { "WAV " + northEastArrow, "--" };
        }
    }

    constexpr float compactCorner = 6.0f;
}

ExternalDragButton::ExternalDragButton (const juce::String& buttonText)
    : juce::TextButton (buttonText),
      readyText (buttonText)
{
}

ExternalDragButton::~ExternalDragButton() = default;

void ExternalDragButton::setDragState (int newState, float progress)
{
    const auto stateChanged = newState != state;
    state = newState;
    const auto texts = textsFor (newState, progress, readyText);

    if (compact)
    {
        shortLabel = texts.compact;
        setButtonText ("TAKE " + shortLabel);
    }
    else
    {
        setButtonText (texts.normal);
    }

    setEnabled (true);

    // A new text repaints by itself; the compact look changes with the state alone. The owners set
    // the state on every check of their timers, and a state that stays costs nothing.
    if (stateChanged)
        repaint();

    // Someone tried to drag too early and still holds the button: the file is theirs now.
    if (state == DragFileState::ready && notReadyDrag)
        startExternalDrag();
}

void ExternalDragButton::setCompactStyle()
{
    compact = true;
    style::set (*this, style::quietButton);
    setDragState (state, 0.0f);
}

void ExternalDragButton::startExternalDrag()
{
    if (! AudioExportManager::isUsableWavFile (juce::File (file)))
        return;

    notReadyDrag = false;
    dragActive = true;

    // Copy only, so that the file stays where it is. On X11 the framework finds the window that
    // starts the drag through the source component; a drag started by the owner's timer has no
    // mouse event to find it from, so the button always names itself.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file }, false, this);
}

void ExternalDragButton::mouseDown (const juce::MouseEvent& event)
{
    dragGesture = false;
    notReadyDrag = false;
    dragActive = false;

    if (event.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick();

        return;
    }

    juce::TextButton::mouseDown (event);
}

void ExternalDragButton::mouseDrag (const juce::MouseEvent& event)
{
    juce::TextButton::mouseDrag (event);

    const auto distance = roundHalfAwayFromZero (event.mouseDownPosition.getDistanceFrom (event.position));

    if (distance < dragThresholdPixels || dragActive)
        return;

    dragGesture = true;

    if (state == DragFileState::ready && AudioExportManager::isUsableWavFile (juce::File (file)))
    {
        startExternalDrag();
        return;
    }

    // Getting the file ready can mean serialising and hashing the whole state: ask once per press,
    // not on every move of the mouse.
    if (notReadyDrag)
        return;

    notReadyDrag = true;

    if (onNotReady)
        onNotReady();
}

void ExternalDragButton::mouseUp (const juce::MouseEvent& event)
{
    // A right press never pressed the button, so its release reports no click.
    juce::TextButton::mouseUp (event);

    dragGesture = false;
    notReadyDrag = false;
}

void ExternalDragButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (compact)
        paintCompact (g, highlighted, down);
    else
        juce::TextButton::paintButton (g, highlighted, down);
}

void ExternalDragButton::paintCompact (juce::Graphics& g, bool highlighted, bool down)
{
    const auto ready = state == DragFileState::ready;
    const auto w = (float) getWidth(), h = (float) getHeight();

    auto base = ready ? palette::surfaceRaised.withAlpha ((juce::uint8) 184) : palette::surface.withAlpha ((juce::uint8) 87);

    if (down)
        base = base.brighter (0.1f);
    else if (highlighted)
        base = base.brighter (0.055f);

    const juce::Rectangle<float> inner (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    g.setGradientFill (juce::ColourGradient::vertical (base.brighter (0.06f), inner.getY(), base.darker (0.1f), inner.getBottom()));
    g.fillRoundedRectangle (inner, compactCorner);
    g.setColour (ready ? palette::accent.withAlpha (0.34f) : palette::outline.withAlpha (0.18f));
    g.drawRoundedRectangle (inner, compactCorner, 0.75f);

    const auto textWidth = juce::jmax (getWidth() - 18, 0);
    juce::Rectangle<int> textArea (9, 2, textWidth, juce::jmax (getHeight() - 4, 0));
    const auto labelWidth = juce::jmin (textWidth, juce::jlimit (20, 32, textWidth / 3));
    const auto labelArea = textArea.removeFromRight (labelWidth);

    g.setColour (palette::textSecondary.withAlpha ((juce::uint8) 230));
    drawTextLine (g, "TAKE", textArea, juce::Justification::centredLeft, makeUiFont (10.5f, juce::Font::bold));

    g.setColour (ready ? palette::accent.withAlpha (0.92f) : palette::textMuted.withAlpha (0.72f));
    drawTextLine (g, shortLabel, labelArea, juce::Justification::centredRight,
                  makeUiFont (11.0f, ready ? juce::Font::bold : juce::Font::plain));
}

} // namespace tesseran::ui
