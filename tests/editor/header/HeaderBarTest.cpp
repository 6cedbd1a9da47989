/*
 * Tests the header bar: the pure layout function at several widths, the wordmark's pixels, the
 * default export name, the output meter, preset browsing and saving, the settings menu, the reset,
 * the fit of button texts and the closing of the header's windows. Most tests build isolated user
 * folders, a processor and a HeaderBar, and reach the header's internals through
 * HeaderBarTestAccess. They stop its timer so that only explicit tick() calls advance it. Alerts
 * are found with waitForAlert and answered with answerAlert by button index, and file choosers are
 * replaced by FakeFileDialogs. The helpers below save user presets from the processor's state,
 * find a preset's row and read a parameter back out of a state blob.
 */
#include "tests/editor/header/HeaderTestRig.h"

#include "core/ParameterIds.h"
#include "core/StateBlob.h"
#include "core/StateIds.h"
#include "editor/ParameterValues.h"
#include "editor/RootLayout.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/UiText.h"
#include "editor/WindowSize.h"
#include "services/LogFile.h"
#include "support/ProcessorTestAccess.h"

#include <algorithm>
#include <functional>
#include <map>

using namespace tesseran;
using namespace tesseran::ui;
using namespace tesseran::test::header;
using tesseran::test::pumpMessagesUntil;

namespace
{
    // The current local date as year, month and day joined by dashes, which the default export
    // name and the report file name are expected to end with.
    juce::String today()
    {
        return juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    }

    // Serialises the whole processor state through the host-facing call, giving the bytes a host
    // would store; used to save presets and to snapshot sessions for reopening.
    juce::MemoryBlock stateOf (TesseranAudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    /** A user preset saved straight into the library's folder, from the processor's state. */
    PresetEntry saveUserPreset (TesseranAudioProcessor& processor, const juce::String& name)
    {
        // A fresh library reads the isolated folders, so the preset lands where a HeaderBar built
        // afterwards will list it. EXPECT rather than ASSERT because gtest's fatal assertions only
        // compile in functions returning void; on failure the returned entry stays
        // default-constructed.
        PresetLibrary library;
        PresetEntry saved;
        EXPECT_TRUE (library.saveUserPreset (name, stateOf (processor), {}, {}, &saved).wasOk());
        return saved;
    }

    // Linear search of the header's listed rows by preset ID; -1 means the ID is not listed, which
    // callers guard with ASSERT_GE or by comparing against an expected row.
    int rowOf (HeaderBarTestAccess& access, const juce::String& presetId)
    {
        for (size_t index = 0; index < access.presets().size(); ++index)
            if (access.presets()[index].id == presetId)
                return (int) index;

        return -1;
    }

    // Raw bytes of a preset file; a read failure marks the test failed with the path and returns
    // an empty block.
    juce::MemoryBlock stateOfFile (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return bytes;
    }

    float stateParameter (const juce::MemoryBlock& state, const char* parameterID)
    {
        // Decodes the blob to its tree and reads one parameter, with -1 as the value when the tree
        // holds no such parameter.
        return getStateParameterValue (readStateTree (state), parameterID, -1.0f);
    }
} // namespace

//==============================================================================
TEST (HeaderLayout, PlacesEveryControlAtTheWindowsWidths)
{
    using R = juce::Rectangle<int>;

    // Expected rectangles for one header size. The rows not listed here (next, favourite, render,
    // reset) are checked further down from their gaps to their neighbours.
    struct Case
    {
        int width, height;
        R previous, presetBox, save, importButton, wav, settings, meter;
    };

    // Heights 66, 76 and 82 centre the 36 px controls at y 15, 20 and 23, e.g. (76 - 36) / 2 = 20,
    // and the 14 px meter at (76 - 14) / 2 = 31. At 3072 the left group keeps its 1536 positions
    // while import, WAV, settings and meter move right by exactly 1536, so they follow the right
    // edge. At 1075 the preset box shrinks to 316 px and WAV and meter take their narrow widths.
    const Case cases[] {
        { 1075, 66, { 163, 15, 34, 36 }, { 290, 15, 316, 36 }, { 616, 15, 64, 36 }, { 682, 15, 38, 36 }, { 728, 15, 76, 36 }, { 904, 15, 42, 36 }, { 981, 26, 76, 14 } },
        { 1536, 76, { 208, 20, 34, 36 }, { 335, 20, 520, 36 }, { 865, 20, 64, 36 }, { 1088, 20, 38, 36 }, { 1134, 20, 100, 36 }, { 1334, 20, 42, 36 }, { 1408, 31, 110, 14 } },
        { 3072, 82, { 208, 23, 34, 36 }, { 335, 23, 520, 36 }, { 865, 23, 64, 36 }, { 2624, 23, 38, 36 }, { 2670, 23, 100, 36 }, { 2870, 23, 42, 36 }, { 2944, 34, 110, 14 } },
    };

    for (const auto& c : cases)
    {
        // Labels every failure in the loop with the size, since all three cases share the same
        // assertions.
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const auto layout = computeHeaderLayout (c.width, c.height);
        EXPECT_EQ (layout.previous, c.previous);
        EXPECT_EQ (layout.presetBox, c.presetBox);
        EXPECT_EQ (layout.save, c.save);
        EXPECT_EQ (layout.importButton, c.importButton);
        EXPECT_EQ (layout.wav, c.wav);
        EXPECT_EQ (layout.settings, c.settings);
        EXPECT_EQ (layout.meter, c.meter);

        // The rest of the rows follow from the gaps.
        EXPECT_EQ (layout.next.getX(), c.previous.getRight() + 5);
        // Favourite is a 36 px square 6 px after next, on previous's row. At 1536, previous ends
        // at 208 + 34 = 242, so next starts at 247.
        EXPECT_EQ (layout.favourite, R (layout.next.getRight() + 6, c.previous.getY(), 36, 36));
        // Render and reset hang off the WAV button with 8 px gaps. At 1536 WAV ends at 1134 + 100
        // = 1234, so render spans 1242 to 1280 and reset starts at 1288.
        EXPECT_EQ (layout.render, R (c.wav.getRight() + 8, c.wav.getY(), 38, 36));
        EXPECT_EQ (layout.reset, R (layout.render.getRight() + 8, c.wav.getY(), 38, 36));
    }

    // The WAV button narrows below 1180 px, the meter below 1280 px.
    EXPECT_EQ (computeHeaderLayout (1179, 70).wav.getWidth(), 76);
    // Each breakpoint is checked one pixel either side, so an off-by-one in the comparison shows:
    // 1179 keeps the 76 px WAV button, 1180 gets 100 px.
    EXPECT_EQ (computeHeaderLayout (1180, 70).wav.getWidth(), 100);
    EXPECT_EQ (computeHeaderLayout (1279, 70).meter.getWidth(), 76);
    // The meter has its own breakpoint at 1280 px: 76 px wide at 1279, 110 px from 1280 on.
    EXPECT_EQ (computeHeaderLayout (1280, 70).meter.getWidth(), 110);

    // A degenerate size gives nothing a negative size.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (20, 10), juce::Point<int> (300, 40) })
    {
        // Zero, tiny and narrow sizes cannot fit the fixed widths. Every rectangle, the wordmark
        // included, must still have a width and height of at least zero.
        const auto layout = computeHeaderLayout (size.x, size.y);

        for (const auto& area : { layout.wordmark, layout.previous, layout.next, layout.favourite, layout.presetBox, layout.save,
                                  layout.importButton, layout.wav, layout.render, layout.reset, layout.settings, layout.meter })
            EXPECT_TRUE (area.getWidth() >= 0 && area.getHeight() >= 0) << size.toString() << ": " << area.toString();
    }
}

TEST (HeaderBar, LaysItsControlsOutAndDrawsTheWordmark)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    // Sized to the 1536 x 76 case so the child bounds can be compared with the layout function at
    // the same size.
    header.setSize (1536, 76);

    // The header's refresh timer is expected at 83 ms; its ticks feed the meter and, every
    // ticksPerWavCheck ticks, bring the preset box in line with the state, as a later test shows.
    EXPECT_EQ (access.getTimerInterval(), 83);
    EXPECT_EQ (access.wavButton().getBounds(), computeHeaderLayout (1536, 76).wav);
    EXPECT_EQ (access.meter().getBounds(), computeHeaderLayout (1536, 76).meter);
    // Compared through fromUTF8 so the non-ASCII symbol in the label is read the same whatever the
    // source file's encoding.
    EXPECT_EQ (access.wavButton().getButtonText(), juce::String::fromUTF8 ("WAV \xe2\x86\x97"));
    EXPECT_EQ (access.wavButton().getTooltip(),
               "Preparing an 8-bar 24-bit WAV. Drag when ready; click or right-click for export settings.");
    EXPECT_EQ (access.renderButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x86\x93"));

    // The wordmark: light letters and an accent bar inside its zone, nothing of it beyond.
    const auto picture = tesseran::test::snapshotOn (header, juce::Colours::black);
    const auto wordmark = computeHeaderLayout (1536, 76).wordmark;
    int light = 0, accent = 0;

    // Only the left 190 columns are scanned. Light pixels (every channel above 200) must lie
    // inside the wordmark zone. Bluish pixels (blue above 200, red below 180) are only counted, as
    // the accent bar.
    for (int y = 0; y < 76; ++y)
        for (int x = 0; x < 190; ++x)
        {
            const auto pixel = picture.getPixelAt (x, y);

            if (pixel.getRed() > 200 && pixel.getGreen() > 200 && pixel.getBlue() > 200)
            {
                ++light;
                EXPECT_TRUE (wordmark.contains (x, y)) << x << ", " << y;
            }
            else if (pixel.getBlue() > 200 && pixel.getRed() < 180)
            {
                ++accent;
            }
        }

    // More than 500 light pixels means letters were drawn rather than a stray dot, and more than 5
    // accent pixels means the bar is there.
    EXPECT_GT (light, 500);
    EXPECT_GT (accent, 5);
}

TEST (HeaderBar, NamesTheProcessedWavAfterTheEngineAndPattern)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);

    // A fresh state names the TAPE engine and pattern 1, written with two digits, followed by
    // today's date.
    EXPECT_EQ (header.makeDefaultExportName(), "VANTIL_TAPE_Pattern01_" + today());

    // Engine value 0 is CLOUD. Pattern 3 becomes 03 and pattern 12 stays 12, so the number is
    // zero-padded to two digits.
    setParameterWithGesture (processor, pid::globalEngine, 0.0f);
    setParameterWithGesture (processor, pid::pulsePattern, 3.0f);
    EXPECT_EQ (header.makeDefaultExportName(), "VANTIL_CLOUD_Pattern03_" + today());

    setParameterWithGesture (processor, pid::pulsePattern, 12.0f);
    EXPECT_EQ (header.makeDefaultExportName(), "VANTIL_CLOUD_Pattern12_" + today());
}

TEST (HeaderBar, FeedsTheMeterTheHighestPeaksOfEachTick)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    // With the timer stopped, only the explicit tick() calls below take the peaks; a timer tick in
    // between would empty them first.
    access.stopTimer();
    ProcessorTestAccess words (processor);

    // The processor's peak atomics are written directly, as the audio thread would: 0.5 is
    // 20·log10(0.5) ≈ -6.0 dBFS and 1.0 is 0.0 dBFS, matching the tooltip.
    words.outputPeakLeft() = 0.5f;
    words.outputPeakRight() = 1.0f;
    access.tick();

    EXPECT_EQ (access.meter().getTooltip(), "Output  L -6.0 dBFS  R 0.0 dBFS  |  Click to clear clip hold");
    // The right channel (index 1) reached full scale, so its clip hold is set.
    EXPECT_GT (StereoOutputMeterTestAccess::hold (access.meter(), 1), 0);
    // Taken, so the next tick sees only what came after.
    EXPECT_EQ (words.outputPeakLeft().load(), 0.0f);
    EXPECT_EQ (words.outputPeakRight().load(), 0.0f);

    // This tick finds both peaks at zero, so the shown left level falls from 0.5 to 0.5 × 0.78 =
    // 0.39 instead of dropping straight to silence.
    access.tick();
    EXPECT_FLOAT_EQ (StereoOutputMeterTestAccess::level (access.meter(), 0), 0.5f * 0.78f);
}

//==============================================================================
TEST (HeaderPresets, SteppingWrapsAtBothEndsAndLoadsThePreset)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();

    // The isolated folders hold no user presets, so all 120 rows are factory presets.
    const auto rows = (int) access.presets().size();
    ASSERT_EQ (rows, 120);
    // Each row's text is the preset's source and its name joined by " / ".
    EXPECT_EQ (access.presetBox().getItemText (0), "Factory / " + access.presets().front().name);

    // A fresh state came from no preset: the box shows none, and "<" starts at the other end.
    EXPECT_EQ (access.presetBox().getSelectedItemIndex(), -1);
    // Index -1 means no preset loaded. Previous from there goes to the last row, just as it would
    // from row 0.
    EXPECT_EQ (access.currentPresetIndex(), -1);
    tesseran::test::clickOn (access.previousButton(), { 10.0f, 10.0f });
    EXPECT_EQ (access.currentPresetIndex(), rows - 1);
    // Back on row 0, so the next press tests the wrap from the first row rather than from no
    // preset.
    header.loadPresetAt (0);

    // Previous from the first row loads the last; its values reach the processor.
    tesseran::test::clickOn (access.previousButton(), { 10.0f, 10.0f });
    EXPECT_EQ (access.currentPresetIndex(), rows - 1);
    EXPECT_EQ (access.presetBox().getSelectedItemIndex(), rows - 1);

    juce::MemoryBlock expected;
    // The expected state is built on its own: the last factory preset applied over the default and
    // current states. Only engine and output gain are compared against what the click produced.
    ASSERT_TRUE (PresetLibrary::applyFactoryPreset (access.presets().back().id, processor.getDefaultState(), stateOf (processor), expected).wasOk());
    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalEngine), stateParameter (expected, pid::globalEngine));
    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalOutputGain), stateParameter (expected, pid::globalOutputGain));

    // Next from the last row comes back to the first.
    tesseran::test::clickOn (access.nextButton(), { 10.0f, 10.0f });
    // Next from rows - 1 wraps back to 0.
    EXPECT_EQ (access.currentPresetIndex(), 0);
    EXPECT_EQ (access.presetBox().getSelectedItemIndex(), 0);
}

TEST (HeaderPresets, AFailedLoadLeavesTheBrowserOnTheLoadedPreset)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    // Saved before the header exists, so it is in the header's list. Its file is deleted only
    // after listing, so the row stays but loading it fails.
    const auto doomed = saveUserPreset (processor, "Doomed");
    PresetLibrary library;
    const auto first = library.listPresets().front();
    // Starring the first preset lets the star's state show which preset the header treats as
    // loaded.
    ASSERT_TRUE (library.setFavourite (first, true).wasOk());

    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();
    header.loadPresetAt (0);
    ASSERT_TRUE (access.favouriteButton().getToggleState());

    const auto doomedRow = rowOf (access, doomed.id);
    ASSERT_GE (doomedRow, 0);
    ASSERT_TRUE (doomed.file.deleteFile());

    // sendNotificationSync delivers the change at once, taking the same path as a user's pick from
    // the box.
    access.presetBox().setSelectedItemIndex (doomedRow, juce::sendNotificationSync);

    auto* warning = waitForAlert ("Preset");
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (alertMessage (*warning), "Could not read preset file");
    EXPECT_EQ (warning->getAlertType(), juce::MessageBoxIconType::WarningIcon);

    // The box and the star show the preset still loaded, so the star acts on it.
    EXPECT_EQ (access.presetBox().getSelectedItemIndex(), 0);
    EXPECT_TRUE (access.favouriteButton().getToggleState());
    answerAlert (*warning, 0);

    // This click unstars the first preset, which proves the star acts on row 0 and not on the
    // deleted file.
    tesseran::test::clickOn (access.favouriteButton(), { 10.0f, 10.0f });
    EXPECT_FALSE (library.readFavourites().contains (first.id));
    EXPECT_FALSE (access.favouriteButton().getToggleState());
}

TEST (HeaderPresets, SteppingPassesOverAPresetThatFailsToLoad)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    // A and B are saved at -3 dB and C at -7 dB, so the gain tells which preset was loaded.
    setParameterWithGesture (processor, pid::globalOutputGain, -3.0f);
    const auto first = saveUserPreset (processor, "User A");
    const auto middle = saveUserPreset (processor, "User B");
    setParameterWithGesture (processor, pid::globalOutputGain, -7.0f);
    const auto third = saveUserPreset (processor, "User C");

    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();
    header.setSize (1536, 76);
    // Broken once listed, as when another program writes over it.
    ASSERT_TRUE (middle.file.replaceWithText ("<not a preset"));

    // The names sort A, B, C, so the three user rows sit next to each other.
    const auto firstRow = rowOf (access, first.id);
    ASSERT_EQ (rowOf (access, middle.id), firstRow + 1);
    ASSERT_EQ (rowOf (access, third.id), firstRow + 2);
    header.loadPresetAt (firstRow);
    ASSERT_EQ (access.currentPresetIndex(), firstRow);
    ASSERT_FLOAT_EQ (getParameterValue (processor, pid::globalOutputGain), -3.0f);

    // The first step tries the broken preset and says so; the second goes on to the one after it.
    tesseran::test::clickOn (access.nextButton(), { 10.0f, 10.0f });
    auto* warning = waitForAlert ("Preset");
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (alertMessage (*warning), "Preset file is invalid");
    // A failed step leaves the index on the row that was last loaded.
    EXPECT_EQ (access.currentPresetIndex(), firstRow);
    answerAlert (*warning, 0);

    // The header remembers the row that failed. The second press skips it instead of retrying, so
    // no second alert appears and C at -7 dB is loaded.
    tesseran::test::clickOn (access.nextButton(), { 10.0f, 10.0f });
    // Queued messages are delivered first, so an alert that is shown asynchronously would exist by
    // the time findAlert looks for none.
    ASSERT_TRUE (tesseran::test::deliverPostedMessages());
    EXPECT_EQ (findAlert ("Preset"), nullptr) << "the broken preset was tried again";
    EXPECT_EQ (access.currentPresetIndex(), firstRow + 2);
    EXPECT_EQ (access.presetBox().getText(), "User / User C");
    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalOutputGain), -7.0f);

    // Back the other way the broken one is passed over too.
    tesseran::test::clickOn (access.previousButton(), { 10.0f, 10.0f });
    warning = waitForAlert ("Preset");
    ASSERT_NE (warning, nullptr);
    answerAlert (*warning, 0);
    // The second previous passes the broken row and lands on firstRow with no alert left open.
    tesseran::test::clickOn (access.previousButton(), { 10.0f, 10.0f });
    EXPECT_EQ (access.currentPresetIndex(), firstRow);
    EXPECT_EQ (access.openWindows(), 0);
}

TEST (HeaderPresets, AfterAFailedStepTheOtherWayGoesOnFromTheShownPreset)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    const auto first = saveUserPreset (processor, "User A");
    const auto broken = saveUserPreset (processor, "User B");

    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();
    ASSERT_TRUE (broken.file.replaceWithText ("<not a preset"));

    const auto rows = (int) access.presets().size();
    const auto firstRow = rowOf (access, first.id);
    ASSERT_EQ (rowOf (access, broken.id), firstRow + 1);
    header.loadPresetAt (firstRow);
    ASSERT_EQ (access.currentPresetIndex(), firstRow);

    tesseran::test::clickOn (access.nextButton(), { 10.0f, 10.0f });
    auto* warning = waitForAlert ("Preset");
    ASSERT_NE (warning, nullptr);
    answerAlert (*warning, 0);

    // The box still shows the first preset: "<" goes to the one before it, every time it is pressed.
    const auto before = (firstRow - 1 + rows) % rows;
    // before adds rows so that firstRow 0 wraps to the last row instead of -1. Each press moves
    // one row from the shown preset, never from the row that failed.
    tesseran::test::clickOn (access.previousButton(), { 10.0f, 10.0f });
    EXPECT_EQ (access.currentPresetIndex(), before);
    tesseran::test::clickOn (access.previousButton(), { 10.0f, 10.0f });
    EXPECT_EQ (access.currentPresetIndex(), (before - 1 + rows) % rows);
    EXPECT_EQ (access.openWindows(), 0);
}

TEST (HeaderPresets, APresetTheProcessorRefusesIsSteppedPastWithOneWarning)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> damage;
    };

    // Both damages leave a file that parses as a state tree, so the failure comes from applying
    // it, not from reading it. The expected warning is the same as for an unreadable file.
    const Case cases[] {
        { "a newer schema", [] (juce::ValueTree& tree) { tree.setProperty (ids::schemaVersion, 99, nullptr); } },
        { "no parameters", [] (juce::ValueTree& tree) { tree.removeChild (tree.getChildWithName (ids::PARAMETERS), nullptr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Folders, processor and presets are made again for each case, so the first case's files
        // do not appear in the second case's list.
        IsolatedUserFolders folders;
        TesseranAudioProcessor processor (false);
        setParameterWithGesture (processor, pid::globalOutputGain, -3.0f);
        const auto first = saveUserPreset (processor, "User A");
        setParameterWithGesture (processor, pid::globalOutputGain, -5.0f);
        const auto refused = saveUserPreset (processor, "User B");
        setParameterWithGesture (processor, pid::globalOutputGain, -7.0f);
        const auto third = saveUserPreset (processor, "User C");

        // A preset file that reads well but holds a state this build does not apply.
        auto tree = readStateTree (stateOfFile (refused.file));
        c.damage (tree);
        juce::MemoryBlock damaged;
        // Re-serialised with the same writer, so the damage is the only difference from a good
        // preset file.
        writeStateTree (tree, damaged);
        ASSERT_TRUE (refused.file.replaceWithData (damaged.getData(), damaged.getSize()));

        HeaderBar header (processor);
        HeaderBarTestAccess access (header);
        access.stopTimer();
        header.setSize (1536, 76);
        ASSERT_EQ (rowOf (access, refused.id), rowOf (access, first.id) + 1) << "the refused preset is listed";
        header.loadPresetAt (rowOf (access, first.id));
        ASSERT_FLOAT_EQ (getParameterValue (processor, pid::globalOutputGain), -3.0f);

        // One warning, as for a broken file, and nothing marked loaded.
        tesseran::test::clickOn (access.nextButton(), { 10.0f, 10.0f });
        auto* warning = waitForAlert ("Preset");
        ASSERT_NE (warning, nullptr);
        EXPECT_EQ (alertMessage (*warning), "Preset file is invalid");
        EXPECT_EQ (access.presetBox().getText(), "User / User A");
        EXPECT_EQ (access.currentPresetIndex(), rowOf (access, first.id));
        // The processor's recorded source preset still names User A. A refused load changes
        // neither the box, nor that record, nor the parameters.
        EXPECT_EQ (processor.readPresetId(), first.id);
        EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalOutputGain), -3.0f);
        answerAlert (*warning, 0);

        // The next step passes over it.
        tesseran::test::clickOn (access.nextButton(), { 10.0f, 10.0f });
        ASSERT_TRUE (tesseran::test::deliverPostedMessages());
        EXPECT_EQ (findAlert ("Preset"), nullptr) << "the refused preset was tried again";
        EXPECT_EQ (access.presetBox().getText(), "User / User C");
        // The step after the warning skips the refused row and records User C as the source.
        EXPECT_EQ (processor.readPresetId(), third.id);
        EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalOutputGain), -7.0f);
        EXPECT_EQ (access.openWindows(), 0);
    }
}

TEST (HeaderPresets, AReopenedSessionShowsThePresetItsStateCameFrom)
{
    IsolatedUserFolders folders;
    juce::MemoryBlock afterSave, afterFactory;
    int factoryRow = -1;

    {
        TesseranAudioProcessor processor (false);
        // Beta and Zeta sort either side of the later "Walk Test", so stepping from it has a user
        // preset in each direction.
        saveUserPreset (processor, "Beta");
        saveUserPreset (processor, "Zeta");
        HeaderBar header (processor);
        HeaderBarTestAccess access (header);
        access.stopTimer();

        // A factory preset from the middle of the sorted list, then the user's own sound saved.
        factoryRow = 7;
        header.loadPresetAt (factoryRow);
        // Snapshot taken before any edit, so the state still records factory row 7 as its source.
        afterFactory = stateOf (processor);

        setParameterWithGesture (processor, pid::globalOutputGain, -4.0f);
        header.showSaveDialog();
        auto* dialog = waitForAlert ("Save Preset As");
        ASSERT_NE (dialog, nullptr);
        dialog->getTextEditor ("name")->setText ("Walk Test");
        // Button 1 confirms the save dialog with the typed name.
        answerAlert (*dialog, 1);
        ASSERT_EQ (access.presetBox().getText(), "User / Walk Test");
        afterSave = stateOf (processor);
    }

    // Each call builds a fresh processor and header from the saved session, so the box's text can
    // only come from what the state records. It then steps once by step.
    const auto reopen = [] (const juce::MemoryBlock& session, const juce::String& shown, int step, const juce::String& stepped)
    {
        TesseranAudioProcessor processor (false);
        processor.setStateInformation (session.getData(), (int) session.getSize());
        HeaderBar header (processor);
        HeaderBarTestAccess access (header);
        access.stopTimer();

        EXPECT_EQ (access.presetBox().getText(), shown);
        header.stepPreset (step);
        EXPECT_EQ (access.presetBox().getText(), stepped);
    };

    // The factory list read independently gives the expected row names by index.
    const auto factory = PresetLibrary().listPresets();
    {
        SCOPED_TRACE ("saved as a user preset");
        // The user rows follow the factory rows: Beta, Walk Test, Zeta.
        reopen (afterSave, "User / Walk Test", 1, "User / Zeta");
        reopen (afterSave, "User / Walk Test", -1, "User / Beta");
    }
    {
        SCOPED_TRACE ("a factory preset");
        // From factory row 7 a step of +1 gives row 8.
        reopen (afterFactory, "Factory / " + factory[(size_t) factoryRow].name, 1, "Factory / " + factory[(size_t) factoryRow + 1].name);
    }
    {
        SCOPED_TRACE ("a preset that is gone");
        // With the recorded preset's file gone the box shows nothing, and +1 from no preset starts
        // at the first row.
        ASSERT_TRUE (folders.presetFolder().getChildFile ("Walk Test.vantilpreset").deleteFile());
        reopen (afterSave, "", 1, "Factory / " + factory.front().name);
    }
}

TEST (HeaderPresets, AHostsRestoreWhileTheWindowIsOpenBringsItsPresetIntoTheBox)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();
    const auto factory = PresetLibrary().listPresets();

    // Row 7 is captured as a session, then row 3 is loaded, so after the restore the state and the
    // box disagree.
    header.loadPresetAt (7);
    const auto compared = stateOf (processor);
    header.loadPresetAt (3);
    ASSERT_EQ (access.presetBox().getText(), "Factory / " + factory[3].name);

    // The host puts the other session back, as an A/B compare does; the box follows at the next
    // check, and a step goes on from there.
    processor.setStateInformation (compared.getData(), (int) compared.getSize());

    // Exactly ticksPerWavCheck ticks, the interval at which the header compares the state's
    // recorded preset with the box.
    for (int tick = 0; tick < HeaderBar::ticksPerWavCheck; ++tick)
        access.tick();

    EXPECT_EQ (access.presetBox().getText(), "Factory / " + factory[7].name);
    header.stepPreset (1);
    EXPECT_EQ (access.presetBox().getText(), "Factory / " + factory[8].name);
}

TEST (HeaderPresets, SavingUnderANameThatIsTakenAsksBeforeReplacingIt)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();

    // An empty name keeps the name the dialog offers, which the first save relies on; button 1
    // confirms.
    const auto saveAs = [&header] (const juce::String& name)
    {
        header.showSaveDialog();
        auto* dialog = waitForAlert ("Save Preset As");
        ASSERT_NE (dialog, nullptr);

        if (name.isNotEmpty())
            dialog->getTextEditor ("name")->setText (name);

        answerAlert (*dialog, 1);
    };

    // The first save of the offered name asks nothing.
    saveAs ({});
    // The offered name "My Preset" is saved as a file of that name in the isolated preset folder.
    const auto file = folders.presetFolder().getChildFile ("My Preset.vantilpreset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (access.openWindows(), 0);
    juce::MemoryBlock firstBytes;
    ASSERT_TRUE (file.loadFileAsData (firstBytes));
    // The saved row's ID, read through the current index; later saves under the same name must
    // keep it.
    const auto firstId = access.presets()[(size_t) access.currentPresetIndex()].id;
    PresetLibrary library;
    tesseran::test::clickOn (access.favouriteButton(), { 10.0f, 10.0f });
    // Starring it records exactly this one ID as a favourite.
    ASSERT_EQ (library.readFavourites(), juce::StringArray (firstId));
    // The gain is changed so that a replacing save would write different bytes from the first
    // save.
    setParameterWithGesture (processor, pid::globalOutputGain, -5.0f);

    // The same name again (also with spaces around it): the question names the preset, and "Cancel"
    // keeps the first file byte for byte.
    saveAs ("  My Preset ");
    auto* question = waitForAlert ("Replace Preset");
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alertMessage (*question), "A preset named \"My Preset\" already exists.\n\nDo you want to replace it?");
    juce::StringArray answers;

    // The alert's text buttons, collected in child order, show whether it offers exactly two
    // answers.
    for (auto* child : question->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            answers.add (button->getButtonText());

    EXPECT_EQ (answers, juce::StringArray ("Replace", "Cancel")) << "a plain yes or no";
    // Answer 0 keeps the existing file, as the unchanged bytes below show.
    answerAlert (*question, 0);

    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (file.loadFileAsData (keptBytes));
    EXPECT_EQ (keptBytes, firstBytes);
    EXPECT_EQ (access.presets()[(size_t) access.currentPresetIndex()].id, firstId);

    // "Replace" replaces it with the state of now.
    saveAs ("My Preset");
    question = waitForAlert ("Replace Preset");
    ASSERT_NE (question, nullptr);
    // Answer 1 goes ahead with the replacement.
    answerAlert (*question, 1);

    const auto rows = library.listPresets();
    const auto mine = std::count_if (rows.begin(), rows.end(), [] (const PresetEntry& row) { return row.name == "My Preset"; });
    // Replacing must not leave a second row of the same name.
    EXPECT_EQ (mine, 1);

    // Still the same preset: its ID, and so its star, stay.
    EXPECT_EQ (access.presets()[(size_t) access.currentPresetIndex()].id, firstId);
    // The star survives because the ID is kept; a new ID would have dropped it.
    EXPECT_TRUE (access.favouriteButton().getToggleState());
    EXPECT_EQ (library.readFavourites(), juce::StringArray (firstId));
    juce::MemoryBlock replaced;
    ASSERT_TRUE (file.loadFileAsData (replaced));
    // The file now holds -5 dB, the state at the moment it was replaced.
    EXPECT_FLOAT_EQ (stateParameter (replaced, pid::globalOutputGain), -5.0f);
}

TEST (HeaderPresets, AfterSavingThePresetTheStarActsOnTheSavedOne)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    saveUserPreset (processor, "Beta");
    const auto mid = saveUserPreset (processor, "Mid");

    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();

    header.loadPresetAt (rowOf (access, mid.id));
    ASSERT_EQ (access.presetBox().getText(), "User / Mid");

    // Saved under a name that sorts before both: every user row after it moves down by one.
    header.showSaveDialog();
    auto* dialog = waitForAlert ("Save Preset As");
    ASSERT_NE (dialog, nullptr);
    // The dialog's defaults: a description line, the name "My Preset", category User and the
    // reference-sample mode.
    EXPECT_EQ (alertMessage (*dialog), "Store the complete VANTIL state.");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "My Preset");
    EXPECT_EQ (dialog->getTextEditorContents ("category"), "User");
    ASSERT_NE (dialog->getComboBoxComponent ("sampleMode"), nullptr);
    EXPECT_EQ (dialog->getComboBoxComponent ("sampleMode")->getText(), "Reference sample");
    // Spaces around the name are trimmed before saving, as the stored name "Alpha" shows.
    dialog->getTextEditor ("name")->setText ("  Alpha ");
    dialog->getTextEditor ("category")->setText ("Keys");
    answerAlert (*dialog, 1);

    // The prefix stays "User" although the category typed was Keys: the box names the preset's
    // source, and the category is stored apart.
    EXPECT_EQ (access.presetBox().getText(), "User / Alpha");
    // Read through the current index after the list was rebuilt. Alpha sorts before Beta and Mid,
    // so an index kept from before the save would point at another row.
    const auto alpha = access.presets()[(size_t) access.currentPresetIndex()];
    EXPECT_EQ (alpha.name, "Alpha");
    EXPECT_EQ (alpha.category, "Keys");

    tesseran::test::clickOn (access.favouriteButton(), { 10.0f, 10.0f });
    PresetLibrary library;
    EXPECT_EQ (library.readFavourites(), juce::StringArray (alpha.id));
    EXPECT_TRUE (access.favouriteButton().getToggleState());
    EXPECT_EQ (access.presetBox().getText(), "User / Alpha");
}

TEST (HeaderPresets, AFailedSaveIsShownAndNothingElseChanges)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();

    header.showSaveDialog();
    auto* dialog = waitForAlert ("Save Preset As");
    ASSERT_NE (dialog, nullptr);
    // Whitespace only: after trimming the name is empty, so the save is refused with a warning.
    dialog->getTextEditor ("name")->setText ("   ");
    answerAlert (*dialog, 1);

    auto* warning = waitForAlert ("Save Preset");
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (alertMessage (*warning), "Preset name cannot be empty");
    // Still 120 rows and no selection: nothing was written or loaded.
    EXPECT_EQ (access.presets().size(), 120u);
    EXPECT_EQ (access.presetBox().getSelectedItemIndex(), -1);
}

//==============================================================================
TEST (HeaderSettings, TheMenuShowsTheStoredChoicesAndTheCaches)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();

    // Scale 1.25 should tick the 125% item, ID 103.
    processor.setUiScale (1.25f);
    ASSERT_TRUE (AudioExportManager::exportCacheFolder().createDirectory().wasOk());
    const auto cacheFile = AudioExportManager::exportCacheFolder().getChildFile ("old.wav");
    // 3 × 1048576 zero bytes in the export cache, so its size shows as 3.0 MB.
    ASSERT_TRUE (cacheFile.replaceWithData (juce::HeapBlock<char> (3 * 1048576, true).get(), 3 * 1048576));

    struct Item
    {
        juce::String text;
        bool enabled, ticked;
    };

    // Keyed by item ID; separators and other entries with ID 0 are skipped.
    std::map<int, Item> items;

    const auto menu = access.settingsMenu();

    for (juce::PopupMenu::MenuItemIterator iterator (menu); iterator.next();)
    {
        const auto& item = iterator.getItem();

        if (item.itemID != 0)
            items[item.itemID] = { item.text, item.isEnabled, item.isTicked };
    }

    // IDs 100 to 105 are the six scales, 200 to 206 the other actions.
    const std::map<int, juce::String> texts { { 100, "70%" }, { 101, "75%" }, { 102, "100%" }, { 103, "125%" }, { 104, "150%" }, { 105, "200%" },
                                              { 200, "Reduced animation" }, { 201, "Clear CLOUD cache" }, { 202, "Clear Export Cache (3.0 MB)" },
                                              { 203, "Export Diagnostic Report..." }, { 204, "Open Log Folder" }, { 205, "Clear Logs" },
                                              { 206, "About VANTIL 1.0.0" } };
    // Equal sizes plus a lookup of every expected ID means there is no extra or missing item.
    ASSERT_EQ (items.size(), texts.size());

    for (const auto& [id, text] : texts)
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (items[id].text, text);
        // Only 103, the stored 125%, carries a tick.
        EXPECT_EQ (items[id].ticked, id == 103);
        // Nothing to clear in the CLOUD cache of a processor that never rendered.
        EXPECT_EQ (items[id].enabled, id != 201);
    }
}

TEST (HeaderSettings, ScaleAndReducedAnimationAreStoredAndReported)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();

    std::vector<float> scales;
    std::vector<bool> reduced;
    // The callbacks record every notification, so both the values and their number can be checked.
    header.onUiScaleChanged = [&scales] (float scale) { scales.push_back (scale); };
    header.onReducedAnimationChanged = [&reduced] (bool on) { reduced.push_back (on); };

    // Choice 105 is 200%. It is stored exactly and reported once.
    header.applySettingsChoice (105);
    EXPECT_EQ (processor.getUiScale(), 2.0f);
    EXPECT_EQ (scales, std::vector<float> { 2.0f });

    header.applySettingsChoice (100);
    // Choice 100 is 70%. FLOAT_EQ is used because 0.7 has no exact float value.
    EXPECT_FLOAT_EQ (processor.getUiScale(), 0.7f);

    const auto menu = access.settingsMenu();

    for (juce::PopupMenu::MenuItemIterator iterator (menu); iterator.next();)
    {
        const auto& item = iterator.getItem();

        if (item.itemID >= 100 && item.itemID <= 105)
        {
            EXPECT_EQ (item.isTicked, item.itemID == 100) << item.text;
        }
    }

    // The reduced-animation item toggles: choosing it twice reports on, then off.
    header.applySettingsChoice (200);
    header.applySettingsChoice (200);
    EXPECT_EQ (reduced, (std::vector<bool> { true, false }));
    EXPECT_FALSE (access.reducedAnimation());

    // Nothing chosen does nothing.
    header.applySettingsChoice (0);
    // ID 0, what a dismissed menu yields, must fire nothing; the two entries come from 105 and
    // 100.
    EXPECT_EQ (scales.size(), 2u);
}

TEST (HeaderSettings, ClearsTheCachesAndTheLogs)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    // The rig bundles isolated folders, fake file dialogs, a processor with a tone loaded and a
    // header with its test access; the binding names them in that order.
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;

    // The CLOUD cache, rendered as the processor's timer would ask it to.
    ProcessorTestAccess internals (processor);
    // A render request built from the processor's own sample and parameters at 48 kHz is sent
    // straight to the cache, as the processor's timer would send it.
    CloudRenderRequest request;
    request.sample = processor.getSampleDocument().getSample();
    request.parameters = internals.buildEngineParameters (internals.buildSourceSnapshot (false));
    request.sampleRate = 48000.0;
    internals.cloudRenderCache().requestRender (request);
    // The render finishes asynchronously, so the wait is given a longer limit than the default.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return processor.getCloudRenderCache().getCachedBytes() > 0; }, 20000));

    header.applySettingsChoice (HeaderBar::clearCloudCacheItemId);
    EXPECT_EQ (processor.getCloudRenderCache().getCachedBytes(), 0);

    // The export cache, and the keys that would call a cleared file ready.
    header.prepareInstantWav();
    // A pending WAV key must exist first, so that clearing can be shown to drop it.
    ASSERT_TRUE (access.pendingWavKey().isNotEmpty());
    ASSERT_TRUE (AudioExportManager::exportCacheFolder().createDirectory().wasOk());
    const auto cached = AudioExportManager::exportCacheFolder().getChildFile ("old.wav");
    ASSERT_TRUE (cached.replaceWithText ("not much"));

    header.applySettingsChoice (HeaderBar::clearExportCacheItemId);
    EXPECT_FALSE (cached.exists());
    EXPECT_EQ (AudioExportManager::exportCacheSize(), 0);
    // Clearing the export cache also drops the pending key, so no later check calls a deleted file
    // ready.
    EXPECT_TRUE (access.pendingWavKey().isEmpty());
    EXPECT_EQ (access.openWindows(), 0);

    writeLogLine ("Something to clear");
    ASSERT_TRUE (folders.logFile().existsAsFile());
    header.applySettingsChoice (HeaderBar::clearLogsItemId);
    // Clearing the logs deletes the log file without opening any window.
    EXPECT_FALSE (folders.logFile().exists());
    EXPECT_EQ (access.openWindows(), 0);
}

TEST (HeaderSettings, TheDiagnosticReportIsWrittenWhereChosenAndAsksBeforeReplacing)
{
    IsolatedUserFolders folders;
    // Stands in for the platform file chooser: it counts opens, keeps the last request and answers
    // only when told to.
    tesseran::test::FakeFileDialogs dialogs;
    TesseranAudioProcessor processor (false);
    HeaderBar header (processor);
    HeaderBarTestAccess access (header);
    access.stopTimer();

    header.applySettingsChoice (HeaderBar::exportReportItemId);
    ASSERT_EQ (dialogs.opened, 1);
    EXPECT_EQ (dialogs.lastRequest.title, "Export privacy-safe VANTIL diagnostic report");
    EXPECT_EQ (dialogs.lastRequest.wildcard, "*.txt");
    EXPECT_EQ (dialogs.lastRequest.initialLocation.getFileName(), "VANTIL-Diagnostic-" + today() + ".txt");
    // The chooser's own overwrite warning is requested.
    EXPECT_NE (dialogs.lastRequest.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);

    // No Desktop folder: the dialog starts in the home folder; once there is one, there.
    EXPECT_EQ (dialogs.lastRequest.initialLocation.getParentDirectory(), folders.homeFolder());
    // Once a Desktop folder exists in the isolated home, the next request starts there.
    const auto desktop = folders.homeFolder().getChildFile ("Desktop");
    ASSERT_TRUE (desktop.createDirectory().wasOk());
    header.applySettingsChoice (HeaderBar::exportReportItemId);
    EXPECT_EQ (dialogs.lastRequest.initialLocation.getParentDirectory(), desktop);

    // "report" becomes "report.txt": a new file is written at once.
    const auto typed = folders.files().getFile ("report");
    dialogs.answer ({ typed });
    // The typed name without an extension gets ".txt" before writing.
    const auto report = typed.withFileExtension ("txt");
    ASSERT_TRUE (report.existsAsFile());
    // A written report begins with its title line ending in CR LF.
    EXPECT_TRUE (report.loadFileAsString().startsWith ("VANTIL Diagnostic Report\r\n"));

    // An existing "report.txt" behind a typed "report" is replaced only when the user says so.
    ASSERT_TRUE (report.replaceWithText ("keep me"));
    header.applySettingsChoice (HeaderBar::exportReportItemId);
    // The chooser saw "report" without the extension, so its overwrite warning could not cover
    // "report.txt"; the header asks on its own.
    dialogs.answer ({ typed });

    auto* question = waitForAlert ("Replace File");
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (alertMessage (*question), "\"report.txt\" already exists.\n\nDo you want to replace it?");
    // Answer 0 keeps the file, answer 1 below replaces it.
    answerAlert (*question, 0);
    EXPECT_EQ (report.loadFileAsString(), "keep me");

    header.applySettingsChoice (HeaderBar::exportReportItemId);
    dialogs.answer ({ typed });
    question = waitForAlert ("Replace File");
    ASSERT_NE (question, nullptr);
    answerAlert (*question, 1);
    EXPECT_TRUE (report.loadFileAsString().startsWith ("VANTIL Diagnostic Report\r\n"));

    // A folder that cannot take the file is reported.
    header.applySettingsChoice (HeaderBar::exportReportItemId);
    // report.txt is a file, so a path beneath it cannot be created and the write fails.
    dialogs.answer ({ folders.files().getFile ("report.txt/inside.txt") });
    auto* warning = waitForAlert ("Diagnostics");
    ASSERT_NE (warning, nullptr);
    EXPECT_EQ (alertMessage (*warning), "Could not write the diagnostic report");
}

//==============================================================================
TEST (HeaderReset, KeepsTheSampleTheScaleAndTheRenderSettings)
{
    HeaderRig rig;
    ASSERT_TRUE (rig.toneLoaded);
    auto& [folders, dialogs, processor, toneLoaded, header, access] = rig;
    const auto samplePath = processor.getSampleDocument().getPath();

    // Scale, export settings, gain, engine and a playing preview are set, so the reset can be seen
    // to keep the first two, restore the middle two and stop the last.
    processor.setUiScale (1.25f);
    auto settings = processor.readExportSettings();
    settings.length = 1;
    settings.seconds = 12.5;
    settings.bitDepth = 2;
    processor.writeExportSettings (settings);
    setParameterWithGesture (processor, pid::globalOutputGain, -9.0f);
    setParameterWithGesture (processor, pid::globalEngine, 0.0f);
    processor.playPreviewFrom (0.5f);

    header.showResetConfirmation();
    auto* question = waitForAlert ("Reset VANTIL");
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    // It names what it resets, and what it keeps.
    EXPECT_EQ (alertMessage (*question), "Reset engines, source settings, effects, PULSE, motion and macros?\n\n"
                                         "The loaded sample, the render settings and the window scale will stay in place.");

    // Cancel changes nothing.
    answerAlert (*question, 0);
    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalOutputGain), -9.0f);

    header.showResetConfirmation();
    question = waitForAlert ("Reset VANTIL");
    ASSERT_NE (question, nullptr);
    // Answer 1 confirms the reset.
    answerAlert (*question, 1);

    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalOutputGain), 0.0f);
    // Gain returns to 0 dB and the engine to value 2, the values of the preset the reset loads.
    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::globalEngine), 2.0f);
    EXPECT_EQ (processor.getTransportState(), TransportState::stopped);
    EXPECT_EQ (processor.getSampleDocument().getPath(), samplePath);
    EXPECT_FLOAT_EQ (processor.getUiScale(), 1.25f);
    // The box shows the preset the state now comes from.
    EXPECT_EQ (access.presetBox().getText(), "Factory / Init");
    // The reset records factory.init as the state's source, which the box shows as Factory / Init.
    EXPECT_EQ (processor.readPresetId(), "factory.init");

    const auto kept = processor.readExportSettings();
    EXPECT_EQ (kept.length, 1);
    EXPECT_EQ (kept.seconds, 12.5);
    EXPECT_EQ (kept.bitDepth, 2);

    // The reset looked for the processed WAV of the sound it made at once.
    EXPECT_TRUE (access.pendingWavKey().isNotEmpty());
}

//==============================================================================
TEST (HeaderBar, ButtonTextsFitTheirButtonsAtEveryScale)
{
    // Every UI scale the settings offer, the header at the width and height the root gives it.
    const juce::String texts[] { "PREPARING WAV", "WAV 100%", "WAV OLD", "WAV FAILED", juce::String::fromUTF8 ("WAV \xe2\x86\x97"), "SAVE" };
    // A progress text for the render button, drawn as a symbol followed by 100.
    const auto renderProgress = juce::String::fromUTF8 ("\xc3\x97") + "100";

    for (const auto scale : { 0.7f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f })
    {
        const auto size = scaledEditorSize (scale);
        // The header area comes from the root layout at the scaled window size, then the header
        // layout inside it, as in the window.
        const auto headerArea = computeRootLayout ({ size.x, size.y }).header;
        const auto layout = computeHeaderLayout (headerArea.getWidth(), headerArea.getHeight());

        // Repeats the look-and-feel's steps: pick a look from the button height, inset the text
        // area, shrink the font to the width, then lay the text out on one line.
        const auto fitsWithoutEllipsis = [] (const juce::String& text, juce::Rectangle<int> button, bool symbol)
        {
            const auto look = chooseButtonTextLook (false, symbol, button.getHeight());
            const auto area = buttonTextArea (button.getWidth(), button.getHeight(), look.insetX);
            const auto font = fitFontToWidth (makeUiFont (look.fontHeight, look.bold ? juce::Font::bold : juce::Font::plain), text,
                                              area.getWidth());

            // Exactly what the look-and-feel draws: its glyphs spell the text, with no dots put in.
            juce::GlyphArrangement glyphs;
            // With one line allowed, addFittedText shortens text that still does not fit and puts
            // dots in, so comparing the glyph characters with the text catches that.
            glyphs.addFittedText (font, text, 0.0f, 0.0f, (float) area.getWidth(), (float) area.getHeight(),
                                  juce::Justification::centred, 1);
            juce::String drawn;

            for (int index = 0; index < glyphs.getNumGlyphs(); ++index)
                drawn += juce::String::charToString (glyphs.getGlyph (index).getCharacter());

            // The font must also stay at least 9 px high after fitting.
            return drawn == text && font.getHeight() >= 9.0f;
        };

        for (const auto& text : texts)
            EXPECT_TRUE (fitsWithoutEllipsis (text, text == "SAVE" ? layout.save : layout.wav, false)) << text << " at " << scale;

        EXPECT_TRUE (fitsWithoutEllipsis (renderProgress, layout.render, true)) << "render progress at " << scale;
    }
}

TEST (HeaderBar, ItsWindowsCloseWithIt)
{
    IsolatedUserFolders folders;
    TesseranAudioProcessor processor (false);
    tesseran::test::FakeFileDialogs dialogs;
    // Desktop windows counted before, so the popup menu's window can be seen to go away
    // afterwards.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();

    {
        // A real window on the desktop gives the menu and alerts a shown parent.
        juce::Component window;
        window.setBounds (100, 100, 1536, 76);
        HeaderBar header (processor);
        window.addAndMakeVisible (header);
        header.setSize (1536, 76);
        window.addToDesktop (0);
        window.setVisible (true);

        // Opens the settings menu, three alerts (save, reset, render) and the file chooser for the
        // report.
        header.showSettings();
        header.showSaveDialog();
        header.showResetConfirmation();
        header.showRenderDialog();
        header.exportDiagnosticReport();
        ASSERT_EQ (openAlertWindows().size(), 3);
        ASSERT_EQ (dialogs.open, 1);
    }

    // Destroying the header closes its alerts and the chooser.
    EXPECT_EQ (openAlertWindows().size(), 0);
    EXPECT_EQ (dialogs.open, 0);
    // Late results reach nobody, and the settings menu, whose button went, closes by itself: its window
    // goes from the desktop.
    tesseran::test::pumpMessagesUntil ([windowsBefore] { return juce::Desktop::getInstance().getNumComponents() == windowsBefore; });
    // dismissAllActiveMenus returns false when no menu was still open, so the menu had already
    // closed by itself.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}
