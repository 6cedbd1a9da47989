#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "core/SampleDocument.h"
#include "editor/RootLayout.h"
#include "editor/source/SourceDeckComponent.h"
#include "editor/source/SourcePanel.h"
#include "editor/transform/TransformPanel.h"
#include "support/FixtureFiles.h"
#include "support/SoundKit.h"
#include "plugin/StandaloneRig.h"


// The built standalone program (plugin/StandaloneRig.h): a click on the CLOUD button of its window
// selects CLOUD, the state the program saves on quit says so, and CLOUD's controls are drawn where the
// transform panel lays them out; the source deck imports, draws and plays a sample.

namespace
{
    using namespace tesseran::test::standalone;
    using tesseran::ui::computeRootLayout;
    using tesseran::ui::computeTransformLayout;

    // Pixels of a knob's bright value arc in a rectangle of the picture.
    int arcPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        return countPixelsIn (image, area, [] (juce::Colour pixel) { return pixel.getBlue() > 200 && pixel.getGreen() > 120 && pixel.getRed() < 160; });
    }

    // Near-white pixels: a knob's pointer and the texts.
    int brightPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        return countPixelsIn (image, area, [] (juce::Colour pixel) { return pixel.getRed() > 150 && pixel.getGreen() > 150 && pixel.getBlue() > 150; });
    }
} // namespace

using StandaloneWindow = tesseran::test::standalone::Scenario;

TEST_F (StandaloneWindow, AClickOnCloudSelectsItAndTheSavedStateSaysSo)
{
    const juce::File program (VANTIL_STANDALONE);
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    const auto pidFile = home.getFile ("pid");
    const auto config = home.getFile (".config");
    ASSERT_TRUE (config.createDirectory());

    juce::ChildProcess standalone;
    ASSERT_TRUE (standalone.start ({ "sh", "-c", "echo $$ > \"$0\"; exec env DISPLAY=\"$1\" HOME=\"$2\" XDG_CONFIG_HOME=\"$3\" \"$4\"",
                                     pidFile.getFullPathName(), displayName, home.getFolder().getFullPathName(),
                                     config.getFullPathName(), program.getFullPathName() }, 0));

    const auto origin = waitForEditorOrigin ([&standalone] { return standalone.isRunning(); });

    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);

    const auto quit = [&]
    {
        ::kill (pid, SIGINT);
        return standalone.waitForProcessToFinish ((int) patience.count());
    };

    if (! origin.has_value())
    {
        quit();
        FAIL() << "the program showed no window of the editor's size";
    }

    // The panel's items: TAPE (the default) puts its Direction choice where CLOUD puts its Pitch knob.
    const auto column = computeRootLayout ({ tesseran::ui::baseEditorWidth, tesseran::ui::baseEditorHeight }).transform;
    const auto cloudLayout = computeTransformLayout (column.getWidth(), column.getHeight(), { true, true, true, true, true, false, true });
    const auto cloudPitch = cloudLayout.items[1] + column.getPosition();
    const auto picture = home.getFile ("editor.png");

    const auto before = photographUntil (*origin, picture, [&] (const juce::Image& image)
    {
        return arcPixelsIn (image, cloudLayout.items[0] + column.getPosition()) > 0;
    });
    ASSERT_FALSE (before.isNull());
    EXPECT_EQ (arcPixelsIn (before, cloudPitch), 0);

    const auto button = (cloudLayout.buttons[0] + column.getPosition()).getCentre() + *origin;
    run ({ "xdotool", "mousemove", juce::String (button.x), juce::String (button.y), "click", "1" });

    const auto after = photographUntil (*origin, picture, [&] (const juce::Image& image) { return arcPixelsIn (image, cloudPitch) > 0; });
    ASSERT_FALSE (after.isNull());
    EXPECT_GT (arcPixelsIn (after, cloudPitch), 10);

    // Every CLOUD knob turned above its minimum shows its value arc where the layout puts it; Blur, at
    // 0, shows its pointer; the Freeze toggle's row holds no knob.
    for (const auto index : { 0, 1, 2, 4, 6 })
        EXPECT_GT (arcPixelsIn (after, cloudLayout.items[(size_t) index] + column.getPosition()), 10) << "item " << index;

    const auto blur = cloudLayout.items[3] + column.getPosition();
    EXPECT_GT (brightPixelsIn (after, blur.withTrimmedTop (20).withTrimmedBottom (24)), 3);
    EXPECT_EQ (arcPixelsIn (after, cloudLayout.items[5] + column.getPosition()), 0);

    // The close button of the program's own title bar, right above the editor's top right corner:
    // closing the window saves the state and quits.
    clickCloseButton (*origin);

    if (! standalone.waitForProcessToFinish ((int) patience.count()))
    {
        quit();
        FAIL() << "the program did not quit when its window was closed";
    }

    // The program saved its state on quit; read it back into a processor.
    const auto state = readSavedState (config.getChildFile ("VANTIL.settings"));
    ASSERT_GT (state.getSize(), 0u);

    TesseranAudioProcessor restored (false);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ ((int) restored.getValueTreeState().getRawParameterValue (tesseran::pid::globalEngine)->load(), 0);
}

//==============================================================================
// The source deck in the running program: it plays into a dummy JACK server of the test's own, so
// that what it plays can be recorded from its output ports.
namespace
{
    /** Where the deck lies in the editor. */
    juce::Rectangle<int> deckInEditor()
    {
        const auto column = computeRootLayout ({ tesseran::ui::baseEditorWidth, tesseran::ui::baseEditorHeight }).source;
        return tesseran::ui::computeSourcePanelLayout (column.getWidth(), column.getHeight()).deck + column.getPosition();
    }

    juce::Rectangle<int> waveformFrameInEditor()
    {
        const auto deck = deckInEditor();
        return { deck.getX() + 10, deck.getY() + 10, deck.getWidth() - 20, SourceDeckComponent::computeWaveformHeight (deck.getHeight()) };
    }

    // Pixels of the waveform's bright outline.
    int waveformPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        return countPixelsIn (image, area, [] (juce::Colour pixel) { return pixel.getRed() > 120 && pixel.getGreen() > 190 && pixel.getBlue() > 210; });
    }

    // Pixels of a button's label, lighter than the button's face.
    int labelPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        return countPixelsIn (image, area, [] (juce::Colour pixel) { return pixel.getRed() > 100 && pixel.getGreen() > 100 && pixel.getBlue() > 100; });
    }

    // Pixels of the status line's soft blue, in which troubles are shown.
    int softBluePixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        return countPixelsIn (image, area, [] (juce::Colour pixel) { return pixel.getBlue() > 150 && pixel.getBlue() > pixel.getRed() + 50; });
    }

} // namespace

TEST_F (StandaloneWindow, ASampleChosenThroughImportLoadsIsDrawnAndPlaysFromTheTransportKeys)
{
    // Long enough to play on while the test records what the program plays.
    const auto tone = tesseran::test::writeFixtureWav (home, "tone.wav", tesseran::test::makeSine (2, 12 * 48000, 48000.0, 220.0, 0.5f), 48000.0);
    ASSERT_TRUE (tone.existsAsFile());

    ProgramOnDummyJack program (home, {});
    ASSERT_TRUE (program.origin.has_value()) << "the program showed no window of the editor's size";
    const auto origin = *program.origin;
    const auto picture = home.getFile ("editor.png");
    const auto frame = waveformFrameInEditor();

    // Empty: no waveform in the frame.
    const auto before = photographUntil (origin, picture, [] (const juce::Image&) { return true; });
    ASSERT_FALSE (before.isNull());
    EXPECT_EQ (waveformPixelsIn (before, frame), 0);

    // Import opens the chooser; the file's full path typed into its file box and confirmed loads it.
    const auto deck = deckInEditor();
    const auto importButton = SourceDeckComponent::computeButtonLayout (deck.getWidth(), deck.getHeight(), false, false).importButton
                            + deck.getPosition();
    ASSERT_TRUE (clickUntilWindow (origin + importButton.getCentre(), "Import sample").has_value()) << "no file chooser opened";
    ASSERT_TRUE (chooseFileInChooser ("Import sample", tone)) << "the file chooser did not take the path";

    const auto loaded = photographUntil (origin, picture, [&frame] (const juce::Image& image) { return waveformPixelsIn (image, frame) > 200; });
    EXPECT_GT (waveformPixelsIn (loaded, frame), 200);
    EXPECT_FALSE (findWindow ("Import sample").has_value());

    // A click on a quiet spot of the header gives the editor the keys (the Import button, still
    // focused, would take a space as a click); the right arrow plays the audition on from a step
    // further. Without a window manager the first key after the chooser can get lost, and on a loaded
    // machine a key can take seconds to arrive: click and key come again, each followed by two
    // seconds recorded from the program's outputs, until those hold the tone. Another press while it
    // plays plays on.
    const auto recording = home.getFile ("played.wav");
    ASSERT_TRUE (program.waitForOutputPorts()) << "the program's outputs never reached the JACK server";
    auto recordCommand = program.recordCommand (recording, 2);
    recordCommand.insert (0, "DISPLAY=" + displayName);
    recordCommand.insert (0, "env");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioBuffer<float> played;
    const auto holdsTheTone = [&played]
    {
        return played.getNumSamples() > 0 && tesseran::soundkit::peak (tesseran::soundkit::channelSpan (played, 0)) > 0.2f
            && tesseran::soundkit::peak (tesseran::soundkit::channelSpan (played, 1)) > 0.2f;
    };

    waitFor ([&]
    {
        clickAt (origin + quietHeaderSpot());
        run ({ "xdotool", "keydown", "Right" });
        run ({ "xdotool", "keyup", "Right" });

        recording.deleteFile();
        juce::ChildProcess recorder;

        if (! recorder.start (recordCommand, 0) || ! recorder.waitForProcessToFinish ((int) patience.count()))
            return false;

        played = tesseran::test::readWholeFile (formats, recording);
        return holdsTheTone();
    });

    ASSERT_GT (played.getNumSamples(), 0) << "nothing recorded from the program's outputs";
    EXPECT_GT (tesseran::soundkit::peak (tesseran::soundkit::channelSpan (played, 0)), 0.2f);
    EXPECT_GT (tesseran::soundkit::peak (tesseran::soundkit::channelSpan (played, 1)), 0.2f);
    EXPECT_EQ (tesseran::soundkit::countNonFinite (played), 0);

    EXPECT_TRUE (program.quitProgram());
}

TEST_F (StandaloneWindow, AStateNamingAMissingFileShowsRelinkAndClearAndTheMissingPath)
{
    const auto missing = home.getFile ("moved away.wav").getFullPathName();

    juce::MemoryBlock state;
    {
        TesseranAudioProcessor saved (false);
        saved.getSampleDocument().restoreSampleFromState (missing, juce::String::repeatedString ("a", 64));
        ASSERT_EQ (saved.getSampleDocument().getStatus(), tesseran::SampleStatus::relinkNeeded);
        saved.getStateInformation (state);
    }

    ProgramOnDummyJack program (home, state);
    ASSERT_TRUE (program.origin.has_value()) << "the program showed no window of the editor's size";

    const auto deck = deckInEditor();
    const auto buttons = SourceDeckComponent::computeButtonLayout (deck.getWidth(), deck.getHeight(), true, true);
    const auto waveHeight = SourceDeckComponent::computeWaveformHeight (deck.getHeight());
    const juce::Rectangle<int> statusLine { deck.getX() + 10, deck.getY() + waveHeight + 27, deck.getWidth() - 20, 22 };

    // Relink and Clear carry their texts; the status line is written in the soft blue of troubles.
    const auto textIn = [&] (const juce::Image& image, juce::Rectangle<int> button) { return labelPixelsIn (image, button.reduced (4) + deck.getPosition()); };
    const auto shown = photographUntil (*program.origin, home.getFile ("editor.png"), [&] (const juce::Image& image)
    {
        return textIn (image, buttons.relinkButton) > 3 && softBluePixelsIn (image, statusLine) > 20;
    });

    ASSERT_FALSE (shown.isNull());
    EXPECT_GT (textIn (shown, buttons.importButton), 3);
    EXPECT_GT (textIn (shown, buttons.relinkButton), 3);
    EXPECT_GT (textIn (shown, buttons.clearButton), 3);
    EXPECT_GT (softBluePixelsIn (shown, statusLine), 20);
    EXPECT_EQ (waveformPixelsIn (shown, waveformFrameInEditor()), 0);

    // The restored state still names the missing file when the program saves it again on quit.
    ASSERT_TRUE (program.quitProgram());
    const auto savedAgain = readSavedState (home.getFile (".config/VANTIL.settings"));
    ASSERT_GT (savedAgain.getSize(), 0u);

    TesseranAudioProcessor restored (false);
    restored.setStateInformation (savedAgain.getData(), (int) savedAgain.getSize());
    EXPECT_EQ (restored.getSampleDocument().getStatus(), tesseran::SampleStatus::relinkNeeded);
    EXPECT_EQ (restored.getSampleDocument().getStatusMessage(), "Sample file is missing: " + missing);
}
