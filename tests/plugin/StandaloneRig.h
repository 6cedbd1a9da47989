#pragma once

#include <gtest/gtest.h>

#include "core/processor/PluginProcessor.h"
#include "core/SampleFiles.h"
#include "editor/PluginEditor.h"
#include "editor/RootLayout.h"
#include "editor/WindowSize.h"
#include "editor/header/HeaderBar.h"
#include "support/FixtureFiles.h"
#include "support/PrivateDisplay.h"
#include "support/Polling.h"

#include <csignal>
#include <functional>
#include <iostream>
#include <optional>

#include <sys/stat.h>

// The built standalone program on a virtual display of the test's own, with a private HOME: started,
// found with xwininfo, clicked and typed at with xdotool, photographed with ffmpeg, as a person at the
// screen would see it, and closed through its close button so that it saves its state.

namespace tesseran::test::standalone
{
    /** How long a scenario waits for the state it checks (a window shown, a take finished, a file
        written) before it gives up. A sanitizer build on a loaded machine runs ten or more times
        slower than a release build, so this only ends a scenario that would otherwise hang; a scenario
        goes on the moment the state is there. */
    inline constexpr std::chrono::milliseconds patience { std::chrono::minutes (3) };

    /** Waits, checking every tenth of a second, until the condition holds; false when it still does
        not after `patience`. */
    template <typename Condition>
    bool waitFor (Condition condition, std::chrono::milliseconds limit = patience)
    {
        return tesseran::test::waitUntil (condition, limit, std::chrono::milliseconds (100));
    }

    /** The display every command of a scenario runs on: the test's own PrivateDisplay. */
    inline juce::String displayName;

    // Every command of the scenario runs on the private display.
    inline juce::String run (juce::StringArray command)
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

    inline bool hasTool (const char* name)
    {
        return run ({ "sh", "-c", juce::String ("command -v ") + name }).trim().isNotEmpty();
    }

    inline juce::String valueAfter (const juce::String& text, const juce::String& key)
    {
        return text.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    }

    /** Where the editor lies on the screen: inside the program's window, below its title bar and
        within an equal border on the other three sides. */
    inline std::optional<juce::Point<int>> findEditorOrigin()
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
        const auto border = (width - tesseran::ui::baseEditorWidth) / 2;

        if (width < tesseran::ui::baseEditorWidth || height < tesseran::ui::baseEditorHeight)
            return std::nullopt;

        return juce::Point<int> { left + border, top + height - tesseran::ui::baseEditorHeight - border };
    }

    /** What the probe finds (an optional) once it has found the same for half a second: a slow program
        (a sanitizer build, a loaded machine) shows a window before it gives the window its place and
        size, and a click aimed at the first geometry lands beside what it aims at. Nothing when nothing
        settles within the scenario's patience, or once `abandon` says there is no point waiting. */
    template <typename Probe, typename Abandon>
    auto waitUntilSettled (Probe probe, Abandon abandon)
    {
        constexpr int settledPolls = 5;
        decltype (probe()) found;
        int samePolls = 0;

        waitFor ([&]
        {
            if (abandon())
                return true;

            const auto now = probe();
            samePolls = now.has_value() && now == found ? samePolls + 1 : 0;
            found = now;
            return samePolls >= settledPolls;
        });

        return samePolls >= settledPolls ? found : decltype (probe()) {};
    }

    /** Where the editor lies once the program has put its window in its final place. Empty when no
        window of the editor's size settles while the program runs, within the scenario's patience. */
    inline std::optional<juce::Point<int>> waitForEditorOrigin (const std::function<bool()>& programRuns)
    {
        return waitUntilSettled (findEditorOrigin, [&programRuns] { return ! programRuns(); });
    }

    inline juce::Image photographEditor (juce::Point<int> origin, const juce::File& file)
    {
        file.deleteFile();
        const auto& display = displayName;
        run ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
               juce::String (tesseran::ui::baseEditorWidth) + "x" + juce::String (tesseran::ui::baseEditorHeight),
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

    /** A process started through a shell that writes its id first, so that it can be asked to quit;
        what it prints goes to the output file. */
    class ProgramProcess
    {
    public:
        ProgramProcess (const juce::File& pidFile, const juce::File& outputFile, const juce::StringArray& environment,
                        const juce::StringArray& command)
        {
            juce::StringArray arguments { "sh", "-c", "echo $$ > \"$0\"; output=\"$1\"; shift; exec env \"$@\" > \"$output\" 2>&1",
                                          pidFile.getFullPathName(), outputFile.getFullPathName() };
            arguments.addArray (environment);
            arguments.addArray (command);
            started = process.start (arguments, 0);

            if (started)
                waitFor ([&] { return (pid = pidFile.loadFileAsString().trim().getIntValue()) > 0 || ! process.isRunning(); });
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

            const auto ended = process.waitForProcessToFinish ((int) patience.count());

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
        server; `state` (when not empty) is the plug-in state it restores at start, and
        `windowPosition` (when given) where it remembers its window's top-left corner. */
    class ProgramOnDummyJack
    {
    public:
        ProgramOnDummyJack (const tesseran::test::TemporaryFolder& home, const juce::MemoryBlock& state,
                            std::optional<juce::Point<int>> windowPosition = std::nullopt)
            : serverName ("vantil-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())),
              programOutput (home.getFile ("program.log")),
              jack (home.getFile ("jack.pid"), home.getFile ("jack.log"), environment(),
                    { "jackd", "--no-realtime", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "512" })
        {
            juce::StringArray wait { "env" };
            wait.addArray (environment());
            wait.addArray ({ "jack_wait", "--wait", "--timeout",
                             juce::String (std::chrono::duration_cast<std::chrono::seconds> (patience).count()) });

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

            if (windowPosition.has_value())
                settings << "  <VALUE name=\"windowX\" val=\"" << windowPosition->x << "\"/>\n"
                         << "  <VALUE name=\"windowY\" val=\"" << windowPosition->y << "\"/>\n";

            settings << "</PROPERTIES>\n";
            config.getChildFile ("VANTIL.settings").replaceWithText (settings);

            // The export cache and the takes stay inside the test's folder too: a temporary folder that
            // only the user may write into.
            const auto temporary = home.getFile ("tmp");
            temporary.createDirectory();
            ::chmod (temporary.getFullPathName().toRawUTF8(), 0700);

            auto programEnvironment = environment();
            programEnvironment.addArray ({ "DISPLAY=" + displayName, "HOME=" + home.getFolder().getFullPathName(),
                                           "XDG_CONFIG_HOME=" + config.getFullPathName(),
                                           "TMPDIR=" + temporary.getFullPathName() });
            program.emplace (home.getFile ("program.pid"), programOutput, programEnvironment, juce::StringArray { VANTIL_STANDALONE });

            origin = waitForEditorOrigin ([this] { return program->isRunning(); });
        }

        ~ProgramOnDummyJack()
        {
            if (program.has_value())
                program->quit (SIGINT);

            jack.quit (SIGTERM);

            // A sanitizer's report from the program fails the scenario, as one from a test process fails
            // that test; a failed scenario shows the end of what the program printed.
            const auto printed = programOutput.loadFileAsString();

            for (const auto* report : { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer", "runtime error:" })
                if (printed.contains (report))
                    ADD_FAILURE() << "the program reported \"" << report << "\"";

            if (::testing::Test::HasFailure())
                std::cout << "The program printed:\n" << printed.getLastCharacters (8192) << std::endl;
        }

        juce::StringArray environment() const { return { "JACK_DEFAULT_SERVER=" + serverName, "JACK_NO_AUDIO_RESERVATION=1" }; }

        /** Waits until the program's two output ports are on the server: the window can show before
            the program has opened its audio device, most of all in a slow (sanitizer) build. */
        bool waitForOutputPorts() const
        {
            juce::StringArray list { "env" };
            list.addArray (environment());
            list.add ("jack_lsp");

            return waitFor ([&]
            {
                const auto ports = run (list);
                return ports.contains ("VANTIL:out_1") && ports.contains ("VANTIL:out_2");
            });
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
        const juce::File programOutput;
        ProgramProcess jack;
        std::optional<ProgramProcess> program;
        std::optional<juce::Point<int>> origin;
    };

    /** The geometry of the first window of that name: x, y, width, height. */
    inline std::optional<juce::Rectangle<int>> findWindow (const juce::String& name)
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

    inline void clickAt (juce::Point<int> point)
    {
        run ({ "xdotool", "mousemove", juce::String (point.x), juce::String (point.y), "click", "1" });
    }

    /** Photographs the editor until the picture shows what the condition looks for; the last picture
        taken when it never does. */
    template <typename Condition>
    inline juce::Image photographUntil (juce::Point<int> origin, const juce::File& file, Condition condition)
    {
        juce::Image picture;

        waitFor ([&]
        {
            picture = photographEditor (origin, file);
            return ! picture.isNull() && condition (picture);
        });

        return picture;
    }

    /** The geometry of the window of that name once it has settled; nothing when none settles. */
    inline std::optional<juce::Rectangle<int>> waitForWindow (const juce::String& name)
    {
        return waitUntilSettled ([&name] { return findWindow (name); }, [] { return false; });
    }

    /** Acts (a click, a key) until the condition holds: on a loaded machine a click or a key can be
        lost, or reach a button or a box before the program is ready for it, so it comes again only
        when nothing has come of it long after, never while its effect may still be on its way. True
        once the condition holds, false when it still does not within the scenario's patience. */
    template <typename Act, typename Condition>
    bool actUntil (Act act, Condition condition)
    {
        constexpr std::chrono::seconds showsWithin { 30 };

        return waitFor ([&]
        {
            act();
            return waitFor (condition, showsWithin);
        });
    }

    /** Clicks there once and waits for the condition: for a click on a shown window, which goes to
        the window under the pointer and is never lost, where a second one would undo the first (a
        second click on a menu's button closes the menu it opened). Playing on a loaded machine, a
        sanitizer build's drawing can hold the program's message thread for minutes, and the program
        then takes every click that came meanwhile at once: a click repeated meanwhile would be taken
        too. True once the condition holds within the scenario's patience. */
    template <typename Condition>
    bool clickOnce (juce::Point<int> point, Condition condition)
    {
        clickAt (point);
        return waitFor (condition);
    }

    template <typename Condition>
    bool clickUntil (juce::Point<int> point, Condition condition)
    {
        return actUntil ([point] { clickAt (point); }, condition);
    }

    /** Clicks there until a window of that name shows; its settled geometry, or nothing when none
        shows within the scenario's patience. */
    inline std::optional<juce::Rectangle<int>> clickUntilWindow (juce::Point<int> point, const juce::String& name)
    {
        if (! clickUntil (point, [&name] { return findWindow (name).has_value(); }))
            return std::nullopt;

        return waitForWindow (name);
    }

    /** Types the file's full path into the file box of the open file chooser of that title and
        confirms it, again (over what the box holds) while the chooser stays open: on a loaded machine
        a click or a typed key can reach the chooser before it is ready for it. True once the chooser
        has closed. */
    inline bool chooseFileInChooser (const juce::String& title, const juce::File& file)
    {
        // A chooser that took the path closes well within this, also in a sanitizer build.
        constexpr std::chrono::seconds typeAgainAfter { 30 };

        return waitFor ([&]
        {
            const auto chooser = findWindow (title);

            if (! chooser.has_value())
                return true;

            clickAt ({ chooser->getCentreX(), chooser->getBottom() - 64 });
            run ({ "xdotool", "key", "ctrl+a" });
            run ({ "xdotool", "type", "--delay", "20", file.getFullPathName() });
            // The first Return moves the chooser into the file's folder and leaves the file's name in
            // the box; the second chooses it. The box answers the keys in the order they came, so
            // the second needs no wait.
            run ({ "xdotool", "key", "Return", "Return" });
            return waitFor ([&] { return ! findWindow (title).has_value(); }, typeAgainAfter);
        });
    }

    inline bool requireTools()
    {
        for (const auto* tool : { "Xvfb", "xwininfo", "xdotool", "ffmpeg", "jackd", "jack_wait", "jack_rec" })
            if (! hasTool (tool))
            {
                ADD_FAILURE() << tool << " is missing: run scripts/install-deps.sh";
                return false;
            }

        return true;
    }

    /** What a scenario starts from: the tools that drive the program, a display of its own that every
        command runs on, and a private home folder. */
    class Scenario : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (requireTools());
            ASSERT_TRUE (display.getName().isNotEmpty()) << "no private X server";
            displayName = display.getName();
        }

        PrivateDisplay display;
        tesseran::test::TemporaryFolder home;
    };

    /** A spot of the header, in the editor, where nothing takes a click (between SAVE and the import
        button): a click there gives the editor the keys. */
    inline juce::Point<int> quietHeaderSpot()
    {
        const auto header = tesseran::ui::computeRootLayout ({ tesseran::ui::baseEditorWidth,
                                                               tesseran::ui::baseEditorHeight }).header;
        const auto layout = tesseran::ui::computeHeaderLayout (header.getWidth(), header.getHeight());
        return { (layout.save.getRight() + layout.importButton.getX()) / 2, layout.save.getCentreY() };
    }

    /** Clicks the close button of the program's own title bar, right above the editor's top right
        corner: the program saves its state and quits. */
    inline void clickCloseButton (juce::Point<int> origin)
    {
        clickAt (origin + juce::Point<int> (tesseran::ui::baseEditorWidth - 15, -13));
    }

    /** Closes the program's window through its close button and waits for the program to save its
        state and quit; true once it has. */
    inline bool closeWindowAndWait (ProgramOnDummyJack& program)
    {
        if (! program.program.has_value() || ! program.origin.has_value())
            return false;

        // On a loaded machine (a sanitizer build beside other tests) a click can reach a program that
        // is still busy with the last one, and saving and tearing down can take long: click again
        // every ten seconds while it runs.
        constexpr std::chrono::seconds clickAgain { 10 };

        return waitFor ([&]
        {
            clickCloseButton (*program.origin);
            return waitFor ([&] { return ! program.program->isRunning(); }, clickAgain);
        });
    }

    /** A plug-in state that holds the sample of that file, for the program to start with; `adjust`
        changes the processor before its state is taken. Empty (and a failure) when the file does not
        load. */
    inline juce::MemoryBlock stateWithSample (const juce::File& file,
                                              const std::function<void (TesseranAudioProcessor&)>& adjust = {})
    {
        const auto loaded = tesseran::loadSampleFile (file, tesseran::maximumSampleSeconds);

        if (loaded.sample == nullptr)
        {
            ADD_FAILURE() << loaded.message;
            return {};
        }

        TesseranAudioProcessor seeded (false);
        seeded.getSampleDocument().adoptSample (loaded.sample);

        if (adjust)
            adjust (seeded);

        juce::MemoryBlock state;
        seeded.getStateInformation (state);
        return state;
    }

    /** The plug-in state that the program saved in its settings file when it quit. */
    inline juce::MemoryBlock readSavedState (const juce::File& settingsFile)
    {
        juce::MemoryBlock state;

        if (const auto settings = juce::parseXML (settingsFile))
            for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name") == "filterState")
                    state.fromBase64Encoding (value->getStringAttribute ("val"));

        return state;
    }
} // namespace tesseran::test::standalone
