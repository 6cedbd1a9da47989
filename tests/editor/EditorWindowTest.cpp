/*
 * Tests the plugin editor the way a host or the standalone program drives it. Covered: opening at
 * the stored or display-fitted UI scale, rescaling from the settings menu and the host, the six
 * panels and their layout, the painted backdrop, the transport keys, and the wiring of header and
 * source actions to the ribbon and the deck. Most tests build their own processor and open one
 * editor through openEditor. Expectations that depend on the screen branch on the display's user
 * area, so they hold on the suite's 1920 x 1080 display and on smaller ones. RealTimeAudioThread
 * calls processBlock at sound-card pace from its own thread while the last test opens and closes
 * the editor twenty times.
 */
#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "core/TransportWords.h"
#include "editor/header/HeaderBar.h"
#include "editor/FinalInterface.h"
#include "editor/motion/MotionWorkspace.h"
#include "editor/Palette.h"
#include "editor/strip/PerformanceStrip.h"
#include "editor/PluginEditor.h"
#include "editor/RootLayout.h"
#include "editor/source/SourcePanel.h"
#include "editor/ribbon/SpectralRibbonView.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/WindowSize.h"
#include "editor/transform/TransformPanel.h"
#include "tests/editor/EditorWindowTestAccess.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/header/HeaderTestAccess.h"
#include "tests/editor/source/SourceTestAccess.h"
#include "tests/support/SpectralRibbonViewTestAccess.h"
#include "tests/support/ProcessorTestAccess.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace tesseran;
using namespace tesseran::ui;
using tesseran::test::findDescendant;

namespace
{
    // Hands the test sole ownership of the editor. Resetting the pointer deletes it as a host
    // would, after which the processor reports no active editor.
    std::unique_ptr<juce::AudioProcessorEditor> openEditor (TesseranAudioProcessor& processor)
    {
        return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
    }

    // The value is in the parameter's own range and is mapped to 0..1 before being sent, so
    // listeners and the host see the change. The ASSERT only returns from this helper, not from
    // the calling test.
    void setParameter (TesseranAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Runs processBlock on its own thread at the pace of a sound card, with a note now and then. */
    class RealTimeAudioThread
    {
    public:
        // Block length in whole microseconds, truncated: 48 kHz with 256-sample blocks gives 1e6 *
        // 256 / 48000 = 5333 us per block. The buffer has two channels of blockSize samples.
        RealTimeAudioThread (TesseranAudioProcessor& processorToRun, double sampleRate, int blockSize)
            : processor (processorToRun),
              blockDuration (std::chrono::microseconds ((long long) (1.0e6 * blockSize / sampleRate))),
              buffer (2, blockSize),
              thread ([this] { run(); })
        {
        }

        // Stops and joins before the members go away, so run() never touches a destroyed buffer;
        // destroying a still-joinable std::thread would terminate the program.
        ~RealTimeAudioThread() { stop(); }

        // Clearing the flag lets run() finish its current block and sleep, then leave its loop;
        // join waits for that. A second call is harmless because the thread is no longer joinable.
        void stop()
        {
            keepRunning.store (false);

            if (thread.joinable())
                thread.join();
        }

        // Read from the test's thread while the audio thread increments them, hence atomics.
        int getBlocksDone() const noexcept { return blocksDone.load(); }
        int getNonFiniteBlocks() const noexcept { return nonFiniteBlocks.load(); }

    private:
        // Paces against an absolute deadline advanced by one block each pass, so processing time
        // does not add up as drift; after an overrun, sleep_until returns at once and later blocks
        // catch up.
        void run()
        {
            auto due = std::chrono::steady_clock::now();

            for (int block = 0; keepRunning.load(); ++block)
            {
                juce::MidiBuffer midi;

                // Every sixteenth block starts a note at sample 0, pitch 48 + block % 24: block 0
                // plays 48, block 16 plays 64, block 32 plays 56. Block 15 of each group sends all
                // notes off.
                if (block % 16 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, (juce::uint8) 100), 0);

                if (block % 16 == 15)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

                // Each block starts from silence, so any non-finite sample comes from the
                // processor.
                buffer.clear();
                processor.processBlock (buffer, midi);

                // A block counts once however many bad samples it holds: setting channel past the
                // last one makes the outer loop end as the break leaves the inner one.
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        if (! std::isfinite (buffer.getSample (channel, i)))
                        {
                            nonFiniteBlocks.fetch_add (1);
                            channel = buffer.getNumChannels();
                            break;
                        }

                blocksDone.fetch_add (1);
                due += blockDuration;
                std::this_thread::sleep_until (due);
            }
        }

        TesseranAudioProcessor& processor;
        const std::chrono::microseconds blockDuration;
        juce::AudioBuffer<float> buffer;
        // Only the audio thread writes the counters; the flag starts true so the loop runs as soon
        // as the thread does.
        std::atomic<bool> keepRunning { true };
        std::atomic<int> blocksDone { 0 }, nonFiniteBlocks { 0 };
        // Declared last, so it is constructed, and run() starts, only after every member it uses
        // exists.
        std::thread thread;
    };
} // namespace

//==============================================================================
// The editor is created, painted and destroyed the way a host does it.
TEST (EditorWindow, OpensAtItsDefaultSizeAndCloses)
{
    TesseranAudioProcessor processor (false);
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), editor.get());

    // The default size when the display holds it with its margin (the suite's 1920 x 1080 does);
    // on a smaller one (xvfb-run's own 1280 x 1024) the size the fit chose, which the next test checks.
    const auto scale = processor.getUiScale();
    // No value means no display is known; the default size is then taken as fitting.
    const auto area = findMainDisplayUserArea();
    // The room is the user area less displayMarginPixels in each direction, and it must hold the
    // base size (1536 x 960, the 100 % case below).
    const auto holdsTheDefault = ! area.has_value()
                              || (area->getWidth() - displayMarginPixels >= (float) tesseran::ui::baseEditorWidth
                                  && area->getHeight() - displayMarginPixels >= (float) tesseran::ui::baseEditorHeight);

    if (holdsTheDefault)
        EXPECT_FLOAT_EQ (scale, 1.0f);
    else
        EXPECT_LT (scale, 1.0f);

    // The window's size follows from the scale alone.
    EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), scaledEditorSize (scale));

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (image.getWidth(), editor->getWidth());
    EXPECT_NE (dynamic_cast<TesseranLookAndFeel*> (&editor->getLookAndFeel()), nullptr);

    // Deleting the editor must clear the processor's active editor.
    editor.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

TEST (EditorWindow, OpensAtTheStoredScaleAndLowersItOnlyToFitTheDisplay)
{
    const auto area = findMainDisplayUserArea();

    // From below the menu's smallest entry to its largest, so both a stored low scale and ones a
    // small display must lower are tried.
    for (const auto stored : { 0.7f, 0.75f, 1.0f, 1.25f, 2.0f })
    {
        SCOPED_TRACE (stored);
        TesseranAudioProcessor processor (false);
        processor.setUiScale (stored);
        auto editor = openEditor (processor);

        // The scale the window opened at is the one stored now, and it never grew.
        const auto scale = processor.getUiScale();
        // Fitting may lower the stored scale but never raises it.
        EXPECT_LE (scale, stored);
        EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), scaledEditorSize (scale));

        // Without a display there is nothing to fit, so the stored scale stands.
        if (! area.has_value())
        {
            EXPECT_FLOAT_EQ (scale, stored);
            continue;
        }

        const auto roomWidth = area->getWidth() - displayMarginPixels;
        const auto roomHeight = area->getHeight() - displayMarginPixels;
        // One pixel of slack for the rounding of a scaled size.
        const auto fits = (float) editor->getWidth() <= roomWidth + 1.0f && (float) editor->getHeight() <= roomHeight + 1.0f;

        if (fits && scale == stored)
            continue;

        // A lowered window is as large as the room allows, or as small as the scales go.
        const auto fillsTheRoom = std::abs ((float) editor->getWidth() - roomWidth) <= 1.0f
                                  || std::abs ((float) editor->getHeight() - roomHeight) <= 1.0f;
        // A lowered scale must make the window touch the room in width or height (within a pixel),
        // unless it has reached minimumUiScale and can go no lower.
        EXPECT_TRUE ((fits && fillsTheRoom) || scale == minimumUiScale);
    }
}

TEST (EditorWindow, ChoosingAScaleInTheSettingsResizesTheWindowInPlaceWithinItsDisplay)
{
    TesseranAudioProcessor processor (false);
    auto editor = openEditor (processor);
    // A fixed top-left corner, so a resize can be checked to happen in place.
    editor->setTopLeftPosition (40, 30);
    const auto display = findDisplayUserArea (editor->getScreenBounds());

    auto* header = findDescendant<HeaderBar> (*editor);
    ASSERT_NE (header, nullptr);

    struct Case
    {
        int itemId;
        float scale;
        int width, height;
    };

    // Item ids 100 to 105 carry scales 0.7 to 2.0; each size is 1536 x 960 times the scale,
    // rounded down: 0.7 gives 1075.2 x 672, so 1075 x 672. The order mixes growing and shrinking
    // steps.
    const Case cases[] {
        { 103, 1.25f, 1920, 1200 }, { 105, 2.0f, 3072, 1920 }, { 100, 0.7f, 1075, 672 },
        { 101, 0.75f, 1152, 720 }, { 104, 1.5f, 2304, 1440 }, { 102, 1.0f, 1536, 960 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.itemId);
        // Applies the item as if it were picked from the settings menu.
        header->applySettingsChoice (c.itemId);

        // The chosen size where the display has room for it; else the window fills the room (less
        // the margin) and the project remembers the lowered scale.
        const auto room = display.has_value() ? juce::Point<float> (display->getWidth() - displayMarginPixels,
                                                                    display->getHeight() - displayMarginPixels)
                                              : juce::Point<float> (1.0e6f, 1.0e6f);

        // With no display the room is set to 1e6 in each direction, so every case takes the first
        // branch.
        if ((float) c.width <= room.x && (float) c.height <= room.y)
        {
            EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (40, 30, c.width, c.height));
            EXPECT_FLOAT_EQ (processor.getUiScale(), c.scale);
        }
        else
        {
            // Too large for the room: the corner stays put, the size stays within the room (half a
            // pixel of slack), and the scale kept is lower than the one chosen.
            EXPECT_EQ (editor->getPosition(), juce::Point<int> (40, 30));
            EXPECT_LE ((float) editor->getWidth(), room.x + 0.5f);
            EXPECT_LE ((float) editor->getHeight(), room.y + 0.5f);
            EXPECT_LT (processor.getUiScale(), c.scale);
            EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), scaledEditorSize (processor.getUiScale()));
        }

        // The panels follow the new size.
        auto* root = findDescendant<FinalInterface> (*editor);
        ASSERT_NE (root, nullptr);
        // The root fills the editor and the header sits where the shared layout puts it, so the
        // panels were laid out again after the resize.
        EXPECT_EQ (root->getBounds(), editor->getLocalBounds());
        EXPECT_EQ (header->getBounds(), computeRootLayout (editor->getLocalBounds()).header);
    }
}

TEST (EditorWindow, AChosenScaleNeverGrowsTheWindowPastItsDisplaysUserArea)
{
    TesseranAudioProcessor processor (false);
    auto editor = openEditor (processor);
    // A reference cast throws if the editor is another type, failing the test rather than reading
    // a null pointer.
    auto& window = dynamic_cast<TesseranAudioProcessorEditor&> (*editor);
    window.setTopLeftPosition (10, 20);

    struct Case
    {
        const char* what;
        juce::Rectangle<float> userArea;
        float chosen;
        juce::Point<int> size;
        float stored;
    };

    // 150 % on the 1040-px-high area leaves 992 px of room: the scale becomes 992 / 960 = 1.0333
    // and the width 1536 * 1.0333 = 1587.2, so 1587. On the second display, 1440 - 48 = 1392 gives
    // 1392 / 960 = 1.45 and 2227 px of width.
    const Case cases[] {
        // 1920 x 1080 less a 40 px task bar: 1040 - 48 = 992 px of room in height.
        { "150 % on a 1920 x 1080 display", { 0.0f, 0.0f, 1920.0f, 1040.0f }, 1.5f, { 1587, 992 }, 992.0f / 960.0f },
        { "200 % on a 1920 x 1080 display", { 0.0f, 0.0f, 1920.0f, 1040.0f }, 2.0f, { 1587, 992 }, 992.0f / 960.0f },
        { "125 % on a 1920 x 1080 display", { 0.0f, 0.0f, 1920.0f, 1040.0f }, 1.25f, { 1587, 992 }, 992.0f / 960.0f },
        { "100 % there fits as chosen", { 0.0f, 0.0f, 1920.0f, 1040.0f }, 1.0f, { 1536, 960 }, 1.0f },
        { "150 % on a 4K display fits as chosen", { 0.0f, 0.0f, 3840.0f, 2160.0f }, 1.5f, { 2304, 1440 }, 1.5f },
        { "200 % on a 4K display fits as chosen", { 0.0f, 0.0f, 3840.0f, 2160.0f }, 2.0f, { 3072, 1920 }, 2.0f },
        { "a second display's own area counts", { 1920.0f, 0.0f, 2560.0f, 1440.0f }, 2.0f, { 2227, 1392 }, 1392.0f / 960.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The chosen scale is stored first; chooseUiScale may then store a lowered one.
        processor.setUiScale (c.chosen);
        // Fits against the given user area instead of the real display, so the cases do not depend
        // on the machine.
        EditorWindowTestAccess::chooseUiScale (window, c.chosen, c.userArea);

        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (10, 20, c.size.x, c.size.y));
        // Whatever was chosen, the window never exceeds the user area in either direction.
        EXPECT_LE ((float) window.getWidth(), c.userArea.getWidth());
        EXPECT_LE ((float) window.getHeight(), c.userArea.getHeight());
        EXPECT_FLOAT_EQ (processor.getUiScale(), c.stored);
    }
}

namespace
{
    /** The settings menu's UI scale items that are ticked, by their labels. */
    juce::StringArray tickedScales (HeaderBar& header)
    {
        juce::StringArray ticked;
        const auto menu = HeaderBarTestAccess (header).settingsMenu(); // the iterator keeps a reference

        for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        {
            const auto& item = items.getItem();

            // Scale items are the ids from firstScaleItemId up to, but not including,
            // reducedAnimationItemId; only ticked ones are collected, by label.
            if (item.itemID >= HeaderBar::firstScaleItemId && item.itemID < HeaderBar::reducedAnimationItemId && item.isTicked)
                ticked.add (item.text);
        }

        return ticked;
    }
} // namespace

// The standalone program's window is the editor's own: a scale chosen while it is open moves it so that
// all of it stays on its display, and the settings menu ticks the scale the window has. In a host the
// window is the host's, which places it.
TEST (EditorWindow, AChosenScaleMovesTheProgramsOwnWindowOntoItsDisplayButLeavesAHostsWindowInPlace)
{
    // The display the suite runs on, 1920 x 1080 with no task bar.
    const juce::Rectangle<float> userArea { 0.0f, 0.0f, 1920.0f, 1080.0f };

    struct Case
    {
        const char* what;
        juce::AudioProcessor::WrapperType wrapper;
        // Whether the editor may move the window around it: true only for the standalone program.
        bool ownWindow;
    };

    const Case cases[] {
        { "standalone program", juce::AudioProcessor::wrapperType_Standalone, true },
        { "VST3 host", juce::AudioProcessor::wrapperType_VST3, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made as the framework's wrapper for that kind of program makes it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        TesseranAudioProcessor processor (false);
        // Reset at once so processors made later in the suite are not taken for this wrapper.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ (processor.wrapperType, c.wrapper);
        auto editor = openEditor (processor);
        auto& window = dynamic_cast<TesseranAudioProcessorEditor&> (*editor);
        auto* header = findDescendant<HeaderBar> (window);
        ASSERT_NE (header, nullptr);

        // A window around the editor that follows its size, as the program's is; a host's window is
        // not the editor's to move, whatever it is.
        juce::DocumentWindow frame ("VANTIL", palette::backdrop, juce::DocumentWindow::closeButton, false);
        // Not owned, so the unique_ptr still deletes the editor; the second argument makes the
        // frame resize to fit its content.
        frame.setContentNonOwned (&window, true);
        frame.setTopLeftPosition (300, 80);
        // The editor's offset inside the frame, checked after the rescale to show that the frame,
        // not the editor, moved.
        const auto editorInFrame = window.getPosition();

        // 150 % from (300, 80): lowered to 1032 px of height (the room less the margin), then the
        // whole window onto the display, moved as little as it can be.
        processor.setUiScale (1.5f);
        EditorWindowTestAccess::chooseUiScale (window, 1.5f, userArea);
        // The room is 1080 - 48 = 1032 px high, so the scale is 1032 / 960 = 1.075 and the width
        // 1536 * 1.075 = 1651.2, so 1651.
        EXPECT_EQ (juce::Point<int> (window.getWidth(), window.getHeight()), juce::Point<int> (1651, 1032));
        EXPECT_FLOAT_EQ (processor.getUiScale(), 1032.0f / 960.0f);
        EXPECT_EQ (window.getPosition(), editorInFrame);

        // From (300, 80) the grown frame passes the right and bottom edges, so it is pushed back
        // until those edges meet the display's.
        if (c.ownWindow)
        {
            EXPECT_TRUE (userArea.toNearestInt().contains (frame.getBounds())) << frame.getBounds().toString();
            EXPECT_EQ (frame.getRight(), 1920);
            EXPECT_EQ (frame.getBottom(), 1080);
        }
        else
        {
            // A host's window keeps the position the test gave it.
            EXPECT_EQ (frame.getPosition(), juce::Point<int> (300, 80));
        }

        // A fit to 107.5 % is none of the menu's scales: no item is ticked.
        EXPECT_TRUE (tickedScales (*header).isEmpty()) << tickedScales (*header).joinIntoString (", ");

        // 100 % fits where the window now is and is ticked alone; the window stays where it was moved.
        const auto before = frame.getPosition();
        processor.setUiScale (1.0f);
        EditorWindowTestAccess::chooseUiScale (window, 1.0f, userArea);
        EXPECT_EQ (juce::Point<int> (window.getWidth(), window.getHeight()), juce::Point<int> (1536, 960));
        EXPECT_EQ (frame.getPosition(), before);
        EXPECT_EQ (tickedScales (*header), juce::StringArray ("100%"));

        // Takes the editor out of the frame before the frame is destroyed at the end of this pass,
        // leaving deletion to the unique_ptr.
        frame.clearContentComponent();
    }
}

TEST (EditorWindow, AHostResizeChangesTheLayoutButNotTheStoredScale)
{
    TesseranAudioProcessor processor (false);
    processor.setUiScale (0.75f);
    auto editor = openEditor (processor);

    // A host drag to a size no scale gives: only the layout follows.
    editor->setSize (1300, 759);

    EXPECT_FLOAT_EQ (processor.getUiScale(), 0.75f);
    auto* strip = findDescendant<PerformanceStrip> (*editor);
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getBounds(), computeRootLayout ({ 1300, 759 }).strip);

    // The host's limits are the sizes of the smallest and largest scale.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are the 0.7 scale's 1075 x 672 and the 2.0 scale's 3072 x 1920.
    EXPECT_EQ (constrainer->getMinimumWidth(), 1075);
    EXPECT_EQ (constrainer->getMinimumHeight(), 672);
    EXPECT_EQ (constrainer->getMaximumWidth(), 3072);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1920);
    EXPECT_TRUE (editor->isResizable());
}

TEST (EditorWindow, HoldsTheSixPanelsInTheirOrderWhereTheLayoutPutsThem)
{
    TesseranAudioProcessor processor (false);
    auto editor = openEditor (processor);

    auto* root = findDescendant<FinalInterface> (*editor);
    ASSERT_NE (root, nullptr);
    // Title and description are what accessibility clients read; as a focus container the root
    // keeps keyboard traversal inside the interface.
    EXPECT_EQ (root->getTitle(), "VANTIL plugin interface");
    EXPECT_EQ (root->getDescription(), "Sample transformation instrument with source, spectral ribbon, motion, macros and effects");
    EXPECT_TRUE (root->isKeyboardFocusContainer());

    const auto expected = computeRootLayout (editor->getLocalBounds());
    // Checked before the children are indexed by position.
    ASSERT_EQ (root->getNumChildComponents(), 6);
    // A child of the wrong type at an index casts to null and fails below, so this checks order as
    // well as bounds.
    const std::pair<juce::Component*, juce::Rectangle<int>> panels[] {
        { dynamic_cast<HeaderBar*> (root->getChildComponent (0)), expected.header },
        { dynamic_cast<SourcePanel*> (root->getChildComponent (1)), expected.source },
        { dynamic_cast<SpectralRibbonView*> (root->getChildComponent (2)), expected.ribbon },
        { dynamic_cast<TransformPanel*> (root->getChildComponent (3)), expected.transform },
        { dynamic_cast<MotionWorkspace*> (root->getChildComponent (4)), expected.workspace },
        { dynamic_cast<PerformanceStrip*> (root->getChildComponent (5)), expected.strip },
    };

    for (const auto& [panel, bounds] : panels)
    {
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (panel->isVisible());
        EXPECT_EQ (panel->getBounds(), bounds);
    }
}

// The picture of the whole window: the backdrop in the gaps, the header's line, the panels' fills.
TEST (EditorWindow, PaintsTheBackdropBetweenThePanels)
{
    TesseranAudioProcessor processor (false);
    auto editor = openEditor (processor);

    // The probes below are placed for the default size, which a small display would have lowered.
    editor->setSize (tesseran::ui::baseEditorWidth, tesseran::ui::baseEditorHeight);
    // One snapshot of the whole editor, probed at layout-derived points below.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    const auto layout = computeRootLayout (editor->getLocalBounds());

    using tesseran::test::colourDistance;
    using tesseran::test::composite;

    // The 12-px gaps between the columns and below the header.
    EXPECT_EQ (image.getPixelAt (layout.source.getRight() + 6, 400), palette::backdrop);
    // Six pixels into a 12-px gap lands in its middle.
    EXPECT_EQ (image.getPixelAt (layout.transform.getX() - 6, 400), palette::backdrop);
    EXPECT_EQ (image.getPixelAt (700, layout.header.getBottom() + 6), palette::backdrop);

    // The header's bottom line, over the gradient's last row.
    const auto line = image.getPixelAt (800, layout.header.getBottom() - 1);
    // The line is the outline colour at alpha 61 of 255 over the backdrop, within 4.
    EXPECT_LE (colourDistance (line, composite (palette::backdrop, palette::outline.withAlpha ((juce::uint8) 61))), 4);

    // A flat panel's fill lies between the gradient's two ends, here near the middle of the source panel.
    const auto fill = image.getPixelAt (layout.source.getCentreX(), layout.source.getCentreY());
    // Within 4 of both ends of the gradient, so the probe sits between them wherever the panel's
    // middle falls.
    EXPECT_LE (colourDistance (fill, palette::panelTop), 4);
    EXPECT_LE (colourDistance (fill, palette::surface), 4);

    // The panel titles are drawn in the accent colour.
    const auto titleArea = juce::Rectangle<int> (12, 12, 80, 18) + layout.transform.getPosition();
    // Counts pixels within 60 of the accent in an 80 x 18 area, 12 px inside the transform panel's
    // corner.
    int accentPixels = 0;

    for (int y = titleArea.getY(); y < titleArea.getBottom(); ++y)
        for (int x = titleArea.getX(); x < titleArea.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), palette::accent) < 60)
                ++accentPixels;

    EXPECT_GT (accentPixels, 10);
}

//==============================================================================
TEST (EditorWindow, AnswersTheAuditionKeysWithoutModifiers)
{
    struct Case
    {
        const char* what;
        int keyCode;
        int stateBefore;
        float positionBefore;
        int command;
        int stateAfter;
        // A negative value marks cases with no position to check.
        float requested; // checked for commands that play from a position
    };

    // Left and Right move the position by 0.01 of the sample and clamp to 0..1: 0.5 becomes 0.49
    // or 0.51, while 0.005 - 0.01 stops at 0. Right starts playback even when stopped.
    const Case cases[] {
        { "Space plays when stopped", juce::KeyPress::spaceKey, TransportState::stopped, 0.3f, TransportCommand::play, TransportState::playing, -1.0f },
        { "Space pauses when playing", juce::KeyPress::spaceKey, TransportState::playing, 0.3f, TransportCommand::pause, TransportState::paused, -1.0f },
        { "Space resumes when paused", juce::KeyPress::spaceKey, TransportState::paused, 0.3f, TransportCommand::resume, TransportState::playing, -1.0f },
        { "Home stops", juce::KeyPress::homeKey, TransportState::playing, 0.3f, TransportCommand::stop, TransportState::stopped, -1.0f },
        { "Left steps back", juce::KeyPress::leftKey, TransportState::playing, 0.5f, TransportCommand::playFromPosition, TransportState::playing, 0.49f },
        { "Right steps on", juce::KeyPress::rightKey, TransportState::stopped, 0.5f, TransportCommand::playFromPosition, TransportState::playing, 0.51f },
        { "Left stops at the start", juce::KeyPress::leftKey, TransportState::playing, 0.005f, TransportCommand::playFromPosition, TransportState::playing, 0.0f },
        { "Right stops at the end", juce::KeyPress::rightKey, TransportState::playing, 0.995f, TransportCommand::playFromPosition, TransportState::playing, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);
        auto editor = openEditor (processor);

        // The state and position are set directly on the processor's atomics, with no audio
        // running.
        access.transportState().store (c.stateBefore);
        access.playbackPosition().store (c.positionBefore);

        // True means the editor consumed the key.
        EXPECT_TRUE (editor->keyPressed (juce::KeyPress (c.keyCode)));
        EXPECT_EQ (access.transportCommand().load(), c.command);
        EXPECT_EQ (processor.getTransportState(), c.stateAfter);

        if (c.requested >= 0.0f)
        {
            EXPECT_NEAR (access.requestedPosition().load(), c.requested, 1.0e-6f);
        }
    }
}

TEST (EditorWindow, EscapeAndHomeResetThePositionToTheRegionStart)
{
    for (const auto keyCode : { juce::KeyPress::escapeKey, juce::KeyPress::homeKey })
    {
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);
        // Sets the region start to 0.25; both keys stop and move the position there, but only
        // Escape requests a panic.
        setParameter (processor, pid::sourceStart, 0.25f);
        auto editor = openEditor (processor);

        access.transportState().store (TransportState::playing);
        access.playbackPosition().store (0.8f);

        EXPECT_TRUE (editor->keyPressed (juce::KeyPress (keyCode)));
        EXPECT_EQ (processor.getTransportState(), TransportState::stopped);
        EXPECT_NEAR (processor.getPlaybackPosition(), 0.25f, 1.0e-6f);
        EXPECT_EQ (access.panicRequested().load(), keyCode == juce::KeyPress::escapeKey);
    }
}

TEST (EditorWindow, LeavesKeysWithModifiersAndOtherKeysToOthers)
{
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);
    auto editor = openEditor (processor);
    access.transportState().store (TransportState::playing);
    access.playbackPosition().store (0.5f);

    // Each entry is key code, modifier flags, text character: modified audition keys and keys with
    // no audition role.
    const juce::KeyPress ignored[] {
        { juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0 },
        { juce::KeyPress::leftKey, juce::ModifierKeys::ctrlModifier, 0 },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0 },
        { juce::KeyPress::homeKey, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier, 0 },
        { juce::KeyPress::upKey, 0, 0 },
        { 'a', 0, 'a' },
        { juce::KeyPress::returnKey, 0, 0 },
    };

    for (const auto& key : ignored)
    {
        SCOPED_TRACE (key.getTextDescription());
        EXPECT_FALSE (editor->keyPressed (key));
    }

    // No command was posted and playback continues untouched.
    EXPECT_EQ (access.transportCommand().load(), TransportCommand::none);
    EXPECT_EQ (processor.getTransportState(), TransportState::playing);
    EXPECT_FALSE (access.panicRequested().load());
}

//==============================================================================
TEST (EditorWindow, WiresTheHeaderAndSourceActionsToTheRibbonAndTheDeck)
{
    TesseranAudioProcessor processor (false);
    auto editor = openEditor (processor);
    auto* header = findDescendant<HeaderBar> (*editor);
    auto* source = findDescendant<SourcePanel> (*editor);
    auto* ribbon = findDescendant<SpectralRibbonView> (*editor);
    ASSERT_TRUE (header != nullptr && source != nullptr && ribbon != nullptr);

    // Reduced animation slows the ribbon's timer, and back.
    const SpectralRibbonViewTestAccess ribbonAccess (*ribbon);
    // 55 ms between frames normally, 250 ms with reduced animation; choosing the item again
    // restores 55.
    EXPECT_EQ (ribbonAccess.animationIntervalMs(), 55);
    header->applySettingsChoice (HeaderBar::reducedAnimationItemId);
    EXPECT_TRUE (HeaderBarTestAccess (*header).reducedAnimation());
    EXPECT_EQ (ribbonAccess.animationIntervalMs(), 250);
    header->applySettingsChoice (HeaderBar::reducedAnimationItemId);
    EXPECT_EQ (ribbonAccess.animationIntervalMs(), 55);

    // The zoom buttons zoom about the centre of the visible part; Fit shows the whole sample.
    ASSERT_TRUE (source->onZoomBy != nullptr);
    // Zooming keeps the centre of the visible part: at zoom 1 the centre is 0.5, zoom 2 shows a
    // span of 0.5, so the start becomes 0.25. From start 0.5 at zoom 2 (centre 0.75), zoom 4 spans
    // 0.25, so the start is 0.625.
    source->onZoomBy (2.0f);
    EXPECT_FLOAT_EQ (ribbon->zoom, 2.0f);
    EXPECT_FLOAT_EQ (ribbon->viewStart, 0.25f);
    ribbon->viewStart = 0.5f;
    source->onZoomBy (2.0f);
    EXPECT_FLOAT_EQ (ribbon->zoom, 4.0f);
    EXPECT_FLOAT_EQ (ribbon->viewStart, 0.625f);
    source->onZoomBy (0.82f);
    EXPECT_FLOAT_EQ (ribbon->zoom, 4.0f * 0.82f);
    EXPECT_NEAR (ribbon->viewStart + ribbon->getVisibleSpan() * 0.5f, 0.75f, 1.0e-6f);

    ASSERT_TRUE (source->onFitView != nullptr);
    // Fit returns to zoom 1 starting at 0, showing the whole sample.
    source->onFitView();
    EXPECT_FLOAT_EQ (ribbon->zoom, 1.0f);
    EXPECT_FLOAT_EQ (ribbon->viewStart, 0.0f);

    // The header's import action opens the deck's file chooser; closing the editor closes it.
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "the file chooser needs a display (run under xvfb-run)";

    ASSERT_TRUE (header->onImportSample != nullptr);
    EXPECT_FALSE (SourceTestAccess::isChoosingFile (source->getDeck()));
    header->onImportSample();
    EXPECT_TRUE (SourceTestAccess::isChoosingFile (source->getDeck()));
    // The chooser opens asynchronously, so the test waits for it to appear as a desktop component.
    ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([] { return tesseran::test::findOpenFileChooser() != nullptr; }));

    const auto windowsWhileOpen = juce::Desktop::getInstance().getNumComponents();
    editor.reset();
    // Closing the editor must also close the chooser it opened; the window count may only fall,
    // down to zero.
    tesseran::test::pumpMessagesUntil ([] { return juce::Desktop::getInstance().getNumComponents() == 0; });
    EXPECT_LE (juce::Desktop::getInstance().getNumComponents(), windowsWhileOpen);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
}

TEST (EditorWindow, ZoomStaysBetweenOneAndTwelveAndInsideTheSample)
{
    TesseranAudioProcessor processor (false);
    // A ribbon built without an editor, so zoomAbout is checked alone.
    SpectralRibbonView ribbon (processor);

    // Twenty steps of 1.18 would reach about 27.4; the zoom stops at maximumZoom, and the anchor
    // near the end must not push the view past 1.
    for (int step = 0; step < 20; ++step)
        ribbon.zoomAbout (1.18f, 0.9f);

    EXPECT_FLOAT_EQ (ribbon.zoom, SpectralRibbonView::maximumZoom);
    EXPECT_LE (ribbon.viewStart + ribbon.getVisibleSpan(), 1.0f + 1.0e-6f);

    // Forty steps of 0.84 undershoot 1 by far; the zoom stops at 1 and the view returns to the
    // start.
    for (int step = 0; step < 40; ++step)
        ribbon.zoomAbout (0.84f, 0.1f);

    EXPECT_FLOAT_EQ (ribbon.zoom, 1.0f);
    EXPECT_FLOAT_EQ (ribbon.viewStart, 0.0f);
}

//==============================================================================
// A host opens and closes the window while the audio thread keeps running: nothing the editor builds
// or tears down may disturb a block, and every window it opened goes with it.
TEST (EditorWindow, OpensAndClosesTwentyTimesWhileAudioRunsAtRealTimePace)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // Unlike the other tests, this processor is built with true.
    TesseranAudioProcessor processor (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    // Prepared before any block is processed, with the rate and block size the audio thread uses.
    processor.prepareToPlay (sampleRate, blockSize);

    // Windows already on the desktop are allowed for in the check at the end.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();

    {
        // In its own scope so the thread has stopped and been joined before releaseResources runs.
        RealTimeAudioThread audio (processor, sampleRate, blockSize);

        for (int cycle = 0; cycle < 20; ++cycle)
        {
            SCOPED_TRACE ("cycle " + std::to_string (cycle));
            auto editor = openEditor (processor);
            ASSERT_NE (editor, nullptr);

            // Without a display the editor is still built, timed and destroyed, just never put in
            // a window.
            if (tesseran::test::prepareDesktopWindows())
            {
                editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
                editor->setVisible (true);
            }

            // Timers, repaints and the keys run against the audio thread's blocks.
            const auto blocksBefore = audio.getBlocksDone();
            // Waits for at least two blocks while this editor is alive, so its timers and repaints
            // overlap audio.
            EXPECT_TRUE (tesseran::test::pumpMessagesUntil ([&] { return audio.getBlocksDone() >= blocksBefore + 2; }));
            // Transport keys change the processor's state from the message thread while blocks are
            // being processed.
            editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
            editor->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));

            editor.reset();
            EXPECT_EQ (processor.getActiveEditor(), nullptr);
        }

        // Stopped before reading the counters, so they are final.
        audio.stop();
        EXPECT_EQ (audio.getNonFiniteBlocks(), 0);
        // More than one block per cycle on average across the twenty cycles.
        EXPECT_GT (audio.getBlocksDone(), 20);
    }

    // Waits for windows closed asynchronously before comparing counts.
    tesseran::test::pumpMessagesUntil ([windowsBefore] { return juce::Desktop::getInstance().getNumComponents() == windowsBefore; });
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    processor.releaseResources();
}
