#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/StateBlob.h"
#include "core/StateIds.h"
#include "editor/Palette.h"
#include "editor/TesseranLookAndFeel.h"
#include "plugin/StandaloneRig.h"
#include "services/AudioExportManager.h"
#include "services/PresetLibrary.h"
#include "support/FixtureFiles.h"

// The header in the running program (plugin/StandaloneRig.h), seeded with a sample: a render through
// the dialog writes the WAV that the export plan promises, the meter shows the audition's level, and
// a preset chosen in the browser is what the program saves when its window is closed; a preset stepped
// to keeps the render settings the user chose, and a second save under one name asks first.

namespace
{
    using namespace tesseran::test::standalone;

    juce::Rectangle<int> headerInEditor()
    {
        return tesseran::ui::computeRootLayout ({ tesseran::ui::baseEditorWidth, tesseran::ui::baseEditorHeight }).header;
    }

    tesseran::ui::HeaderLayout headerLayout()
    {
        const auto header = headerInEditor();
        return tesseran::ui::computeHeaderLayout (header.getWidth(), header.getHeight());
    }

    // The meter's bright accent bar, against its dark track.
    int meterBarPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        return countPixelsIn (image, area, [] (juce::Colour pixel) { return pixel.getBlue() > 180 && pixel.getGreen() > 160 && pixel.getRed() > 90; });
    }

    void pressKey (const char* key)
    {
        run ({ "xdotool", "key", key });
    }

    bool waitUntilGone (const juce::String& name)
    {
        return waitFor ([&name] { return ! findWindow (name).has_value(); });
    }

    /** Clicks a combo box and waits for its list, the framework's "menu" window: the list opens a
        little after the click, and a key pressed before it shows goes to the box instead. */
    bool openListAt (juce::Point<int> point)
    {
        return clickUntilWindow (point, "menu").has_value();
    }

    bool loadSample (TesseranAudioProcessor& processor, const juce::File& sample)
    {
        processor.getSampleDocument().loadFile (sample);
        return waitFor ([&processor] { return processor.getSampleDocument().getStatus() != tesseran::SampleStatus::loading; })
            && processor.getSampleDocument().getStatus() == tesseran::SampleStatus::ready;
    }
} // namespace

using StandaloneHeader = tesseran::test::standalone::Scenario;

TEST_F (StandaloneHeader, RendersThroughTheDialogMetersTheAuditionAndSavesTheChosenPreset)
{
    const auto tone = tesseran::test::writeFixtureWav (home, "tone.wav", tesseran::test::makeSine (2, 6 * 48000, 48000.0, 220.0, 0.5f), 48000.0);
    ASSERT_TRUE (tone.existsAsFile());
    juce::MemoryBlock state;
    {
        TesseranAudioProcessor seeded (false);
        ASSERT_TRUE (loadSample (seeded, tone));
        // The session came from the list's first preset, which the box shows and the steps go on from.
        seeded.writePresetMetadata (tesseran::PresetLibrary::getFactoryPresets().front());
        seeded.getStateInformation (state);
    }

    ProgramOnDummyJack program (home, state);
    ASSERT_TRUE (program.origin.has_value()) << "the program showed no window of the editor's size";
    ASSERT_TRUE (program.waitForOutputPorts()) << "the program's outputs never reached the JACK server";
    const auto origin = *program.origin;
    const auto layout = headerLayout();
    const auto picture = home.getFile ("editor.png");

    //==============================================================================
    // The meter: dark while nothing plays, lit while the audition plays the tone.
    const auto silent = photographUntil (origin, picture, [] (const juce::Image&) { return true; });
    ASSERT_FALSE (silent.isNull());
    EXPECT_EQ (meterBarPixelsIn (silent, layout.meter), 0);

    // A click on a quiet spot gives the editor the keys and Right plays; on a loaded machine the key
    // can reach the editor before the click has, so both come again until the meter moves.
    constexpr std::chrono::seconds pressAgainAfter { 20 };
    juce::Image playing;
    waitFor ([&]
    {
        clickAt (origin + quietHeaderSpot());
        pressKey ("Right");
        return waitFor ([&]
        {
            playing = photographEditor (origin, picture);
            return ! playing.isNull() && meterBarPixelsIn (playing, layout.meter) > 100;
        }, pressAgainAfter);
    });
    ASSERT_FALSE (playing.isNull());
    EXPECT_GT (meterBarPixelsIn (playing, layout.meter), 100) << "the meter showed no level while the tone played";
    clickAt (origin + quietHeaderSpot());
    pressKey ("Escape");

    //==============================================================================
    // A render of the stored settings, written where the destination dialog is told.
    const auto rendered = home.getFile ("rendered.wav");
    const auto dialog = clickUntilWindow (origin + layout.render.getCentre(), "Render WAV");
    ASSERT_TRUE (dialog.has_value()) << "the render dialog did not open";

    // Return is the dialog's "Choose Location"; without a window manager the key goes to the window
    // under the pointer.
    // The key is pressed again only when no chooser came long after it, so that a second Return can
    // never reach the chooser.
    constexpr std::chrono::seconds chooserShowsWithin { 30 };
    run ({ "xdotool", "mousemove", juce::String (dialog->getCentreX()), juce::String (dialog->getY() + 12) });
    ASSERT_TRUE (waitFor ([&]
    {
        pressKey ("Return");
        return waitFor ([] { return findWindow ("Render processed audio").has_value(); }, chooserShowsWithin);
    })) << "no destination dialog opened";
    ASSERT_TRUE (chooseFileInChooser ("Render processed audio", rendered)) << "the destination dialog did not take the path";

    // The render renames its finished file into place: once there, it is whole.
    ASSERT_TRUE (waitFor ([&rendered] { return tesseran::AudioExportManager::isUsableWavFile (rendered); })) << "the render wrote no WAV";

    // The plan for the defaults: eight bars at the program's 120 BPM with the automatic tail, at the
    // device's 48 kHz.
    juce::int64 expectedFrames = 0;
    {
        TesseranAudioProcessor planned (false);
        ASSERT_TRUE (loadSample (planned, tone));
        auto snapshot = planned.createExportSnapshot();
        snapshot.sampleRate = 48000.0;
        const auto plan = tesseran::AudioExportManager::planExport (snapshot, planned.readExportSettings());
        ASSERT_TRUE (plan.valid);
        expectedFrames = juce::roundToInt (plan.totalSeconds * 48000.0);
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (rendered));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->lengthInSamples, expectedFrames);
    }

    //==============================================================================
    // A factory preset chosen in the browser's list: the list opens with the loaded row over the
    // box and under the pointer, so its keys reach the list; two rows down is the third preset.
    ASSERT_TRUE (openListAt (origin + layout.presetBox.getCentre())) << "the preset list did not open";
    pressKey ("Down");
    pressKey ("Down");
    pressKey ("Return");
    ASSERT_TRUE (waitUntilGone ("menu")) << "the preset list did not close";

    ASSERT_TRUE (closeWindowAndWait (program)) << "the program did not quit when its window was closed";

    const auto saved = readSavedState (home.getFile (".config/VANTIL.settings"));
    ASSERT_GT (saved.getSize(), 0u);

    const auto factory = tesseran::PresetLibrary::getFactoryPresets();
    juce::MemoryBlock expected;
    ASSERT_TRUE (tesseran::PresetLibrary::applyFactoryPreset (factory[2].id, TesseranAudioProcessor (false).getDefaultState(), state, expected).wasOk());

    const auto savedTree = tesseran::readStateTree (saved);
    const auto expectedTree = tesseran::readStateTree (expected);
    ASSERT_NE (tesseran::getStateParameterValue (expectedTree, tesseran::pid::globalEngine, -1.0f),
               tesseran::getStateParameterValue (tesseran::readStateTree (state), tesseran::pid::globalEngine, -1.0f))
        << "the chosen preset must change the engine";

    for (const auto* parameterID : { tesseran::pid::globalEngine, tesseran::pid::globalOutputGain, tesseran::pid::globalMix })
        EXPECT_FLOAT_EQ (tesseran::getStateParameterValue (savedTree, parameterID, -1.0f),
                         tesseran::getStateParameterValue (expectedTree, parameterID, -2.0f)) << parameterID;

    // The sample stays with the preset.
    EXPECT_EQ (savedTree[tesseran::ids::samplePath].toString(), tone.getFullPathName());
}

namespace
{
    /** The height of the alert windows' buttons in the program's look and feel. */
    int alertButtonHeight()
    {
        return tesseran::ui::TesseranLookAndFeel().getAlertWindowButtonHeight();
    }

    /** The centre of a control of the render dialog's settings panel (680 x 250, at a tenth of the
        dialog's width from its left edge), given the control's place in the panel. The framework's
        alert window puts the panel right above its row of buttons: 10 px, then 20 px and the buttons'
        height, to the dialog's bottom edge. */
    juce::Point<int> renderPanelSpot (juce::Rectangle<int> dialog, juce::Rectangle<int> controlInPanel)
    {
        constexpr int panelHeight = 250;
        const auto belowPanel = 10 + 20 + alertButtonHeight();
        const auto panelTopLeft = dialog.getPosition() + juce::Point<int> (juce::roundToInt ((float) dialog.getWidth() * 0.1f),
                                                                           dialog.getHeight() - belowPanel - panelHeight);
        return panelTopLeft + controlInPanel.getCentre();
    }

    /** A spot on the render dialog's first button, "Choose Location": the buttons stand centred, side
        by side 16 px apart, their bottoms at 95 % of the dialog's height, and the first is the wider,
        so it covers the spot a little left of the middle. */
    juce::Point<int> chooseLocationSpot (juce::Rectangle<int> dialog)
    {
        return dialog.getPosition() + juce::Point<int> (dialog.getWidth() / 2 - 24,
                                                        juce::roundToInt ((float) dialog.getHeight() * 0.95f) - alertButtonHeight() / 2);
    }

    /** Puts the pointer over a window's top edge, inside it, and returns once it is there: without a
        window manager the keys go to the window under the pointer. */
    void pointAtWindow (juce::Rectangle<int> window)
    {
        run ({ "xdotool", "mousemove", "--sync", juce::String (window.getCentreX()), juce::String (window.getY() + 12) });
    }

    /** Whether two pictures of the editor differ anywhere inside the area. */
    bool differIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;

        return false;
    }

    /** Presses Escape over the window of that name until it has closed. */
    bool escapeUntilGone (juce::Rectangle<int> window, const juce::String& name)
    {
        pointAtWindow (window);
        return actUntil ([] { pressKey ("Escape"); }, [&name] { return ! findWindow (name).has_value(); });
    }
} // namespace

TEST_F (StandaloneHeader, APresetKeepsTheUsersRenderSettingsAndASecondSaveAsksBeforeReplacing)
{
    // A 44.1 kHz source on a 48 kHz device: "Source sample rate" renders at 44.1 kHz.
    const auto tone = tesseran::test::writeFixtureWav (home, "tone44.wav", tesseran::test::makeSine (2, 3 * 44100, 44100.0, 220.0, 0.5f), 44100.0);
    ASSERT_TRUE (tone.existsAsFile());
    juce::MemoryBlock state;
    {
        TesseranAudioProcessor seeded (false);
        ASSERT_TRUE (loadSample (seeded, tone));
        ASSERT_EQ (seeded.readExportSettings().sampleRate, (int) tesseran::ExportRateSource::processorRate);
        seeded.writePresetMetadata (tesseran::PresetLibrary::getFactoryPresets().front());
        seeded.getStateInformation (state);
    }

    ProgramOnDummyJack program (home, state);
    ASSERT_TRUE (program.origin.has_value()) << "the program showed no window of the editor's size";
    const auto origin = *program.origin;
    const auto layout = headerLayout();

    //==============================================================================
    // The render dialog: "Sample rate" moved up from "Host sample rate" to "Source sample rate" in its
    // list, confirmed; the destination dialog is cancelled, which keeps the settings.
    const auto dialog = clickUntilWindow (origin + layout.render.getCentre(), "Render WAV");
    ASSERT_TRUE (dialog.has_value()) << "the render dialog did not open";

    const juce::Rectangle<int> sampleRateCombo (134, 218, 200, 28);
    ASSERT_TRUE (openListAt (renderPanelSpot (*dialog, sampleRateCombo))) << "the sample rate list did not open";
    pressKey ("Up");
    pressKey ("Return");
    ASSERT_TRUE (waitUntilGone ("menu")) << "the sample rate list did not close";

    // The list leaves the keys with the sample rate's box, which Return would open again: the button.
    const auto chooser = clickUntilWindow (chooseLocationSpot (*dialog), "Render processed audio");
    ASSERT_TRUE (chooser.has_value()) << "no destination dialog opened";
    ASSERT_TRUE (escapeUntilGone (*chooser, "Render processed audio")) << "the destination dialog did not close";

    //==============================================================================
    // The next preset, stepped with ">": the preset box then shows another name.
    const auto picture = home.getFile ("editor.png");
    const auto before = photographUntil (origin, picture, [] (const juce::Image&) { return true; });
    ASSERT_FALSE (before.isNull());
    ASSERT_TRUE (clickUntil (origin + layout.next.getCentre(), [&]
    {
        const auto now = photographEditor (origin, picture);
        return ! now.isNull() && differIn (now, before, layout.presetBox);
    })) << "the preset box never showed the next preset";

    //==============================================================================
    // SAVE twice with the offered name: the second asks, and "Cancel" (Escape) keeps the first file.
    const auto presetFile = home.getFile (".config/QUENNEL AUDIO/VANTIL/Presets/My Preset.vantilpreset");
    const auto saveWithOfferedName = [&]
    {
        const auto saveDialog = clickUntilWindow (origin + layout.save.getCentre(), "Save Preset As");
        ASSERT_TRUE (saveDialog.has_value()) << "the save dialog did not open";
        pointAtWindow (*saveDialog);
        pressKey ("Return");
    };

    saveWithOfferedName();

    ASSERT_TRUE (waitFor ([&presetFile] { return presetFile.existsAsFile(); })) << "the first save wrote no preset";
    EXPECT_FALSE (findWindow ("Replace Preset").has_value()) << "the first save of a name asked about replacing";
    juce::MemoryBlock firstBytes;
    ASSERT_TRUE (presetFile.loadFileAsData (firstBytes));

    saveWithOfferedName();
    const auto question = waitForWindow ("Replace Preset");
    ASSERT_TRUE (question.has_value()) << "the second save replaced the first without asking";
    // The question's window goes only after its answer has been handled, so the file is as the
    // answer left it once the window is gone.
    ASSERT_TRUE (escapeUntilGone (*question, "Replace Preset"));

    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (presetFile.loadFileAsData (keptBytes));
    EXPECT_EQ (keptBytes, firstBytes) << "the first preset changed";

    //==============================================================================
    ASSERT_TRUE (closeWindowAndWait (program)) << "the program did not quit when its window was closed";
    const auto saved = readSavedState (home.getFile (".config/VANTIL.settings"));
    ASSERT_GT (saved.getSize(), 0u);
    const auto savedTree = tesseran::readStateTree (saved);

    // The stepped preset is the sound...
    const auto factory = tesseran::PresetLibrary::getFactoryPresets();
    juce::MemoryBlock expected;
    ASSERT_TRUE (tesseran::PresetLibrary::applyFactoryPreset (factory[1].id, TesseranAudioProcessor (false).getDefaultState(), state, expected).wasOk());
    const auto expectedTree = tesseran::readStateTree (expected);
    const auto seededTree = tesseran::readStateTree (state);
    int changed = 0;

    for (const auto* parameterID : { tesseran::pid::globalEngine, tesseran::pid::globalOutputGain, tesseran::pid::globalMix })
    {
        const auto value = tesseran::getStateParameterValue (expectedTree, parameterID, -2.0f);
        EXPECT_FLOAT_EQ (tesseran::getStateParameterValue (savedTree, parameterID, -1.0f), value) << parameterID;

        if (value != tesseran::getStateParameterValue (seededTree, parameterID, -1.0f))
            ++changed;
    }

    ASSERT_GT (changed, 0) << "the stepped preset must change the sound";
    ASSERT_EQ ((int) expectedTree.getChildWithName (tesseran::ids::EXPORT_SETTINGS)[tesseran::ids::sampleRate],
               (int) tesseran::ExportRateSource::processorRate) << "the preset must carry render settings of its own";

    // ... and the render settings are still the user's: the source's 44.1 kHz.
    EXPECT_EQ ((int) savedTree.getChildWithName (tesseran::ids::EXPORT_SETTINGS)[tesseran::ids::sampleRate],
               (int) tesseran::ExportRateSource::sampleRate);
}

TEST_F (StandaloneHeader, TheSettingsMenuOpensInThePalettesPopupColour)
{
    ProgramOnDummyJack program (home, {});
    ASSERT_TRUE (program.origin.has_value()) << "the program showed no window of the editor's size";
    const auto origin = *program.origin;
    const auto settings = headerLayout().settings;
    const auto picture = home.getFile ("editor.png");

    // Below the settings button, where the menu opens: the panels there have no pixel of the menu's
    // colour until the menu covers them.
    const juce::Rectangle<int> belowButton (settings.getX(), headerInEditor().getBottom() + 4,
                                            tesseran::ui::baseEditorWidth - settings.getX(), 200);
    const auto menuPixelsIn = [belowButton] (const juce::Image& image)
    {
        return countPixelsIn (image, belowButton, [] (juce::Colour pixel)
        {
            return pixel.getARGB() == tesseran::ui::palette::popupBackground.getARGB();
        });
    };

    const auto closed = photographUntil (origin, picture, [] (const juce::Image&) { return true; });
    ASSERT_FALSE (closed.isNull());
    EXPECT_LT (menuPixelsIn (closed), 100);

    juce::Image open;
    clickUntil (origin + settings.getCentre(), [&]
    {
        open = photographEditor (origin, picture);
        return ! open.isNull() && menuPixelsIn (open) > 5000;
    });
    EXPECT_GT (menuPixelsIn (open), 5000) << "the settings menu is not drawn in the palette's popup colour";

    run ({ "xdotool", "key", "Escape" });
}
