/*
 * Checks the transform panel's pure layout function against hand-computed rectangles, then drives
 * a real panel built on a processor. The panel shows one engine's controls at a time and lays them
 * out with that same function. Its timer follows the engine parameter, so page and button state
 * change on a tick, not directly on a click or automation. Flag lists passed to
 * computeTransformLayout mark each item as a knob (true) or another control (false), with Mix
 * last.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/BoundControls.h"
#include "editor/ParameterValues.h"
#include "editor/RootLayout.h"
#include "editor/transform/TransformPanel.h"
#include "editor/WindowSize.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/transform/TransformPanelTestAccess.h"

#include <thread>

using namespace tesseran;
using namespace tesseran::ui;

TEST (TransformPanel, LaysOutAt300By500)
{
    // CLOUD: five knobs and a toggle, then the Mix knob.
    const auto layout = computeTransformLayout (300, 500, { true, true, true, true, true, false, true });

    // Four engine buttons span x 10 to 290 with 2 px gaps; their widths differ by a pixel each
    // (70, 69, 68, 67), so the leftover width is not shared evenly.
    const juce::Rectangle<int> buttons[] { { 10, 34, 70, 32 }, { 82, 34, 69, 32 }, { 153, 34, 68, 32 }, { 223, 34, 67, 32 } };

    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (layout.buttons[i], buttons[i]);

    // Four rows of 97 px from y 76, columns 136 wide; the Mix knob centred in the last row.
    ASSERT_EQ (layout.items.size(), 7u);
    // A knob cell is its 136 × 97 grid cell inset 2 px on each side and 1 px top and bottom: 10 +
    // 2 = 12, 76 + 1 = 77, 136 − 4 = 132, 97 − 2 = 95.
    EXPECT_EQ (layout.items[0], juce::Rectangle<int> (12, 77, 132, 95));
    EXPECT_EQ (layout.items[1], juce::Rectangle<int> (156, 77, 132, 95));
    EXPECT_EQ (layout.items[4], juce::Rectangle<int> (12, 287, 132, 95));
    // A non-knob item keeps the full column width and a fixed 36 px height, centred in its row: 76
    // + 210 + 30 = 316.
    EXPECT_EQ (layout.items[5], juce::Rectangle<int> (154, 76 + 2 * 105 + (97 - 36) / 2, 136, 36));
    // An odd last item is centred across the panel: (300 − 132) / 2 = 84.
    EXPECT_EQ (layout.items[6], juce::Rectangle<int> (84, 77 + 3 * 105, 132, 95));
}

TEST (TransformPanel, LaysOutAtTheEditorsDefaultSizeAndKeepsRowsAtLeast54High)
{
    // Guards the numbers below; if the root layout changes, these asserts fail first rather than
    // the arithmetic.
    const auto column = computeRootLayout ({ baseEditorWidth, baseEditorHeight }).transform;
    ASSERT_EQ (column.getWidth(), 291);
    ASSERT_EQ (column.getHeight(), 611);

    // TAPE: knob, choice, toggle, knob, knob, then Mix: three full rows.
    const auto layout = computeTransformLayout (column.getWidth(), column.getHeight(), { true, false, false, true, true, true });
    // 611 less the margins, button strip and gaps gives 525.
    const auto innerHeight = 611 - 20 - 24 - 32 - 10;
    // Three rows with two 8 px gaps: (525 − 16) / 3 = 169 by integer division.
    const auto rowHeight = (innerHeight - 8 * 3 + 8) / 3;
    const auto columnWidth = (271 - 8) / 2;

    EXPECT_EQ (layout.items[0], juce::Rectangle<int> (12, 76 + 1, columnWidth - 4, rowHeight - 2));
    // The choice sits in the second column, at 10 + 131 + 8 = 149.
    EXPECT_EQ (layout.items[1], juce::Rectangle<int> (10 + columnWidth + 8, 76 + (rowHeight - 36) / 2, columnWidth, 36));
    EXPECT_EQ (layout.items[5].getY(), 76 + 2 * (rowHeight + 8) + 1);

    // A short panel keeps its rows 54 high; the last ones reach below it.
    const auto shortLayout = computeTransformLayout (291, 150, { true, true, true, true, true, false, true });
    // 52 is the 54 px minimum row less the 2 px knob inset, so rows stop shrinking and the panel
    // overflows.
    EXPECT_EQ (shortLayout.items[0].getHeight(), 52);
    EXPECT_GT (shortLayout.items[6].getBottom(), 150);

    // Nothing negative at 0 x 0.
    for (const auto& item : computeTransformLayout (0, 0, { true, false, true }).items)
    {
        // At zero size every computed width and height must clamp at 0 rather than go negative.
        EXPECT_GE (item.getWidth(), 0);
        EXPECT_GE (item.getHeight(), 0);
    }
}

TEST (TransformPanel, ShowsTheChosenEnginesControlsAndFollowsAutomation)
{
    TesseranAudioProcessor processor (false);
    TransformPanel panel (processor);
    panel.setSize (300, 500);
    // The 100 ms interval is how often the panel re-reads the engine parameter.
    EXPECT_EQ (TransformPanelTestAccess (panel).followIntervalMs(), 100);

    // The default engine is TAPE.
    EXPECT_EQ (TransformPanelTestAccess (panel).shownEngine(), 2);
    EXPECT_TRUE (TransformPanelTestAccess (panel).engineButton (2).getToggleState());
    EXPECT_EQ (TransformPanelTestAccess (panel).engineControls (2).size(), 5u);

    for (int engine = 0; engine < TransformPanel::numEngines; ++engine)
        for (const auto& control : TransformPanelTestAccess (panel).engineControls (engine))
            EXPECT_EQ (control->isVisible(), engine == 2);

    // Host automation from another thread switches the page on the next tick, without a click.
    auto& parameter = *processor.getValueTreeState().getParameter (pid::globalEngine);
    // Setting the parameter on a separate thread mimics a host, which may automate off the message
    // thread; 0 selects CLOUD.
    std::thread host ([&parameter] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (0.0f)); });
    host.join();
    // Messages are pumped until the timer has re-read the parameter and switched pages.
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&panel] { return TransformPanelTestAccess (panel).shownEngine() == 0; }));

    EXPECT_TRUE (TransformPanelTestAccess (panel).engineButton (0).getToggleState());
    EXPECT_FALSE (TransformPanelTestAccess (panel).engineButton (2).getToggleState());

    const auto layout = computeTransformLayout (300, 500, { true, true, true, true, true, false, true });
    const auto& cloud = TransformPanelTestAccess (panel).engineControls (0);
    ASSERT_EQ (cloud.size(), 6u);

    for (size_t j = 0; j < cloud.size(); ++j)
    {
        EXPECT_TRUE (cloud[j]->isVisible());
        EXPECT_EQ (cloud[j]->getBounds(), layout.items[j]);
    }

    EXPECT_EQ (TransformPanelTestAccess (panel).mixKnob().getBounds(), layout.items[6]);

    for (const auto& control : TransformPanelTestAccess (panel).engineControls (2))
        EXPECT_FALSE (control->isVisible());
}

TEST (TransformPanel, AnEngineButtonSetsTheEngineInOneGesture)
{
    TesseranAudioProcessor processor (false);
    TransformPanel panel (processor);
    panel.setSize (300, 500);

    // Counts gesture begins and ends so the test can show a click produces exactly one begin/end
    // pair.
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
        int begins = 0, ends = 0;
    } counter;

    processor.addListener (&counter);
    auto& cloudButton = TransformPanelTestAccess (panel).engineButton (0);
    tesseran::test::clickOn (cloudButton, cloudButton.getLocalBounds().getCentre().toFloat());
    // The listener is removed before checking, so later parameter changes do not touch the counts.
    processor.removeListener (&counter);

    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalEngine), 0.0f);

    // The button does not light by itself: the panel follows the parameter on its tick.
    EXPECT_FALSE (cloudButton.getToggleState());
    // Only after the panel's tick reads the new value does the button light.
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&panel] { return TransformPanelTestAccess (panel).shownEngine() == 0; }));
    EXPECT_TRUE (cloudButton.getToggleState());
}
