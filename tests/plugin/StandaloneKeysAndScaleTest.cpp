#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/RootLayout.h"
#include "editor/WindowSize.h"
#include "editor/header/HeaderBar.h"
#include "editor/ribbon/RibbonGeometry.h"
#include "support/FixtureFiles.h"
#include "plugin/StandaloneRig.h"

// The built standalone program (plugin/StandaloneRig.h) as a person at the screen uses it: the Reset
// box dismissed with Escape, or a scale chosen with the mouse in the settings menu, leaves the keys
// with the window, so that Space plays; and 150 % chosen in the settings while the window stands at
// (300, 80) keeps all of the window on the display.

namespace
{
    using namespace tesseran::test::standalone;
    using tesseran::ui::computeRootLayout;

    const juce::Rectangle<int> editorAtFullSize { tesseran::ui::baseEditorWidth, tesseran::ui::baseEditorHeight };

    juce::Rectangle<int> ribbonButton (juce::Rectangle<int> tesseran::ui::RibbonLayout::*button)
    {
        const auto ribbon = computeRootLayout (editorAtFullSize).ribbon;
        return tesseran::ui::computeRibbonLayout (ribbon.getWidth(), ribbon.getHeight()).*button + ribbon.getPosition();
    }

    tesseran::ui::HeaderLayout headerLayout()
    {
        const auto header = computeRootLayout (editorAtFullSize).header;
        return tesseran::ui::computeHeaderLayout (header.getWidth(), header.getHeight());
    }

    // A lit transport button: the selection blue of a toggled button, not its white glyph.
    bool isLit (const juce::Image& image, juce::Rectangle<int> button)
    {
        return countPixelsIn (image, button.reduced (3), [] (juce::Colour pixel)
        {
            return pixel.getBlue() > 130 && pixel.getGreen() > 70 && pixel.getRed() < 110;
        }) > button.getWidth() * button.getHeight() / 3;
    }

    void pressKey (const char* key)
    {
        run ({ "xdotool", "key", key });
    }

    /** A picture of that rectangle of the screen. */
    juce::Image photographScreen (juce::Rectangle<int> area, const juce::File& file)
    {
        file.deleteFile();
        run ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
               juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()),
               "-i", displayName + "+" + juce::String (area.getX()) + "," + juce::String (area.getY()), "-frames:v", "1",
               file.getFullPathName() });
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** The rows of a menu's picture that hold text, top to bottom: one range of y a line of items. */
    juce::Array<juce::Range<int>> textRowsOf (const juce::Image& menu)
    {
        juce::Array<juce::Range<int>> rows;

        for (int y = 0; y < menu.getHeight(); ++y)
        {
            const auto hasText = countPixelsIn (menu, { 0, y, menu.getWidth(), 1 }, [] (juce::Colour pixel)
            {
                return pixel.getRed() > 150 && pixel.getGreen() > 150 && pixel.getBlue() > 150;
            }) > 0;

            if (! hasText)
                continue;

            if (! rows.isEmpty() && rows.getLast().getEnd() == y)
                rows.getReference (rows.size() - 1).setEnd (y + 1);
            else
                rows.add ({ y, y + 1 });
        }

        return rows;
    }

    /** The program's state with a looped tone: the audition plays on until it is told otherwise. */
    juce::MemoryBlock stateWithLoopedTone (const tesseran::test::TemporaryFolder& home)
    {
        const auto tone = tesseran::test::writeFixtureWav (home, "tone.wav", tesseran::test::makeSine (2, 4 * 48000, 48000.0, 220.0, 0.5f), 48000.0);
        return stateWithSample (tone, [] (TesseranAudioProcessor& seeded)
        {
            seeded.getValueTreeState().getParameter (tesseran::pid::sourceLoopEnabled)->setValueNotifyingHost (1.0f);
        });
    }

    /** Playing, the play button is lit. */
    bool showsPlaying (const juce::Image& image)
    {
        return isLit (image, ribbonButton (&tesseran::ui::RibbonLayout::play));
    }

    /** Acts until the window of that name has gone. */
    template <typename Act>
    bool actUntilGone (Act act, const juce::String& name)
    {
        return actUntil (act, [&name] { return ! findWindow (name).has_value(); });
    }

    /** Opens the settings menu with a click and clicks the row of text of that index (below the "UI
        scale" heading, row 1 is 70 %, 3 is 100 % and 5 is 150 %), pictured in the given file; true
        once the menu has closed. Each click comes once: a second one on the button would close the
        menu, and one on a row would reach the editor under the closed menu. */
    bool chooseInSettingsMenu (juce::Point<int> origin, int row, const juce::File& picture)
    {
        if (! clickOnce (origin + headerLayout().settings.getCentre(), [] { return findWindow ("menu").has_value(); }))
            return false;

        const auto menu = waitForWindow ("menu");

        if (! menu.has_value())
            return false;

        const auto rows = textRowsOf (photographScreen (*menu, picture));

        if (rows.size() <= row)
            return false;

        const juce::Point<int> item { menu->getX() + menu->getWidth() / 3, menu->getY() + rows[row].getStart() + rows[row].getLength() / 2 };
        return clickOnce (item, [] { return ! findWindow ("menu").has_value(); });
    }
} // namespace

class StandaloneKeysAndScale : public tesseran::test::standalone::Scenario
{
protected:
    /** Starts the program on the looped tone, its audition stopped: playing, a sanitizer build's
        drawing of the moving ribbon can hold the program's message thread for minutes on a loaded
        machine, and the clicks and keys of a scenario would wait behind it. */
    void startProgram()
    {
        const auto state = stateWithLoopedTone (home);
        ASSERT_GT (state.getSize(), 0u);

        program.emplace (home, state);
        ASSERT_TRUE (program->origin.has_value()) << "the program showed no window of the editor's size";
        ASSERT_TRUE (program->waitForOutputPorts()) << "the program's outputs never reached the JACK server";
        origin = *program->origin;
    }

    juce::Image photograph() const { return photographEditor (origin, home.getFile ("editor.png")); }

    std::optional<ProgramOnDummyJack> program;
    juce::Point<int> origin;
};

TEST_F (StandaloneKeysAndScale, AfterTheResetBoxIsDismissedWithEscapeSpaceStartsThePlayback)
{
    ASSERT_NO_FATAL_FAILURE (startProgram());

    // The Reset box opens over the editor; Escape, pressed over it, dismisses it.
    const auto box = clickUntilWindow (origin + headerLayout().reset.getCentre(), "Reset VANTIL");
    ASSERT_TRUE (box.has_value()) << "the Reset box did not open";
    run ({ "xdotool", "mousemove", juce::String (box->getCentreX()), juce::String (box->getY() + 12) });
    ASSERT_TRUE (actUntilGone ([] { pressKey ("Escape"); }, "Reset VANTIL")) << "Escape did not dismiss the Reset box";

    // Space, with no click in between, reaches the editor: the audition starts.
    EXPECT_TRUE (actUntil ([] { pressKey ("space"); }, [this] { return showsPlaying (photograph()); }))
        << "Space did not start the audition after the box closed";

    EXPECT_TRUE (program->quitProgram());
}

TEST_F (StandaloneKeysAndScale, AfterAScaleIsChosenWithTheMouseSpaceStartsThePlayback)
{
    ASSERT_NO_FATAL_FAILURE (startProgram());

    // 100 %, the scale the window already has, chosen with the mouse. The press in the menu gives the
    // menu's window the keys.
    ASSERT_TRUE (chooseInSettingsMenu (origin, 3, home.getFile ("menu.png"))) << "100 % was not chosen in the settings menu";
    EXPECT_FALSE (showsPlaying (photograph())) << "choosing the scale started the audition";

    // Space, with no click in between, reaches the editor: the audition starts.
    EXPECT_TRUE (actUntil ([] { pressKey ("space"); }, [this] { return showsPlaying (photograph()); }))
        << "Space did not start the audition after the menu closed";

    EXPECT_TRUE (program->quitProgram());
}

TEST_F (StandaloneKeysAndScale, ChosenAt150PercentFromNearTheTopLeftTheWholeWindowStaysOnTheDisplay)
{
    // The test's display: 1920 x 1080, all of it the user area (no task bar, no window manager).
    const juce::Rectangle<int> screen { 0, 0, 1920, 1080 };

    ProgramOnDummyJack standalone (home, {}, juce::Point<int> (300, 80));
    ASSERT_TRUE (standalone.origin.has_value()) << "the program showed no window of the editor's size";
    const auto before = waitForWindow ("VANTIL");
    ASSERT_TRUE (before.has_value());
    ASSERT_EQ (before->getPosition(), juce::Point<int> (300, 80));

    // 150 % from the settings menu.
    ASSERT_TRUE (chooseInSettingsMenu (*standalone.origin, 5, home.getFile ("menu.png"))) << "150 % was not chosen in the settings menu";

    // The size the display holds, 107.5 % (1032 px of editor height: the height less the margin).
    const auto fitted = tesseran::ui::scaledEditorSize (1032.0f / (float) tesseran::ui::baseEditorHeight);
    ASSERT_TRUE (waitFor ([&]
    {
        const auto window = findWindow ("VANTIL");
        return window.has_value() && window->getWidth() >= fitted.x && window->getHeight() >= fitted.y;
    })) << "the window never took the chosen scale";

    const auto after = waitForWindow ("VANTIL");
    ASSERT_TRUE (after.has_value());
    EXPECT_TRUE (screen.contains (*after)) << after->toString();
    EXPECT_LT (after->getWidth(), screen.getWidth());
    EXPECT_LT (after->getHeight(), screen.getHeight());

    // Its close button is in reach again: a click on it closes the program.
    const auto border = (after->getWidth() - fitted.x) / 2;
    const auto closeButton = juce::Point<int> (after->getRight() - border - 15, after->getBottom() - border - fitted.y - 13);
    EXPECT_TRUE (clickUntil (closeButton, [&] { return ! standalone.program->isRunning(); }))
        << "the program did not quit through its close button";
}
