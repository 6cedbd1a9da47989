#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/RootLayout.h"
#include "editor/TransformPanel.h"
#include "support/FixtureFiles.h"

#include <csignal>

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

    // Pixels of a knob's bright value arc in a rectangle of the picture.
    int arcPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);

                if (pixel.getBlue() > 200 && pixel.getGreen() > 120 && pixel.getRed() < 160)
                    ++count;
            }

        return count;
    }
    // Near-white pixels: a knob's pointer and the texts.
    int brightPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);

                if (pixel.getRed() > 150 && pixel.getGreen() > 150 && pixel.getBlue() > 150)
                    ++count;
            }

        return count;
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
