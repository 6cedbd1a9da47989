#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "core/SampleDocument.h"
#include "core/TransportWords.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/ribbon/SpectralRibbonView.h"
#include "support/FixtureFiles.h"
#include "support/ProcessorTestAccess.h"
#include "support/SpectralRibbonViewTestAccess.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/ribbon/RibbonTestKit.h"

#include <array>
#include <cmath>
#include <new>

using namespace tesseran;
using namespace tesseran::ui;
using namespace tesseran::test::ribbon;
using tesseran::test::mouseEventOn;
using tesseran::test::pumpMessagesUntil;

namespace
{
    constexpr double rate = 48000.0;

    /** Four seconds of stereo noise swelling and fading twice, like a phrase. */
    juce::AudioBuffer<float> phrase (juce::int64 seed = 7)
    {
        auto audio = tesseran::test::makeNoise (2, (int) rate * 4, seed, 0.8f);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, audio.getSample (ch, i) * (float) std::pow (std::sin (juce::MathConstants<double>::pi * i / rate), 2.0));

        return audio;
    }

    /** A press, moves to each point in turn and a release, with the modifiers held throughout. */
    void dragThrough (juce::Component& component, juce::Point<float> from, std::initializer_list<juce::Point<float>> points,
                      juce::ModifierKeys modifiers = {}, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        const auto held = modifiers.withFlags (button.getRawFlags());
        component.mouseDown (mouseEventOn (component, from, held, from));

        for (const auto& point : points)
            component.mouseDrag (mouseEventOn (component, point, held, from, 1, true));

        component.mouseUp (mouseEventOn (component, points.size() > 0 ? *(points.end() - 1) : from, modifiers, from, 1, points.size() > 0));
    }

    void wheel (juce::Component& component, float x, float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        component.mouseWheelMove (mouseEventOn (component, { x, 100.0f }, {}, { x, 100.0f }), details);
    }

    /** Counts the host gestures and value changes of one parameter. */
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCounter() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

        juce::AudioProcessorParameter& parameter;
        int begun = 0, ended = 0, changes = 0;
    };

    /** A processor with a sample and a ribbon of the default editor's size (945 x 372) that has built its
        picture. */
    struct RibbonRig
    {
        explicit RibbonRig (bool realtime = false, juce::Point<int> size = { 945, 372 })
            : processor (realtime)
        {
            view.setSize (size.x, size.y);
        }

        void load (std::shared_ptr<const SampleData> sample)
        {
            processor.getSampleDocument().adoptSample (std::move (sample));
            access.tick();
        }

        float x (float position) const { return visibleSpanOf (view.zoom, view.viewStart).toX (position, computeRibbonLayout (view.getWidth(), view.getHeight()).area); }
        float value (const char* id) { return getParameterValue (processor, id); }
        void set (const char* id, float v) { setParameterWithGesture (processor, id, v); }

        TesseranAudioProcessor processor;
        SpectralRibbonView view { processor };
        SpectralRibbonViewTestAccess access { view };
        ProcessorTestAccess processorAccess { processor };
    };

    constexpr float ribbonY = 150.0f; // inside the ribbon area of a 372 px high view
    // The middles of the start and end tabs and of the loop handles under them, in that view.
    constexpr float regionTabsY = 36.0f + (float) markerTabInset + (float) markerTabHeight / 2.0f;
    constexpr float loopHandlesY = 36.0f + (float) loopHandleInset + (float) markerTabHeight / 2.0f;
} // namespace

//==============================================================================
TEST (SpectralRibbonView, BuildsThePictureOnlyWhenTheSampleTheEngineOrItsSizeChanges)
{
    RibbonRig rig;
    EXPECT_TRUE (rig.access.image().isNull());

    rig.load (makeSample (phrase(), rate));
    const auto first = rig.access.image();
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 2048);
    EXPECT_EQ (first.getHeight(), 372 - 96);

    // A hundred ticks of an idle window build nothing.
    for (int tick = 0; tick < 100; ++tick)
        rig.access.tick();

    EXPECT_EQ (rig.access.image().getPixelData(), first.getPixelData());

    // Resizes that keep the picture's size cost nothing; one that changes it is left to the next tick,
    // which builds once however many resizes came before it.
    rig.view.setSize (1000, 372);
    rig.access.tick();
    EXPECT_EQ (rig.access.image().getPixelData(), first.getPixelData());

    for (int height = 380; height <= 400; ++height)
        rig.view.setSize (1000, height);

    EXPECT_EQ (rig.access.image().getPixelData(), first.getPixelData());
    rig.access.tick();
    const auto resized = rig.access.image();
    EXPECT_NE (resized.getPixelData(), first.getPixelData());
    EXPECT_EQ (resized.getHeight(), 400 - 96);
    rig.access.tick();
    EXPECT_EQ (rig.access.image().getPixelData(), resized.getPixelData());

    // A view that opens on a loaded sample has its picture as soon as it has a size.
    SpectralRibbonView opening (rig.processor);
    EXPECT_TRUE (SpectralRibbonViewTestAccess (opening).image().isNull());
    opening.setSize (945, 372);
    EXPECT_TRUE (SpectralRibbonViewTestAccess (opening).image().isValid());

    // Another engine: a new picture at the next tick, with that engine's layer.
    rig.set (pid::globalEngine, 3.0f);
    EXPECT_EQ (rig.access.image().getPixelData(), resized.getPixelData());
    rig.access.tick();
    EXPECT_EQ (rig.access.renderedEngine(), 3);
    EXPECT_GT (tesseran::test::countDifferentPixels (rig.access.image(), resized, 0), 0);
}

TEST (SpectralRibbonView, DrawsThePictureOpaqueOverItsCard)
{
    RibbonRig rig;
    TesseranLookAndFeel lookAndFeel;
    rig.view.setLookAndFeel (&lookAndFeel);
    rig.set (pid::globalEngine, 2.0f);
    // Silence: a flat envelope whose bright outline and centre line lie on the picture's midline, with
    // no level lines over them.
    rig.load (makeSample (tesseran::test::makeSilence (2, (int) rate), rate));
    const auto picture = rig.access.image();
    ASSERT_TRUE (picture.isValid());

    const auto drawn = tesseran::test::snapshotOn (rig.view, palette::backdrop);
    const auto area = computeRibbonLayout (945, 372).area;
    ASSERT_EQ (picture.getHeight(), area.getHeight());
    const auto midline = (int) (0.52f * (float) picture.getHeight());

    // Off every grid line, the view shows the picture's own pixels (scaled sideways) under the
    // region's wash, not a blend of them with the card beneath.
    for (const auto x : { 320, 500, 700 })
        for (const auto row : { midline - 1, midline, midline + 1 })
        {
            SCOPED_TRACE (juce::String (x) + ", " + juce::String (row));
            const auto sourceX = juce::roundToInt ((float) (x - area.getX()) / (float) area.getWidth() * (float) picture.getWidth());
            const auto expected = tesseran::test::composite (picture.getPixelAt (sourceX, row), palette::selectionWash);
            const auto shown = drawn.getPixelAt (x, area.getY() + row);
            EXPECT_LE (tesseran::test::colourDistance (shown, expected), 12) << shown.toDisplayString (true) << " for " << expected.toDisplayString (true);
        }

    rig.view.setLookAndFeel (nullptr);
}

TEST (SpectralRibbonView, KnowsANewSampleMadeWhereAFreedOneLay)
{
    // The realtime processor's document frees retired samples on its own timer.
    RibbonRig rig (true);
    SpectralRibbonViewTestAccess& access = rig.access;

    struct alignas (SampleData) Storage { unsigned char bytes[sizeof (SampleData)]; };
    auto storage = std::make_unique<Storage>();
    bool freed = false;

    const auto makeAt = [&] (juce::AudioBuffer<float> audio)
    {
        const auto built = makeSample (std::move (audio), rate);
        auto* placed = new (storage.get()) SampleData (*built);
        freed = false;
        return std::shared_ptr<const SampleData> (placed, [&freed] (const SampleData* p) { p->~SampleData(); freed = true; });
    };

    rig.load (makeAt (phrase (1)));
    const auto picture = access.image();
    ASSERT_TRUE (picture.isValid());

    // The view looks away while the sample goes: no tick, no change message.
    access.detachFromDocument();
    rig.processor.getSampleDocument().clear();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return freed; }, 10000)) << "the document kept the sample";

    // Same address, other audio: the picture follows the sample, not its address.
    auto quiet = phrase (2);
    quiet.applyGain (0.2f);
    rig.processor.getSampleDocument().adoptSample (makeAt (std::move (quiet)));
    ASSERT_EQ ((const void*) rig.processor.getSampleDocument().getSample().get(), (const void*) storage.get());
    access.tick();
    EXPECT_GT (tesseran::test::countDifferentPixels (access.image(), picture, 2), 1000);

    rig.processor.getSampleDocument().clear();
    pumpMessagesUntil ([&] { return freed; }, 10000);
}

TEST (SpectralRibbonView, AnEmptyViewShowsTheDropTextAndTakesADroppedSample)
{
    tesseran::test::TemporaryFolder folder;
    const auto tone = tesseran::test::writeFixtureWav (folder, "tone.wav", tesseran::test::makeSine (2, 24000, rate, 220.0), rate);
    const auto notes = folder.getFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));

    RibbonRig rig;
    TesseranLookAndFeel lookAndFeel;
    rig.view.setLookAndFeel (&lookAndFeel);

    // A sample whose overview has no buckets gives no picture: the empty state shows.
    auto empty = std::make_shared<SampleData> (*makeSample (phrase(), rate));
    empty->overviewBuckets = 0;
    rig.load (empty);
    EXPECT_TRUE (rig.access.image().isNull());
    EXPECT_TRUE (rig.access.points().empty());

    const auto picture = tesseran::test::snapshotOn (rig.view, palette::backdrop);
    const auto textRow = juce::Rectangle<int> (380, 150, 200, 20);
    EXPECT_GT (tesseran::test::countDifferentPixels (picture.getClippedImage (textRow),
                                                     picture.getClippedImage (textRow.translated (0, 60)), 40), 50);

    // The empty view takes what the source deck takes: the first absolute path of a sample type.
    const juce::StringArray dropped { notes.getFullPathName(), "tone.wav", tone.getFullPathName() };
    EXPECT_TRUE (rig.view.isInterestedInFileDrag (dropped));
    EXPECT_FALSE (rig.view.isInterestedInFileDrag ({ notes.getFullPathName(), "tone.wav" }));

    rig.view.filesDropped (dropped, 300, 150);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.processor.getSampleDocument().getStatus() == SampleStatus::ready; }, 20000));
    EXPECT_EQ (rig.processor.getSampleDocument().getSample()->fileName, "tone.wav");

    // Once the picture shows, the view is no drop target: the deck is.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.access.image().isValid(); }));
    EXPECT_FALSE (rig.view.isInterestedInFileDrag ({ tone.getFullPathName() }));
    rig.view.setLookAndFeel (nullptr);
}

TEST (SpectralRibbonView, AnIdleTickRepaintsNothingAndAChangeItShowsRepaintsAtOnce)
{
    RibbonRig rig;
    rig.load (makeSample (phrase(), rate));
    int repaints = 0;
    rig.view.setCachedComponentImage (new tesseran::test::RepaintCounter (repaints));
    rig.view.setVisible (true);
    rig.access.tick();
    repaints = 0;

    for (int tick = 0; tick < 100; ++tick)
        rig.access.tick();

    EXPECT_EQ (repaints, 0);

    // Automation of a marker, the audition, the host and PULSE each show at the next tick.
    const std::pair<const char*, std::function<void()>> changes[] {
        { "marker automation", [&] { rig.set (pid::sourceEnd, 0.7f); } },
        { "loop switched", [&] { rig.set (pid::sourceLoopEnabled, 1.0f - rig.value (pid::sourceLoopEnabled)); } },
        { "placement", [&] { rig.set (pid::pulsePlacement, 1.0f); } },
        { "audition moved", [&] { rig.processorAccess.playbackPosition() = 0.4f; } },
        { "host beat", [&] { HostTransportSnapshot host; host.hostAnswered = true; host.ppqPosition = 2.5; rig.processorAccess.publishHostTransport (host); } },
    };

    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE (what);
        change();
        rig.access.tick();
        EXPECT_GE (repaints, 1);
        repaints = 0;
        rig.access.tick();
        EXPECT_EQ (repaints, 0);
    }

    // While PULSE is on, its shading moves with the audio: every tick repaints.
    rig.set (pid::pulseEnabled, 1.0f);

    for (int tick = 0; tick < 3; ++tick)
    {
        repaints = 0;
        rig.access.tick();
        EXPECT_GE (repaints, 1);
    }

    rig.view.setCachedComponentImage (nullptr);
}

// Frames that take too long for the machine would leave the window no time for its clicks and keys:
// the view comes less often while they do, down to the reduced rate, and back once they are fast.
TEST (SpectralRibbonView, SlowFramesComeLessOftenUntilTheyAreFastAgainAndTheUsersChoiceStands)
{
    RibbonRig rig;
    rig.load (makeSample (phrase(), rate));
    const auto afterFramesOf = [&rig] (double milliseconds)
    {
        rig.access.frameCostMs() = milliseconds;
        rig.access.tick();
        return rig.access.animationIntervalMs();
    };

    // Frames that cost up to 40 % of the interval keep it; dearer ones stretch it to cost 40 %.
    EXPECT_EQ (afterFramesOf (0.4 * SpectralRibbonView::animationIntervalMs), SpectralRibbonView::animationIntervalMs);
    EXPECT_EQ (afterFramesOf (40.0), 100);
    EXPECT_EQ (afterFramesOf (1000.0), SpectralRibbonView::reducedAnimationIntervalMs);

    // Small changes of cost leave the timer as it is, so that it is not started again every frame.
    EXPECT_EQ (afterFramesOf (40.0), 100);
    EXPECT_EQ (afterFramesOf (42.0), 100);
    EXPECT_EQ (afterFramesOf (60.0), 150);
    EXPECT_EQ (afterFramesOf (1.0), SpectralRibbonView::animationIntervalMs);

    // "Reduced animation" holds however fast the frames are; lifting it goes back to what they afford.
    rig.view.setReducedAnimation (true);
    EXPECT_EQ (afterFramesOf (0.0), SpectralRibbonView::reducedAnimationIntervalMs);
    rig.access.frameCostMs() = 40.0;
    rig.view.setReducedAnimation (false);
    EXPECT_EQ (rig.access.animationIntervalMs(), 100);
    EXPECT_EQ (afterFramesOf (0.0), SpectralRibbonView::animationIntervalMs);

    // Each painted frame moves the average a quarter of the way to what it cost (far less than this,
    // also in a sanitizer build).
    rig.access.frameCostMs() = 1.0e6;
    juce::Image frame (juce::Image::ARGB, rig.view.getWidth(), rig.view.getHeight(), true);
    juce::Graphics g (frame);
    rig.view.paintEntireComponent (g, false);
    EXPECT_GE (rig.access.frameCostMs(), 0.75e6);
    EXPECT_LT (rig.access.frameCostMs(), 1.0e6);
}

//==============================================================================
TEST (SpectralRibbonView, DragsAMarkerInsideOneHostGesture)
{
    RibbonRig rig;
    rig.load (makeSample (phrase(), rate));
    auto* start = rig.processor.getValueTreeState().getParameter (pid::sourceStart);
    GestureCounter gestures (*start);

    dragThrough (rig.view, { rig.x (0.0f), regionTabsY },
                 { { rig.x (0.1f), ribbonY }, { rig.x (0.2f), ribbonY }, { rig.x (0.3f), ribbonY }, { rig.x (0.4f), ribbonY } });

    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_GE (gestures.changes, 4);
    EXPECT_NEAR (rig.value (pid::sourceStart), 0.4f, 0.002f);
    EXPECT_FALSE (rig.access.isDragging());

    // The start stops 0.001 before the end, and the end 0.001 after the start.
    rig.set (pid::sourceEnd, 0.6f);
    dragThrough (rig.view, { rig.x (0.4f), ribbonY }, { { rig.x (0.9f), ribbonY } });
    EXPECT_NEAR (rig.value (pid::sourceStart), 0.599f, 1.0e-4f);
    dragThrough (rig.view, { rig.x (0.6f), ribbonY }, { { rig.x (0.1f), ribbonY } });
    EXPECT_NEAR (rig.value (pid::sourceEnd), 0.599f + 0.001f, 1.0e-4f);
    EXPECT_EQ (gestures.begun, gestures.ended);

    // A view closed in the middle of a drag ends its gesture.
    {
        SpectralRibbonView other (rig.processor);
        other.setSize (945, 372);
        const auto from = juce::Point<float> (rig.x (0.599f), ribbonY);
        other.mouseDown (mouseEventOn (other, from, juce::ModifierKeys::leftButtonModifier, from));
        other.mouseDrag (mouseEventOn (other, { rig.x (0.3f), ribbonY }, juce::ModifierKeys::leftButtonModifier, from, 1, true));
        EXPECT_EQ (gestures.begun, gestures.ended + 1);
    }

    EXPECT_EQ (gestures.begun, gestures.ended);
}

TEST (SpectralRibbonView, AtTheDefaultMarkersEachOfTheFourCanBeGrabbed)
{
    struct Case
    {
        const char* what;
        const char* moved;
        float from, y, to;
    };

    // At their defaults the loop start lies on the start and the loop end on the end; E's line is on
    // the area's right edge, where a press already falls outside, so it is taken 3 px inside.
    const Case cases[] {
        { "S by its tab", pid::sourceStart, 0.0f, regionTabsY, 0.3f },
        { "E by its tab", pid::sourceEnd, 1.0f, regionTabsY, 0.7f },
        { "A below the tabs", pid::sourceLoopStart, 0.0f, ribbonY, 0.2f },
        { "A by its handle", pid::sourceLoopStart, 0.0f, loopHandlesY, 0.25f },
        { "B below the tabs", pid::sourceLoopEnd, 1.0f, ribbonY, 0.8f },
        { "B by its handle", pid::sourceLoopEnd, 1.0f, loopHandlesY, 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RibbonRig rig;
        rig.load (makeSample (phrase(), rate));
        ASSERT_GT (rig.value (pid::sourceLoopEnabled), 0.5f);

        const std::array<const char*, 4> markers { pid::sourceStart, pid::sourceEnd, pid::sourceLoopStart, pid::sourceLoopEnd };
        std::array<float, 4> before {};

        for (size_t i = 0; i < markers.size(); ++i)
            before[i] = rig.value (markers[i]);

        const auto fromX = juce::jmin (rig.x (c.from), rig.x (1.0f) - 3.0f);
        dragThrough (rig.view, { fromX, c.y }, { { rig.x (c.to), c.y } });

        for (size_t i = 0; i < markers.size(); ++i)
        {
            if (juce::String (markers[i]) == c.moved)
                EXPECT_NEAR (rig.value (markers[i]), c.to, 0.002f) << markers[i];
            else
                EXPECT_FLOAT_EQ (rig.value (markers[i]), before[i]) << markers[i];
        }

        EXPECT_EQ (rig.processorAccess.transportCommand().exchange (TransportCommand::none), TransportCommand::none);
    }
}

TEST (SpectralRibbonView, DrawsTheLoopMarkersInTheirOwnColourWithHandles)
{
    RibbonRig rig;
    TesseranLookAndFeel lookAndFeel;
    rig.view.setLookAndFeel (&lookAndFeel);
    // Between grid lines, away from the start and end and the captions.
    rig.set (pid::sourceLoopStart, 0.4f);
    rig.set (pid::sourceLoopEnd, 0.6f);
    const auto area = computeRibbonLayout (945, 372).area;
    const auto gridX = area.getX() + (5 * area.getWidth()) / 16;
    const auto row = area.getCentreY() + 40;

    const auto drawn = tesseran::test::snapshotOn (rig.view, palette::backdrop);

    for (const auto position : { 0.4f, 0.6f })
    {
        SCOPED_TRACE (position);
        const auto x = (int) rig.x (position);
        const auto line = drawn.getPixelAt (x, row);
        EXPECT_LE (tesseran::test::colourDistance (line, palette::accentSky), 8) << line.toDisplayString (true);
        EXPECT_GT (tesseran::test::colourDistance (line, drawn.getPixelAt (gridX, row)), 80);

        // The handle under the start and end tabs: filled with the loop's colour beside the line.
        const auto handle = drawn.getPixelAt (position < 0.5f ? x + markerTabWidth - 4 : x - markerTabWidth + 4,
                                              (int) loopHandlesY - 6);
        EXPECT_LE (tesseran::test::colourDistance (handle, palette::accentSky), 8) << handle.toDisplayString (true);
    }

    // Loop off: no loop markers.
    rig.set (pid::sourceLoopEnabled, 0.0f);
    const auto off = tesseran::test::snapshotOn (rig.view, palette::backdrop);
    EXPECT_GT (tesseran::test::colourDistance (off.getPixelAt ((int) rig.x (0.4f), row), palette::accentSky), 80);

    rig.view.setLookAndFeel (nullptr);
}

TEST (SpectralRibbonView, ACtrlDragSnapsToAZeroCrossingOfTheSine)
{
    RibbonRig rig;
    // 100 Hz at 48 kHz: a zero crossing every 240 frames.
    rig.load (makeSample (tesseran::test::makeSine (2, (int) rate * 2, rate, 100.0, 0.7f), rate));
    const auto last = (double) (rate * 2 - 1);

    for (const auto target : { 0.2f, 0.3377f, 0.45f })
    {
        SCOPED_TRACE (target);
        dragThrough (rig.view, { rig.x (0.0f), regionTabsY }, { { rig.x (target), ribbonY } }, juce::ModifierKeys::ctrlModifier);
        const auto frame = (int) std::lround (rig.value (pid::sourceStart) * last);
        const auto offset = frame % 240;
        EXPECT_TRUE (offset <= 1 || offset >= 239) << frame;

        // Back to the left edge for the next drag.
        dragThrough (rig.view, { rig.x (rig.value (pid::sourceStart)), ribbonY }, { { rig.x (0.0f), ribbonY } });
    }
}

TEST (SpectralRibbonView, ChoosesWhatAPressDoesByWhereItFallsAndTheKeysHeld)
{
    RibbonRig rig;
    rig.load (makeSample (phrase(), rate));
    rig.set (pid::sourceStart, 0.1f);
    rig.set (pid::sourceEnd, 0.9f);
    rig.set (pid::sourceLoopStart, 0.5f);
    rig.set (pid::sourceLoopEnd, 0.7f);
    rig.set (pid::sourceLoopEnabled, 0.0f);

    // Near the hidden loop start: an audition from there, the loop start stays.
    tesseran::test::clickOn (rig.view, { rig.x (0.5f) + 3.0f, ribbonY });
    EXPECT_EQ (rig.processorAccess.transportCommand().exchange (TransportCommand::none), TransportCommand::playFromPosition);
    EXPECT_NEAR (rig.processorAccess.requestedPosition().load(), positionAtX (rig.x (0.5f) + 3.0f, 945, {}), 1.0e-6f);
    EXPECT_EQ (rig.processor.getTransportState(), TransportState::playing);
    EXPECT_FLOAT_EQ (rig.value (pid::sourceLoopStart), 0.5f);

    // With the loop on, the same press moves the loop start.
    rig.set (pid::sourceLoopEnabled, 1.0f);
    dragThrough (rig.view, { rig.x (0.5f) + 3.0f, ribbonY }, { { rig.x (0.55f), ribbonY } });
    EXPECT_NEAR (rig.value (pid::sourceLoopStart), 0.55f, 0.002f);
    EXPECT_EQ (rig.processorAccess.transportCommand().exchange (TransportCommand::none), TransportCommand::none);

    // Away from every marker: Shift sets the start, Alt the end; a plain press scrubs.
    tesseran::test::clickOn (rig.view, { rig.x (0.3f), ribbonY }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (rig.value (pid::sourceStart), 0.3f, 0.002f);
    tesseran::test::clickOn (rig.view, { rig.x (0.8f), ribbonY }, juce::ModifierKeys::altModifier);
    EXPECT_NEAR (rig.value (pid::sourceEnd), 0.8f, 0.002f);

    dragThrough (rig.view, { rig.x (0.2f), ribbonY }, { { rig.x (0.25f), ribbonY } });
    EXPECT_EQ (rig.processorAccess.transportCommand().exchange (TransportCommand::none), TransportCommand::playFromPosition);
    EXPECT_NEAR (rig.processorAccess.requestedPosition().load(), 0.25f, 0.002f);

    // Presses on the ruler, in the margins or on the button row do nothing.
    for (const auto point : { juce::Point<float> (300.0f, 30.0f), juce::Point<float> (5.0f, ribbonY),
                              juce::Point<float> (940.0f, ribbonY), juce::Point<float> (300.0f, 330.0f) })
    {
        tesseran::test::clickOn (rig.view, point);
        EXPECT_EQ (rig.processorAccess.transportCommand().exchange (TransportCommand::none), TransportCommand::none) << point.toString();
    }
}

TEST (SpectralRibbonView, AViewOf96PixelsOrLessIgnoresPresses)
{
    RibbonRig rig (false, { 945, 96 });
    rig.load (makeSample (phrase(), rate));

    for (const auto y : { 12.0f, 36.0f, 40.0f, 60.0f, 90.0f })
    {
        dragThrough (rig.view, { rig.x (0.0f), y }, { { rig.x (0.5f), y } });
        tesseran::test::clickOn (rig.view, { 400.0f, y }, juce::ModifierKeys::shiftModifier);
    }

    EXPECT_FLOAT_EQ (rig.value (pid::sourceStart), 0.0f);
    EXPECT_EQ (rig.processorAccess.transportCommand().load(), TransportCommand::none);
}

//==============================================================================
TEST (SpectralRibbonView, TheWheelZoomsBetweenOneAndTwelveAndPansSideways)
{
    RibbonRig rig;

    // Sixteen steps up reach 12 (1.18^16 would be 14.1); more stay there.
    for (int step = 0; step < 16; ++step)
        wheel (rig.view, 400.0f, 0.0f, 0.5f);

    EXPECT_FLOAT_EQ (rig.view.zoom, 12.0f);
    wheel (rig.view, 400.0f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ (rig.view.zoom, 12.0f);
    EXPECT_TRUE (rig.access.isFollowSuspended());

    // Sideways: the visible part moves by the delta times the span, inside the sample.
    rig.view.viewStart = 0.5f;
    wheel (rig.view, 400.0f, 0.25f, 0.0f);
    EXPECT_NEAR (rig.view.viewStart, 0.5f - 0.25f / 12.0f, 1.0e-6f);
    wheel (rig.view, 400.0f, -100.0f, 0.0f);
    EXPECT_NEAR (rig.view.viewStart, 1.0f - 1.0f / 12.0f, 1.0e-6f);

    // A double click shows the whole sample again; steps down from there leave it.
    tesseran::test::doubleClickOn (rig.view, { 400.0f, ribbonY });
    EXPECT_FLOAT_EQ (rig.view.zoom, 1.0f);
    EXPECT_FLOAT_EQ (rig.view.viewStart, 0.0f);
    wheel (rig.view, 400.0f, 0.0f, -0.5f);
    EXPECT_FLOAT_EQ (rig.view.zoom, 1.0f);

    // Both deltas 0 zoom out.
    rig.view.zoom = 2.0f;
    wheel (rig.view, 400.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (rig.view.zoom, 2.0f * 0.84f);

    // The anchor keeps its place: the position under the pointer stays under it.
    rig.view.zoom = 1.0f;
    rig.view.viewStart = 0.0f;
    const auto before = positionAtX (300.0f, 945, visibleSpanOf (rig.view.zoom, rig.view.viewStart));
    wheel (rig.view, 300.0f, 0.0f, 1.0f);
    EXPECT_NEAR (positionAtX (300.0f, 945, visibleSpanOf (rig.view.zoom, rig.view.viewStart)), before, 1.0e-5f);
}

TEST (SpectralRibbonView, ARightDragPansAndSuspendsFollowing)
{
    RibbonRig rig;
    rig.view.zoom = 4.0f;
    rig.view.viewStart = 0.5f;

    // Dragging 92 px right (a tenth of the mapped width) shows 0.1 of a span earlier.
    dragThrough (rig.view, { 400.0f, ribbonY }, { { 400.0f + 92.1f, ribbonY } }, {}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_NEAR (rig.view.viewStart, 0.5f - 0.1f * 0.25f, 1.0e-5f);
    EXPECT_TRUE (rig.access.isFollowSuspended());
    EXPECT_EQ (rig.processorAccess.transportCommand().load(), TransportCommand::none);
}

TEST (SpectralRibbonView, FollowsThePlayheadOnlyWhileZoomedPlayingAndLeftAlone)
{
    RibbonRig rig;
    rig.load (makeSample (phrase(), rate));

    struct Case
    {
        const char* what;
        float zoom, viewStart, position;
        int state;
        bool suspended;
        float expectedStart;
    };

    const Case cases[] {
        { "past the right edge", 4.0f, 0.0f, 0.5f, TransportState::playing, false, 0.5f - 0.0625f },
        { "inside the edge band on the right", 4.0f, 0.0f, 0.23f, TransportState::playing, false, 0.23f - 0.0625f },
        { "comfortably inside", 4.0f, 0.0f, 0.1f, TransportState::playing, false, 0.0f },
        { "left of the view", 4.0f, 0.5f, 0.2f, TransportState::playing, false, 0.2f - 0.0625f },
        { "near the end: held inside the sample", 4.0f, 0.0f, 0.99f, TransportState::playing, false, 0.75f },
        { "not zoomed", 1.0f, 0.0f, 0.99f, TransportState::playing, false, 0.0f },
        { "paused", 4.0f, 0.0f, 0.5f, TransportState::paused, false, 0.0f },
        { "after a wheel or pan", 4.0f, 0.0f, 0.5f, TransportState::playing, true, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.view.zoom = c.zoom;
        rig.view.viewStart = c.viewStart;
        rig.processorAccess.playbackPosition() = c.position;
        rig.processorAccess.transportState() = c.state;

        rig.access.resumeFollowing();

        if (c.suspended)
        {
            wheel (rig.view, 400.0f, 0.0f, 0.0f);
            rig.view.zoom = c.zoom;
            rig.view.viewStart = c.viewStart;
        }

        rig.access.tick();
        EXPECT_NEAR (rig.view.viewStart, c.expectedStart, 1.0e-6f);
    }

    // No following during a drag either.
    rig.access.resumeFollowing();
    rig.view.zoom = 4.0f;
    rig.view.viewStart = 0.0f;
    rig.processorAccess.playbackPosition() = 0.5f;
    const juce::Point<float> from { rig.x (0.1f) + 40.0f, ribbonY };
    rig.view.mouseDown (mouseEventOn (rig.view, from, juce::ModifierKeys::leftButtonModifier, from));
    rig.processorAccess.transportState() = TransportState::playing;
    rig.processorAccess.playbackPosition() = 0.5f;
    rig.access.tick();
    EXPECT_FLOAT_EQ (rig.view.viewStart, 0.0f);
    rig.view.mouseUp (mouseEventOn (rig.view, from, {}, from));
}

//==============================================================================
TEST (SpectralRibbonView, AnswersItsKeysAndStepsTwoPercentOfWhatIsVisible)
{
    RibbonRig rig;
    rig.load (makeSample (phrase(), rate));
    auto& command = rig.processorAccess.transportCommand();

    EXPECT_TRUE (rig.view.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (command.exchange (0), TransportCommand::play);
    EXPECT_TRUE (rig.view.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (command.exchange (0), TransportCommand::pause);
    EXPECT_TRUE (rig.view.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_EQ (command.exchange (0), TransportCommand::stop);
    EXPECT_TRUE (rig.view.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (rig.processorAccess.panicRequested().exchange (false));

    // Left and Right at zoom 4 move by 0.02 of the visible quarter: 0.005 of the sample.
    rig.view.zoom = 4.0f;
    rig.processorAccess.playbackPosition() = 0.5f;
    EXPECT_TRUE (rig.view.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (command.exchange (0), TransportCommand::playFromPosition);
    EXPECT_NEAR (rig.processorAccess.requestedPosition().load(), 0.505f, 1.0e-6f);
    EXPECT_TRUE (rig.view.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_NEAR (rig.processorAccess.requestedPosition().load(), 0.495f, 1.0e-6f);

    rig.view.zoom = 1.0f;
    rig.processorAccess.playbackPosition() = 0.01f;
    EXPECT_TRUE (rig.view.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_FLOAT_EQ (rig.processorAccess.requestedPosition().load(), 0.0f);
    command = 0;

    // Keys with Shift, Ctrl or Alt are not the view's (R aside), and other keys pass on.
    for (const auto& key : { juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0),
                             juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::ctrlModifier, 0),
                             juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0),
                             juce::KeyPress ('a', 0, 'a'), juce::KeyPress (juce::KeyPress::upKey) })
    {
        EXPECT_FALSE (rig.view.keyPressed (key)) << key.getTextDescription();
    }

    EXPECT_EQ (command.load(), TransportCommand::none);
    EXPECT_FALSE (rig.processorAccess.panicRequested().load());
}

TEST (SpectralRibbonView, ShowsThePositionLengthAndZoom)
{
    RibbonRig rig;
    rig.load (makeSample (phrase(), rate));
    rig.processorAccess.playbackPosition() = 0.25f;
    rig.view.zoom = 2.5f;
    rig.access.tick();
    EXPECT_EQ (rig.access.positionLabel().getText(), "0:01.00  /  0:04.00    ZOOM 250%");
    EXPECT_EQ (rig.access.positionLabel().getTitle(), "Audition position");

    // The buttons show the audition's state.
    rig.processorAccess.transportState() = TransportState::paused;
    rig.access.tick();
    EXPECT_FALSE (rig.access.playButton().getToggleState());
    EXPECT_TRUE (rig.access.pauseButton().getToggleState());
}
