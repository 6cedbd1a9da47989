#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/StateBlob.h"
#include "core/StateIds.h"
#include "editor/Palette.h"
#include "plugin/StandaloneRig.h"
#include "services/AudioExportManager.h"
#include "services/PresetLibrary.h"
#include "support/FixtureFiles.h"

// The header in the running program (plugin/StandaloneRig.h), seeded with a sample: a render through
// the dialog writes the WAV that the export plan promises, the meter shows the audition's level, and
// a preset chosen in the browser is what the program saves when its window is closed.

namespace
{
    using namespace tesseran::test::standalone;

    juce::Rectangle<int> headerInEditor()
    {
        return tesseran::ui::computeRootLayout ({ TesseranAudioProcessorEditor::defaultWidth, TesseranAudioProcessorEditor::defaultHeight }).header;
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

    std::optional<juce::Rectangle<int>> waitForWindow (const juce::String& name)
    {
        std::optional<juce::Rectangle<int>> window;

        for (int attempt = 0; attempt < 100 && ! window.has_value(); ++attempt)
        {
            juce::Thread::sleep (100);
            window = findWindow (name);
        }

        return window;
    }

    void pressKey (const char* key)
    {
        run ({ "xdotool", "key", key });
    }

    bool loadSample (TesseranAudioProcessor& processor, const juce::File& sample)
    {
        processor.getSampleDocument().loadFile (sample);

        for (int attempt = 0; attempt < 400 && processor.getSampleDocument().getStatus() != tesseran::SampleStatus::ready; ++attempt)
            juce::Thread::sleep (25);

        return processor.getSampleDocument().getStatus() == tesseran::SampleStatus::ready;
    }
} // namespace

TEST (StandaloneHeader, RendersThroughTheDialogMetersTheAuditionAndSavesTheChosenPreset)
{
    ASSERT_TRUE (requireTools());
    PrivateDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty()) << "no private X server";
    displayName = display.getName();

    tesseran::test::TemporaryFolder home;
    const auto tone = tesseran::test::writeFixtureWav (home, "tone.wav", tesseran::test::makeSine (2, 6 * 48000, 48000.0, 220.0, 0.5f), 48000.0);
    ASSERT_TRUE (tone.existsAsFile());
    juce::MemoryBlock state;
    {
        TesseranAudioProcessor seeded (false);
        ASSERT_TRUE (loadSample (seeded, tone));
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

    clickAt (origin + quietHeaderSpot());
    juce::Thread::sleep (300);
    pressKey ("Right");

    const auto playing = photographUntil (origin, picture, [&layout] (const juce::Image& image) { return meterBarPixelsIn (image, layout.meter) > 100; });
    EXPECT_GT (meterBarPixelsIn (playing, layout.meter), 100) << "the meter showed no level while the tone played";
    clickAt (origin + quietHeaderSpot());
    pressKey ("Escape");

    //==============================================================================
    // A render of the stored settings, written where the destination dialog is told.
    const auto rendered = home.getFile ("rendered.wav");
    clickAt (origin + layout.render.getCentre());
    const auto dialog = waitForWindow ("Render WAV");
    ASSERT_TRUE (dialog.has_value()) << "the render dialog did not open";

    // Return is the dialog's "Choose Location"; without a window manager the key goes to the window
    // under the pointer.
    run ({ "xdotool", "mousemove", juce::String (dialog->getCentreX()), juce::String (dialog->getY() + 12) });
    juce::Thread::sleep (300);
    pressKey ("Return");

    const auto chooser = waitForWindow ("Render processed audio");
    ASSERT_TRUE (chooser.has_value()) << "no destination dialog opened";

    for (int attempt = 0; attempt < 5 && findWindow ("Render processed audio").has_value(); ++attempt)
    {
        clickAt ({ chooser->getCentreX(), chooser->getBottom() - 64 });
        juce::Thread::sleep (200);
        pressKey ("ctrl+a");
        run ({ "xdotool", "type", "--delay", "20", rendered.getFullPathName() });
        pressKey ("Return");
        juce::Thread::sleep (300);
        pressKey ("Return");

        for (int wait = 0; wait < 30 && findWindow ("Render processed audio").has_value(); ++wait)
            juce::Thread::sleep (100);
    }

    for (int attempt = 0; attempt < 600 && ! tesseran::AudioExportManager::isUsableWavFile (rendered); ++attempt)
        juce::Thread::sleep (100);

    ASSERT_TRUE (tesseran::AudioExportManager::isUsableWavFile (rendered)) << "the render wrote no WAV";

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
    clickAt (origin + layout.presetBox.getCentre());
    juce::Thread::sleep (700);
    pressKey ("Down");
    pressKey ("Down");
    pressKey ("Return");
    juce::Thread::sleep (700);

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

TEST (StandaloneHeader, TheSettingsMenuOpensInThePalettesPopupColour)
{
    ASSERT_TRUE (requireTools());
    PrivateDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty()) << "no private X server";
    displayName = display.getName();

    tesseran::test::TemporaryFolder home;
    ProgramOnDummyJack program (home, {});
    ASSERT_TRUE (program.origin.has_value()) << "the program showed no window of the editor's size";
    const auto origin = *program.origin;
    const auto settings = headerLayout().settings;
    const auto picture = home.getFile ("editor.png");

    // Below the settings button, where the menu opens: the panels there have no pixel of the menu's
    // colour until the menu covers them.
    const juce::Rectangle<int> belowButton (settings.getX(), headerInEditor().getBottom() + 4,
                                            TesseranAudioProcessorEditor::defaultWidth - settings.getX(), 200);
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

    clickAt (origin + settings.getCentre());
    const auto open = photographUntil (origin, picture, [&menuPixelsIn] (const juce::Image& image) { return menuPixelsIn (image) > 5000; });
    EXPECT_GT (menuPixelsIn (open), 5000) << "the settings menu is not drawn in the palette's popup colour";

    run ({ "xdotool", "key", "Escape" });
}
