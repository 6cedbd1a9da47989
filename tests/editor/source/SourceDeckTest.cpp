#include <gtest/gtest.h>

#include "core/ParameterIds.h"
#include "core/SampleDocument.h"
#include "core/processor/PluginProcessor.h"
#include "core/TransportWords.h"
#include "editor/FileDialogs.h"
#include "editor/Palette.h"
#include "editor/RootLayout.h"
#include "editor/WindowSize.h"
#include "editor/ParameterValues.h"
#include "editor/UiText.h"
#include "editor/source/SourceDeckComponent.h"
#include "editor/source/SourcePanel.h"
#include "support/FixtureFiles.h"
#include "support/ProcessorTestAccess.h"
#include "tests/editor/FakeFileDialogs.h"
#include "tests/editor/GuiTestRig.h"
#include "tests/editor/source/SourceTestAccess.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#if JUCE_LINUX || JUCE_MAC
 #include <sys/stat.h>
#endif

using namespace tesseran;
using namespace tesseran::ui;
using tesseran::test::pumpMessagesUntil;
using tesseran::test::FakeFileDialogs;
using tesseran::test::TemporaryFolder;

namespace
{
    const juce::String zeroFingerprint = juce::String::repeatedString ("0", 64);

    juce::File writeTone (const TemporaryFolder& folder, const juce::String& name, int channels = 2)
    {
        return tesseran::test::writeFixtureWav (folder, name, tesseran::test::makeSine (channels, 44100, 44100.0, 440.0), 44100.0);
    }

    bool waitForStatus (TesseranAudioProcessor& processor, int status)
    {
        return pumpMessagesUntil ([&] { return processor.getSampleDocument().getStatus() == status; }, 20000);
    }

    // The glyphs that a painting draws, where it draws them, and in what font.
    struct GlyphRecorder : juce::LowLevelGraphicsSoftwareRenderer
    {
        struct Glyph
        {
            int number;
            juce::Point<float> origin; // the deck paints untransformed
            float height, horizontalScale;
        };

        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

        void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
        {
            glyphs.push_back ({ glyphNumber, juce::Point<float>().transformedBy (transform), getFont().getHeight(),
                                getFont().getHorizontalScale() });
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
        }

        std::vector<Glyph> glyphs;
    };

    std::vector<GlyphRecorder::Glyph> paintedGlyphs (SourceDeckComponent& deck)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (deck.getWidth(), 1), juce::jmax (deck.getHeight(), 1), true);
        GlyphRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            deck.paint (g);
        }
        return recorder.glyphs;
    }
} // namespace

//==============================================================================
TEST (SourceDeck, ButtonsAndStatusFollowTheDocument)
{
    TemporaryFolder folder;
    const auto tone = writeTone (folder, "tone.wav");
    const auto corrupt = folder.getFile ("corrupt.wav");
    ASSERT_TRUE (corrupt.replaceWithText ("RIFF this is not a wave file at all"));
    const auto missing = folder.getFile ("gone.wav").getFullPathName();

    struct Case
    {
        const char* name;
        std::function<void (SampleDocument&)> act;
        int status;
        juce::String importText;
        bool relink, clear;
        juce::String statusText;
    };

    const Case cases[] {
        { "generated WAV", [&] (SampleDocument& d) { d.loadFile (tone); }, SampleStatus::ready, "Replace...", false, true, "tone.wav" },
        { "restored missing file", [&] (SampleDocument& d) { d.restoreSampleFromState (missing, zeroFingerprint); },
          SampleStatus::relinkNeeded, "Import", true, true, "Sample file is missing: " + missing },
        { "corrupt file", [&] (SampleDocument& d) { d.loadFile (corrupt); }, SampleStatus::failed, "Import", false, true, {} },
        { "cleared", [&] (SampleDocument& d) { d.loadFile (tone); ASSERT_TRUE (pumpMessagesUntil ([&d] { return d.getStatus() == SampleStatus::ready; }, 20000)); d.clear(); },
          SampleStatus::empty, "Import", false, false, "Drop audio here  |  WAV  AIFF  FLAC  MP3  OGG  WMA" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TesseranAudioProcessor processor (false);
        SourceDeckComponent deck (processor);
        deck.setSize (271, 238);

        // Before anything: Import alone, over the full inner width.
        EXPECT_EQ (SourceTestAccess::importButton (deck).getButtonText(), "Import");
        EXPECT_FALSE (SourceTestAccess::relinkButton (deck).isVisible());
        EXPECT_FALSE (SourceTestAccess::clearButton (deck).isVisible());
        EXPECT_EQ (SourceTestAccess::importButton (deck).getBounds(), juce::Rectangle<int> (10, 198, 251, 30));
        EXPECT_EQ (deck.getStatusText(), "Drop audio here  |  WAV  AIFF  FLAC  MP3  OGG  WMA");

        c.act (processor.getSampleDocument());
        ASSERT_TRUE (waitForStatus (processor, c.status));
        // The buttons follow the change message.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return SourceTestAccess::clearButton (deck).isVisible() == c.clear
                                                     && SourceTestAccess::relinkButton (deck).isVisible() == c.relink
                                                     && SourceTestAccess::importButton (deck).getButtonText() == c.importText; }));

        const auto layout = SourceDeckComponent::computeButtonLayout (271, 238, c.relink, c.clear);
        EXPECT_EQ (SourceTestAccess::importButton (deck).getBounds(), layout.importButton);
        EXPECT_EQ (SourceTestAccess::relinkButton (deck).getBounds(), layout.relinkButton);
        EXPECT_EQ (SourceTestAccess::clearButton (deck).getBounds(), layout.clearButton);

        if (c.status == SampleStatus::failed)
            EXPECT_EQ (deck.getStatusText(), processor.getSampleDocument().getStatusMessage());
        else
            EXPECT_EQ (deck.getStatusText(), c.statusText);

        EXPECT_TRUE (deck.getStatusText().isNotEmpty());
    }
}

TEST (SourceDeck, LaysOutItsButtonsAndWaveformFrameAtThePartsSizes)
{
    struct Case
    {
        int width, height;
        bool relink, clear;
        juce::Rectangle<int> importButton, relinkButton, clearButton;
    };

    const Case cases[] {
        { 271, 238, false, false, { 10, 198, 251, 30 }, {}, {} },
        { 271, 238, false, true, { 10, 198, 121, 30 }, {}, { 139, 198, 122, 30 } },
        { 271, 238, true, true, { 10, 198, 78, 30 }, { 96, 198, 78, 30 }, { 182, 198, 79, 30 } },
        // Low and narrow decks: the button height and widths shrink, never below 0.
        { 271, 40, false, true, { 10, 10, 121, 20 }, {}, { 139, 10, 122, 20 } },
        // Three buttons in 4 px would be narrower than nothing: they get no width at all.
        { 24, 126, true, true, { 10, 86, 0, 30 }, { 14, 86, 0, 30 }, { 14, 86, 0, 30 } },
        { 0, 0, true, true, { 10, 10, 0, 0 }, { 10, 10, 0, 0 }, { 10, 10, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const auto layout = SourceDeckComponent::computeButtonLayout (c.width, c.height, c.relink, c.clear);
        EXPECT_EQ (layout.importButton, c.importButton);
        EXPECT_EQ (layout.relinkButton, c.relinkButton);
        EXPECT_EQ (layout.clearButton, c.clearButton);
    }

    // The frame keeps 88 px below it for the status, information and button lines, 64 px on a deck
    // lower than 145 px, which has no information line.
    EXPECT_EQ (SourceDeckComponent::computeWaveformHeight (238), 130);
    EXPECT_EQ (SourceDeckComponent::computeWaveformHeight (145), 37);
    EXPECT_EQ (SourceDeckComponent::computeWaveformHeight (144), 60);
    EXPECT_EQ (SourceDeckComponent::computeWaveformHeight (126), 42);
    EXPECT_EQ (SourceDeckComponent::computeWaveformHeight (50), 0);
    EXPECT_EQ (SourceDeckComponent::computeWaveformHeight (0), 0);
}

//==============================================================================
TEST (SourceDeck, OfThreeDroppedFilesTheFirstSupportedOneLoads)
{
    TemporaryFolder folder;
    const auto notes = folder.getFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    const auto second = writeTone (folder, "second.wav", 1);
    const auto third = writeTone (folder, "third.wav");

    TesseranAudioProcessor processor (false);
    SourceDeckComponent deck (processor);
    deck.setSize (271, 238);

    const juce::StringArray dropped { notes.getFullPathName(), second.getFullPathName(), third.getFullPathName() };
    EXPECT_TRUE (deck.isInterestedInFileDrag (dropped));
    EXPECT_FALSE (deck.isInterestedInFileDrag ({ notes.getFullPathName() }));
    // A path that is not absolute would be read against the program's working folder.
    EXPECT_FALSE (deck.isInterestedInFileDrag ({ "second.wav" }));

    deck.filesDropped (dropped, 20, 20);
    ASSERT_TRUE (waitForStatus (processor, SampleStatus::ready));
    const auto sample = processor.getSampleDocument().getSample();
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->fileName, "second.wav");
    EXPECT_EQ (sample->audio.getNumChannels(), 1);

    // Existence is the loader's to report: a dropped missing file shows its message.
    const auto gone = folder.getFile ("gone.wav").getFullPathName();
    deck.filesDropped ({ gone }, 20, 20);
    ASSERT_TRUE (waitForStatus (processor, SampleStatus::failed));
    EXPECT_EQ (deck.getStatusText(), "File not found: " + gone);
}

TEST (SourceDeck, ImportAndRelinkLoadTheChosenFileAndIgnoreEverythingElse)
{
    TemporaryFolder folder;
    const auto tone = writeTone (folder, "tone.wav");
    FakeFileDialogs dialogs;

    TesseranAudioProcessor processor (false);
    SourceDeckComponent deck (processor);
    deck.setSize (271, 238);

    SourceTestAccess::importButton (deck).onClick();
    ASSERT_EQ (dialogs.opened, 1);
    EXPECT_EQ (dialogs.lastRequest.title, "Import sample");
    EXPECT_EQ (dialogs.lastRequest.initialLocation, juce::File());
    EXPECT_EQ (dialogs.lastRequest.wildcard, getSupportedFileWildcard());
    EXPECT_TRUE (dialogs.lastRequest.wildcard.contains ("*.mp3") && dialogs.lastRequest.wildcard.contains ("*.wma"))
        << dialogs.lastRequest.wildcard;
    EXPECT_TRUE (SourceTestAccess::isChoosingFile (deck));

    // Cancelled, a folder, a missing file: nothing is loaded.
    for (const auto& chosen : { juce::Array<juce::File>(), juce::Array<juce::File> { folder.getFolder() },
                                juce::Array<juce::File> { folder.getFile ("gone.wav") } })
    {
        dialogs.answer (chosen);
        ASSERT_TRUE (tesseran::test::deliverPostedMessages());
        EXPECT_EQ (processor.getSampleDocument().getStatus(), SampleStatus::empty);
    }

    // A new chooser replaces (and so closes) the one still open.
    SourceTestAccess::importButton (deck).onClick();
    EXPECT_EQ (dialogs.opened, 2);
    EXPECT_EQ (dialogs.open, 1);

    dialogs.answer ({ tone });
    ASSERT_TRUE (waitForStatus (processor, SampleStatus::ready));

    // A relink is an ordinary load of the chosen file, whatever the state's fingerprint said.
    processor.getSampleDocument().restoreSampleFromState (folder.getFile ("moved.wav").getFullPathName(), zeroFingerprint);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return SourceTestAccess::relinkButton (deck).isVisible(); }));
    SourceTestAccess::relinkButton (deck).onClick();
    EXPECT_EQ (dialogs.lastRequest.title, "Import sample");
    dialogs.answer ({ tone });
    ASSERT_TRUE (waitForStatus (processor, SampleStatus::ready));
    EXPECT_EQ (processor.getSampleDocument().getPath(), tone.getFullPathName());
}

TEST (SourceDeck, AChooserThatAnswersAfterTheDeckIsGoneDoesNothing)
{
    TemporaryFolder folder;
    const auto tone = writeTone (folder, "tone.wav");
    FakeFileDialogs dialogs;
    TesseranAudioProcessor processor (false);

    {
        SourceDeckComponent deck (processor);
        deck.chooseFile();
        EXPECT_EQ (dialogs.open, 1);
    }

    // The deck closed its dialog as it went.
    EXPECT_EQ (dialogs.open, 0);
    dialogs.answer ({ tone });
    ASSERT_TRUE (tesseran::test::deliverPostedMessages());
    EXPECT_EQ (processor.getSampleDocument().getStatus(), SampleStatus::empty);
}

//==============================================================================
TEST (SourceDeck, ClearDuringAuditionStopsItAndEmptiesTheDeck)
{
    TemporaryFolder folder;
    const auto tone = writeTone (folder, "tone.wav");
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);
    SourceDeckComponent deck (processor);
    deck.setSize (271, 238);

    processor.getSampleDocument().loadFile (tone);
    ASSERT_TRUE (waitForStatus (processor, SampleStatus::ready));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return SourceTestAccess::clearButton (deck).isVisible(); }));

    processor.playPreviewFrom (0.0f);
    ASSERT_EQ (processor.getTransportState(), TransportState::playing);

    SourceTestAccess::clearButton (deck).onClick();
    EXPECT_TRUE (access.panicRequested().load());
    EXPECT_EQ (processor.getTransportState(), TransportState::stopped);
    EXPECT_EQ (processor.getSampleDocument().getStatus(), SampleStatus::empty);
    EXPECT_EQ (processor.getSampleDocument().getSample(), nullptr);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! SourceTestAccess::clearButton (deck).isVisible(); }));
    EXPECT_EQ (SourceTestAccess::importButton (deck).getButtonText(), "Import");
    EXPECT_EQ (SourceTestAccess::importButton (deck).getBounds(), juce::Rectangle<int> (10, 198, 251, 30));
}

// The audio thread takes the panic flag and the document's status each block; it must never find the
// document cleared while the panic is still unsent, or it would play on into a cleared source.
TEST (SourceDeck, ClearSendsThePanicBeforeTheDocumentIsCleared)
{
    TemporaryFolder folder;
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);
    SourceDeckComponent deck (processor);
    auto& document = processor.getSampleDocument();
    auto& panic = access.panicRequested();

    // Each round: the document needs a relink and no panic is sent; then Clear. A watcher reads the
    // status, then the panic flag, and counts a reading taken wholly inside one round's Clear.
    std::atomic<int> round { 0 };
    std::atomic<bool> armed { false }, stop { false };
    std::atomic<int> clearedWithoutPanic { 0 }, readingsInsideClear { 0 };
    std::atomic<int> armedReadings { 0 };

    std::thread watcher ([&]
    {
        while (! stop.load())
        {
            const auto before = round.load();

            if (! armed.load())
                continue;

            armedReadings.fetch_add (1);

            const auto status = document.getStatus();
            const auto panicSent = panic.load();

            if (round.load() != before)
                continue;

            readingsInsideClear.fetch_add (1);

            if (status == SampleStatus::empty && ! panicSent)
                clearedWithoutPanic.fetch_add (1);
        }
    });

    const auto missing = folder.getFile ("gone.wav").getFullPathName();

    for (int i = 0; i < 1000; ++i)
    {
        document.restoreSampleFromState (missing, zeroFingerprint);
        panic.store (false);
        armed.store (true);

        // Clear only once the watcher is reading, so that it watches the whole of it.
        const auto readingsBefore = armedReadings.load();

        while (armedReadings.load() < readingsBefore + 2)
            std::this_thread::yield();

        SourceTestAccess::clearButton (deck).onClick();
        armed.store (false);
        round.fetch_add (1);
    }

    stop.store (true);
    watcher.join();
    EXPECT_GT (readingsInsideClear.load(), 0);
    EXPECT_EQ (clearedWithoutPanic.load(), 0);
}

//==============================================================================
TEST (SourceDeck, DrawsTheRegionAndLoopWhereTheParametersPutThem)
{
    TemporaryFolder folder;
    TesseranAudioProcessor processor (false);
    SourceDeckComponent deck (processor);
    deck.setSize (271, 238);
    processor.getSampleDocument().loadFile (writeTone (folder, "tone.wav"));
    ASSERT_TRUE (waitForStatus (processor, SampleStatus::ready));

    const auto setValue = [&] (const char* id, float value)
    {
        auto& parameter = *processor.getValueTreeState().getParameter (id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    };

    setValue (pid::sourceStart, 0.25f);
    setValue (pid::sourceEnd, 0.75f);
    setValue (pid::sourceLoopStart, 0.4f);
    setValue (pid::sourceLoopEnd, 0.6f);

    // The waveform area: (15, 15, 241, 120).
    const int x = 15, w = 241, top = 15, h = 120;
    const auto startX = x + (int) (0.25f * (float) w), endX = x + (int) (0.75f * (float) w);
    const auto loopA = x + (int) (0.4f * (float) w), loopB = x + (int) (0.6f * (float) w);
    const auto middle = top + h / 2 + 20; // below the stereo lanes' centre line

    for (const auto loopOn : { false, true })
    {
        SCOPED_TRACE (loopOn ? "loop on" : "loop off");
        setValue (pid::sourceLoopEnabled, loopOn ? 1.0f : 0.0f);
        const auto picture = tesseran::test::snapshotOn (deck, palette::backdrop);

        EXPECT_EQ (picture.getPixelAt (startX, middle), palette::accentBlue);
        EXPECT_EQ (picture.getPixelAt (endX, middle), palette::accentBlue);
        EXPECT_EQ (SourceTestAccess::drawnRegion (deck).loopEnabled, loopOn);

        // A loop line is the accent at half alpha over the waveform: bluer than its neighbours.
        for (const auto loopX : { loopA, loopB })
        {
            const auto line = picture.getPixelAt (loopX, top + 2);
            const auto beside = picture.getPixelAt (loopX + 3, top + 2);
            EXPECT_EQ (tesseran::test::colourDistance (line, beside) > 30, loopOn) << loopX;
        }

        // The shaded region: a pixel inside it is tinted, one outside is not.
        const auto inside = picture.getPixelAt (startX + 10, top + 2);
        const auto outside = picture.getPixelAt (startX - 10, top + 2);
        EXPECT_GT (inside.getBlue(), outside.getBlue());
    }
}

TEST (SourceDeck, AMonoSampleDrawsOneLaneAndAStereoSampleTwo)
{
    TemporaryFolder folder;

    // The centre line of a lane lies at its middle: one at h / 2, or two at h / 4 and 3h / 4.
    for (const auto channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        TesseranAudioProcessor processor (false);
        SourceDeckComponent deck (processor);
        deck.setSize (271, 238);
        // Silence draws flat lanes: the bright outline lies on each lane's centre.
        processor.getSampleDocument().loadFile (tesseran::test::writeFixtureWav (folder, "silence" + juce::String (channels) + ".wav",
                                                                                tesseran::test::makeSilence (channels, 4410), 44100.0));
        ASSERT_TRUE (waitForStatus (processor, SampleStatus::ready));

        const auto picture = tesseran::test::snapshotOn (deck, palette::backdrop);
        const auto brightAt = [&] (int y) { return picture.getPixelAt (60, y).getGreen() > 150; };
        const int top = 15, h = 120;

        EXPECT_EQ (brightAt (top + h / 2), channels == 1);
        EXPECT_EQ (brightAt (top + h / 4), channels == 2);
        EXPECT_EQ (brightAt (top + 3 * h / 4), channels == 2);
    }
}

TEST (SourceDeck, ASteadyToneDrawsASolidBand)
{
    // A 440 Hz tone has under one period in each of the overview's buckets: a column that showed one
    // bucket would show a spike or a gap, where the tone fills every column alike.
    TemporaryFolder folder;
    TesseranAudioProcessor processor (false);
    SourceDeckComponent deck (processor);
    deck.setSize (271, 238);
    processor.getSampleDocument().loadFile (writeTone (folder, "mono.wav", 1));
    ASSERT_TRUE (waitForStatus (processor, SampleStatus::ready));

    // The waveform area is (15, 15, 241, 120): one lane around y 75, the tone's peaks of 0.5 at
    // 0.5 x 0.43 x 120 = 25.8 pixels from it.
    const auto picture = tesseran::test::snapshotOn (deck, palette::backdrop);
    const int x = 15, w = 241, centre = 75;
    int gaps = 0;

    for (int column = x + 2; column < x + w - 2; ++column)
    {
        const auto empty = picture.getPixelAt (column, 17); // above the band, in the same column
        bool solid = true;

        for (const auto offset : { -20, -12, 12, 20 })
            solid = solid && tesseran::test::colourDistance (picture.getPixelAt (column, centre + offset), empty) > 8;

        gaps += solid ? 0 : 1;
    }

    EXPECT_EQ (gaps, 0) << "columns whose band has a gap";
}

TEST (SourceDeck, TheEmptyDecksHintFitsItsLineAtEverySize)
{
    TesseranAudioProcessor processor (false);
    SourceDeckComponent deck (processor);
    const auto hint = deck.getStatusText();

    // The hint's own glyphs, in order, without its spaces (which draw nothing): an ellipsis in place of
    // its end would show other glyphs.
    std::vector<int> expected;
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        makeUiFont (11.5f).getGlyphPositions (hint, glyphs, offsets);
        ASSERT_EQ (glyphs.size(), hint.length());

        for (int i = 0; i < hint.length(); ++i)
            if (hint[i] != ' ')
                expected.push_back (glyphs[i]);
    }

    // Every width the source column gives the deck, and wider ones.
    for (int width = 210; width <= 320; width += 10)
    {
        SCOPED_TRACE (width);
        deck.setSize (width, 238);
        const auto waveHeight = SourceDeckComponent::computeWaveformHeight (238);
        const juce::Rectangle<float> statusLine (10.0f, (float) (waveHeight + 27), (float) (width - 20), 22.0f);

        std::vector<int> drawn;

        for (const auto& glyph : paintedGlyphs (deck))
        {
            if (glyph.origin.y <= statusLine.getY() || glyph.origin.y > statusLine.getBottom())
                continue;

            drawn.push_back (glyph.number);
            EXPECT_TRUE (glyph.origin.x >= statusLine.getX() && glyph.origin.x < statusLine.getRight()) << glyph.origin.toString();
        }

        EXPECT_EQ (drawn, expected) << "the whole hint, and no ellipsis";
    }
}

// A message of the document, however long, is read whole at every scale of the window: on the lines
// it needs over the empty waveform frame, clear of the buttons, never cut to an ellipsis, and in full
// in the deck's tooltip.
TEST (SourceDeck, EveryMessageIsReadWholeAtEveryWindowScale)
{
    TemporaryFolder folder;
    TesseranAudioProcessor processor (false);
    SourceDeckComponent deck (processor);
    auto& document = processor.getSampleDocument();

    // 31.5 minutes, made small by a low rate; a file of an unknown type; a path a few folders deep.
    constexpr double lowRate = 1000.0;
    const auto tooLong = tesseran::test::writeFixtureWav (folder, "toolong.wav", tesseran::test::makeSilence (1, (int) (31.5 * 60.0 * lowRate)), lowRate);
    const auto unknown = folder.getFile ("loop.xyz");
    ASSERT_TRUE (unknown.replaceWithText ("not audio"));
    const auto missing = folder.getFile ("Sample Packs/Analog Drum Machines Vol 2/Kicks/kick_long_tail_round_deep_07.wav").getFullPathName();

    struct Message
    {
        const char* what;
        std::function<void()> show;
        juce::String text;
    };

    const Message messages[] {
        { "too long", [&] { document.loadFile (tooLong); }, "'toolong.wav' is 31.5 minutes long; the maximum is 30 minutes." },
        { "unknown type", [&] { document.loadFile (unknown); },
          "Unsupported file type '.xyz'. VANTIL loads WAV, AIFF, FLAC, MP3, OGG and WMA audio." },
        { "missing", [&] { document.restoreSampleFromState (missing, zeroFingerprint); }, "Sample file is missing: " + missing },
    };

    for (const auto& message : messages)
    {
        message.show();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return document.getStatusMessage() == message.text && document.getStatus() != SampleStatus::loading; }, 20000))
            << message.what << ": " << document.getStatusMessage();
        EXPECT_EQ (deck.getTooltip(), message.text);

        for (const auto scale : { 0.7f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (juce::String (message.what) + " at " + juce::String (scale));
            const auto editorSize = scaledEditorSize (scale);
            const auto source = computeRootLayout ({ editorSize.x, editorSize.y }).source;
            const auto size = computeSourcePanelLayout (source.getWidth(), source.getHeight()).deck;
            deck.setSize (size.getWidth(), size.getHeight());

            // Between the frame's inset and the buttons, inside the deck's margins.
            const auto buttons = SourceDeckComponent::computeButtonLayout (size.getWidth(), size.getHeight(),
                                                                           SourceTestAccess::relinkButton (deck).isVisible(), true).importButton;
            const juce::Rectangle<float> room (10.0f, 15.0f, (float) size.getWidth() - 20.0f, (float) buttons.getY() - 15.0f);

            const auto glyphs = paintedGlyphs (deck);
            int printed = 0;

            for (auto c : message.text)
                printed += juce::CharacterFunctions::isWhitespace (c) ? 0 : 1;

            // Every letter, and so no ellipsis in place of the end.
            EXPECT_EQ ((int) glyphs.size(), printed);

            for (const auto& glyph : glyphs)
            {
                EXPECT_TRUE (room.contains (glyph.origin)) << glyph.origin.toString() << " outside " << room.toString();
                // Readable: never below the smallest height, and narrowed only at it.
                EXPECT_GE (glyph.height, smallestTextHeight);

                if (glyph.horizontalScale < 1.0f)
                {
                    EXPECT_FLOAT_EQ (glyph.height, smallestTextHeight);
                }
            }
        }
    }
}

// A long file name stands whole on the status line above the information line, smaller when it must
// be, and in full in the tooltip.
TEST (SourceDeck, ALongFileNameIsReadWholeOnItsLineAtEveryWindowScale)
{
    TemporaryFolder folder;
    TesseranAudioProcessor processor (false);
    SourceDeckComponent deck (processor);
    const juce::String name ("Analog Drum Machines Vol 2 - kick_long_tail_round_deep_07.wav");
    processor.getSampleDocument().loadFile (writeTone (folder, name));
    ASSERT_TRUE (waitForStatus (processor, SampleStatus::ready));
    EXPECT_EQ (deck.getTooltip(), name);

    int printed = 0;

    for (auto c : name)
        printed += juce::CharacterFunctions::isWhitespace (c) ? 0 : 1;

    for (const auto scale : { 0.7f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto editorSize = scaledEditorSize (scale);
        const auto source = computeRootLayout ({ editorSize.x, editorSize.y }).source;
        const auto size = computeSourcePanelLayout (source.getWidth(), source.getHeight()).deck;
        deck.setSize (size.getWidth(), size.getHeight());

        const auto waveHeight = SourceDeckComponent::computeWaveformHeight (size.getHeight());
        const juce::Rectangle<float> statusLine (10.0f, (float) (waveHeight + 27), (float) size.getWidth() - 20.0f, 22.0f);
        std::vector<float> baselines;

        for (const auto& glyph : paintedGlyphs (deck))
            if (glyph.origin.y > statusLine.getY() && glyph.origin.y <= statusLine.getBottom())
            {
                baselines.push_back (glyph.origin.y);
                EXPECT_TRUE (glyph.origin.x >= statusLine.getX() && glyph.origin.x < statusLine.getRight()) << glyph.origin.toString();
            }

        EXPECT_EQ ((int) baselines.size(), printed) << "the whole name, and no ellipsis";
        EXPECT_TRUE (std::all_of (baselines.begin(), baselines.end(), [&] (float y) { return y == baselines.front(); })) << "on one line";
    }
}

#if JUCE_LINUX || JUCE_MAC
// A named pipe chosen in Import exists but is no audio file: the deck says so, and the pipe is never
// opened (a reader's open would wait for a writer for ever).
TEST (SourceDeck, ANamedPipeChosenInImportIsReportedAsNotARegularFile)
{
    TemporaryFolder folder;
    const auto pipe = folder.getFile ("pipe.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    FakeFileDialogs dialogs;

    TesseranAudioProcessor processor (false);
    SourceDeckComponent deck (processor);
    deck.setSize (271, 213);

    deck.chooseFile();
    dialogs.answer ({ pipe });

    // The deck follows the document's change message: Clear shows for the failed load.
    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        return processor.getSampleDocument().getStatus() == SampleStatus::failed && SourceTestAccess::clearButton (deck).isVisible();
    }, 20000)) << deck.getStatusText();

    const juce::String message ("'pipe.wav' is not a regular file (a folder, a named pipe or a device), so it cannot be loaded as audio.");
    EXPECT_EQ (deck.getStatusText(), message);
    EXPECT_EQ (deck.getTooltip(), message);
}
#endif

TEST (SourceDeck, ShowsTheInformationLineOnlyOnADeckOfAtLeast145Pixels)
{
    TemporaryFolder folder;
    TesseranAudioProcessor processor (false);
    SourceDeckComponent deck (processor);
    processor.getSampleDocument().loadFile (writeTone (folder, "tone.wav"));
    ASSERT_TRUE (waitForStatus (processor, SampleStatus::ready));

    for (const auto height : { 145, 144 })
    {
        SCOPED_TRACE (height);
        deck.setSize (271, height);
        const auto waveHeight = SourceDeckComponent::computeWaveformHeight (height);
        const auto statusLine = juce::Rectangle<int> (10, waveHeight + 27, 251, juce::jmin (height - 20 - waveHeight - 17, 22));
        const auto infoLine = statusLine.translated (0, 18).withWidth (120);

        // The deck's own picture, without the buttons that a low deck puts over that line.
        const auto picture = tesseran::test::paintToImage (271, height, palette::backdrop, [&deck] (juce::Graphics& g) { deck.paint (g); });
        int muted = 0;

        for (int y = infoLine.getY(); y < infoLine.getBottom(); ++y)
            for (int x = infoLine.getX(); x < infoLine.getRight(); ++x)
                if (picture.getPixelAt (x, y).getRed() > 40)
                    ++muted;

        EXPECT_EQ (muted > 10, height >= 145);
    }
}

// A region moved by a row, automation or a preset sends the document no change message; the deck's
// own tick sees that what it drew is out of date and draws again.
TEST (SourceDeck, TheRegionLineFollowsASliderMoveWithinOneRepaintTick)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "repaints need a window (run under xvfb-run)";

    TemporaryFolder folder;
    TesseranAudioProcessor processor (false);
    SourcePanel panel (processor);
    panel.setSize (291, 611);
    panel.addToDesktop (0);
    panel.setVisible (true);

    auto& deck = panel.getDeck();
    auto* const recorder = new tesseran::test::RepaintRecorder (deck);
    deck.setCachedComponentImage (recorder);

    processor.getSampleDocument().loadFile (writeTone (folder, "tone.wav"));
    ASSERT_TRUE (waitForStatus (processor, SampleStatus::ready));
    SourceDeckRegion defaults;
    defaults.loopEnabled = true;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return SourceTestAccess::drawnRegion (deck) == defaults; }));

    // TAPE is the engine: no CLOUD render keeps the deck repainting. Nothing asked before the move (the
    // load's change message asks for a repaint) is left to paint, so what draws the move is the tick.
    ASSERT_EQ ((int) getParameterValue (processor, pid::globalEngine), 2);
    ASSERT_TRUE (tesseran::test::pumpMessagesUntilRepaintsSettle (deck, *recorder));

    SourceTestAccess::rowSlider (panel, 0).setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (getParameterValue (processor, pid::sourceStart), 0.3f);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return SourceTestAccess::drawnRegion (deck).start == 0.3f; }, 10 * SourceDeckComponent::repaintIntervalMs));

    // The same for the loop switched off by the toggle.
    SourceTestAccess::loopToggle (panel).getButton().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (getParameterValue (processor, pid::sourceLoopEnabled) > 0.5f);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! SourceTestAccess::drawnRegion (deck).loopEnabled; }, 10 * SourceDeckComponent::repaintIntervalMs));

    deck.setCachedComponentImage (nullptr);
    panel.removeFromDesktop();
}

//==============================================================================
TEST (SourcePanel, LaysOutAtThePartsSizes)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> deck, zoomOut, zoomIn, fit, loop, reverse, firstRow, lastRow;
    };

    const Case cases[] {
        { 300, 700, { 10, 32, 280, 238 }, { 10, 280, 38, 32 }, { 53, 280, 38, 32 }, { 96, 280, 52, 32 },
          { 10, 322, 137, 30 }, { 153, 322, 137, 30 }, { 10, 357, 280, 24 }, { 10, 501, 280, 24 } },
        // Compact below 470 px: smaller gaps, a deck of at least 126 px and rows of 23 px.
        { 260, 400, { 10, 32, 240, 126 }, { 10, 164, 38, 28 }, { 53, 164, 38, 28 }, { 96, 164, 52, 28 },
          { 10, 198, 117, 26 }, { 133, 198, 117, 26 }, { 10, 227, 240, 23 }, { 10, 365, 240, 23 } },
        // 470 px is no longer compact: a 35 % deck of 164 px is raised to 170 px.
        { 300, 470, { 10, 32, 280, 170 }, { 10, 212, 38, 32 }, { 53, 212, 38, 32 }, { 96, 212, 52, 32 },
          { 10, 254, 137, 30 }, { 153, 254, 137, 30 }, { 10, 289, 280, 24 }, { 10, 433, 280, 24 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const auto layout = computeSourcePanelLayout (c.width, c.height);
        EXPECT_EQ (layout.deck, c.deck);
        EXPECT_EQ (layout.zoomOutButton, c.zoomOut);
        EXPECT_EQ (layout.zoomInButton, c.zoomIn);
        EXPECT_EQ (layout.fitButton, c.fit);
        EXPECT_EQ (layout.loopToggle, c.loop);
        EXPECT_EQ (layout.reverseToggle, c.reverse);
        EXPECT_EQ (layout.rows.front(), c.firstRow);
        EXPECT_EQ (layout.rows.back(), c.lastRow);

        for (size_t i = 1; i < layout.rows.size(); ++i)
            EXPECT_EQ (layout.rows[i].getY(), layout.rows[i - 1].getBottom());
    }

    // Too small for anything: every slice is empty, none negative.
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (15, 60) })
    {
        const auto layout = computeSourcePanelLayout (size.x, size.y);

        for (const auto& area : { layout.deck, layout.zoomOutButton, layout.zoomInButton, layout.fitButton,
                                  layout.loopToggle, layout.reverseToggle, layout.rows.front(), layout.rows.back() })
        {
            EXPECT_GE (area.getWidth(), 0);
            EXPECT_GE (area.getHeight(), 0);
            EXPECT_LE (area.getBottom(), juce::jmax (size.y - 10, 10));
        }
    }
}

TEST (SourcePanel, HoldsItsControlsWhereTheLayoutPutsThemAndZoomsThroughTheRoot)
{
    TesseranAudioProcessor processor (false);
    SourcePanel panel (processor);
    panel.setSize (300, 700);
    const auto layout = computeSourcePanelLayout (300, 700);

    EXPECT_EQ (panel.getDeck().getBounds(), layout.deck);
    EXPECT_EQ (SourceTestAccess::loopToggle (panel).getBounds(), layout.loopToggle);
    EXPECT_EQ (SourceTestAccess::reverseToggle (panel).getBounds(), layout.reverseToggle);

    const char* ids[] { pid::sourceStart, pid::sourceEnd, pid::sourceLoopStart, pid::sourceLoopEnd,
                        pid::sourceFadeIn, pid::sourceFadeOut, pid::sourceRootNote };

    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (SourceTestAccess::row (panel, i).getBounds(), layout.rows[(size_t) i]);
        EXPECT_TRUE (SourceTestAccess::row (panel, i).isVisible());
    }

    // Each row is bound to its parameter: moving its slider moves the parameter.
    SourceTestAccess::rowSlider (panel, 6).setValue (48.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (getParameterValue (processor, ids[6]), 48.0f);
    SourceTestAccess::rowSlider (panel, 4).setValue (SourceTestAccess::rowSlider (panel, 4).getMaximum(), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (getParameterValue (processor, ids[4]), (float) SourceTestAccess::rowSlider (panel, 4).getMaximum());

    // Unwired, the zoom buttons do nothing; wired, they pass their factors.
    for (auto* button : { &SourceTestAccess::zoomOutButton (panel), &SourceTestAccess::zoomInButton (panel), &SourceTestAccess::fitButton (panel) })
    {
        EXPECT_TRUE (button->getWantsKeyboardFocus());
        button->onClick();
    }

    std::vector<float> factors;
    int fits = 0;
    panel.onZoomBy = [&factors] (float factor) { factors.push_back (factor); };
    panel.onFitView = [&fits] { ++fits; };
    SourceTestAccess::zoomOutButton (panel).onClick();
    SourceTestAccess::zoomInButton (panel).onClick();
    SourceTestAccess::fitButton (panel).onClick();
    EXPECT_EQ (factors, (std::vector<float> { 0.82f, 1.22f }));
    EXPECT_EQ (fits, 1);
    EXPECT_EQ (SourceTestAccess::zoomOutButton (panel).getButtonText(), "-");
    EXPECT_EQ (SourceTestAccess::zoomInButton (panel).getButtonText(), "+");
    EXPECT_EQ (SourceTestAccess::fitButton (panel).getButtonText(), "Fit");
}
