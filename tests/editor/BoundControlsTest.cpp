/*
 * Exercises the editor's parameter-bound knob, row, toggle and choice controls against a live
 * processor. HostListener counts the gesture begins, gesture ends and value changes the processor
 * reports. With it, the tests check that each user edit reaches the host as exactly one gesture,
 * and that values set from another thread reach the controls with no gesture and no echoed change.
 * Other tests check value text, layout at several widths, the recommended mark on a choice box,
 * the macro ring on a knob, and where a knob's value pop-up appears. Checks that depend on
 * controls catching up with a parameter wait with pumpMessagesUntil.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/BoundControls.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/StyleProperties.h"
#include "editor/transform/TransformPanel.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/transform/TransformPanelTestAccess.h"
#include "tests/support/BoundControlsTestAccess.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>
#include <thread>

using namespace tesseran;
using namespace tesseran::ui;
using tesseran::test::pumpMessagesUntil;

namespace
{
    /** Counts what a host hears from the processor: gesture begins and ends and value changes. */
    struct HostListener : juce::AudioProcessorListener
    {
        // Registers itself with the processor on construction and removes itself in the
        // destructor, so it must be destroyed before the processor it watches.
        explicit HostListener (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
        {
            processor.addListener (this);
        }

        ~HostListener() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

        // Zeroes all three counters, so each phase of a test counts only its own events.
        void reset() { begins = ends = changes = 0; }

        juce::AudioProcessor& processor;
        // The counters are atomic because setFromAnotherThread makes its changes on a worker
        // thread, where these callbacks can fire.
        std::atomic<int> begins { 0 }, ends { 0 }, changes { 0 };
    };

    juce::RangedAudioParameter& parameterOf (TesseranAudioProcessor& processor, const char* id)
    {
        // Dereferences the result directly, so it is only called with IDs the processor defines.
        return *processor.getValueTreeState().getParameter (id);
    }

    void setFromAnotherThread (juce::RangedAudioParameter& parameter, float value)
    {
        // Sets the value on a separate thread, as host automation would. The join returns only
        // after that thread has finished with the captured parameter reference.
        std::thread host ([&parameter, value] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (value)); });
        host.join();
    }
} // namespace

//==============================================================================
TEST (BoundControls, SendOneGesturePerDragDoubleClickAndAltClick)
{
    TesseranAudioProcessor processor (false);
    BoundKnob knob (processor, pid::cloudStretch, "Stretch", palette::accentBlue);
    knob.setSize (90, 100);
    auto& slider = knob.getSlider();
    auto& parameter = parameterOf (processor, pid::cloudStretch);
    // Presses and drags start from the slider's centre.
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    // The default in the parameter's own units, so it compares directly with slider values.
    const auto defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());

    HostListener host (processor);

    // A drag upwards turns the knob up.
    const auto before = slider.getValue();
    tesseran::test::dragOn (slider, centre, { 0.0f, -40.0f });
    EXPECT_GT (slider.getValue(), before);
    // A drag may send many value changes, but only one begin and one end.
    EXPECT_EQ (host.begins.load(), 1);
    EXPECT_EQ (host.ends.load(), 1);
    EXPECT_GT (host.changes.load(), 0);
    // The parameter, read in its own units, matches the slider, so the drag was written to the
    // processor.
    EXPECT_NEAR (getParameterValue (processor, pid::cloudStretch), (float) slider.getValue(), 1.0e-4f);

    // A double click returns to the default in one gesture, though its first click starts a drag.
    host.reset();
    // The first click of the double click starts a drag, yet only one begin/end pair may reach the
    // host.
    tesseran::test::doubleClickOn (slider, centre);
    EXPECT_NEAR (slider.getValue(), defaultValue, 1.0e-4);
    EXPECT_EQ (host.begins.load(), 1);
    EXPECT_EQ (host.ends.load(), 1);

    // So does a click with Alt held.
    tesseran::test::dragOn (slider, centre, { 0.0f, -30.0f });
    host.reset();
    tesseran::test::clickOn (slider, centre, juce::ModifierKeys::altModifier);
    EXPECT_NEAR (slider.getValue(), defaultValue, 1.0e-4);
    EXPECT_EQ (host.begins.load(), 1);
    EXPECT_EQ (host.ends.load(), 1);

    // A click that changes nothing tells the host nothing.
    host.reset();
    // The knob already sits at its default after the Alt-click, so this click changes no value and
    // must send no gesture.
    tesseran::test::clickOn (slider, centre);
    EXPECT_EQ (host.begins.load(), 0);
    EXPECT_EQ (host.ends.load(), 0);
}

TEST (BoundControls, FollowAutomationWithoutAGestureOrAWriteBack)
{
    TesseranAudioProcessor processor (false);
    BoundKnob knob (processor, pid::filterCutoff, "Cutoff", palette::accentBlue);
    ParameterRow row (processor, pid::globalMix, "Mix", palette::accentBlue);
    BoundToggle toggle (processor, pid::cloudFreeze, "Freeze");
    BoundChoice choice (processor, pid::elasticQuality, "Quality");
    HostListener host (processor);

    // One parameter for each control type: a knob, a row, a toggle and a choice.
    setFromAnotherThread (parameterOf (processor, pid::filterCutoff), 1200.0f);
    setFromAnotherThread (parameterOf (processor, pid::globalMix), 0.25f);
    setFromAnotherThread (parameterOf (processor, pid::cloudFreeze), 1.0f);
    setFromAnotherThread (parameterOf (processor, pid::elasticQuality), 2.0f);

    // Waits until every control shows its new value; the choice's value of 2 selects item index 2.
    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        return std::abs (knob.getSlider().getValue() - 1200.0) < 1.0 && std::abs (BoundControlsTestAccess::slider (row).getValue() - 0.25) < 1.0e-4
               && toggle.getButton().getToggleState() && BoundControlsTestAccess::box (choice).getSelectedItemIndex() == 2;
    }));

    EXPECT_EQ (host.begins.load(), 0);
    EXPECT_EQ (host.ends.load(), 0);
    // Exactly four changes, one per set, and no gestures. A control that wrote the received value
    // back would add more changes.
    EXPECT_EQ (host.changes.load(), 4);
}

TEST (BoundControls, ShowTheirValuesInTheirOwnFormat)
{
    TesseranAudioProcessor processor (false);
    BoundKnob cutoff (processor, pid::filterCutoff, "Cutoff", palette::accentBlue);
    ParameterRow root (processor, pid::sourceRootNote, "Root", palette::accentBlue);
    ParameterRow mix (processor, pid::globalMix, "Mix", palette::accentBlue);

    // The binding puts the parameter's own text functions on the slider; the editor's replace them.
    EXPECT_EQ (cutoff.getSlider().getTextFromValue (12500.0), "12.5 kHz");
    // Each control formats its value through its parameter: 12500 shows as "12.5 kHz", note 60 as
    // "C4" and 0.5 as "50%".
    EXPECT_EQ (BoundControlsTestAccess::slider (root).getTextFromValue (60.0), "C4");
    EXPECT_EQ (BoundControlsTestAccess::slider (mix).getTextFromValue (0.5), "50%");

    // An unknown ID gives a control bound to nothing.
    BoundKnob unbound (processor, "no.such.parameter", "Nothing", palette::accentBlue);
    unbound.setSize (80, 90);
    EXPECT_FLOAT_EQ (BoundKnob::macroAmount (processor, "no.such.parameter"), 0.0f);
}

TEST (BoundControls, LayOutRowsKnobsAndChoices)
{
    TesseranAudioProcessor processor (false);
    ParameterRow row (processor, pid::sourceStart, "Start", palette::accentBlue);

    struct Case
    {
        bool bar;
        int width;
        int labelWidth, valueWidth;
        juce::Rectangle<int> slider;
    };

    // Expected widths and slider bounds for each case. At width 60, the label (36) and the value
    // (46) already take more than the row, so the slider gets zero width.
    const Case cases[] {
        { false, 150, 58, 46, { 59, 0, 38, 24 } },   // 2w/5 = 60, held to 58; narrow value
        { false, 200, 58, 62, { 59, 0, 72, 24 } },
        { false, 60, 36, 46, { 37, 0, 0, 24 } },     // nothing left for the slider
        { true, 180, 45, 50, { 45, 0, 77, 24 } },
        { true, 260, 56, 62, { 56, 0, 134, 24 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + (c.bar ? " bar" : ""));

        // The bar cases come last, because the style stays set for every later case.
        if (c.bar)
            row.setModulationBarStyle (false);

        row.setSize (c.width, 24);
        EXPECT_EQ (row.getLabelWidth(), c.labelWidth);
        EXPECT_EQ (row.getValueWidth(), c.valueWidth);
        EXPECT_EQ (BoundControlsTestAccess::slider (row).getBounds(), c.slider);
    }

    // Passing true adds the primary modulation-bar style and the accent track colour on top of the
    // plain bar style.
    row.setModulationBarStyle (true);
    EXPECT_TRUE (style::isSet (BoundControlsTestAccess::slider (row), style::modulationBar));
    EXPECT_TRUE (style::isSet (BoundControlsTestAccess::slider (row), style::primaryModulationBar));
    EXPECT_EQ (BoundControlsTestAccess::slider (row).findColour (juce::Slider::trackColourId), palette::accent);

    BoundKnob labelled (processor, pid::cloudBlur, "Blur", palette::accentSky);
    labelled.setSize (120, 100);
    // With a label, the slider leaves 17 px above it and 20 px below it in the knob's 100 px
    // height.
    EXPECT_EQ (labelled.getSlider().getBounds(), juce::Rectangle<int> (0, 17, 120, 63));
    BoundKnob bare (processor, pid::cloudBlur, "", palette::accentSky);
    bare.setSize (120, 10);
    // Without a label, at height 10, the slider keeps the full width but gets no height.
    EXPECT_EQ (bare.getSlider().getBounds(), juce::Rectangle<int> (0, 0, 120, 0));

    BoundChoice choice (processor, pid::elasticQuality, "Quality");
    choice.setSize (200, 30);
    // The box starts at 58, the same label width a 200 px row uses, and fills the remaining 142
    // px.
    EXPECT_EQ (BoundControlsTestAccess::box (choice).getBounds(), juce::Rectangle<int> (58, 0, 142, 30));
}

TEST (BoundControls, MarkARecommendedItemAndClearTheMarkAgain)
{
    TesseranAudioProcessor processor (false);
    BoundChoice choice (processor, pid::elasticQuality, "Quality");
    choice.setSize (260, 30);
    auto& box = BoundControlsTestAccess::box (choice);
    // Three items with Standard selected; its index is 1 and its ID is 2, since the IDs start at
    // 1.
    ASSERT_EQ (box.getNumItems(), 3);
    ASSERT_EQ (box.getSelectedItemIndex(), 1);
    const auto star = juce::String::charToString ((juce::juce_wchar) 0x2605);

    // The outline shows on the box's left edge, away from its text.
    const auto edgeOf = [&choice]
    {
        // Samples the rendered pixel one inside the box's left edge, at half height.
        const auto image = tesseran::test::snapshotOn (choice, palette::backdrop);
        return image.getPixelAt (BoundControlsTestAccess::box (choice).getX() + 1, choice.getHeight() / 2);
    };

    const auto plainEdge = edgeOf();
    // The outline counts as shown when that pixel's colour differs from the unmarked baseline by
    // more than 20.
    const auto outlined = [&] { return tesseran::test::colourDistance (edgeOf(), plainEdge) > 20; };

    EXPECT_FALSE (outlined());

    // Marking the selected item renames it; it stays selected.
    for (const auto index : { 2, 1 })
    {
        SCOPED_TRACE (index);
        // Marking index 2 and then index 1 moves the mark, but the selection stays on index 1 both
        // times.
        choice.markRecommendedItem (index, "fits 120 BPM");
        EXPECT_EQ (BoundControlsTestAccess::recommendedIndex (choice), index);
        // The marked text is the star, two spaces and the item's name.
        EXPECT_EQ (box.getItemText (index), star + "  " + box.getItemText (index).fromFirstOccurrenceOf (star + "  ", false, false));
        EXPECT_TRUE (box.getItemText (index).endsWith ("  (RECOMMENDED)"));
        EXPECT_EQ (box.getSelectedItemIndex(), 1);
        EXPECT_EQ (box.getSelectedId(), 2);
        EXPECT_EQ (box.getTooltip(), "Quality - recommended fits 120 BPM");
        EXPECT_EQ (box.getDescription(), "Choose Quality. Recommended: fits 120 BPM");
        EXPECT_TRUE (outlined());
    }

    // The loop ended by marking index 1, the selected item, so the box's own text carries the
    // mark.
    EXPECT_EQ (box.getText(), star + "  Standard  (RECOMMENDED)");

    // Index -1 clears the mark. Item names, tooltip and description return to their plain forms,
    // and the selection is kept.
    choice.markRecommendedItem (-1, {});
    EXPECT_EQ (box.getItemText (0), "Draft");
    EXPECT_EQ (box.getItemText (1), "Standard");
    EXPECT_EQ (box.getItemText (2), "High");
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (box.getText(), "Standard");
    EXPECT_EQ (box.getTooltip(), "Quality");
    EXPECT_EQ (box.getDescription(), "Choose Quality");
    EXPECT_FALSE (outlined());
}

TEST (BoundControls, RingAKnobWhileAMacroDrivesIt)
{
    TesseranAudioProcessor processor (false);
    BoundKnob knob (processor, pid::grainPitch, "Pitch", palette::accentBlue);
    knob.setSize (90, 100);

    MacroMapData maps;
    // Mapping slot 5 is enabled and drives the pitch destination from the drift macro, with amount
    // 0.5.
    maps.entries[5] = { true, (std::uint8_t) Macro::drift, (std::uint8_t) MacroDestination::pitch, 0.5f };
    processor.getMacroModel().setMaps (maps);
    setParameterWithGesture (processor, pid::macroDrift, 0.8f);

    // The reported amount is 0.8, the macro's value, not the value scaled by the 0.5 mapping
    // amount. Both pitch parameters share the destination, while spray is not mapped and reads 0.
    EXPECT_NEAR (BoundKnob::macroAmount (processor, pid::grainPitch), 0.8f, 1.0e-6f);
    EXPECT_NEAR (BoundKnob::macroAmount (processor, pid::cloudPitch), 0.8f, 1.0e-6f);
    EXPECT_FLOAT_EQ (BoundKnob::macroAmount (processor, pid::grainSpray), 0.0f);

    const auto withoutRing = tesseran::test::snapshotOn (knob, palette::backdrop);
    // The ring's shown amount follows the macro over message-loop ticks. Once it passes 0.79, more
    // than 50 pixels must differ from the ringless snapshot, with a tolerance of 4.
    ASSERT_TRUE (pumpMessagesUntil ([&knob] { return BoundControlsTestAccess::shownMacroAmount (knob) > 0.79f; }));
    EXPECT_GT (tesseran::test::countDifferentPixels (tesseran::test::snapshotOn (knob, palette::backdrop), withoutRing, 4), 50);

    // The macro at 0, or a mapping whose amount is 0, leaves no ring.
    setParameterWithGesture (processor, pid::macroDrift, 0.0f);
    EXPECT_FLOAT_EQ (BoundKnob::macroAmount (processor, pid::grainPitch), 0.0f);
    ASSERT_TRUE (pumpMessagesUntil ([&knob] { return BoundControlsTestAccess::shownMacroAmount (knob) == 0.0f; }));

    setParameterWithGesture (processor, pid::macroDrift, 1.0f);
    // With the macro at full, a mapping amount of 0 still reports 0.
    maps.entries[5].amount = 0.0f;
    processor.getMacroModel().setMaps (maps);
    EXPECT_FLOAT_EQ (BoundKnob::macroAmount (processor, pid::grainPitch), 0.0f);

    // A disabled mapping drives nothing either.
    maps.entries[5].amount = -0.7f;
    maps.entries[5].enabled = false;
    processor.getMacroModel().setMaps (maps);
    EXPECT_FLOAT_EQ (BoundKnob::macroAmount (processor, pid::grainPitch), 0.0f);
}

TEST (BoundControls, AKnobsValuePopupShowsWholeInTheEditorAndNeverOverTheValue)
{
    // Every knob of the window at its default size, with each engine's controls shown, pressed and
    // turned: the pop-up with the value being set lies inside the editor, so that nothing of it is cut
    // off, and leaves the knob's own value box free.
    TesseranAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    const auto visibleKnobs = [&editor]
    {
        std::vector<BoundKnob*> knobs;
        std::function<void (juce::Component&)> collect = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                // Skips hidden or empty components along with their whole subtrees; knobs are also
                // searched for child knobs.
                if (! child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
                    continue;

                if (auto* knob = dynamic_cast<BoundKnob*> (child))
                    knobs.push_back (knob);

                collect (*child);
            }
        };

        collect (*editor);
        return knobs;
    };

    auto& engine = parameterOf (processor, pid::globalEngine);
    auto* const transform = tesseran::test::findDescendant<TransformPanel> (*editor);
    ASSERT_NE (transform, nullptr);
    int knobsSeen = 0;

    // Engine indices 0 to 3, each switched in turn so that its controls become visible.
    for (int engineIndex = 0; engineIndex < 4; ++engineIndex)
    {
        // The transform panel follows the engine at its next tick and shows that engine's controls.
        engine.setValueNotifyingHost (engine.convertTo0to1 ((float) engineIndex));
        // Waits until the transform panel reports the new engine before the knobs are collected.
        ASSERT_TRUE (pumpMessagesUntil ([transform, engineIndex] { return TransformPanelTestAccess (*transform).shownEngine() == engineIndex; }));

        for (auto* knob : visibleKnobs())
        {
            auto& slider = knob->getSlider();
            SCOPED_TRACE (slider.getTitle().toStdString());
            ++knobsSeen;

            // The check runs while the drag is still held, when the slider's pop-up exists.
            tesseran::test::holdDragOn (slider, slider.getLocalBounds().getCentre().toFloat(), { 0.0f, -20.0f }, [&]
            {
                auto* popup = slider.getCurrentPopupDisplay();
                ASSERT_NE (popup, nullptr);
                // The pop-up is a child of the editor, so its bounds are already in editor
                // coordinates. The value box is converted into the same space before the two are
                // compared.
                ASSERT_EQ (popup->getParentComponent(), editor.get());

                const auto popupArea = popup->getBounds();
                const auto valueBox = editor->getLocalArea (knob, BoundControlsTestAccess::valueBoxArea (*knob));
                EXPECT_TRUE (editor->getLocalBounds().contains (popupArea)) << popupArea.toString() << " in " << editor->getLocalBounds().toString();
                EXPECT_FALSE (popupArea.intersects (valueBox)) << popupArea.toString() << " over " << valueBox.toString();
                EXPECT_GT (popupArea.getHeight(), 12);
            });
        }
    }

    // The count covers every engine's pass, so a knob visible under several engines is counted
    // once per engine.
    EXPECT_GT (knobsSeen, 12);
}
