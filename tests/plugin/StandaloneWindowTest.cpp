#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "core/SampleDocument.h"
#include "editor/RootLayout.h"
#include "editor/SourceDeckComponent.h"
#include "editor/SourcePanel.h"
#include "editor/TransformPanel.h"
#include "support/FixtureFiles.h"
#include "support/SoundKit.h"

#include <csignal>
#include <optional>

// The built standalone program on the suite's virtual display, with a private HOME: a click on the
// CLOUD button of its window selects CLOUD, the state the program saves on quit says so, and CLOUD's
// controls are drawn where the transform panel lays them out. The window is found with xwininfo, clicked
// with xdotool and photographed with ffmpeg, as a person at the screen would see it.

namespace
{
    using tesseran::ui::computeRootLayout;
    using tesseran::ui::computeTransformLayout;

    /** An X server of the test's own, 1920 x 1080, gone with the object. */
    class PrivateDisplay
    {
    public:
        PrivateDisplay()
        {
            if (! server.start ({ "Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp" }, juce::ChildProcess::wantStdOut))
                return;

            // The server writes its display number once it accepts connections.
            char digits[16] = {};
            const auto read = server.readProcessOutput (digits, (int) sizeof (digits) - 1);

            if (read > 0)
                name = ":" + juce::String (digits).trim();
        }

        ~PrivateDisplay() { server.kill(); }

        const juce::String& getName() const noexcept { return name; }

    private:
        juce::ChildProcess server;
        juce::String name;
    };

    juce::String displayName;

    // Every command of the scenario runs on the private display.
    juce::String run (juce::StringArray command)
    {
        command.insert (0, "DISPLAY=" + displayName);
        command.insert (0, "env");

        juce::ChildProcess process;

        if (! process.start (command))
            return {};

        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        return output;
    }

    bool hasTool (const char* name)
    {
        return run ({ "sh", "-c", juce::String ("command -v ") + name }).trim().isNotEmpty();
    }

    juce::String valueAfter (const juce::String& text, const juce::String& key)
    {
        return text.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    }

    /** Where the editor lies on the screen: inside the program's window, below its title bar and
        within an equal border on the other three sides. */
    std::optional<juce::Point<int>> findEditorOrigin()
    {
        const auto tree = run ({ "xwininfo", "-root", "-tree" });
        const auto line = tree.fromFirstOccurrenceOf ("\"VANTIL\": (\"VANTIL\"", true, false);

        if (line.isEmpty())
            return std::nullopt;

        const auto windowId = tree.substring (0, tree.indexOf ("\"VANTIL\": (\"VANTIL\"")).fromLastOccurrenceOf ("\n", false, false).trim()
                                  .upToFirstOccurrenceOf (" ", false, false);
        const auto info = run ({ "xwininfo", "-id", windowId });
        const auto left = valueAfter (info, "Absolute upper-left X:").getIntValue();
        const auto top = valueAfter (info, "Absolute upper-left Y:").getIntValue();
        const auto width = valueAfter (info, "Width:").getIntValue();
        const auto height = valueAfter (info, "Height:").getIntValue();
        const auto border = (width - TesseranAudioProcessorEditor::defaultWidth) / 2;

        if (width < TesseranAudioProcessorEditor::defaultWidth || height < TesseranAudioProcessorEditor::defaultHeight)
            return std::nullopt;

        return juce::Point<int> { left + border, top + height - TesseranAudioProcessorEditor::defaultHeight - border };
    }

    juce::Image photographEditor (juce::Point<int> origin, const juce::File& file)
    {
        file.deleteFile();
        const auto& display = displayName;
        run ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
               juce::String (TesseranAudioProcessorEditor::defaultWidth) + "x" + juce::String (TesseranAudioProcessorEditor::defaultHeight),
               "-i", display + "+" + juce::String (origin.x) + "," + juce::String (origin.y), "-frames:v", "1", file.getFullPathName() });
        return juce::ImageFileFormat::loadFrom (file);
    }

    // The pixels in a rectangle of the picture that the test accepts.
    template <typename Accept>
    int countPixelsIn (const juce::Image& image, juce::Rectangle<int> area, Accept accept)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (accept (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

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

TEST (StandaloneWindow, AClickOnCloudSelectsItAndTheSavedStateSaysSo)
{
    for (const auto* tool : { "Xvfb", "xwininfo", "xdotool", "ffmpeg" })
        ASSERT_TRUE (hasTool (tool)) << tool << " is missing: run scripts/install-deps.sh";

    PrivateDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty()) << "no private X server";
    displayName = display.getName();

    const juce::File program (VANTIL_STANDALONE);
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    tesseran::test::TemporaryFolder home;
    const auto pidFile = home.getFile ("pid");
    const auto config = home.getFile (".config");
    ASSERT_TRUE (config.createDirectory());

    juce::ChildProcess standalone;
    ASSERT_TRUE (standalone.start ({ "sh", "-c", "echo $$ > \"$0\"; exec env DISPLAY=\"$1\" HOME=\"$2\" XDG_CONFIG_HOME=\"$3\" \"$4\"",
                                     pidFile.getFullPathName(), displayName, home.getFolder().getFullPathName(),
                                     config.getFullPathName(), program.getFullPathName() }, 0));

    std::optional<juce::Point<int>> origin;

    for (int attempt = 0; attempt < 150 && ! origin.has_value(); ++attempt)
    {
        juce::Thread::sleep (100);
        origin = findEditorOrigin();
    }

    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);

    const auto quit = [&]
    {
        ::kill (pid, SIGINT);
        return standalone.waitForProcessToFinish (15000);
    };

    if (! origin.has_value())
    {
        quit();
        FAIL() << "the program showed no window of the editor's size";
    }

    // The panel's items: TAPE (the default) puts its Direction choice where CLOUD puts its Pitch knob.
    const auto column = computeRootLayout ({ TesseranAudioProcessorEditor::defaultWidth, TesseranAudioProcessorEditor::defaultHeight }).transform;
    const auto cloudLayout = computeTransformLayout (column.getWidth(), column.getHeight(), { true, true, true, true, true, false, true });
    const auto cloudPitch = cloudLayout.items[1] + column.getPosition();
    const auto picture = home.getFile ("editor.png");

    juce::Image before;

    for (int attempt = 0; attempt < 50 && (before.isNull() || arcPixelsIn (before, cloudLayout.items[0] + column.getPosition()) == 0); ++attempt)
    {
        juce::Thread::sleep (100);
        before = photographEditor (*origin, picture);
    }

    ASSERT_FALSE (before.isNull());
    EXPECT_EQ (arcPixelsIn (before, cloudPitch), 0);

    const auto button = (cloudLayout.buttons[0] + column.getPosition()).getCentre() + *origin;
    run ({ "xdotool", "mousemove", juce::String (button.x), juce::String (button.y), "click", "1" });

    juce::Image after;

    for (int attempt = 0; attempt < 50 && (after.isNull() || arcPixelsIn (after, cloudPitch) == 0); ++attempt)
    {
        juce::Thread::sleep (100);
        after = photographEditor (*origin, picture);
    }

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
    const auto close = *origin + juce::Point<int> (TesseranAudioProcessorEditor::defaultWidth - 15, -13);
    run ({ "xdotool", "mousemove", juce::String (close.x), juce::String (close.y), "click", "1" });

    if (! standalone.waitForProcessToFinish (15000))
    {
        quit();
        FAIL() << "the program did not quit when its window was closed";
    }

    // The program saved its state on quit; read it back into a processor.
    const auto settings = juce::parseXML (config.getChildFile ("VANTIL.settings"));
    ASSERT_NE (settings, nullptr);
    juce::String encoded;

    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            encoded = value->getStringAttribute ("val");

    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (encoded)) << settings->toString();

    TesseranAudioProcessor restored (false);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ ((int) restored.getValueTreeState().getRawParameterValue (tesseran::pid::globalEngine)->load(), 0);
}

//==============================================================================
// The source deck in the running program: it plays into a dummy JACK server of the test's own, so
// that what it plays can be recorded from its output ports.
namespace
{
    /** A process started through a shell that writes its id first, so that it can be asked to quit. */
    class ProgramProcess
    {
    public:
        ProgramProcess (const juce::File& pidFile, const juce::StringArray& environment, const juce::StringArray& command)
        {
            juce::StringArray arguments { "sh", "-c", "echo $$ > \"$0\"; shift; exec env \"$@\"", pidFile.getFullPathName(), "--" };
            arguments.addArray (environment);
            arguments.addArray (command);
            started = process.start (arguments, 0);

            for (int attempt = 0; attempt < 100 && pid <= 0 && started; ++attempt)
            {
                juce::Thread::sleep (20);
                pid = pidFile.loadFileAsString().trim().getIntValue();
            }
        }

        ~ProgramProcess() { quit (SIGKILL); }

        bool isRunning() const { return started && pid > 0 && process.isRunning(); }

        /** Sends the signal and waits for the end; true when the process ended. */
        bool quit (int signal)
        {
            if (! started || pid <= 0)
                return true;

            if (process.isRunning())
                ::kill (pid, signal);

            const auto ended = process.waitForProcessToFinish (15000);

            if (! ended)
                ::kill (pid, SIGKILL);

            return ended;
        }

    private:
        juce::ChildProcess process;
        bool started = false;
        int pid = 0;
    };

    /** The program started on the private display with a private HOME, playing into a dummy JACK
        server; `state` (when not empty) is the plug-in state it restores at start. */
    class ProgramOnDummyJack
    {
    public:
        ProgramOnDummyJack (const tesseran::test::TemporaryFolder& home, const juce::MemoryBlock& state)
            : serverName ("vantil-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())),
              jack (home.getFile ("jack.pid"), environment(),
                    { "jackd", "--no-realtime", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "512" })
        {
            juce::StringArray wait { "env" };
            wait.addArray (environment());
            wait.addArray ({ "jack_wait", "--wait", "--timeout", "10" });

            if (! jack.isRunning() || ! run (wait).contains ("available"))
                return;

            const auto config = home.getFile (".config");
            config.createDirectory();
            juce::String settings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                    "  <VALUE name=\"audioSetup\">\n"
                                    "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"\" audioDeviceRate=\"48000\"/>\n"
                                    "  </VALUE>\n";

            if (state.getSize() > 0)
                settings << "  <VALUE name=\"filterState\" val=\"" << state.toBase64Encoding() << "\"/>\n";

            settings << "</PROPERTIES>\n";
            config.getChildFile ("VANTIL.settings").replaceWithText (settings);

            auto programEnvironment = environment();
            programEnvironment.addArray ({ "DISPLAY=" + displayName, "HOME=" + home.getFolder().getFullPathName(),
                                           "XDG_CONFIG_HOME=" + config.getFullPathName() });
            program.emplace (home.getFile ("program.pid"), programEnvironment, juce::StringArray { VANTIL_STANDALONE });

            for (int attempt = 0; attempt < 150 && ! origin.has_value() && program->isRunning(); ++attempt)
            {
                juce::Thread::sleep (100);
                origin = findEditorOrigin();
            }
        }

        ~ProgramOnDummyJack()
        {
            if (program.has_value())
                program->quit (SIGINT);

            jack.quit (SIGTERM);
        }

        juce::StringArray environment() const { return { "JACK_DEFAULT_SERVER=" + serverName, "JACK_NO_AUDIO_RESERVATION=1" }; }

        /** Waits until the program's two output ports are on the server: the window can show before
            the program has opened its audio device, most of all in a slow (sanitizer) build. */
        bool waitForOutputPorts() const
        {
            juce::StringArray list { "env" };
            list.addArray (environment());
            list.add ("jack_lsp");

            for (int attempt = 0; attempt < 150; ++attempt)
            {
                const auto ports = run (list);

                if (ports.contains ("VANTIL:out_1") && ports.contains ("VANTIL:out_2"))
                    return true;

                juce::Thread::sleep (100);
            }

            return false;
        }

        /** Records the program's two output ports for that long into a WAV file. */
        juce::StringArray recordCommand (const juce::File& file, int seconds) const
        {
            juce::StringArray command { "env" };
            command.addArray (environment());
            command.addArray ({ "jack_rec", "-f", file.getFullPathName(), "-d", juce::String (seconds), "-b", "16",
                                "VANTIL:out_1", "VANTIL:out_2" });
            return command;
        }

        bool quitProgram() { return program.has_value() && program->quit (SIGINT); }

        const juce::String serverName;
        ProgramProcess jack;
        std::optional<ProgramProcess> program;
        std::optional<juce::Point<int>> origin;
    };

    /** Where the deck lies in the editor. */
    juce::Rectangle<int> deckInEditor()
    {
        const auto column = computeRootLayout ({ TesseranAudioProcessorEditor::defaultWidth, TesseranAudioProcessorEditor::defaultHeight }).source;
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

    /** The geometry of the first window of that name: x, y, width, height. */
    std::optional<juce::Rectangle<int>> findWindow (const juce::String& name)
    {
        const auto tree = run ({ "xwininfo", "-root", "-tree" });
        const auto line = tree.fromFirstOccurrenceOf ("\"" + name + "\":", false, false).upToFirstOccurrenceOf ("\n", false, false);

        if (line.isEmpty())
            return std::nullopt;

        // ... ("VANTIL" "VANTIL")  600x500+663+293  +663+293
        const auto geometry = juce::StringArray::fromTokens (line.fromLastOccurrenceOf (")", false, false).trim(), " ", "")[0];
        const auto size = geometry.upToFirstOccurrenceOf ("+", false, false);
        const auto position = geometry.fromFirstOccurrenceOf ("+", false, false);
        return juce::Rectangle<int> (position.upToFirstOccurrenceOf ("+", false, false).getIntValue(),
                                     position.fromFirstOccurrenceOf ("+", false, false).getIntValue(),
                                     size.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                                     size.fromFirstOccurrenceOf ("x", false, false).getIntValue());
    }

    void clickAt (juce::Point<int> point)
    {
        run ({ "xdotool", "mousemove", juce::String (point.x), juce::String (point.y), "click", "1" });
    }

    template <typename Condition>
    juce::Image photographUntil (juce::Point<int> origin, const juce::File& file, Condition condition)
    {
        juce::Image picture;

        for (int attempt = 0; attempt < 100 && (picture.isNull() || ! condition (picture)); ++attempt)
        {
            juce::Thread::sleep (100);
            picture = photographEditor (origin, file);
        }

        return picture;
    }

    bool requireTools()
    {
        for (const auto* tool : { "Xvfb", "xwininfo", "xdotool", "ffmpeg", "jackd", "jack_wait", "jack_rec" })
            if (! hasTool (tool))
            {
                ADD_FAILURE() << tool << " is missing: run scripts/install-deps.sh";
                return false;
            }

        return true;
    }
} // namespace

TEST (StandaloneWindow, ASampleChosenThroughImportLoadsIsDrawnAndPlaysFromTheTransportKeys)
{
    ASSERT_TRUE (requireTools());
    PrivateDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty()) << "no private X server";
    displayName = display.getName();

    tesseran::test::TemporaryFolder home;
    const auto tone = tesseran::test::writeFixtureWav (home, "tone.wav", tesseran::test::makeSine (2, 96000, 48000.0, 220.0, 0.5f), 48000.0);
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
    clickAt (origin + importButton.getCentre());

    std::optional<juce::Rectangle<int>> dialog;

    for (int attempt = 0; attempt < 50 && ! dialog.has_value(); ++attempt)
    {
        juce::Thread::sleep (100);
        dialog = findWindow ("Import sample");
    }

    ASSERT_TRUE (dialog.has_value()) << "no file chooser opened";

    // On a loaded machine a click or a typed key can reach the chooser before it is ready for it:
    // type the path again (over what the box holds) until the chooser closes.
    for (int attempt = 0; attempt < 5 && findWindow ("Import sample").has_value(); ++attempt)
    {
        clickAt ({ dialog->getCentreX(), dialog->getBottom() - 64 });
        juce::Thread::sleep (200);
        run ({ "xdotool", "key", "ctrl+a" });
        run ({ "xdotool", "type", "--delay", "20", tone.getFullPathName() });
        run ({ "xdotool", "key", "Return" });
        juce::Thread::sleep (300);
        run ({ "xdotool", "key", "Return" });

        for (int wait = 0; wait < 30 && findWindow ("Import sample").has_value(); ++wait)
            juce::Thread::sleep (100);
    }

    const auto loaded = photographUntil (origin, picture, [&frame] (const juce::Image& image) { return waveformPixelsIn (image, frame) > 200; });
    EXPECT_GT (waveformPixelsIn (loaded, frame), 200);
    EXPECT_FALSE (findWindow ("Import sample").has_value());

    // A click on the header's empty middle gives the editor the keys (the Import button, still
    // focused, would take a space as a click); the right arrow plays the audition on from a step
    // further. Without a window manager the first key after the chooser can get lost, so a second
    // click and key follow a second later: both play.
    const auto header = computeRootLayout ({ TesseranAudioProcessorEditor::defaultWidth, TesseranAudioProcessorEditor::defaultHeight }).header;
    const auto recording = home.getFile ("played.wav");
    juce::ChildProcess recorder;
    ASSERT_TRUE (program.waitForOutputPorts()) << "the program's outputs never reached the JACK server";
    auto recordCommand = program.recordCommand (recording, 4);
    recordCommand.insert (0, "DISPLAY=" + displayName);
    recordCommand.insert (0, "env");
    ASSERT_TRUE (recorder.start (recordCommand, 0));

    for (int press = 0; press < 2; ++press)
    {
        juce::Thread::sleep (500);
        clickAt (origin + header.getCentre());
        juce::Thread::sleep (300);
        run ({ "xdotool", "keydown", "Right" });
        juce::Thread::sleep (100);
        run ({ "xdotool", "keyup", "Right" });
    }

    ASSERT_TRUE (recorder.waitForProcessToFinish (20000));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto played = tesseran::test::readWholeFile (formats, recording);
    ASSERT_GT (played.getNumSamples(), 0) << "nothing recorded from the program's outputs";
    EXPECT_GT (tesseran::soundkit::peak (tesseran::soundkit::channelSpan (played, 0)), 0.2f);
    EXPECT_GT (tesseran::soundkit::peak (tesseran::soundkit::channelSpan (played, 1)), 0.2f);
    EXPECT_EQ (tesseran::soundkit::countNonFinite (played), 0);

    EXPECT_TRUE (program.quitProgram());
}

TEST (StandaloneWindow, AStateNamingAMissingFileShowsRelinkAndClearAndTheMissingPath)
{
    ASSERT_TRUE (requireTools());
    PrivateDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty()) << "no private X server";
    displayName = display.getName();

    tesseran::test::TemporaryFolder home;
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
    const auto settings = juce::parseXML (home.getFile (".config/VANTIL.settings"));
    ASSERT_NE (settings, nullptr);
    juce::MemoryBlock savedAgain;

    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            ASSERT_TRUE (savedAgain.fromBase64Encoding (value->getStringAttribute ("val")));

    TesseranAudioProcessor restored (false);
    restored.setStateInformation (savedAgain.getData(), (int) savedAgain.getSize());
    EXPECT_EQ (restored.getSampleDocument().getStatus(), tesseran::SampleStatus::relinkNeeded);
    EXPECT_EQ (restored.getSampleDocument().getStatusMessage(), "Sample file is missing: " + missing);
}
