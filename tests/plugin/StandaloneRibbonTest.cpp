#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/RootLayout.h"
#include "editor/ribbon/RibbonGeometry.h"
#include "support/FixtureFiles.h"
#include "support/ScopedEnvironment.h"
#include "plugin/StandaloneRig.h"

// The built standalone program (plugin/StandaloneRig.h) with a seeded sample: a click on the ribbon's
// play button moves its playhead and Escape stops it; the record button records a take of the heard
// output into the take folder and the TAKE button turns ready; dragging the start marker to the middle
// of the ribbon is in the state the program saves when its window closes.

namespace
{
    using namespace tesseran::test::standalone;
    using tesseran::ui::computeRibbonLayout;
    using tesseran::ui::markerTabHeight;
    using tesseran::ui::markerTabWidth;
    using tesseran::ui::markerTabInset;
    using tesseran::ui::computeRootLayout;

    juce::Rectangle<int> ribbonInEditor()
    {
        return computeRootLayout ({ tesseran::ui::baseEditorWidth, tesseran::ui::baseEditorHeight }).ribbon;
    }

    /** A rectangle of the ribbon's own layout, in the editor's coordinates. */
    juce::Rectangle<int> inEditor (juce::Rectangle<int> inRibbon)
    {
        return inRibbon + ribbonInEditor().getPosition();
    }

    int differingPixelsIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int differing = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                differing += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                           + std::abs (p.getBlue() - q.getBlue()) > 12;
            }

        return differing;
    }

    // The TAKE button's ready arrow is drawn in the bright accent; its "--" in muted grey.
    int accentPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        return countPixelsIn (image, area, [] (juce::Colour pixel) { return pixel.getGreen() > 170 && pixel.getBlue() > 190 && pixel.getRed() > 90; });
    }

    // The record button's deep red while a take records.
    int recordingPixelsIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        return countPixelsIn (image, area, [] (juce::Colour pixel) { return pixel.getRed() > 90 && pixel.getRed() > pixel.getBlue() + 40 && pixel.getGreen() < 70; });
    }

    /** Waits until a picture of the editor differs in the area by more than a few pixels from the
        picture taken first. */
    bool waitForMotion (juce::Point<int> origin, const juce::File& file, juce::Rectangle<int> area)
    {
        constexpr int movedPixels = 200;
        const auto first = photographEditor (origin, file);

        return ! first.isNull() && waitFor ([&]
        {
            const auto now = photographEditor (origin, file);
            return ! now.isNull() && differingPixelsIn (first, now, area) > movedPixels;
        });
    }

    /** Waits until two pictures of the editor taken half a second apart are the same in the area.
        Standing still is the absence of a change over a stretch, so this wait takes its pictures a
        time apart. */
    bool waitForStillness (juce::Point<int> origin, const juce::File& file, juce::Rectangle<int> area)
    {
        constexpr int stillMs = 500;

        return waitFor ([&]
        {
            const auto first = photographEditor (origin, file);
            juce::Thread::sleep (stillMs);
            const auto second = photographEditor (origin, file);
            return ! first.isNull() && ! second.isNull() && differingPixelsIn (first, second, area) == 0;
        });
    }

    /** Presses the left button at `from`, moves to `to` in eight steps and lets go. Each move returns
        once the pointer is there, and the program takes the pointer's events in the order they came. */
    void dragMouse (juce::Point<int> from, juce::Point<int> to)
    {
        run ({ "xdotool", "mousemove", "--sync", juce::String (from.x), juce::String (from.y) });
        run ({ "xdotool", "mousedown", "1" });

        for (int step = 1; step <= 8; ++step)
        {
            const auto at = from + (to - from) * step / 8;
            run ({ "xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y) });
        }

        run ({ "xdotool", "mouseup", "1" });
    }
} // namespace

using StandaloneRibbon = tesseran::test::standalone::Scenario;

TEST_F (StandaloneRibbon, PlaysRecordsATakeAndMovesTheStartMarkerIntoTheSavedState)
{
    // The program keeps its takes under its own temporary folder, which this test owns.
    const auto temporary = home.getFile ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    const tesseran::test::ScopedEnvironmentVariable temporaryRoot ("TMPDIR", temporary.getFullPathName());

    // Four seconds of a stereo tone, loaded in the state the program starts with.
    const auto tone = tesseran::test::writeFixtureWav (home, "tone.wav", tesseran::test::makeSine (2, 4 * 48000, 48000.0, 220.0, 0.5f), 48000.0);
    const auto state = stateWithSample (tone);
    ASSERT_GT (state.getSize(), 0u);

    ProgramOnDummyJack program (home, state);
    ASSERT_TRUE (program.origin.has_value()) << "the program showed no window of the editor's size";
    ASSERT_TRUE (program.waitForOutputPorts()) << "the program's outputs never reached the JACK server";
    const auto origin = *program.origin;
    const auto picture = home.getFile ("editor.png");

    const auto rows = computeRibbonLayout (ribbonInEditor().getWidth(), ribbonInEditor().getHeight());
    const auto area = inEditor (rows.area);
    const auto takeLabel = inEditor (rows.take).withTrimmedLeft (rows.take.getWidth() - 32).reduced (0, 4);

    // The ribbon shows the sample (its picture fills the area) before anything is clicked.
    const auto shown = photographUntil (origin, picture, [&] (const juce::Image& image)
    {
        return countPixelsIn (image, area.withSizeKeepingCentre (200, 40), [] (juce::Colour p) { return p.getBlue() > 90; }) > 100;
    });
    ASSERT_FALSE (shown.isNull());
    EXPECT_EQ (accentPixelsIn (shown, takeLabel), 0);

    // Play: two pictures half a second apart differ inside the ribbon.
    clickAt (origin + inEditor (rows.play).getCentre());
    EXPECT_TRUE (waitForMotion (origin, picture, area)) << "the ribbon did not move while playing";

    // Escape stops it: the ribbon stands still.
    run ({ "xdotool", "key", "Escape" });
    EXPECT_TRUE (waitForStillness (origin, picture, area)) << "the ribbon still moved after Escape";

    // Record for two seconds and stop: a 24-bit stereo take of two seconds in the take folder. A
    // click takes its time to arrive on a loaded machine, so the take is held against the times at
    // which the test saw it start and end: it began after the first click and before the record
    // button turned red, and it ended after the second click and before the TAKE button was ready.
    const auto record = inEditor (rows.record);
    const auto seconds = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };
    const auto beforeStart = seconds();
    clickAt (origin + record.getCentre());
    const auto recording = photographUntil (origin, picture, [&] (const juce::Image& image) { return recordingPixelsIn (image, record) > 20; });
    ASSERT_GT (recordingPixelsIn (recording, record), 20) << "the record button never showed a take recording";
    const auto sawRecording = seconds();

    juce::Thread::sleep (2000);
    const auto beforeStop = seconds();
    clickAt (origin + record.getCentre());

    // Ready, with the arrow of a take to drag, once the take is finished and its file closed.
    const auto ready = photographUntil (origin, picture, [&] (const juce::Image& image) { return accentPixelsIn (image, takeLabel) > 3; });
    ASSERT_GT (accentPixelsIn (ready, takeLabel), 3) << "the take never turned ready";
    const auto sawReady = seconds();

    const auto takeFolder = temporary.getChildFile ("VANTIL").getChildFile ("PerformanceTakes");
    const auto takes = takeFolder.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (takes.size(), 1) << takeFolder.getFullPathName();

    {
        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (takes[0].createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->numChannels, 2u);
        const auto length = (double) reader->lengthInSamples / reader->sampleRate;
        EXPECT_GT (length, beforeStop - sawRecording - 0.3);
        EXPECT_LT (length, sawReady - beforeStart + 0.3);
    }

    // Stop the preview the take started, then drag the start marker by its tab from the left edge to the
    // middle: below the tabs the loop start, which sits on it at the defaults, takes the press. The
    // marker's tab then shows in the middle.
    run ({ "xdotool", "key", "Escape" });
    ASSERT_TRUE (waitForStillness (origin, picture, area)) << "the preview still played after Escape";
    const auto beforeDrag = photographEditor (origin, picture);
    ASSERT_FALSE (beforeDrag.isNull());
    const auto y = area.getY() + markerTabInset + markerTabHeight / 2;
    const auto middle = area.getX() + area.getWidth() / 2;
    dragMouse (origin + juce::Point<int> (area.getX() + 2, y), origin + juce::Point<int> (middle, y));
    const juce::Rectangle<int> middleTab (middle, area.getY() + markerTabInset, markerTabWidth, markerTabHeight);
    const auto dragged = photographUntil (origin, picture, [&] (const juce::Image& image)
    {
        return differingPixelsIn (beforeDrag, image, middleTab) > markerTabWidth * markerTabHeight / 2;
    });
    EXPECT_GT (differingPixelsIn (beforeDrag, dragged, middleTab), markerTabWidth * markerTabHeight / 2)
        << "the start marker's tab never showed in the middle";

    // Closing the window saves the state, with the start in the middle.
    ASSERT_TRUE (closeWindowAndWait (program)) << "the program did not quit through its close button";
    const auto saved = readSavedState (home.getFile (".config/VANTIL.settings"));
    ASSERT_GT (saved.getSize(), 0u);

    TesseranAudioProcessor restored (false);
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (restored.getValueTreeState().getRawParameterValue (tesseran::pid::sourceStart)->load(), 0.5f, 0.01f);
}
