/*
 * Tests the ribbon's source-tempo controls: the badge text, the correction menu, the parsing of a
 * typed BPM and the dialog that takes it. The pure functions are checked against case tables. The
 * menu handling and the dialog are driven through a real processor and `SpectralRibbonView`,
 * reached by the test access class. The dialog test needs a desktop and pumps the message loop to
 * see alerts open and close.
 */
#include <gtest/gtest.h>

#include "core/processor/PluginProcessor.h"
#include "core/SampleDocument.h"
#include "editor/ribbon/RibbonTempo.h"
#include "editor/ribbon/SpectralRibbonView.h"
#include "support/FixtureFiles.h"
#include "support/SpectralRibbonViewTestAccess.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/ribbon/RibbonTestKit.h"

#include <limits>

using namespace tesseran;
using namespace tesseran::ui;
using namespace tesseran::test::ribbon;

namespace
{
    // One menu entry reduced to the four fields the menu test compares, so a whole expected list
    // can be written inline.
    struct MenuItem
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };

    // Walks every entry with JUCE's iterator but drops section headers, so the result lines up one
    // to one with the expected items; the test checks the header on its own.
    std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuItem> items;
        juce::PopupMenu::MenuItemIterator iterator (menu);

        while (iterator.next())
        {
            const auto& item = iterator.getItem();

            if (! item.isSectionHeader)
                items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
        }

        return items;
    }

    // One second of a 220 Hz sine (48000 frames at 48 kHz, one channel), with the given detected
    // tempo and confidence stored in the sample.
    std::shared_ptr<const SampleData> sampleWithTempo (double bpm, float confidence)
    {
        return makeSample (tesseran::test::makeSine (1, 48000, 48000.0, 220.0), 48000.0, bpm, confidence);
    }
} // namespace

// The table shows the rules: a false first field gives "BPM --" whatever the tempos are; a nonzero
// second field marks an override with '*'; a detection shows plain at confidence 0.55 and gets '~'
// at 0.54; a NaN detection reads as none.
TEST (RibbonTempo, TheBadgeTellsAnOverrideAConfidentDetectionAndAGuess)
{
    struct Case
    {
        SourceTempo tempo;
        bool wide;
        const char* expected;
    };

    // Only the wide cases add a PULSE division, and not at all at 350 BPM; 97 BPM gives a dotted
    // 1/16.
    const Case cases[] {
        { { true, 0.0, 120.0, 0.8f }, true, "BPM 120.0  |  PULSE 1/8" },
        { { true, 0.0, 120.0, 0.55f }, false, "BPM 120.0" },
        { { true, 0.0, 120.0, 0.54f }, true, "BPM ~120.0  |  PULSE 1/8" },
        { { true, 97.0, 120.0, 0.9f }, true, "BPM* 97.0  |  PULSE 1/16 D" },
        { { true, 60.0, 0.0, 0.0f }, true, "BPM* 60.0  |  PULSE 1/16" },
        { { true, 350.0, 0.0, 0.0f }, true, "BPM* 350.0" },        // no division beyond 300 BPM
        { { true, 0.0, 0.0, 0.0f }, true, "BPM --" },
        { { false, 97.0, 120.0, 0.9f }, true, "BPM --" },
        { { true, 0.0, std::numeric_limits<double>::quiet_NaN(), 1.0f }, true, "BPM --" },
    };

    for (const auto& c : cases)
    {
        // Tags each failure with the expected text, so a miss names its row.
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (tempoBadgeText (c.tempo, c.wide), c.expected);
    }
}

// The menu always has ids 1 to 4 under one header. Half and double are taken from the override
// when set, else from the detection: an override of 240 gives 120 and 480. Doubling 200 to 400
// stays enabled, but doubling 240 to 480 is disabled.
TEST (RibbonTempo, TheMenuOffersWhatTheTemposAllow)
{
    struct Case
    {
        const char* what;
        double detected, overrideBpm;
        std::vector<MenuItem> expected;
    };

    const Case cases[] {
        { "a detection, no override", 120.0, 0.0,
          { { 1, "Use detected  120.0 BPM", true, true }, { 2, "Half-time  60.0 BPM", true, false },
            { 3, "Double-time  240.0 BPM", true, false }, { 4, "Enter BPM...", true, false } } },
        { "an override of 240", 120.0, 240.0,
          { { 1, "Use detected  120.0 BPM", true, false }, { 2, "Half-time  120.0 BPM", true, false },
            { 3, "Double-time  480.0 BPM", false, false }, { 4, "Enter BPM...", true, false } } },
        { "200 may still double", 0.0, 200.0,
          { { 1, "No reliable tempo detected", false, false }, { 2, "Half-time  100.0 BPM", true, false },
            { 3, "Double-time  400.0 BPM", true, false }, { 4, "Enter BPM...", true, false } } },
        { "nothing known", 0.0, 0.0,
          { { 1, "No reliable tempo detected", false, true }, { 2, "Half-time  0.0 BPM", false, false },
            { 3, "Double-time  0.0 BPM", false, false }, { 4, "Enter BPM...", true, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto menu = buildBpmMenu (c.detected, c.overrideBpm);
        juce::PopupMenu::MenuItemIterator first (menu);
        // Stops here if the menu is empty, rather than reading an item that is not there.
        ASSERT_TRUE (first.next());
        EXPECT_TRUE (first.getItem().isSectionHeader);
        EXPECT_EQ (first.getItem().text, "Source tempo correction");

        const auto items = itemsOf (menu);
        // Stops on a size mismatch, so the loop below never indexes past the expected list.
        ASSERT_EQ (items.size(), c.expected.size());

        for (size_t i = 0; i < items.size(); ++i)
        {
            SCOPED_TRACE (c.expected[i].text);
            EXPECT_EQ (items[i].id, c.expected[i].id);
            EXPECT_EQ (items[i].text, c.expected[i].text);
            EXPECT_EQ (items[i].enabled, c.expected[i].enabled);
            EXPECT_EQ (items[i].ticked, c.expected[i].ticked);
        }
    }
}

TEST (RibbonTempo, MenuChoicesSetTheOverrideFromTheTempoInForce)
{
    TesseranAudioProcessor processor (false);
    processor.getSampleDocument().adoptSample (sampleWithTempo (120.0, 0.9f));
    SpectralRibbonView view (processor);
    view.setSize (945, 372);
    SpectralRibbonViewTestAccess access (view);

    // The button text is only refreshed on a tick; before it, the badge does not yet reflect the
    // adopted sample.
    access.tick();
    EXPECT_EQ (access.bpmButton().getButtonText(), "BPM 120.0  |  PULSE 1/8");

    // With 240 in force, half-time gives 120; halving again starts from there.
    processor.setSourceBpmOverride (240.0);
    // With a detection of 120 and an override of 240, the tempo in force is 240, and half-time
    // sets 120.
    access.handleBpmMenuResult (BpmMenuItem::halfTime, tempoInForce (processor.getDetectedSourceBpm(), processor.getSourceBpmOverride()));
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 120.0);
    // Each choice works from the tempo passed in, so the second halving is given the new 120 and
    // gives 60.
    access.handleBpmMenuResult (BpmMenuItem::halfTime, 120.0);
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 60.0);
    access.tick();
    EXPECT_EQ (access.bpmButton().getButtonText(), "BPM* 60.0  |  PULSE 1/16");

    access.handleBpmMenuResult (BpmMenuItem::doubleTime, 60.0);
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 120.0);
    access.handleBpmMenuResult (BpmMenuItem::useDetected, 120.0);
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 0.0);
    // An id of 0, a dismissed menu, leaves the override as it is.
    access.handleBpmMenuResult (0, 120.0);
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 0.0);

    // A narrow view leaves the PULSE suggestion out; no sample reads "BPM --".
    view.setSize (719, 372);
    // No tick is taken here: the resize alone rewrites the badge.
    EXPECT_EQ (access.bpmButton().getButtonText(), "BPM 120.0");
    processor.getSampleDocument().clear();
    access.tick();
    EXPECT_EQ (access.bpmButton().getButtonText(), "BPM --");

    // The badge carries its own colours: clear over the card, in the accent.
    EXPECT_EQ (access.bpmButton().findColour (juce::TextButton::buttonColourId), juce::Colours::transparentBlack);
    // The accent colour at alpha 224 of 255.
    EXPECT_EQ (access.bpmButton().findColour (juce::TextButton::textColourOffId), juce::Colour (0xff9fe6ff).withAlpha ((juce::uint8) 224));
}

// Both bounds are inclusive. Surrounding spaces and a trailing " BPM" are accepted, while
// out-of-range, overflowing, NaN, negative and empty text give no value.
TEST (RibbonTempo, ATypedTempoIsTakenFrom30To300)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };

    const Case cases[] {
        { "300", 300.0 }, { "30", 30.0 }, { "97.5", 97.5 }, { " 128 BPM", 128.0 }, { "29.9", std::nullopt },
        { "300.1", std::nullopt }, { "abc", std::nullopt }, { "", std::nullopt }, { "-120", std::nullopt },
        { "1e400", std::nullopt }, { "nan", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parseManualBpm (c.text), c.expected);
    }
}

TEST (RibbonTempo, TheManualDialogAppliesATempoInRangeAndWarnsOtherwise)
{
    // Without a desktop no alert window can open, so the test is skipped rather than failed.
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the dialog needs a display (run under xvfb-run)";

    TesseranAudioProcessor processor (false);
    // A zero tempo with zero confidence leaves no detection, so the dialog's default falls back to
    // 120.0.
    processor.getSampleDocument().adoptSample (sampleWithTempo (0.0, 0.0f));
    SpectralRibbonView view (processor);
    view.setSize (945, 372);
    SpectralRibbonViewTestAccess access (view);

    // 29.9 warns and changes nothing; 300 is taken.
    access.applyManualBpm ("29.9");
    // Pumps messages for up to two seconds; nullptr means no alert appeared.
    auto* warning = waitForAlert();
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (alertText (*warning), "Correct Source BPM. Enter a BPM between 30 and 300.");
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 0.0);
    // Closes the warning, so the next `waitForAlert` cannot return it again.
    closeAlerts();

    access.applyManualBpm ("300");
    EXPECT_TRUE (openAlerts().isEmpty());
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 300.0);

    // The dialog: "120.0" when no tempo is known, the tempo in force otherwise; Apply takes the text.
    access.showManualBpmDialog (0.0);
    auto* dialog = waitForAlert();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Correct Source BPM");
    ASSERT_NE (dialog->getTextEditor ("bpm"), nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("bpm"), "120.0");
    dialog->getTextEditor ("bpm")->setText ("87.5");
    // Waits until the dialog has gone, so its callback has already applied the text.
    answerAlert (*dialog, "Apply");
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 87.5);

    access.showManualBpmDialog (87.5);
    dialog = waitForAlert();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("bpm"), "87.5");
    dialog->getTextEditor ("bpm")->setText ("140");
    answerAlert (*dialog, "Cancel");
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 87.5);

    // The enter item opens the same dialog, which closes with the view, its answer unread.
    {
        // This view is destroyed at the closing brace while its dialog is still open with "150"
        // typed.
        SpectralRibbonView closing (processor);
        SpectralRibbonViewTestAccess (closing).handleBpmMenuResult (BpmMenuItem::enterBpm, 87.5);
        dialog = waitForAlert();
        ASSERT_NE (dialog, nullptr);
        dialog->getTextEditor ("bpm")->setText ("150");
    }

    EXPECT_TRUE (openAlerts().isEmpty());
    // Flushes any posted callback, so a late apply of "150" would be caught; the override must
    // still read 87.5.
    ASSERT_TRUE (tesseran::test::deliverPostedMessages());
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 87.5);
}
