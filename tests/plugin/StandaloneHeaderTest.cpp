#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/StateBlob.h"
#include "core/StateIds.h"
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

    void pressKey (const char* key)
    {
        run ({ "xdotool", "key", key });
    }

    bool loadSample (TesseranAudioProcessor& processor, const juce::File& sample)
    {
        processor.getSampleDocument().loadFile (sample);
        return waitFor ([&processor] { return processor.getSampleDocument().getStatus() != tesseran::SampleStatus::loading; })
            && processor.getSampleDocument().getStatus() == tesseran::SampleStatus::ready;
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
    clickAt (origin + layout.render.getCentre());
    const auto dialog = waitForWindow ("Render WAV");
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
    clickAt (origin + layout.presetBox.getCentre());
    ASSERT_TRUE (waitForWindow ("menu").has_value()) << "the preset list did not open";
    pressKey ("Down");
    pressKey ("Down");
    pressKey ("Return");
    ASSERT_TRUE (waitFor ([] { return ! findWindow ("menu").has_value(); })) << "the preset list did not close";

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
