/*
 * Builds the render dialog's two columns of labelled rows from an export request and reads the
 * user's choices back into a request. The constructor adds one row per control through
 * initialiseCombo or initialiseText, which both go through addRow, so the order of those calls
 * fixes each control's column and row. Every combo box and text field forwards its change to the
 * one onChange hook. fillExportRequest maps the output length box's index back onto a scope and a
 * length, and resized lays the rows out as two columns of seven.
 */
#include "editor/header/RenderSettingsPanel.h"

#include "editor/LayoutSlicers.h"
#include "editor/ParameterValues.h"
#include "editor/UiText.h"

namespace tesseran::ui
{

namespace
{
    // resized reads rows[column * rowsPerColumn + index] for both columns, so the constructor must
    // add exactly twice this many rows; it adds fourteen.
    constexpr int rowsPerColumn = 7;
    constexpr int columnInset = 4, maximumLabelWidth = 128, labelInset = 2, rowGap = 4, reservedHeight = 24;
    constexpr float labelFontHeight = 11.0f;

    // The output length's items, in the order of the box.
    enum OutputLengthItem
    {
        // The values are the box's item indices, full 0 to loopCyclesItem 5. fillExportRequest
        // turns an item after selection into length item - 1, so TARGET TIME (2) gives 1 and the
        // round trip with outputLengthItemFor holds only while ExportLength counts up from
        // targetSeconds at 1 in this same order.
        full, selection, targetTime, targetBars, maximumLength, loopCyclesItem
    };

    // Indexed by OutputLengthItem, both to fill the box and to name a request in outputLengthName.
    const juce::StringArray outputLengthItems { "FULL", "SELECTION", "TARGET TIME", "TARGET BARS", "MAX LENGTH", "LOOP CYCLES" };

    // In the order of ExportBitDepth.
    const juce::StringArray wavFormatItems { "16-bit PCM", "24-bit PCM", "32-bit float" };

    // FULL needs both the whole-sample scope and the stretched length. A whole-sample request with
    // another length shows that length's item, and a region request with the stretched length, or
    // any length not listed below, shows SELECTION.
    int outputLengthItemFor (const ExportRequest& request)
    {
        if (request.rendersWholeSample() && request.length == (int) ExportLength::stretched)
            return full;

        switch (request.length)
        {
            case (int) ExportLength::targetSeconds: return targetTime;
            case (int) ExportLength::targetBars:    return targetBars;
            case (int) ExportLength::maximumLength: return maximumLength;
            case (int) ExportLength::loopCycles:    return loopCyclesItem;
            default:                                return selection;
        }
    }

    // A field holds digits and points only; its value is the number its text begins with.
    double readField (const juce::TextEditor& field)
    {
        return field.getText().getDoubleValue();
    }

    // Serves the Off/On, Exclude/Include and Manual/Auto boxes, whose second item means true; a
    // box with nothing selected (index -1) reads as false.
    bool secondItemChosen (const juce::ComboBox& combo)
    {
        return combo.getSelectedItemIndex() == 1;
    }
} // namespace

RenderSettingsPanel::RenderSettingsPanel (const ExportRequest& request)
{
    // The first seven rows (output length, its four fields, WAV format, sample rate) fill the left
    // column and the next seven the right.
    initialiseCombo (outputLength, "Output length", outputLengthItems);
    // Without notification, so the combo's change callback does not fire while the panel is being
    // set up.
    outputLength.setSelectedItemIndex (outputLengthItemFor (request), juce::dontSendNotification);
    initialiseText (targetSeconds, "Target seconds", request.seconds, 2);
    initialiseText (targetBars, "Target bars", request.bars, 2);
    initialiseText (maximumSeconds, "Maximum seconds", request.maximumSeconds, 2);
    initialiseText (loopCycles, "Loop cycles", request.loopCycles, 2);
    initialiseCombo (wavFormat, "WAV format", wavFormatItems);
    // The stored bit depth is used directly as the index, which is why wavFormatItems follows
    // ExportBitDepth's order.
    wavFormat.setSelectedItemIndex (request.bitDepth, juce::dontSendNotification);
    initialiseCombo (sampleRate, "Sample rate", { "Source sample rate", "Host sample rate" });
    sampleRate.setSelectedItemIndex (request.sampleRate, juce::dontSendNotification);

    initialiseCombo (ending, "Ending", { "Hard Cut", "Short Fade", "Custom Fade", "Finish Gate Step", "Finish Beat", "Finish Bar" });
    ending.setSelectedItemIndex (request.ending, juce::dontSendNotification);
    // The fade length is shown with three decimals, the other fields with two.
    initialiseText (customFadeSeconds, "Custom fade seconds", request.fadeSeconds, 3);
    initialiseCombo (normalize, "Normalize", { "Off", "On" });
    normalize.setSelectedItemIndex (request.normalize ? 1 : 0, juce::dontSendNotification);
    initialiseCombo (effectTail, "Effect tail", { "Exclude", "Include" });
    effectTail.setSelectedItemIndex (request.includeTail ? 1 : 0, juce::dontSendNotification);
    initialiseCombo (tailMode, "Tail mode", { "Manual", "Auto" });
    tailMode.setSelectedItemIndex (request.autoTail ? 1 : 0, juce::dontSendNotification);
    initialiseText (manualTailSeconds, "Manual tail seconds", request.tailSeconds, 2);
    initialiseText (maximumTailSeconds, "Maximum tail seconds", request.maximumTailSeconds, 2);

    setTitle ("Render settings");
    setDescription ("Output length, WAV format, ending, and effect tail settings");
    setSize (initialWidth, initialHeight);
}

RenderSettingsPanel::~RenderSettingsPanel() = default;

juce::String RenderSettingsPanel::outputLengthName (const ExportRequest& request)
{
    // Goes through outputLengthItemFor, so it names a request exactly as the box would show it.
    return outputLengthItems[outputLengthItemFor (request)];
}

juce::String RenderSettingsPanel::wavFormatName (const ExportRequest& request)
{
    return wavFormatItems[(int) request.bitDepthMode()];
}

void RenderSettingsPanel::initialiseCombo (juce::ComboBox& combo, const juce::String& label, const juce::StringArray& items)
{
    // Item ids start at 1 because a ComboBox treats id 0 as no selection; the panel reads and
    // writes by index only.
    combo.addItemList (items, 1);
    addRow (label, combo);
    combo.onChange = [this] { if (onChange) onChange(); };
}

void RenderSettingsPanel::initialiseText (juce::TextEditor& field, const juce::String& label, double value, int decimals)
{
    // false: setting the starting text sends no text-change message.
    field.setText (formatFixed (value, decimals), false);
    field.setInputRestrictions (maximumFieldLength, fieldCharacters);
    field.setSelectAllWhenFocused (true);
    addRow (label, field);
    field.onTextChange = [this] { if (onChange) onChange(); };
}

void RenderSettingsPanel::addRow (const juce::String& label, juce::Component& control)
{
    auto rowLabel = std::make_unique<juce::Label> (juce::String(), label);
    rowLabel->setFont (makeUiFont (labelFontHeight));
    rowLabel->setJustificationType (juce::Justification::centredLeft);
    rowLabel->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*rowLabel);

    control.setTitle (label);
    control.setDescription (label + " for the rendered WAV");
    addAndMakeVisible (control);

    // The row is stored in call order, which is the order resized lays out.
    rows.push_back ({ std::move (rowLabel), &control });
}

ExportRequest RenderSettingsPanel::fillExportRequest (ExportRequest base) const
{
    const auto lengthItem = outputLength.getSelectedItemIndex();
    // Only FULL renders the whole sample; SELECTION and every length item render the region.
    base.scope = lengthItem == full ? (int) ExportScope::wholeSample : (int) ExportScope::region;
    // MAX LENGTH (index 4) gives length 3; FULL, SELECTION and an empty box (-1, which also yields
    // the region scope) all give the stretched length.
    base.length = lengthItem > selection ? lengthItem - 1 : (int) ExportLength::stretched;
    base.seconds = readField (targetSeconds);
    base.bars = readField (targetBars);
    base.maximumSeconds = readField (maximumSeconds);
    base.loopCycles = readField (loopCycles);
    base.bitDepth = wavFormat.getSelectedItemIndex();
    base.sampleRate = sampleRate.getSelectedItemIndex();

    base.ending = ending.getSelectedItemIndex();
    base.fadeSeconds = readField (customFadeSeconds);
    base.normalize = secondItemChosen (normalize);
    base.includeTail = secondItemChosen (effectTail);
    base.autoTail = secondItemChosen (tailMode);
    base.tailSeconds = readField (manualTailSeconds);
    base.maximumTailSeconds = readField (maximumTailSeconds);
    return base;
}

void RenderSettingsPanel::resized()
{
    const auto width = getWidth(), height = juce::jmax (getHeight(), 0);
    // For the initial width of 680 this gives 340, so the left column starts at x 4 and the right
    // at 344, each 332 wide.
    const auto half = juce::jmin (width, width / 2);

    const juce::Rectangle<int> columns[] { { columnInset, 0, juce::jmax (half - 2 * columnInset, 0), height },
                                           { half + columnInset, 0, juce::jmax (width - half - 2 * columnInset, 0), height } };

    for (size_t column = 0; column < 2; ++column)
    {
        const auto area = columns[column];
        // Two fifths of the column, capped at 128: a 332-wide column gets 132, cut to 128.
        const auto labelWidth = juce::jmin (area.getWidth(), juce::jmin (2 * area.getWidth() / 5, maximumLabelWidth));
        // The reserved height is taken off before dividing: the initial 250 gives (250 - 24) / 7 =
        // 32.
        const auto rowHeight = (area.getHeight() - reservedHeight) / rowsPerColumn;
        VerticalSlicer slicer (area.getY(), area.getHeight());

        for (size_t index = 0; index < (size_t) rowsPerColumn; ++index)
        {
            auto& row = rows[column * rowsPerColumn + index];
            int taken = 0;
            // taken is the height the slicer actually handed out, which the bounds below use
            // rather than rowHeight.
            const auto top = slicer.take (rowHeight, taken);

            row.label->setBounds (area.getX() + labelInset, top, juce::jmax (labelWidth - 2 * labelInset, 0), taken);
            // The control sits right of the label, inset by labelInset on every side within its
            // row.
            row.control->setBounds (area.getX() + labelWidth + labelInset, top + labelInset,
                                    juce::jmax (area.getWidth() - labelWidth - 2 * labelInset, 0), juce::jmax (taken - 2 * labelInset, 0));
            slicer.skip (rowGap);
        }
    }
}

} // namespace tesseran::ui
