/*
 * Binds the editor's controls to the processor's parameters: horizontal rows, rotary knobs, toggle
 * buttons and choice boxes. Rows and knobs share bindSlider, which sets up the slider, finds the
 * parameter, creates a SliderGestureAttachment and then installs the value text. That attachment
 * wraps a parameter attachment and groups slider changes into host gestures, ignoring changes that
 * come back from the parameter itself. Knobs also poll the macro model on a timer and draw a
 * pulsing ring while a macro acts on their parameter. Each component resets its attachment in its
 * destructor, so the binding goes before the widget it holds.
 */
#include "editor/BoundControls.h"

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/ParameterValues.h"
#include "editor/Palette.h"
#include "editor/StyleProperties.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/UiText.h"

#include <array>
#include <cmath>

namespace tesseran::ui
{

namespace
{
    // Below this, a map's amount or a macro's value counts as zero: it both filters map entries
    // and decides whether the knob's ring is drawn or repainted.
    constexpr float macroAmountThreshold = 0.001f;
    constexpr int knobValueHeight = 20, knobLabelHeight = 17, knobPopupTimeoutMs = 2000;
    // Indexed by a map entry's macro number, so entries whose number is at or beyond numMacros are
    // skipped.
    constexpr std::array<const char*, numMacros> macroParameters { pid::macroMelt, pid::macroPulse, pid::macroDrift, pid::macroSpace };

    // The tree returns nullptr for an unknown ID, and every caller here checks for that and leaves
    // its control unbound.
    juce::RangedAudioParameter* findParameter (TesseranAudioProcessor& processor, const char* parameterID)
    {
        return processor.getValueTreeState().getParameter (parameterID);
    }

    // The slider's range follows the parameter's, with its own skew, interval and snapping.
    juce::NormalisableRange<double> sliderRangeFor (const juce::RangedAudioParameter& parameter)
    {
        auto range = parameter.getNormalisableRange();

        // Rebuilds the parameter's range with whatever ends the slider passes in, so the slider
        // converts with the parameter's own mapping (custom functions included), computed in
        // float.
        auto withEnds = [range] (double start, double end) mutable
        {
            range.start = (float) start;
            range.end = (float) end;
            return range;
        };

        juce::NormalisableRange<double> sliderRange {
            (double) range.start, (double) range.end,
            [withEnds] (double start, double end, double normalised) mutable { return (double) withEnds (start, end).convertFrom0to1 ((float) normalised); },
            [withEnds] (double start, double end, double mapped) mutable { return (double) withEnds (start, end).convertTo0to1 ((float) mapped); },
            [withEnds] (double start, double end, double mapped) mutable { return (double) withEnds (start, end).snapToLegalValue ((float) mapped); }
        };
        // The function-based constructor takes only the ends and the three functions, so interval
        // and skew are copied afterwards.
        sliderRange.interval = range.interval;
        sliderRange.skew = range.skew;
        sliderRange.symmetricSkew = range.symmetricSkew;
        return sliderRange;
    }

    // The two sliders share their set-up: no text box, a repaint on every change, the default on a
    // double click or an Alt-click, then the binding and the value text.
    void bindSlider (juce::Slider& slider, juce::Component& owner, TesseranAudioProcessor& processor,
                     const char* parameterID, juce::String& unitLabel, std::unique_ptr<SliderGestureAttachment>& attachment)
    {
        // The owner paints the value text itself, which is why each change triggers a repaint.
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.onValueChange = [&owner] { owner.repaint(); };
        owner.addAndMakeVisible (slider);

        auto* parameter = findParameter (processor, parameterID);

        // With an unknown ID the slider stays visible but unbound, with an empty unit and no
        // attachment.
        if (parameter == nullptr)
            return;

        unitLabel = parameter->getLabel();
        attachment = std::make_unique<SliderGestureAttachment> (*parameter, slider);

        // After the binding, which puts the parameter's own text functions on the slider.
        const juce::String id (parameterID);
        // A copy, so the lambda does not refer back to the owner's member.
        const auto unit = unitLabel;
        // Replaces the text function the attachment installed, so the pop-up and accessibility
        // text match what the owner paints.
        slider.textFromValueFunction = [id, unit] (double value) { return formatParameterValue (id, value, unit); };
        slider.updateText();
    }
} // namespace

//==============================================================================
SliderGestureAttachment::SliderGestureAttachment (juce::RangedAudioParameter& parameter, juce::Slider& sliderToBind)
    : slider (sliderToBind),
      attachment (parameter, [this] (float value) { setSliderValue (value); })
{
    // Parses the text to a normalised value through the parameter, then maps it back into the
    // parameter's units, which is what the slider holds.
    slider.valueFromTextFunction = [&parameter] (const juce::String& text)
    {
        return (double) parameter.convertFrom0to1 (parameter.getValueForText (text));
    };
    slider.textFromValueFunction = [&parameter] (double value) { return parameter.getText (parameter.convertTo0to1 ((float) value), 0); };

    // The default is stored normalised; it is clamped to 0..1 and then converted into units, so a
    // double click or Alt-click lands on a legal value.
    const auto defaultValue = parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue()));
    slider.setDoubleClickReturnValue (true, defaultValue);
    // The range is set before the initial update, so the starting value is not clamped to the
    // slider's old range.
    slider.setNormalisableRange (sliderRangeFor (parameter));

    // Reaches the slider through setSliderValue, where ignoreCallbacks is set, so no gesture opens
    // for it.
    attachment.sendInitialUpdate();
    slider.valueChanged();
    // Added only after the initial update, so the starting value never reaches sliderValueChanged.
    slider.addListener (this);
}

SliderGestureAttachment::~SliderGestureAttachment()
{
    slider.removeListener (this);

    // A control destroyed in the middle of a drag still closes its gesture, so the host is not
    // left waiting for the gesture to end.
    if (gestureOpen)
        attachment.endGesture();
}

void SliderGestureAttachment::setSliderValue (float value)
{
    // Holds the flag only while the synchronous notification runs, so a change that comes from the
    // parameter is not sent back to it as a new gesture.
    const juce::ScopedValueSetter<bool> fromParameter (ignoreCallbacks, true);
    slider.setValue (value, juce::sendNotificationSync);
}

void SliderGestureAttachment::sliderValueChanged (juce::Slider*)
{
    if (ignoreCallbacks)
        return;

    // The first user change opens a gesture; later changes in the same drag reuse it.
    if (! gestureOpen)
    {
        attachment.beginGesture();
        gestureOpen = true;
    }

    // Sent in the parameter's own units, which is what the slider holds.
    attachment.setValueAsPartOfGesture ((float) slider.getValue());

    // A change outside a drag (a key, the text box) is a gesture of its own.
    if (dragDepth == 0)
    {
        attachment.endGesture();
        gestureOpen = false;
    }
}

void SliderGestureAttachment::sliderDragStarted (juce::Slider*)
{
    ++dragDepth;
}

void SliderGestureAttachment::sliderDragEnded (juce::Slider*)
{
    // A double click nests its own drag inside the press's; the gesture ends with the outer one.
    dragDepth = juce::jmax (dragDepth - 1, 0);

    // A drag that changed nothing opened no gesture and closes none. Example: a press starts a
    // drag (depth 1) and a double click nests another (depth 2); the reset to the default opens a
    // gesture, the inner end brings the depth to 1 and the outer end to 0, which closes it.
    if (dragDepth == 0 && gestureOpen)
    {
        attachment.endGesture();
        gestureOpen = false;
    }
}

//==============================================================================
ParameterRow::ParameterRow (TesseranAudioProcessor& processor, const char* id, juce::String labelText, juce::Colour accent)
    : parameterID (id), label (std::move (labelText))
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setColour (juce::Slider::trackColourId, accent);
    slider.setTooltip (label);
    slider.setTitle (label);
    slider.setDescription ("Adjust " + label);
    // Bound last, after the styling, because bindSlider also adds the slider to the row.
    bindSlider (slider, *this, processor, id, unitLabel, attachment);
}

// The binding goes before the slider it holds.
ParameterRow::~ParameterRow() { attachment.reset(); }

void ParameterRow::setModulationBarStyle (bool primary)
{
    // Both flags change the widths and fonts that resized and paint use.
    modulationBar = true;
    primaryModulationBar = primary;
    style::set (slider, style::modulationBar);
    style::set (slider, style::primaryModulationBar, primary);
    slider.setColour (juce::Slider::trackColourId, primary ? palette::accent : palette::accentSky);
    // Lays the row out again at once, since the label and value widths depend on the new style.
    resized();
    repaint();
}

int ParameterRow::getLabelWidth() const noexcept
{
    const auto w = getWidth();
    // Example at width 200: a plain row gives 2 * 200 / 5 = 80, clamped to 58; a modulation bar
    // gives 200 / 4 = 50, inside 42..56.
    return modulationBar ? juce::jlimit (42, 56, w / 4) : juce::jlimit (36, 58, 2 * w / 5);
}

int ParameterRow::getValueWidth() const noexcept
{
    const auto w = getWidth();

    if (modulationBar)
        return w < 190 ? 50 : 62;

    return w < 160 ? 46 : 62;
}

void ParameterRow::resized()
{
    const auto labelWidth = getLabelWidth();
    const auto valueWidth = getValueWidth();
    const auto rest = juce::jmax (0, getWidth() - labelWidth);

    // Example at width 200: a plain row has labelWidth 58, valueWidth 62 and rest 142, so the
    // slider starts at 59 and is 142 - 2 - 68 = 72 wide; jmin and jmax keep narrow rows from going
    // negative.
    if (modulationBar)
        slider.setBounds (labelWidth, 0, juce::jmax (0, rest - juce::jmin (rest, valueWidth + 8)), getHeight());
    else
        slider.setBounds (labelWidth + 1, 0, juce::jmax (0, rest - 2 - juce::jmin (rest, valueWidth + 6)), getHeight());
}

void ParameterRow::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // Clamped so that in a row narrower than its label width the text stays inside it.
    const auto labelWidth = juce::jmin (w, getLabelWidth());
    const auto style = primaryModulationBar ? juce::Font::bold : juce::Font::plain;

    g.setColour (primaryModulationBar ? palette::textPrimary.withAlpha ((juce::uint8) 224)
                                      : palette::textSecondary.withAlpha ((juce::uint8) 209));
    drawTextLine (g, label, juce::Rectangle<int> (0, 0, labelWidth, h), juce::Justification::centredLeft,
                  makeUiFont (modulationBar ? 10.5f : 11.0f, style));

    const auto valueWidth = juce::jmin (w - labelWidth, getValueWidth());
    g.setColour (palette::textPrimary.withAlpha ((juce::uint8) (primaryModulationBar ? 245 : 219)));
    // Read from the slider rather than the parameter, so the text follows a drag at once.
    drawTextLine (g, formatParameterValue (parameterID, slider.getValue(), unitLabel), juce::Rectangle<int> (w - valueWidth, 0, valueWidth, h),
                  juce::Justification::centredRight, makeUiFont (10.5f, style));
}

//==============================================================================
BoundKnob::BoundKnob (TesseranAudioProcessor& processorToUse, const char* id, juce::String labelText, juce::Colour accentColour)
    : processor (processorToUse), parameterID (id), label (std::move (labelText)), accent (accentColour)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setColour (juce::Slider::trackColourId, accent);
    // Only until the knob has a parent; parentHierarchyChanged moves the pop-up to the editor.
    slider.setPopupDisplayEnabled (true, true, this, knobPopupTimeoutMs); // until the knob is in a window
    slider.setTooltip (label);
    slider.setTitle (label);
    slider.setDescription ("VANTIL parameter: " + label);
    bindSlider (slider, *this, processor, id, unitLabel, attachment);
    startTimer (timerIntervalMs);
}

BoundKnob::~BoundKnob()
{
    // The timer stops before the attachment goes, so no callback runs during teardown.
    stopTimer();
    attachment.reset();
}

// Returns the largest current value among the macros with an enabled map of non-negligible amount
// to this parameter, or 0 when there is none. The map's amount only gates the entry: with Melt at
// 0.4 and Drift at 0.7 both mapped here, the result is 0.7.
float BoundKnob::macroAmount (TesseranAudioProcessor& processor, const juce::String& parameterID)
{
    // A copy of the maps is iterated, whatever the model does in the meantime.
    const auto maps = processor.getMacroModel().getMaps();
    auto amount = 0.0f;

    for (const auto& entry : maps.entries)
    {
        if (! entry.enabled || std::abs (entry.amount) <= macroAmountThreshold || entry.macro >= macroParameters.size())
            continue;

        if (macroDestinationMatchesParameter (parameterID, (MacroDestination) entry.destination))
            amount = juce::jmax (amount, getParameterValue (processor, macroParameters[entry.macro]));
    }

    return amount;
}

void BoundKnob::timerCallback()
{
    const auto amount = macroAmount (processor, parameterID);
    animationPhase += animationStep;

    // Repaints while a macro acts, so the pulse keeps moving, and once more when the amount drops
    // to zero, which clears the ring.
    if (std::abs (amount - shownMacroAmount) > macroAmountThreshold || amount > macroAmountThreshold)
    {
        shownMacroAmount = amount;
        repaint();
    }
}

void BoundKnob::parentHierarchyChanged()
{
    // The value pop-up belongs to the editor, so that it shows whole beside or above the knob rather
    // than cut off inside it; the look-and-feel never puts it below, over the value box.
    auto* popupParent = findParentComponentOfClass<juce::AudioProcessorEditor>();
    // Falls back to the top-level component when no editor holds the knob.
    slider.setPopupDisplayEnabled (true, true, popupParent != nullptr ? popupParent : getTopLevelComponent(), knobPopupTimeoutMs);
}

juce::Rectangle<float> BoundKnob::getValueBoxArea() const noexcept
{
    const auto w = getWidth(), h = getHeight();
    const auto valueHeight = juce::jmin (h, 18);
    // Example with w = 80 and h = 100: the box is (9, 83, 62, 16), inset 9 on each side within the
    // bottom 18 pixels.
    return { 9.0f, (float) (h - valueHeight + 1), (float) juce::jmax (w - 18, 0), (float) juce::jmax (valueHeight - 2, 0) };
}

void BoundKnob::resized()
{
    // The bottom strip is kept for the value box; the slider gets what remains above it.
    const auto body = juce::jmax (0, getHeight() - knobValueHeight);

    if (label.isNotEmpty())
    {
        // A label takes up to 17 pixels at the top, never more than the body.
        const auto top = juce::jmin (body, knobLabelHeight);
        slider.setBounds (0, top, getWidth(), body - top);
    }
    else
    {
        slider.setBounds (0, 0, getWidth(), body);
    }
}

void BoundKnob::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    if (label.isNotEmpty())
    {
        g.setColour (palette::textSecondary.withAlpha ((juce::uint8) 209));
        drawTextLine (g, label, juce::Rectangle<int> (0, 0, w, juce::jmin (h, 18)), juce::Justification::centred,
                      makeUiFont (11.0f, juce::Font::bold));
    }

    if (shownMacroAmount > macroAmountThreshold)
    {
        const auto a = shownMacroAmount;
        const auto bounds = slider.getBounds();
        // The ring is square, 8 pixels smaller than the slider's shorter side, and centred in the
        // slider's bounds.
        const auto size = (float) (juce::jmin (bounds.getWidth(), bounds.getHeight()) - 8);
        const auto x = (float) bounds.getX() + 4.0f + ((float) juce::jmax (bounds.getWidth() - 8, 0) - size) / 2.0f;
        const auto y = (float) bounds.getY() + 9.0f + ((float) juce::jmax (bounds.getHeight() - 18, 0) - size) / 2.0f;
        const auto pulse = (float) std::sin (animationPhase) * 0.5f + 0.5f;

        // The alpha grows with the macro's value and the pulse: at a = 1 it swings between 0.22
        // and 0.28, while near a = 0 it stays close to 0.1.
        g.setColour (withAlphaClamped (accent, (pulse * 0.06f + 0.12f) * a + 0.1f));
        // The stroke is 1.1 pixels thick at a = 0 and 1.8 at a = 1.
        g.drawEllipse (x, y, juce::jmax (size, 0.0f), juce::jmax (size, 0.0f), a * 0.7f + 1.1f);
    }

    const auto valueBox = getValueBoxArea();
    g.setColour (palette::surface.withAlpha ((juce::uint8) 97));
    g.fillRoundedRectangle (valueBox, 4.0f);
    g.setColour (palette::outline.withAlpha ((juce::uint8) 41));
    g.drawRoundedRectangle (valueBox, 4.0f, 0.6f);

    g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 219));
    drawTextLine (g, formatParameterValue (parameterID, slider.getValue(), unitLabel), valueBox, juce::Justification::centred,
                  makeUiFont (10.5f));
}

//==============================================================================
BoundToggle::BoundToggle (TesseranAudioProcessor& processor, const char* parameterID, juce::String label)
{
    button.setButtonText (label);
    button.setClickingTogglesState (true);
    button.setTooltip (label);
    button.setTitle (label);
    button.setDescription ("Toggle " + label);
    addAndMakeVisible (button);

    // With an unknown ID the button still toggles, but it writes to nothing.
    if (auto* parameter = findParameter (processor, parameterID))
        attachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, button);
}

BoundToggle::~BoundToggle() { attachment.reset(); }

void BoundToggle::resized()
{
    button.setBounds (getLocalBounds());
}

//==============================================================================
BoundChoice::BoundChoice (TesseranAudioProcessor& processor, const char* parameterID, juce::String labelText)
    : label (std::move (labelText))
{
    auto* parameter = findParameter (processor, parameterID);

    if (parameter != nullptr)
    {
        // choices keeps every value string, including empty ones, while the box lists only the
        // non-empty ones, with IDs counting up from 1.
        for (const auto& choice : parameter->getAllValueStrings())
        {
            choices.add (choice);

            if (choice.isNotEmpty())
                box.addItem (choice, box.getNumItems() + 1);
        }
    }

    box.setTooltip (label);
    box.setTitle (label);
    box.setDescription ("Choose " + label);
    addAndMakeVisible (box);

    // Attached after the items are added, so the attachment can select the parameter's current
    // item.
    if (parameter != nullptr)
        attachment = std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, box);
}

BoundChoice::~BoundChoice() { attachment.reset(); }

void BoundChoice::markRecommendedItem (int index, const juce::String& reason)
{
    // A repeat with the same index and reason changes nothing, so no item text is rewritten.
    if (index == recommendedIndex && reason == recommendedReason)
        return;

    recommendedIndex = index;
    recommendedReason = reason;

    // Renaming the shown item makes the box read as having no selection; it is selected again below.
    const auto selectedIndex = box.getSelectedItemIndex();

    // Every item is rewritten, so only the item at index carries the mark; a negative index clears
    // all of them.
    for (int i = 0; i < choices.size(); ++i)
    {
        const auto text = i == index ? juce::String::charToString ((juce::juce_wchar) 0x2605) + "  " + choices[i] + "  (RECOMMENDED)"
                                     : choices[i];
        box.changeItemText (i + 1, text);
    }

    // The selection is restored without a notification, so the parameter does not change.
    if (selectedIndex >= 0)
        box.setSelectedItemIndex (selectedIndex, juce::dontSendNotification);

    box.setTooltip (index < 0 ? label : label + " - recommended " + reason);
    box.setDescription (index < 0 ? "Choose " + label : "Choose " + label + ". Recommended: " + reason);
    repaint();
}

int BoundChoice::getLabelWidth() const noexcept
{
    // The same rule as a plain ParameterRow, so choice labels line up with the row labels above
    // and below.
    return juce::jlimit (36, 58, 2 * getWidth() / 5);
}

void BoundChoice::resized()
{
    const auto labelWidth = getLabelWidth();
    box.setBounds (labelWidth, 0, juce::jmax (0, getWidth() - labelWidth), getHeight());
}

void BoundChoice::paint (juce::Graphics& g)
{
    g.setColour (palette::textSecondary.withAlpha ((juce::uint8) 209));
    drawTextLine (g, label, juce::Rectangle<int> (0, 0, juce::jmin (getWidth(), getLabelWidth()), getHeight()), juce::Justification::centredLeft,
                  makeUiFont (11.0f));
}

void BoundChoice::paintOverChildren (juce::Graphics& g)
{
    if (recommendedIndex < 0)
        return;

    const auto bounds = box.getBounds().toFloat();
    // Inset by 0.75 pixels, so the 1-pixel stroke stays inside the box's bounds.
    const juce::Rectangle<float> outline { bounds.getX() + 0.75f, bounds.getY() + 0.75f,
                                           juce::jmax (bounds.getWidth() - 1.5f, 0.0f), juce::jmax (bounds.getHeight() - 1.5f, 0.0f) };
    g.setColour (palette::accent.withAlpha ((juce::uint8) 117));
    g.drawRoundedRectangle (outline, 4.0f, 1.0f);
}

} // namespace tesseran::ui
