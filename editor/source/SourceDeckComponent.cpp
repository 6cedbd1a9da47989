/*
 * Shows the loaded sample's waveform overview with its region and loop markers, a status line, a
 * format line and the Import, Relink and Clear buttons, and loads files picked in a dialog or
 * dropped on the deck. The sample document's change messages update the buttons and repaint. A
 * timer repaints while the cloud render cache's progress is below 1, or when the region parameters
 * differ from the region that paint last drew and stored in drawnRegion. Button and waveform sizes
 * come from two pure functions of the deck's width and height, which resized and paint share.
 */
#include "editor/source/SourceDeckComponent.h"

#include "core/FiniteValues.h"
#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "core/SampleDocument.h"
#include "core/SampleFiles.h"
#include "editor/LayoutSlicers.h"
#include "editor/Palette.h"
#include "editor/SampleDrop.h"
#include "editor/ParameterValues.h"
#include "editor/UiText.h"

#include <cmath>

using namespace tesseran::ui;
using tesseran::SampleStatus;

namespace
{
    // Sizes in pixels, shared by the button layout, the waveform height and paint, so the frame
    // and the buttons never overlap.
    constexpr int margin = 10, buttonGap = 8, maximumButtonHeight = 30;
    constexpr int statusLineOffset = 27, statusLineInset = 17, maximumStatusLineHeight = 22, infoLineOffset = 18;
    // Below the waveform frame: the status line, the information line and the buttons; a low deck
    // shows no information line and so keeps less.
    constexpr int lowDeckHeight = 145, lowDeckReserve = 64, deckReserve = 88;
    constexpr float deckCorner = 8.0f, frameCorner = 7.0f, frameOutlineThickness = 0.7f;
    constexpr int waveformInset = 5, gridDivisions = 8, markerTriangleSize = 6;
    constexpr float laneAmplitude = 0.43f, haloStrokeThickness = 3.0f, lineStrokeThickness = 1.05f;
    constexpr float statusFontHeight = 11.5f;

    // Only the empty deck shows this; getTooltip returns nothing in that state.
    const juce::String emptyStatusText ("Drop audio here  |  WAV  AIFF  FLAC  MP3  OGG  WMA");

    // A parameter's 0 .. 1 value for drawing; a value that is not a number draws at 0.
    float readUnitValue (TesseranAudioProcessor& processor, const char* parameterID)
    {
        return tesseran::clampUnit (getParameterValue (processor, parameterID));
    }

    juce::Colour withAlpha (juce::Colour colour, int alpha)
    {
        return colour.withAlpha ((juce::uint8) alpha);
    }

    juce::String describeFormat (const tesseran::SampleData& sample)
    {
        const auto frames = (double) sample.audio.getNumSamples();
        // A sample rate of zero or less reports 0 seconds instead of dividing by it.
        const auto seconds = sample.sampleRate > 0.0 ? frames / sample.sampleRate : 0.0;

        // Any channel count other than 1 reads as Stereo. For example, 96000 frames at 48000 Hz
        // give 48 kHz and 2 seconds.
        return juce::String (sample.audio.getNumChannels() == 1 ? "Mono" : "Stereo")
             + "  /  " + formatFixed (sample.sampleRate / 1000.0, 1) + " kHz"
             + "  /  " + formatFixed (seconds, 2) + " s";
    }
} // namespace

bool SourceDeckRegion::operator== (const SourceDeckRegion& other) const noexcept
{
    // Exact float comparison: any movement of a marker, however small, counts as a change and
    // makes the timer repaint.
    return start == other.start && end == other.end && loopStart == other.loopStart && loopEnd == other.loopEnd
        && loopEnabled == other.loopEnabled;
}

//==============================================================================
SourceDeckComponent::SourceDeckComponent (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    setTitle ("Source sample");
    setDescription ("Drop a supported audio sample here");

    importButton.setTitle ("Import sample");
    importButton.setDescription ("Open a supported source audio file");
    importButton.setTooltip ("Import WAV, AIFF, FLAC, MP3, OGG or WMA audio");
    importButton.onClick = [this] { chooseFile(); };

    relinkButton.setTitle ("Relink missing sample");
    relinkButton.setDescription ("Locate the missing source audio file");
    relinkButton.onClick = [this] { chooseFile(); };

    clearButton.setTitle ("Clear source sample");
    clearButton.setDescription ("Remove the current source and return to the empty drop area");
    clearButton.setTooltip ("Eject the current sample");
    clearButton.onClick = [this] { clearSource(); };

    addAndMakeVisible (importButton);
    // Relink and Clear start hidden; updateButtons shows them according to the status.
    addChildComponent (relinkButton);
    addChildComponent (clearButton);

    processor.getSampleDocument().addChangeListener (this);
    updateButtons();
    // The timer polls, because parameter changes reach the deck without a change message.
    startTimer (repaintIntervalMs);
}

SourceDeckComponent::~SourceDeckComponent()
{
    // The timer stops and the listener is removed before the members go, so no callback reaches a
    // deck that is being destroyed.
    stopTimer();
    processor.getSampleDocument().removeChangeListener (this);
}

void SourceDeckComponent::chooseFile()
{
    constexpr auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // The dialog can answer after the deck is deleted; the SafePointer is then null and the answer
    // is dropped.
    juce::Component::SafePointer<SourceDeckComponent> safeThis (this);

    // The dialog hands its answer over from outside the chooser's own callback, so replacing the
    // chooser here is safe even when this runs in answer to the previous one.
    fileChooser = openFileDialog (*this, { "Import sample", juce::File(), tesseran::getSupportedFileWildcard(), chooserFlags },
                                  [safeThis] (const juce::Array<juce::File>& chosen)
                                  {
                                      if (safeThis != nullptr)
                                          safeThis->loadChosenFile (chosen);
                                  });
}

void SourceDeckComponent::loadChosenFile (const juce::Array<juce::File>& chosen)
{
    // A relink is an ordinary load of the chosen file: no fingerprint is compared.
    const auto file = chosen.getFirst();

    // A cancelled dialog leaves the array empty, and getFirst then gives a File with an empty
    // path, which this test skips.
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        processor.getSampleDocument().loadFile (file);
}

void SourceDeckComponent::clearSource()
{
    // The audition stops before its sample goes, so that no block plays on into a cleared source.
    processor.panicPreview();
    // The order matters: the audition is silenced first, then the document drops the sample and
    // broadcasts the change.
    processor.getSampleDocument().clear();
}

bool SourceDeckComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // The drag is accepted only when findDroppedSample picks a file from the list; a default File
    // means none qualified.
    return findDroppedSample (files) != juce::File();
}

void SourceDeckComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // Existence is left to the loader, whose "File not found: " message the status line then shows.
    if (const auto file = findDroppedSample (files); file != juce::File())
        processor.getSampleDocument().loadFile (file);
}

juce::String SourceDeckComponent::getTooltip()
{
    // The whole file name or message, also where the deck has drawn it small.
    return processor.getSampleDocument().getStatus() == SampleStatus::empty ? juce::String() : getStatusText();
}

juce::String SourceDeckComponent::getStatusText() const
{
    auto& document = processor.getSampleDocument();

    // A ready document without a sample reads "Loaded", and an unlisted status gives an empty
    // line.
    switch (document.getStatus())
    {
        case SampleStatus::empty:
            return emptyStatusText;

        case SampleStatus::loading:
            return "Loading...";

        case SampleStatus::ready:
            if (const auto sample = document.getSample())
                return sample->fileName;

            return "Loaded";

        case SampleStatus::relinkNeeded:
        case SampleStatus::failed:
            return document.getStatusMessage();

        default:
            return {};
    }
}

//==============================================================================
void SourceDeckComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateButtons();
    repaint();
}

void SourceDeckComponent::timerCallback()
{
    // A region or loop moved by a row, automation or a preset sends the document no change message.
    if (processor.getCloudRenderCache().getProgress() < 1.0f || readRegion() != drawnRegion)
        repaint();
}

void SourceDeckComponent::updateButtons()
{
    const auto status = processor.getSampleDocument().getStatus();
    // Once a sample is ready, the import button offers to replace it.
    importButton.setButtonText (status == SampleStatus::ready ? "Replace..." : "Import");
    relinkButton.setVisible (status == SampleStatus::relinkNeeded);
    // Clear is offered for every status that has something to eject: a sample, a missing one or a
    // failed load.
    clearButton.setVisible (status == SampleStatus::ready || status == SampleStatus::relinkNeeded
                            || status == SampleStatus::failed);

    // A button that has just appeared gets its place at once.
    resized();
}

// For example, width 300, height 150, relink hidden and clear shown: innerWidth 280, buttonHeight
// min(130, 30) = 30, y = 130 + 10 - 30 = 110, count 2, buttonWidth (280 - 8) / 2 = 136. The
// buttons' bottom sits one margin above the deck's bottom, and the last button takes the row's
// remaining width. When the height is below 2 * margin, the buttons get height 0.
SourceDeckButtonLayout SourceDeckComponent::computeButtonLayout (int width, int height, bool relinkVisible, bool clearVisible) noexcept
{
    SourceDeckButtonLayout layout;
    const auto innerWidth = juce::jmax (width - 2 * margin, 0);
    const auto buttonHeight = juce::jmin (juce::jmax (height - 2 * margin, 0), maximumButtonHeight);
    const auto y = juce::jmax (height - 2 * margin, 0) + margin - buttonHeight;
    const auto count = 1 + (relinkVisible ? 1 : 0) + (clearVisible ? 1 : 0);
    // With all three buttons shown, the two gaps come off first: (280 - 16) / 3 = 88.
    const auto buttonWidth = juce::jmax ((innerWidth - buttonGap * (count - 1)) / count, 0);

    HorizontalSlicer row (margin, innerWidth);
    layout.importButton = row.take (buttonWidth, y, buttonHeight);

    if (relinkVisible)
    {
        row.skip (buttonGap);
        layout.relinkButton = row.take (buttonWidth, y, buttonHeight);
    }

    if (clearVisible)
    {
        row.skip (buttonGap);
        layout.clearButton = row.take (row.getRemaining(), y, buttonHeight);
    }

    return layout;
}

// For example, height 200: 180 - 88 = 92. Height 100 is a low deck: 80 - 64 = 16. Height 60: 40 -
// min(40, 64) = 0, so the result is never negative.
int SourceDeckComponent::computeWaveformHeight (int height) noexcept
{
    const auto aboveMargin = juce::jmax (height - 2 * margin, 0);
    const auto reserved = height < lowDeckHeight ? lowDeckReserve : deckReserve;
    return aboveMargin - juce::jmin (aboveMargin, reserved);
}

void SourceDeckComponent::resized()
{
    const auto layout = computeButtonLayout (getWidth(), getHeight(), relinkButton.isVisible(), clearButton.isVisible());
    importButton.setBounds (layout.importButton);
    relinkButton.setBounds (layout.relinkButton);
    clearButton.setBounds (layout.clearButton);
}

//==============================================================================
SourceDeckRegion SourceDeckComponent::readRegion() const
{
    namespace pid = tesseran::pid;

    SourceDeckRegion region;
    region.start = readUnitValue (processor, pid::sourceStart);
    region.end = readUnitValue (processor, pid::sourceEnd);
    region.loopStart = readUnitValue (processor, pid::sourceLoopStart);
    region.loopEnd = readUnitValue (processor, pid::sourceLoopEnd);
    // The toggle counts as on above half, whatever its stored value's exact form.
    region.loopEnabled = getParameterValue (processor, pid::sourceLoopEnabled) > 0.5f;
    return region;
}

void SourceDeckComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto innerWidth = juce::jmax (w - 2 * margin, 0);
    const auto status = processor.getSampleDocument().getStatus();

    g.setGradientFill (juce::ColourGradient::vertical (withAlpha (palette::surfaceRaisedLow, 209), 0.0f,
                                                       palette::surface, (float) h));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), deckCorner);

    const auto aboveMargin = juce::jmax (h - 2 * margin, 0);
    const auto waveHeight = computeWaveformHeight (h);
    const juce::Rectangle<int> frame { margin, margin, innerWidth, waveHeight };
    g.setColour (withAlpha (palette::surface, 189));
    g.fillRoundedRectangle (frame.toFloat(), frameCorner);
    g.setColour (withAlpha (palette::outline, 61));
    g.drawRoundedRectangle (frame.toFloat(), frameCorner, frameOutlineThickness);

    const auto region = readRegion();
    // What is drawn here becomes the reference that the timer compares against.
    drawnRegion = region;
    paintWaveform (g, { margin + waveformInset, margin + waveformInset, juce::jmax (innerWidth - 2 * waveformInset, 0),
                        juce::jmax (waveHeight - 2 * waveformInset, 0) }, region);

    if (status == SampleStatus::empty)
    {
        g.setColour (withAlpha (palette::accent, 140));
        drawTextLine (g, "DROP SAMPLE HERE", frame, juce::Justification::centred, makeUiFont (16.0f, juce::Font::bold));
    }

    // For example, height 200: waveHeight 92, so the line starts at y 119 with height min(180 - 92
    // - 17, 22) = 22.
    const juce::Rectangle<int> statusLine { margin, waveHeight + statusLineOffset, innerWidth,
                                            juce::jmin (juce::jmax (aboveMargin - waveHeight - statusLineInset, 0),
                                                        maximumStatusLineHeight) };
    const auto troubled = status == SampleStatus::relinkNeeded || status == SampleStatus::failed;
    const auto statusText = getStatusText();
    g.setColour (troubled ? palette::accentSoft : withAlpha (palette::textPrimary, 214));

    // Every status text is read whole. A message (a relink or a failed load) may need several lines:
    // the deck then holds no sample, so its lines rise from the status line over the empty waveform
    // frame, the last one where a single line stands. The others take one line, smaller when long.
    const auto statusFont = makeUiFont (statusFontHeight);

    // The block is bottom-left justified between the top of the inset waveform and half a font
    // height below the status line's centre, so its last line lands where a single line would
    // stand.
    if (troubled)
    {
        const auto top = (float) (margin + waveformInset);
        const auto bottom = statusLine.toFloat().getCentreY() + statusFont.getHeight() / 2.0f;
        drawTextBlock (g, statusText, { (float) statusLine.getX(), top, (float) statusLine.getWidth(), juce::jmax (bottom - top, 0.0f) },
                       juce::Justification::bottomLeft, statusFont);
    }
    else
    {
        drawTextLine (g, statusText, statusLine, juce::Justification::centredLeft, statusFont);
    }

    // The format line appears only on decks tall enough for the larger reserve; a low deck keeps
    // no room for it.
    if (status == SampleStatus::ready && h >= lowDeckHeight)
    {
        if (const auto sample = processor.getSampleDocument().getSample())
        {
            g.setColour (withAlpha (palette::textMuted, 209));
            g.setFont (makeUiFont (10.5f));
            // The format line sits infoLineOffset pixels below the status line, within the space
            // that deckReserve keeps.
            g.drawText (describeFormat (*sample), statusLine.translated (0, infoLineOffset), juce::Justification::centredLeft, true);
        }
    }
}

void SourceDeckComponent::paintWaveform (juce::Graphics& g, juce::Rectangle<int> area, const SourceDeckRegion& region)
{
    const auto sample = processor.getSampleDocument().getSample();

    // With no sample or an empty overview, the frame stays blank and the region markers are not
    // drawn either.
    if (sample == nullptr || sample->overviewBuckets <= 0)
        return;

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (h > 0)
    {
        g.setColour (withAlpha (palette::accent, 14));

        // Seven faint vertical lines divide the area into eighths.
        for (int k = 1; k < gridDivisions; ++k)
            g.fillRect (x + (w * k) / gridDivisions, y, 1, h);
    }

    const auto buckets = sample->overviewBuckets;
    const auto channels = (int) sample->overview.size();
    // Each channel gets an equal horizontal lane. For example, stereo in 100 pixels gives lanes of
    // 50, centres at y + 25 and y + 75, and an amplitude of 21.5.
    const auto laneHeight = channels > 0 ? (float) h / (float) channels : 0.0f;

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto& overview = sample->overview[(size_t) channel];
        const auto centre = ((float) channel + 0.5f) * laneHeight + (float) y;
        const auto amplitude = laneHeight * laneAmplitude;

        // A lane whose overview is shorter than the bucket count is left out rather than read past.
        if ((int) overview.size() < buckets)
            continue;

        // A column shows the extremes of every bucket it covers: with more buckets than columns, one
        // bucket alone would hold less than a period of a steady tone and draw a comb of spikes.
        const auto bucketAt = [&] (int column)
        {
            // For example, w 200 and 1000 buckets: column 10 covers buckets 50 to 54, since (int)
            // (11 / 200 * 1000) - 1 = 54. With 100 buckets, last would be 4, below first 5, and
            // the clamp to first keeps a single bucket.
            const auto first = juce::jlimit (0, buckets - 1, (int) ((float) column / (float) w * (float) buckets));
            const auto last = juce::jlimit (first, buckets - 1, (int) ((float) (column + 1) / (float) w * (float) buckets) - 1);
            auto extremes = overview[(size_t) first];

            for (auto index = first + 1; index <= last; ++index)
            {
                extremes.min = juce::jmin (extremes.min, overview[(size_t) index].min);
                extremes.max = juce::jmax (extremes.max, overview[(size_t) index].max);
            }

            return extremes;
        };

        juce::Path outline;

        // The outline runs left to right along the maxima, then back along the minima, and closes,
        // so the fill covers the envelope. Screen y grows downward, hence centre minus value.
        for (int column = 0; column < w; ++column)
        {
            // Values beyond full scale are clamped to plus or minus 1, so peaks stay inside their
            // lane.
            const juce::Point<float> point { (float) (x + column), centre - juce::jlimit (-1.0f, 1.0f, bucketAt (column).max) * amplitude };

            if (column == 0)
                outline.startNewSubPath (point);
            else
                outline.lineTo (point);
        }

        for (int column = w - 1; column >= 0; --column)
            outline.lineTo ((float) (x + column), centre - juce::jlimit (-1.0f, 1.0f, bucketAt (column).min) * amplitude);

        outline.closeSubPath();

        // Three passes over the same path: a gradient fill fading downward, a wide faint halo, and
        // a thin bright line on top.
        g.setGradientFill (juce::ColourGradient::vertical (withAlpha (palette::accent, 107), centre - amplitude,
                                                           withAlpha (palette::accent, 33), centre + amplitude));
        g.fillPath (outline);
        g.setColour (withAlpha (palette::accent, 31));
        g.strokePath (outline, juce::PathStrokeType (haloStrokeThickness));
        g.setColour (withAlpha (palette::accent, 235));
        g.strokePath (outline, juce::PathStrokeType (lineStrokeThickness));

        g.setColour (withAlpha (palette::textPrimary, 26));
        // A faint zero line through the centre of each lane.
        g.fillRect (x, (int) centre, w, 1);
    }

    // Region fractions map to pixels by truncation. For example, w 200 and start 0.25 place the
    // marker at x + 50.
    const auto startX = x + (int) (region.start * (float) w);
    const auto endX = x + (int) (region.end * (float) w);
    g.setColour (withAlpha (palette::accentBlue, 18));
    // The shading width is clamped at zero, so an end before the start shades nothing.
    g.fillRect (startX, y, juce::jmax (endX - startX, 0), h);

    g.setColour (palette::accentBlue);

    // The marker lines need a positive height; the triangles below are drawn regardless.
    if (h > 0)
    {
        g.fillRect (startX, y, 1, h);
        g.fillRect (endX, y, 1, h);
    }

    const auto size = (float) markerTriangleSize;
    juce::Path markers;
    // The start triangle points right from the top of its line and the end triangle points left,
    // so both lean into the region.
    markers.addTriangle ((float) startX, (float) y, (float) startX + size, (float) y, (float) startX, (float) y + size);
    markers.addTriangle ((float) endX, (float) y, (float) endX - size, (float) y, (float) endX, (float) y + size);
    g.fillPath (markers);

    // Loop lines appear only while looping is on, at half strength beside the region markers.
    if (region.loopEnabled)
    {
        g.setColour (withAlpha (palette::accentBlue, 128));
        g.fillRect (x + (int) (region.loopStart * (float) w), y, 1, h);
        g.fillRect (x + (int) (region.loopEnd * (float) w), y, 1, h);
    }
}
