#include "editor/PluginEditor.h"

#include "core/processor/PluginProcessor.h"
#include "editor/Palette.h"

using namespace tesseran::ui;

TesseranAudioProcessorEditor::TesseranAudioProcessorEditor (TesseranAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit),
      root (processorToEdit)
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (root);

    // The limits are exactly the sizes of the smallest and largest UI scale.
    const auto smallest = scaledEditorSize (minimumUiScale);
    const auto largest = scaledEditorSize (maximumUiScale);
    setResizable (true, true);
    setResizeLimits (smallest.x, smallest.y, largest.x, largest.y);

    // A scale chosen while the window is open fits the display the window is on, as the first one
    // fits the main display.
    root.onUiScaleChanged = [this] (float scale) { applyUiScale (scale, findDisplayUserArea (getScreenBounds())); };

    applyUiScale (processor.getUiScale(), findMainDisplayUserArea());
}

TesseranAudioProcessorEditor::~TesseranAudioProcessorEditor()
{
    // Before the members go, so that no child still points at the look-and-feel.
    setLookAndFeel (nullptr);
}

void TesseranAudioProcessorEditor::applyUiScale (float uiScale, std::optional<juce::Rectangle<float>> displayUserArea)
{
    const auto fitted = fitUiScaleToDisplay (uiScale, displayUserArea);

    // The project remembers the lowered scale.
    if (fitted.lowered)
        processor.setUiScale (fitted.scale);

    const auto size = scaledEditorSize (fitted.scale);
    setBounds (getX(), getY(), size.x, size.y);

    if (displayUserArea.has_value())
        keepOwnWindowOn (*displayUserArea);
}

void TesseranAudioProcessorEditor::keepOwnWindowOn (juce::Rectangle<float> displayUserArea)
{
    auto* window = getTopLevelComponent();

    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone || window == this)
        return;

    // A frame the system draws around the window lies outside its bounds.
    juce::BorderSize<int> frame;

    if (auto* peer = window->getPeer())
        if (const auto systemFrame = peer->getFrameSizeIfPresent())
            frame = *systemFrame;

    const auto whole = frame.addedTo (window->getBounds());
    const auto placed = keepOnUserArea (whole, displayUserArea.toNearestInt());

    window->setTopLeftPosition (window->getPosition() + placed.getPosition() - whole.getPosition());
}

void TesseranAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (palette::backdrop);
}

void TesseranAudioProcessorEditor::resized()
{
    root.setTransform ({});
    root.setBounds (0, 0, getWidth(), getHeight());
}

bool TesseranAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Combinations belong to the focused component or the host.
    const auto modifiers = key.getModifiers();

    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::spaceKey)
        processor.togglePreviewPause();
    else if (code == juce::KeyPress::escapeKey)
        processor.panicPreview();
    else if (code == juce::KeyPress::homeKey)
        processor.stopPreview();
    else if (code == juce::KeyPress::leftKey)
        processor.playPreviewFrom (juce::jlimit (0.0f, 1.0f, processor.getPlaybackPosition() - positionStep));
    else if (code == juce::KeyPress::rightKey)
        processor.playPreviewFrom (juce::jlimit (0.0f, 1.0f, processor.getPlaybackPosition() + positionStep));
    else
        return false;

    return true;
}
