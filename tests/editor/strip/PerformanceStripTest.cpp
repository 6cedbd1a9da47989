/*
 * Tests for the performance strip of macro and effect cards: the strip's layout arithmetic, the
 * positions of knobs and motif inside each card, the macro cards' mapping descriptions and
 * animation, and the effect cards' binding to their parameters. The tests in the anonymous
 * namespace build a real processor, drive its parameters from a separate thread or through state
 * blobs, then pump the message loop until the editor side has caught up. Card bounds are taken
 * from the same computePerformanceStripLayout, computeKnobBounds and computeLayout functions that
 * the components use, so the pixel checks and the layout checks agree on where each card is.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/StyleProperties.h"
#include "editor/strip/PerformanceStrip.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/strip/StripTestAccess.h"

#include <thread>

using namespace tesseran;
using namespace tesseran::ui;
using tesseran::test::pumpMessagesUntil;

namespace
{
    juce::RangedAudioParameter& parameterOf (TesseranAudioProcessor& processor, const char* id)
    {
        // Dereferences the lookup without a check, so an id the value tree state does not know is
        // a test bug.
        return *processor.getValueTreeState().getParameter (id);
    }

    // Host automation arrives on a thread of the host's.
    void automate (TesseranAudioProcessor& processor, const char* id, float value)
    {
        auto& parameter = parameterOf (processor, id);
        // The value is set off the message thread and the thread is joined at once, so the editor
        // only sees the change through its own listeners; callers must pump messages before
        // checking the UI.
        std::thread host ([&parameter, value] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (value)); });
        host.join();
    }

    /** Counts one parameter's gesture begins and ends. */
    struct GestureCount : juce::AudioProcessorParameter::Listener
    {
        // Registers itself on construction and unregisters in the destructor, so a count must not
        // outlive the processor that owns its parameter.
        explicit GestureCount (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCount() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override {}
        // The conditional yields a reference to one of the two counters, so a start bumps begins
        // and an end bumps ends.
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        juce::AudioProcessorParameter& parameter;
        int begins = 0, ends = 0;
    };

    /** A state blob of a fresh processor with one bool parameter set. */
    juce::MemoryBlock stateWith (const char* id, bool on)
    {
        // A separate processor is used so the blob reflects only this one change and the processor
        // under test is left untouched.
        TesseranAudioProcessor source (false);
        auto& parameter = parameterOf (source, id);
        // A bool parameter is written in normalised form, so 1 means on and 0 means off.
        parameter.setValueNotifyingHost (on ? 1.0f : 0.0f);
        juce::MemoryBlock state;
        source.getStateInformation (state);
        return state;
    }

    // Pixels that differ between two same-sized areas of one picture: a card's margin against another's.
    int differingPixels (const juce::Image& image, juce::Rectangle<int> a, juce::Rectangle<int> b)
    {
        int different = 0;

        // Walks a's size only; b is assumed to be at least as large. A colour distance above 2
        // counts as different, which tolerates small rounding differences in the rendered fill.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (tesseran::test::colourDistance (image.getPixelAt (a.getX() + x, a.getY() + y), image.getPixelAt (b.getX() + x, b.getY() + y)) > 2)
                    ++different;

        return different;
    }

    // The strip of card between its left edge and its toggle and knob: only the card's own fill shows there.
    juce::Rectangle<int> leftMargin (juce::Rectangle<int> card)
    {
        // A 5 px wide column, 3 px in from the card's left edge and 12 px in from top and bottom;
        // for a card at the origin that is 112 by 233, it is (3, 12, 5, 209).
        return { card.getX() + 3, card.getY() + 12, 5, card.getHeight() - 24 };
    }
} // namespace

//==============================================================================
TEST (PerformanceStrip, LaysOutItsCardsAtTheWindowsWidths)
{
    struct Case
    {
        int width, height;
        std::array<int, 4> macroX, macroWidths, effectX, effectWidths;
    };

    // Worked for 1400: 1380 inner = 901 macros + 10 gap + 469 effects; 901 less three 8 px gaps
    // leaves 877, so 219 each with the remainder making the last 220; 469 less 24 leaves 445, so
    // 111 each with the last 112.
    const Case cases[] {
        // Inner width 1380: effects 469 px (34 %), macros 901 px in columns of 219 and a last of 220.
        { 1400, 249, { 10, 237, 464, 691 }, { 219, 219, 219, 220 }, { 921, 1040, 1159, 1278 }, { 111, 111, 111, 112 } },
        // The smallest window: the effects keep 390 px.
        { 1075, 161, { 10, 175, 340, 505 }, { 157, 157, 157, 160 }, { 675, 774, 873, 972 }, { 91, 91, 91, 93 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto layout = computePerformanceStripLayout (c.width, c.height);

        for (size_t i = 0; i < 4; ++i)
        {
            // Every card sits 8 px from the top and is 16 px shorter than the strip.
            EXPECT_EQ (layout.macros[i], juce::Rectangle<int> (c.macroX[i], 8, c.macroWidths[i], c.height - 16));
            EXPECT_EQ (layout.effects[i], juce::Rectangle<int> (c.effectX[i], 8, c.effectWidths[i], c.height - 16));
        }

        // The last effect card's right edge is the strip's right edge less the 10 px outer margin.
        EXPECT_EQ (layout.effects[3].getRight(), c.width - 10);
    }

    // Narrower than the effects want: they take all, the macros nothing, and nothing is negative.
    for (const auto& size : { juce::Point<int> (300, 100), juce::Point<int> (0, 0), juce::Point<int> (15, 10) })
    {
        const auto layout = computePerformanceStripLayout (size.x, size.y);

        for (const auto& card : layout.macros)
        {
            EXPECT_EQ (card.getWidth(), 0);
            EXPECT_GE (card.getHeight(), 0);
        }

        for (const auto& card : layout.effects)
        {
            EXPECT_GE (card.getWidth(), 0);
            EXPECT_GE (card.getHeight(), 0);
            // For widths of 10 or less the bound stays at 10, the left margin, so a zero-sized
            // strip still gives a well-formed, non-negative layout.
            EXPECT_LE (card.getRight(), juce::jmax (size.x - 10, 10));
        }
    }
}

TEST (PerformanceStrip, PlacesTheKnobsAndTheMotifInsideTheirCards)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> knob;
    };

    // In the wider cases the knob is centred horizontally: (219 - 153) / 2 = 33 and (300 - 154) /
    // 2 = 73. At 15 px wide there is no room left after the margins, so the side collapses to 0.
    const Case cases[] {
        // 120 px tall: the knob area is 40 px high, so the side is min (180, 40, 154).
        { 200, 120, { 80, 32, 40, 40 } },
        { 219, 233, { 33, 32, 153, 153 } },
        { 300, 400, { 73, 115, 154, 154 } },
        { 15, 50, { 10, 32, 0, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MacroModule::computeKnobBounds (c.width, c.height), c.knob) << c.width << " x " << c.height;

    // The motif area keeps a 10 px margin on each side: 219 - 20 = 199 wide.
    EXPECT_EQ (MacroModule::computeMotifArea (219, 233), juce::Rectangle<int> (10, 34, 199, 167));
    EXPECT_EQ (MacroModule::computeMotifArea (10, 10), juce::Rectangle<int> (10, 12, 0, 0));

    const auto effect = EffectModule::computeLayout (111, 233);
    // The toggle spans the card less 10 px each side (111 - 20 = 91); the knob starts 4 px under
    // it (10 + 26 + 4 = 40) and runs to 10 px above the bottom (233 - 40 - 10 = 183).
    EXPECT_EQ (effect.toggle, juce::Rectangle<int> (10, 10, 91, 26));
    EXPECT_EQ (effect.knob, juce::Rectangle<int> (10, 40, 91, 183));

    const auto tiny = EffectModule::computeLayout (30, 32);
    // In a 32 px tall card the toggle shrinks to 12 px and leaves the knob no height, so a cramped
    // card gives zero sizes and never negative ones.
    EXPECT_EQ (tiny.toggle, juce::Rectangle<int> (10, 10, 10, 12));
    EXPECT_EQ (tiny.knob, juce::Rectangle<int> (10, 22, 10, 0));

    // The cards put their children where the layouts say.
    TesseranAudioProcessor processor (false);
    PerformanceStrip strip (processor);
    strip.setSize (1400, 249);
    EXPECT_EQ (StripTestAccess::knob (StripTestAccess::macro (strip, 0)).getBounds(), MacroModule::computeKnobBounds (219, 233));
    // The fourth effect card is 112 px wide, one more than the others, because it takes the
    // leftover pixel at 1400 wide.
    EXPECT_EQ (StripTestAccess::knob (StripTestAccess::effect (strip, 3)).getBounds(), EffectModule::computeLayout (112, 233).knob);
}

//==============================================================================
TEST (MacroModule, ListsWhatEachMacroControlsWithTheFactoryTable)
{
    TesseranAudioProcessor processor (false);
    PerformanceStrip strip (processor);

    // The factory table lists its mappings in table order, each with a signed whole percentage;
    // the title check below adds " macro" to the name.
    const juce::String expected[] {
        "MELT currently controls: Cloud blur +70%, Cloud window +35%, Transient blend -50%, Filter cutoff -60%, Reverb damping +30%",
        "PULSE currently controls: Gate depth +80%, Step depth +60%, Event depth +50%",
        "DRIFT currently controls: Grain position +20%, Pitch +10%, Grain spray +70%, Tape wow +60%, Tape flutter +25%",
        "SPACE currently controls: Delay mix +65%, Reverb mix +75%, Stereo width +60%, Reverb damping +35%",
    };
    const char* names[] { "MELT", "PULSE", "DRIFT", "SPACE" };

    for (int i = 0; i < 4; ++i)
    {
        auto& module = StripTestAccess::macro (strip, i);
        EXPECT_EQ (StripTestAccess::knob (module).getTooltip(), expected[i]);
        EXPECT_EQ (StripTestAccess::knob (module).getDescription(), expected[i]);
        EXPECT_EQ (module.getDescription(), expected[i]);
        EXPECT_EQ (module.getTitle(), juce::String (names[i]) + " macro");
        EXPECT_EQ (StripTestAccess::knob (module).getTitle(), juce::String (names[i]) + " macro");
    }
}

TEST (MacroModule, SkipsMappingsThatMoveNothingAndRoundsHalvesAwayFromZero)
{
    MacroMapData maps;
    // Entries with an absolute amount of 0.001 or less are dropped, even though the larger 0.0015
    // below is still listed and reads as +0%.
    maps.entries[0] = { true, 1, 3, 0.001f };      // too small to count
    maps.entries[1] = { true, 1, 4, -0.0009f };
    maps.entries[2] = { false, 1, 5, 0.8f };       // disabled
    maps.entries[3] = { true, 2, 6, 0.8f };        // another macro
    EXPECT_EQ (MacroModule::destinationText (maps, 1, "PULSE"), "PULSE currently controls: No assigned destinations");

    maps.entries[4] = { true, 1, 7, 0.125f };
    maps.entries[5] = { true, 1, 9, -0.125f };
    maps.entries[6] = { true, 1, 20, 0.0015f };    // beyond the table: named "Destination"
    // 0.125 becomes 12.5 %, which rounds away from zero to +13 and -13; destinations 7 and 9 name
    // table rows, while 20 falls back to the generic name. The entries are listed in the order
    // they are stored.
    EXPECT_EQ (MacroModule::destinationText (maps, 1, "PULSE"),
               "PULSE currently controls: Event depth +13%, Pitch -13%, Destination +0%");
}

TEST (MacroModule, ShowsANewTableOnTheTwelfthTick)
{
    TesseranAudioProcessor processor (false);
    // Index 3 selects which macro's mappings this card reads from the model.
    MacroModule module (processor, pid::macroSpace, "SPACE", palette::accent, 3);
    MacroModuleTestAccess access (module);
    const auto factory = StripTestAccess::knob (module).getTooltip();

    MacroMapData maps;
    maps.entries[0] = { true, 3, 13, 0.5f };
    processor.getMacroModel().setMaps (maps);

    // The description is rebuilt only on the tick numbered ticksPerDescription, so after one tick
    // fewer the tooltip must still show the factory text.
    for (int tick = 1; tick < MacroModule::ticksPerDescription; ++tick)
        access.tick();

    EXPECT_EQ (StripTestAccess::knob (module).getTooltip(), factory);
    access.tick();
    // A 0.5 amount on destination 13 gives +50%, and the card's own description changes along with
    // the knob's tooltip.
    EXPECT_EQ (StripTestAccess::knob (module).getTooltip(), "SPACE currently controls: Delay mix +50%");
    EXPECT_EQ (module.getDescription(), "SPACE currently controls: Delay mix +50%");

    // An index beyond the four macros reads SPACE's mappings.
    MacroModule beyond (processor, pid::macroSpace, "FIFTH", palette::accent, 7);
    // The card was built after setMaps, so its first description already reads the new table;
    // index 7 falls back to the last macro's mappings.
    EXPECT_EQ (StripTestAccess::knob (beyond).getTooltip(), "FIFTH currently controls: Delay mix +50%");
}

TEST (MacroModule, ShowsItsValueAsAWholePercentAndFollowsAutomation)
{
    TesseranAudioProcessor processor (false);
    MacroModule module (processor, pid::macroMelt, "MELT", palette::accentSoft, 0);
    auto& knob = StripTestAccess::knob (module);

    // One third rounds to a whole 33%, with no decimals.
    EXPECT_EQ (knob.getTextFromValue (1.0 / 3.0), "33%");
    EXPECT_EQ (knob.getTextFromValue (0.0), "0%");
    EXPECT_EQ (knob.getTextFromValue (1.0), "100%");
    EXPECT_TRUE (style::isSet (knob, style::primaryKnob));
    EXPECT_EQ (knob.findColour (juce::Slider::rotarySliderFillColourId), palette::accentSoft);

    automate (processor, pid::macroMelt, 1.0f / 3.0f);
    // Automation comes from another thread, so the knob only follows after the message loop runs;
    // the 1e-4 tolerance absorbs float rounding of one third.
    ASSERT_TRUE (pumpMessagesUntil ([&knob] { return std::abs (knob.getValue() - 1.0 / 3.0) < 1.0e-4; }));
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "33%");
}

TEST (MacroModule, SendsOneGesturePerDragAndDoubleClickAndNoneForAStillClick)
{
    TesseranAudioProcessor processor (false);
    MacroModule module (processor, pid::macroDrift, "DRIFT", palette::accent, 2);
    module.setSize (219, 233);
    auto& knob = StripTestAccess::knob (module);
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    GestureCount gestures (parameterOf (processor, pid::macroDrift));

    // A press and release without movement must send no gesture at all, so the host sees no empty
    // begin/end pair.
    tesseran::test::clickOn (knob, centre);
    EXPECT_EQ (gestures.begins, 0);
    EXPECT_EQ (gestures.ends, 0);

    // Dragging 60 px upward raises the value noticeably and is wrapped in exactly one begin and
    // one end.
    tesseran::test::dragOn (knob, centre, { 0.0f, -60.0f });
    EXPECT_GT (getParameterValue (processor, pid::macroDrift), 0.05f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // A double click returns the macro to its default, 0, in one gesture.
    tesseran::test::doubleClickOn (knob, centre);
    // The reset to the default counts as one gesture, bringing the totals to two begins and two
    // ends.
    EXPECT_EQ (getParameterValue (processor, pid::macroDrift), 0.0f);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);
}

TEST (MacroModule, AnimatesItsMotifAndKeepsMovingAfterDaysOpen)
{
    TesseranAudioProcessor processor (false);
    MacroModule module (processor, pid::macroMelt, "MELT", palette::accentSoft, 0);
    module.setSize (219, 233);
    MacroModuleTestAccess access (module);

    // Each tick moves the phase by 0.04, and by 0.045 more per unit of the knob's value.
    access.tick();
    EXPECT_NEAR (access.animationPhase(), 0.04, 1.0e-6);
    StripTestAccess::knob (module).setValue (1.0, juce::sendNotificationSync);
    access.tick();
    // At value 1 the step is 0.04 + 0.045 = 0.085, added to the previous 0.04.
    EXPECT_NEAR (access.animationPhase(), 0.04 + 0.085, 1.0e-6);

    const auto motif = MacroModule::computeMotifArea (219, 233);
    const auto before = tesseran::test::snapshotOn (module, palette::backdrop).getClippedImage (motif);
    access.tick();
    const auto after = tesseran::test::snapshotOn (module, palette::backdrop).getClippedImage (motif);
    // At least 20 pixels of the motif must change between two consecutive ticks, which shows that
    // the phase actually drives the drawing.
    EXPECT_GT (tesseran::test::countDifferentPixels (before, after, 1), 20);

    // About four days of ticks at 41 ms: a float phase would round every step away there.
    const auto daysOfTicks = 2097152.0;
    // 2097152 is 2^21. There a float's spacing is 0.25, so a 0.085 step would round to nothing;
    // the check needs the phase to grow by more than 0.08.
    access.animationPhase() = daysOfTicks;
    access.tick();
    EXPECT_GT (access.animationPhase(), daysOfTicks + 0.08);
}

//==============================================================================
TEST (EffectModule, BindsEachCardToItsEffectAndKeepsTheKnobUsableWhileTheEffectIsOff)
{
    TesseranAudioProcessor processor (false);
    PerformanceStrip strip (processor);
    strip.setSize (1400, 249);

    struct Case
    {
        const char* enable;
        const char* amount;
        const char* title;
        juce::Colour colour;
    };

    const Case cases[] {
        { pid::filterEnabled, pid::filterCutoff, "FILTER", palette::accentBlue },
        { pid::driveEnabled, pid::driveAmount, "DRIVE", palette::accentBlue },
        { pid::delayEnabled, pid::delayMix, "DELAY", palette::accentSky },
        { pid::reverbEnabled, pid::reverbMix, "REVERB", palette::accentSky },
    };

    for (int i = 0; i < 4; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.title);
        auto& module = StripTestAccess::effect (strip, i);
        auto& toggle = StripTestAccess::toggle (module);
        // The knob's slider carries the fill colour and the accessible title, which must match the
        // amount parameter's name.
        auto& knob = StripTestAccess::knob (module).getSlider();

        EXPECT_EQ (toggle.getButtonText(), c.title);
        EXPECT_TRUE (style::isSet (toggle, style::quietButton));
        EXPECT_EQ (knob.findColour (juce::Slider::rotarySliderFillColourId), c.colour);
        EXPECT_EQ (knob.getTitle(), parameterOf (processor, c.amount).getName (64));

        // Off by default, the knob still turns the amount (down from the top of its range).
        EXPECT_FALSE (toggle.getToggleState());
        const auto before = getParameterValue (processor, c.amount);
        // If the amount already sits at the top of its range, dragging up would not move it, so
        // the drag goes downward instead.
        const auto atTop = before >= parameterOf (processor, c.amount).getNormalisableRange().end;
        tesseran::test::dragOn (knob, knob.getLocalBounds().getCentre().toFloat(), { 0.0f, atTop ? 50.0f : -50.0f });
        EXPECT_NE (getParameterValue (processor, c.amount), before);
        // Turning the knob must leave the enable parameter off, so the amount can be set while the
        // effect is bypassed.
        EXPECT_FALSE (getParameterValue (processor, c.enable) > 0.5f);

        // Clicking the toggle is the only step here that turns the effect on.
        tesseran::test::clickOn (toggle, toggle.getLocalBounds().getCentre().toFloat());
        EXPECT_TRUE (toggle.getToggleState());
        EXPECT_TRUE (getParameterValue (processor, c.enable) > 0.5f);
    }
}

TEST (EffectModule, LightsItsCardWhenAutomationAPresetOrARestoredStateMovesTheToggle)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "repaints need a window (run under xvfb-run)";

    // Records the areas the card asks to repaint: a card that only its toggle repaints stays half dark.
    // What the card asks, not what the window paints: the window system exposes a new window again
    // once it has placed it, a while after its first paint, and that paint answers no change.
    TesseranAudioProcessor processor (false);
    EffectModule card (processor, pid::reverbEnabled, pid::reverbMix, "REVERB", palette::accentSky);
    // The card takes ownership of its cached image, so only this raw pointer is kept for reading
    // what the card asked to repaint.
    auto* const recorder = new tesseran::test::RepaintRecorder (card);
    card.setCachedComponentImage (recorder);
    card.setSize (112, 233);
    card.addToDesktop (0);
    card.setVisible (true);

    const auto whole = card.getLocalBounds();
    const auto dark = tesseran::test::snapshotOn (card, palette::backdrop);

    const auto expectRepaintedAs = [&] (bool on, const std::function<void()>& change)
    {
        // Cleared before each change so that only the repaint requests caused by that change are
        // checked.
        recorder->asked = {};
        change();
        // Waiting for the toggle first makes sure the change has reached the UI before the repaint
        // area is examined.
        ASSERT_TRUE (pumpMessagesUntil ([&card, on] { return StripTestAccess::toggle (card).getToggleState() == on; }));
        // The card's whole bounds must be asked for, not only the toggle's area, or the lit fill
        // would cover just part of the card.
        EXPECT_TRUE (pumpMessagesUntil ([recorder, whole] { return recorder->asked.contains (whole); }))
            << "repainted only " << recorder->asked.toString();

        // Lit, the card's margins show the accent wash and the selection outline.
        const auto picture = tesseran::test::snapshotOn (card, palette::backdrop);
        const auto margin = leftMargin (whole);
        // The margin differs from the unlit snapshot exactly when the card is on.
        EXPECT_EQ (tesseran::test::countDifferentPixels (picture.getClippedImage (margin), dark.getClippedImage (margin), 2) > 0, on);
    };

    SCOPED_TRACE ("automation");
    // The steps go on, off, on, so each change flips the toggle and the wait on its state cannot
    // pass early.
    expectRepaintedAs (true, [&] { automate (processor, pid::reverbEnabled, 1.0f); });

    SCOPED_TRACE ("preset");
    const auto off = stateWith (pid::reverbEnabled, false);
    // The off blob comes from another processor, so applying it really turns the reverb back off.
    expectRepaintedAs (false, [&] { processor.applyPresetState (off.getData(), (int) off.getSize()); });

    SCOPED_TRACE ("restored state");
    const auto on = stateWith (pid::reverbEnabled, true);
    expectRepaintedAs (true, [&] { processor.setStateInformation (on.getData(), (int) on.getSize()); });

    card.removeFromDesktop();
}

TEST (PerformanceStrip, DrawsAnEnabledEffectsCardBrighterThanItsNeighbour)
{
    TesseranAudioProcessor processor (false);
    PerformanceStrip strip (processor);
    strip.setSize (1400, 249);
    const auto layout = computePerformanceStripLayout (1400, 249);
    const auto delay = leftMargin (layout.effects[2]);
    const auto reverb = leftMargin (layout.effects[3]);

    // With both effects off, the delay and reverb cards draw identical margins.
    EXPECT_EQ (differingPixels (tesseran::test::snapshotOn (strip, palette::backdrop), delay, reverb), 0);

    automate (processor, pid::reverbEnabled, 1.0f);
    ASSERT_TRUE (pumpMessagesUntil ([&strip] { return StripTestAccess::toggle (StripTestAccess::effect (strip, 3)).getToggleState(); }));
    const auto lit = tesseran::test::snapshotOn (strip, palette::backdrop);
    // Once reverb is lit, every pixel of its margin must differ from the delay card's.
    EXPECT_EQ (differingPixels (lit, delay, reverb), delay.getWidth() * delay.getHeight());
    // The lit card must be brighter, not just different, sampled 2 px into each margin at its
    // vertical centre.
    EXPECT_GT (lit.getPixelAt (reverb.getX() + 2, reverb.getCentreY()).getBrightness(),
               lit.getPixelAt (delay.getX() + 2, delay.getCentreY()).getBrightness());
}
