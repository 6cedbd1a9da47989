/*
 * Draws a loaded sample's spectral picture as a ribbon that can be zoomed and panned, and turns
 * mouse presses into auditioning, trimming, looping and view changes. The picture is built once
 * for each combination of sample publish number, engine and image size, then cached. Each paint
 * draws the slice for the visible span, which comes from zoom and viewStart, and layers grid,
 * pulse shading, markers, playhead, ruler and captions over it. A timer does the rest: it fits its
 * own interval to the measured paint cost, rebuilds a stale picture, follows the playhead,
 * advances the animation phase and repaints only when the gathered frame inputs change or PULSE is
 * on. A marker drag is one host gesture, begun in mouseDown and ended in mouseUp.
 */
#include "editor/ribbon/SpectralRibbonView.h"

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "core/SampleDocument.h"
#include "core/TransportWords.h"
#include "editor/PanelPainters.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/SampleDrop.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/UiText.h"

#include <array>
#include <cmath>

namespace tesseran::ui
{

namespace
{
    // Left edge of the ribbon area. mouseDown uses it to bound presses and drawHostBeat uses it to
    // offset the beat line.
    constexpr int margin = 12;
    // Presses above this line fall on the ruler, not the ribbon.
    constexpr int rulerBottom = 36;
    // Corner radius of the area; paintFrame also shrinks the card's clip exclusion by this much so
    // the corners still get the card behind them.
    constexpr float areaCorner = 7.0f;
    // After a pan, drag or wheel move, playhead following waits this long before it may move the
    // view again.
    constexpr double followPauseMs = 1800.0;
    // The view turns the visible part when the playhead comes this close to either edge.
    constexpr float followEdge = 0.12f, followLead = 0.25f;
    // Phase added on each timer tick while something is moving; the overlays receive the phase and
    // the frame comparison includes it.
    constexpr double animationStep = 0.035;
    constexpr float wheelZoomIn = 1.18f, wheelZoomOut = 0.84f;
    // The smallest normalised distance kept between start and end while either one is dragged.
    constexpr float markerMinimumGap = 0.001f;
    // Pulse history entries whose gain is at or above this value leave their column unshaded.
    constexpr float pulseShadingThreshold = 0.58f;
    constexpr int captionGapToTab = 4;
    constexpr int rulerLabelWidth = 56;
    // Indexed by readEngine(), which clamps to 0..3, so the index always falls inside these four
    // entries.
    const juce::String engineCaptions[] { "CLOUD / SPECTRAL FOG", "ELASTIC / PHASE COHERENT", "TAPE / VARISPEED",
                                          "GRAIN / PARTICLE FIELD" };

    // The alpha is a byte from 0 (clear) to 255 (opaque).
    juce::Colour withAlphaByte (juce::Colour colour, int alpha) { return colour.withAlpha ((juce::uint8) alpha); }

    /** A marker's labelled tab with its top at tabY, on the right (or left) of the marker's line. */
    void drawMarkerTab (juce::Graphics& g, float x, float tabY, juce::Colour colour, const juce::String& label,
                        bool tabOnRight)
    {
        // A left-hand tab ends at the line, so it sits inside the area when the marker is at the
        // right edge.
        const auto tabX = tabOnRight ? x : x - (float) markerTabWidth;
        // A dark rim 1 px larger on every side, drawn first so the coloured tab stands out against
        // a bright picture.
        g.setColour (withAlphaByte (palette::backdrop, 224));
        g.fillRoundedRectangle (tabX - 1.0f, tabY - 1.0f, (float) markerTabWidth + 2.0f, (float) markerTabHeight + 2.0f, 4.0f);
        g.setColour (colour);
        g.fillRoundedRectangle (tabX, tabY, (float) markerTabWidth, (float) markerTabHeight, 4.0f);
        g.setColour (palette::backdrop);
        drawTextLine (g, label, juce::Rectangle<int> (juce::roundToInt (tabX), juce::roundToInt (tabY), markerTabWidth, markerTabHeight),
                      juce::Justification::centred, makeUiFont (10.0f, juce::Font::bold));
    }

    void drawMarker (juce::Graphics& g, juce::Rectangle<int> area, float x, juce::Colour colour,
                     const juce::String& label, bool tabOnRight)
    {
        // Allows 2 px of slack past each edge, so a marker at exactly 0 or 1 still shows its band;
        // anything further out is skipped.
        if (x < (float) area.getX() - 2.0f || x > (float) area.getRight() + 2.0f)
            return;

        const auto top = (float) area.getY(), height = (float) area.getHeight();
        // A 4 px dark band under a 2 px coloured line keeps the line visible over any part of the
        // picture.
        g.setColour (withAlphaByte (palette::backdrop, 184));
        g.fillRect (juce::Rectangle<float> (x - 2.0f, top, 4.0f, height));
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (x - 1.0f, top, 2.0f, height));
        drawMarkerTab (g, x, top + (float) markerTabInset, colour, label, tabOnRight);
    }

    /** A loop marker: a 2 px line in the loop's own colour over a dark rim, with its handle under the
        start and end tabs, below which a press grabs it. */
    void drawLoopMarker (juce::Graphics& g, juce::Rectangle<int> area, float x, const juce::String& label, bool tabOnRight)
    {
        // Unlike drawMarker there is no 2 px slack: a loop marker is drawn only inside the area.
        if (x < (float) area.getX() || x > (float) area.getRight())
            return;

        const auto top = (float) area.getY(), height = (float) area.getHeight();
        g.setColour (withAlphaByte (palette::backdrop, 204));
        g.fillRect (juce::Rectangle<float> (x - 2.0f, top, 4.0f, height));
        g.setColour (palette::accentSky);
        g.fillRect (juce::Rectangle<float> (x - 1.0f, top, 2.0f, height));
        drawMarkerTab (g, x, top + (float) loopHandleInset, palette::accentSky, label, tabOnRight);
    }
} // namespace

//==============================================================================
SpectralRibbonView::SpectralRibbonView (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse),
      takeButton (readyTakeButtonText())
{
    // Children are built before the view listens to the document, so a change callback never finds
    // them missing.
    buildChildren();
    processor.getSampleDocument().addChangeListener (this);

    setTitle ("Spectral ribbon");
    setDescription ("Click or drag to audition. Drag S/E to trim, Ctrl-drag to snap, right-drag to pan, wheel to zoom. Space pauses.");
    setWantsKeyboardFocus (true);
    // Starts at the fastest interval; followFrameCost then slows it if frames turn out to be
    // costly.
    startTimer (animationIntervalMs);
}

SpectralRibbonView::~SpectralRibbonView()
{
    // The timer stops before the listener is removed, so no tick runs against a view that is being
    // torn down.
    stopTimer();
    processor.getSampleDocument().removeChangeListener (this);
}

//==============================================================================
float SpectralRibbonView::getVisibleSpan() const noexcept
{
    return visibleSpan().span;
}

VisibleSpan SpectralRibbonView::visibleSpan() const noexcept
{
    return visibleSpanOf (zoom, viewStart);
}

RibbonLayout SpectralRibbonView::layout() const noexcept
{
    return computeRibbonLayout (getWidth(), getHeight());
}

float SpectralRibbonView::positionAtPointer (float x) const noexcept
{
    // Maps a pixel x in this component to a normalised sample position through the current visible
    // span.
    return positionAtX (x, getWidth(), visibleSpan());
}

float SpectralRibbonView::readUnitParameter (const char* parameterID) const
{
    const auto value = getParameterValue (processor, parameterID);
    // Non-finite values read as 0, and all others are clamped to 0..1, so markers and the wash
    // never leave the sample.
    return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
}

int SpectralRibbonView::readEngine() const
{
    const auto value = getParameterValue (processor, pid::globalEngine);
    // Truncates and clamps to 0..3, which drawCaptions relies on to index engineCaptions.
    return std::isfinite (value) ? juce::jlimit (0, 3, (int) value) : 0;
}

void SpectralRibbonView::zoomAbout (float factor, float anchor)
{
    if (! std::isfinite (factor) || ! std::isfinite (anchor))
        return;

    const auto before = visibleSpan();
    // Where the anchor sits within the old span, as a 0..1 fraction, so the same point stays under
    // the anchor after the zoom.
    const auto relative = juce::jlimit (0.0f, 1.0f, (anchor - before.start) / before.span);
    // Zoom never drops below 1 (the whole sample) or exceeds maximumZoom.
    zoom = juce::jlimit (1.0f, maximumZoom, zoom * factor);

    const auto span = getVisibleSpan();
    // For example, if the new span is 0.25, an anchor at 0.5 with relative 0.5 gives viewStart
    // 0.375. The clamp keeps the span inside 0..1.
    viewStart = juce::jlimit (0.0f, 1.0f - span, anchor - span * relative);
    repaint();
}

void SpectralRibbonView::zoomBy (float factor)
{
    const auto visible = visibleSpan();
    // Zooms about the centre of the visible span.
    zoomAbout (factor, visible.start + visible.span * 0.5f);
}

void SpectralRibbonView::setReducedAnimation (bool reduced)
{
    reducedAnimation = reduced;
    // The timer restarts at once, so the new rate takes effect without waiting for
    // followFrameCost.
    stopTimer();
    startTimer (animationInterval());
}

int SpectralRibbonView::animationInterval() const noexcept
{
    if (reducedAnimation)
        return reducedAnimationIntervalMs;

    // The interval at which one frame takes no more than maximumFrameShare of it; a frame of cost
    // c asks for c / maximumFrameShare ms, rounded up.
    const auto affordable = (int) std::ceil (frameCostMs / maximumFrameShare);
    // Held between the normal and the reduced interval, so a slow machine never drops below the
    // reduced rate.
    return juce::jlimit (animationIntervalMs, reducedAnimationIntervalMs, affordable);
}

void SpectralRibbonView::followFrameCost()
{
    // Without this, frames that cost more than the interval leave the message thread no time for the
    // window's input: the framework keeps calling the timers, and clicks and keys wait. The timer
    // starts again only on a change of a fifth or more, or to reach either end.
    const auto wanted = animationInterval(), current = getTimerInterval();
    // Both clamp ends count, so the rate can always return exactly to the fastest or the slowest
    // interval.
    const auto atAnEnd = wanted == animationIntervalMs || wanted == reducedAnimationIntervalMs;

    // For example, at 30 ms a wanted 35 ms differs by 5, and 25 < 30 keeps the timer. A wanted 36
    // ms gives 30 >= 30 and restarts it.
    if (wanted != current && (atAnEnd || std::abs (wanted - current) * 5 >= current))
        startTimer (wanted);
}

//==============================================================================
void SpectralRibbonView::renderSpectralImage()
{
    const auto sample = processor.getSampleDocument().getSample();
    const auto size = ribbonImageSize (getWidth(), getHeight());

    // These three keys are recorded before rendering; refreshImageIfStale compares against them to
    // decide whether a rebuild is due.
    renderedSample = publishNumberOf (sample.get());
    renderedEngine = readEngine();
    renderedSize = size;

    // Without a sample a default RibbonImage is stored, so both the picture and its points are
    // replaced.
    auto built = sample != nullptr ? renderRibbonImage (*sample, renderedEngine, size) : RibbonImage {};
    ribbonImage = std::move (built.image);
    ribbonPoints = std::move (built.points);
    repaint();
}

void SpectralRibbonView::refreshImageIfStale()
{
    // The picture depends on nothing else: a resize that keeps its size costs nothing.
    const auto sample = processor.getSampleDocument().getSample();

    // A new publish of the sample, a change of engine or a new image size each force a rebuild;
    // nothing else does.
    if (publishNumberOf (sample.get()) != renderedSample || readEngine() != renderedEngine
        || ribbonImageSize (getWidth(), getHeight()) != renderedSize)
        renderSpectralImage();
}

void SpectralRibbonView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshImageIfStale();
    // Repaints even when the picture is still current, since document changes also feed the ruler
    // and playhead.
    repaint();
}

void SpectralRibbonView::resized()
{
    const auto rows = layout();
    playButton.setBounds (rows.play);
    pauseButton.setBounds (rows.pause);
    stopButton.setBounds (rows.stop);
    panicButton.setBounds (rows.panic);
    recordButton.setBounds (rows.record);
    takeButton.setBounds (rows.take);
    bpmButton.setBounds (rows.tempo);
    positionLabel.setBounds (rows.position);

    // While a picture shows, the next tick rebuilds it once, however many resizes arrive before it
    // (the old one is scaled meanwhile). A view that has none yet builds it at once, so that a window
    // opening on a loaded sample never shows the empty state first.
    if (ribbonImage.isNull())
        refreshImageIfStale();

    // The texts are laid out against the new bounds.
    refreshTexts();
}

//==============================================================================
void SpectralRibbonView::paint (juce::Graphics& g)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    paintFrame (g);

    // Averaged over the last few frames, so that the rate follows the machine rather than one frame.
    constexpr double weight = 0.25;
    // Exponential average with weight 0.25: at an average of 8 ms, a 16 ms frame moves it to 10
    // ms.
    frameCostMs += weight * (juce::Time::getMillisecondCounterHiRes() - started - frameCostMs);
}

void SpectralRibbonView::paintFrame (juce::Graphics& g)
{
    const auto rows = layout();
    const auto area = rows.area;
    const auto visible = visibleSpan();
    const auto sample = processor.getSampleDocument().getSample();
    // Length in seconds, or 0 without a sample or with a non-positive rate; the ruler multiplies
    // by it.
    const auto length = sample != nullptr && sample->sampleRate > 0.0
                      ? (double) sample->audio.getNumSamples() / sample->sampleRate : 0.0;

    const auto showsImage = ribbonImage.isValid() && ! area.isEmpty();

    // The picture is opaque and covers the whole area, so neither the card nor the area's own
    // background is drawn under it (but for its rounded corners): every frame saves two gradients.
    {
        const juce::Graphics::ScopedSaveState saved (g);

        // Only the inside of the area, shrunk by the corner radius, is left out, so the card still
        // fills the rounded corners around the picture.
        if (showsImage)
            g.excludeClipRegion (area.reduced ((int) areaCorner));

        paintCard (g, getLocalBounds());
    }

    if (! showsImage && ! area.isEmpty())
    {
        // With no picture to show, the area gets its own diagonal gradient instead.
        juce::ColourGradient background (palette::surface, (float) margin, (float) area.getY(),
                                         palette::surfaceDeep.brighter (0.04f), (float) (margin + rows.innerWidth),
                                         (float) area.getBottom(), false);
        background.addColour (0.48, palette::backdrop);
        g.setGradientFill (background);
        g.fillRoundedRectangle (area.toFloat(), areaCorner);
    }

    if (showsImage)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (area.toFloat(), areaCorner);
        // The picture and overlays are clipped to the area's rounded shape, so its square corners
        // never cover the card.
        g.reduceClipRegion (clip);
        drawImageSlice (g, area, visible);
        drawRibbonOverlays (g, area, ribbonPoints,
                            { readEngine(), processor.getTransportState() == TransportState::playing,
                              processor.getPlaybackPosition(), animationPhase, visible });
    }
    else
    {
        drawEmptyState (g, rows);
    }

    // These layers are drawn in both states, in this order: shading over the grid, markers over
    // the shading, playhead over the markers, and captions last.
    drawGrid (g, area);
    drawPulseShading (g, area);
    drawMarkers (g, area, visible);
    drawPlayhead (g, area, visible, sample != nullptr);
    drawTimeRuler (g, rows.ruler, visible, length);
    drawHostBeat (g, area);
    drawCaptions (g, area);
}

void SpectralRibbonView::drawImageSlice (juce::Graphics& g, juce::Rectangle<int> area, const VisibleSpan& visible)
{
    const auto imageWidth = ribbonImage.getWidth();
    // For example, a 1000 px image with start 0.25 and span 0.5 gives sourceX 250 and a width of
    // 500, stretched over the whole area.
    const auto sourceX = juce::jlimit (0, imageWidth - 1, juce::roundToInt (visible.start * (float) imageWidth));
    const auto sourceWidth = juce::roundToInt ((float) imageWidth * visible.span);
    // A span that rounds to 0 columns still draws one column, and the width never runs past the
    // image's right edge.
    const auto used = sourceWidth > 0 ? juce::jmin (imageWidth - sourceX, sourceWidth) : 1;

    // An image is drawn at the context's opacity, which the last colour set would otherwise decide.
    g.setOpacity (1.0f);
    g.drawImage (ribbonImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                 sourceX, 0, used, ribbonImage.getHeight());
}

void SpectralRibbonView::drawEmptyState (juce::Graphics& g, const RibbonLayout& rows)
{
    // 54 is the two lines' combined height (28 + 26), centred vertically in the area.
    const auto top = (rows.area.getHeight() - 54) / 2 + rows.area.getY();
    g.setColour (palette::textMuted);
    drawTextLine (g, "DROP SAMPLE HERE", juce::Rectangle<int> (margin, top, rows.innerWidth, 28), juce::Justification::centred,
                  makeUiFont (16.0f, juce::Font::bold));
    g.setColour (withAlphaByte (palette::textMuted, 184));
    drawTextLine (g, "WAV  AIFF  FLAC  MP3  OGG  WMA", juce::Rectangle<int> (margin, top + 28, rows.innerWidth, 26),
                  juce::Justification::centredTop, makeUiFont (11.5f));
}

void SpectralRibbonView::drawGrid (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto a = area.getWidth();
    g.setColour (withAlphaByte (palette::gridLineFaint, 138));

    // Fifteen faint lines split the area into sixteenths. They are tied to the area, not to the
    // sample, so they stay still while zooming or panning.
    for (int i = 1; i < 16; ++i)
        g.fillRect (area.getX() + (i * a) / 16, area.getY(), 1, area.getHeight());

    g.setColour (withAlphaByte (palette::gridLine, 158));

    // Three brighter lines mark the quarters, over the faint ones.
    for (int i = 1; i < 4; ++i)
        g.fillRect (area.getX() + (i * a) / 4, area.getY(), 1, area.getHeight());
}

void SpectralRibbonView::drawPulseShading (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (getParameterValue (processor, pid::pulseEnabled) <= 0.5f)
        return;

    constexpr int entries = 256;
    // Starts at the write index, so column 0 shows the oldest gain and the right edge shows the
    // newest.
    const auto oldest = processor.getPulseHistoryWriteIndex();
    const auto columnWidth = (float) area.getWidth() / (float) entries;

    for (int j = 0; j < entries; ++j)
    {
        const auto gain = processor.getPulseHistoryGain (oldest + j);

        if (! std::isfinite (gain) || gain >= pulseShadingThreshold)
            continue;

        // Lower gain shades darker: gain 0 gives alpha 0.24 and gain 0.5 gives 0.145.
        g.setColour (withAlphaClamped (palette::backdrop, (1.0f - gain) * 0.19f + 0.05f));
        // Each column is 1 px wider than its step, so fractional widths leave no seams.
        g.fillRect (juce::Rectangle<float> ((float) area.getX() + (float) j * columnWidth, (float) area.getY(),
                                            columnWidth + 1.0f, (float) area.getHeight()));
    }
}

void SpectralRibbonView::drawMarkers (juce::Graphics& g, juce::Rectangle<int> area, const VisibleSpan& visible)
{
    const auto left = (float) area.getX(), right = (float) area.getRight();
    const auto clampToArea = [&] (float x) { return juce::jlimit (left, right, x); };
    const auto startX = visible.toX (readUnitParameter (pid::sourceStart), area);
    const auto endX = visible.toX (readUnitParameter (pid::sourceEnd), area);

    // The wash is clamped to the area, but the markers themselves are passed unclamped so
    // drawMarker can hide those that are off screen.
    if (clampToArea (endX) > clampToArea (startX))
    {
        g.setColour (palette::selectionWash);
        g.fillRect (juce::Rectangle<float> (clampToArea (startX), (float) area.getY(),
                                            clampToArea (endX) - clampToArea (startX), (float) area.getHeight()));
    }

    drawMarker (g, area, startX, palette::textPrimary, "S", true);
    drawMarker (g, area, endX, palette::accent, "E", false);

    if (getParameterValue (processor, pid::sourceLoopEnabled) <= 0.5f)
        return;

    const auto loopStartX = visible.toX (readUnitParameter (pid::sourceLoopStart), area);
    const auto loopEndX = visible.toX (readUnitParameter (pid::sourceLoopEnd), area);

    if (clampToArea (loopEndX) > clampToArea (loopStartX))
    {
        g.setColour (withAlphaByte (palette::accentSky, 122));
        // The loop range shows as a 6 px strip along the area's top, not as a full-height wash.
        g.fillRect (juce::Rectangle<float> (clampToArea (loopStartX), (float) area.getY(),
                                            clampToArea (loopEndX) - clampToArea (loopStartX), 6.0f));
    }

    drawLoopMarker (g, area, loopStartX, "A", true);
    drawLoopMarker (g, area, loopEndX, "B", false);
}

void SpectralRibbonView::drawPlayhead (juce::Graphics& g, juce::Rectangle<int> area, const VisibleSpan& visible,
                                       bool sampleLoaded)
{
    if (! sampleLoaded)
        return;

    const auto position = processor.getPlaybackPosition();
    // A non-finite playback position draws at the sample's start.
    const auto x = visible.toX (std::isfinite (position) ? position : 0.0f, area);

    if (x < (float) area.getX() || x > (float) area.getRight())
        return;

    const auto top = (float) area.getY();
    g.setColour (withAlphaByte (palette::backdrop, 173));
    g.fillRect (juce::Rectangle<float> (x - 1.0f, top, 2.0f, (float) area.getHeight()));
    g.setColour (withAlphaByte (palette::accent, 209));
    g.drawVerticalLine ((int) x, top, (float) area.getBottom());

    juce::Path head;
    // A downward triangle 10 px wide and 7 px tall caps the line at the area's top.
    head.addTriangle (x - 5.0f, top, x + 5.0f, top, x, top + 7.0f);
    g.fillPath (head);
}

void SpectralRibbonView::drawTimeRuler (juce::Graphics& g, juce::Rectangle<int> ruler, const VisibleSpan& visible,
                                        double lengthSeconds)
{
    g.setColour (palette::textMuted);
    const auto font = makeUiFont (10.0f);

    for (int d = 0; d <= 4; ++d)
    {
        // Labels at the quarters of the visible span: with a length of 8 s, start 0.25 and span
        // 0.5 they read 2.00s to 6.00s in 1 s steps.
        const auto seconds = ((double) d * (double) visible.span * 0.25 + (double) visible.start) * lengthSeconds;
        const auto text = formatFixed (seconds, 2) + "s";

        // The last label is right-aligned against the ruler's end so it stays inside.
        if (d < 4)
            drawTextLine (g, text, juce::Rectangle<int> (ruler.getX() + (d * ruler.getWidth()) / 4, ruler.getY(), rulerLabelWidth,
                                                         ruler.getHeight()), juce::Justification::centredLeft, font);
        else
            drawTextLine (g, text, juce::Rectangle<int> (ruler.getRight() - rulerLabelWidth, ruler.getY(), rulerLabelWidth,
                                                         ruler.getHeight()), juce::Justification::centredRight, font);
    }

    // The mini-map appears only when zoomed in past 1.
    if (zoom <= 1.001f)
        return;

    // The mini-map: the whole sample as a bar, the visible part on it.
    const auto barHeight = (float) juce::jmin (ruler.getHeight(), 4);
    // At most 4 px tall, along the ruler's bottom, inset 1 px on each side.
    const auto barWidth = (float) juce::jmax (ruler.getWidth() - 2, 0);
    const auto y = (float) ruler.getBottom() - barHeight;
    g.setColour (withAlphaByte (palette::outline, 191));
    g.fillRoundedRectangle ((float) ruler.getX() + 1.0f, y, barWidth, barHeight, 1.5f);
    g.setColour (withAlphaByte (palette::accent, 184));
    g.fillRoundedRectangle ((float) ruler.getX() + 1.0f + visible.start * barWidth, y,
                            juce::jmax (visible.span * barWidth, 0.0f), barHeight, 1.5f);
}

void SpectralRibbonView::drawHostBeat (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto transport = processor.getTransportSnapshot();

    if (! transport.hostAnswered || ! std::isfinite (transport.ppqPosition))
        return;

    // Once across the area every four beats.
    const auto x = (int) (std::fmod (juce::jmax (transport.ppqPosition, 0.0), 4.0) * 0.25 * area.getWidth() + margin);
    g.setColour (withAlphaByte (palette::textPrimary, 166));
    g.fillRect (x, area.getY(), 1, area.getHeight());
}

void SpectralRibbonView::drawCaptions (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto engine = readEngine();
    const juce::Rectangle<int> box (20, area.getY() + 8, juce::jmax (area.getWidth() - 16, 0), juce::jmax (area.getHeight() - 16, 0));
    const auto font = makeUiFont (11.0f, juce::Font::bold);

    // The caption ends short of the end marker's tab, which stands in the top right corner while the
    // region reaches the sample's end.
    const auto captionRight = area.getRight() - (markerTabWidth + 1) - captionGapToTab;
    const auto captionBox = box.withRight (juce::jlimit (box.getX(), box.getRight(), captionRight));

    // Engines 2 and 3 (tape and grain) take the sky accent; 0 and 1 take the soft accent.
    g.setColour (withAlphaByte (engine >= 2 ? palette::accentSky : palette::accentSoft, 133));
    drawTextLine (g, engineCaptions[engine], captionBox, juce::Justification::topRight, font);

    // Any non-zero placement reads as post-effects.
    const auto postEffects = (int) getParameterValue (processor, pid::pulsePlacement) != 0;
    g.setColour (withAlphaByte (palette::textSecondary, 158));
    drawTextLine (g, postEffects ? "PULSE  POST FX" : "PULSE  PRE FX", box, juce::Justification::bottomRight, font);
}

//==============================================================================
void SpectralRibbonView::mouseDown (const juce::MouseEvent& event)
{
    // Taking focus lets the keyboard (Space) act on the view after any click.
    grabKeyboardFocus();

    const auto rows = layout();
    const auto x = event.position.x, y = event.position.y;
    // When the inner height is below 25 the bottom equals rulerBottom, so no press can pass the y
    // test below.
    const auto bottom = rows.innerHeight < 25 ? rulerBottom : rows.innerHeight + margin;

    // Presses left or right of the inner width, on the ruler, or below the area do nothing.
    if (x < (float) margin || x >= (float) (margin + rows.innerWidth) || y < (float) rulerBottom || y >= (float) bottom)
        return;

    dragMode = DragMode::none;

    // Right or middle button pans: the press position and viewStart are kept as the drag's origin.
    if (event.mods.isRightButtonDown() || event.mods.isMiddleButtonDown())
    {
        suspendFollowing();
        dragMode = DragMode::pan;
        panStartX = x;
        panStartViewStart = viewStart;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    const auto position = positionAtPointer (x);
    const auto visible = visibleSpan();
    std::array<float, 4> markerX {};

    // One x per marker, indexed by the RibbonMarker value, all mapped through the current visible
    // span.
    for (size_t i = 0; i < markerX.size(); ++i)
        markerX[i] = visible.toX (readUnitParameter (markerParameterID ((RibbonMarker) i)), rows.area);

    auto marker = findMarkerNear (markerX, getParameterValue (processor, pid::sourceLoopEnabled) > 0.5f, x,
                                  isOnRegionTabs (y, rows.area));

    // With no marker under the pointer, Shift moves start and Alt moves end to the press, wherever
    // it lands.
    if (marker == RibbonMarker::none && event.mods.isShiftDown())
        marker = RibbonMarker::start;
    else if (marker == RibbonMarker::none && event.mods.isAltDown())
        marker = RibbonMarker::end;

    if (marker != RibbonMarker::none)
    {
        dragMode = DragMode::marker;
        draggedMarker = marker;
        // One host gesture for the whole drag, ended on release.
        markerGesture.begin (processor.getValueTreeState().getParameter (markerParameterID (marker)));
        // Sets the marker at once, so the press itself jumps the marker to the pointer.
        setMarkerFromDrag (position, event.mods.isCtrlDown());
        return;
    }

    dragMode = DragMode::audition;
    // A press on open ground plays the preview from that point, and a drag keeps re-seeking it.
    processor.playPreviewFrom (position);
}

void SpectralRibbonView::mouseDrag (const juce::MouseEvent& event)
{
    const auto x = event.position.x;

    switch (dragMode)
    {
        case DragMode::marker:
            setMarkerFromDrag (positionAtPointer (x), event.mods.isCtrlDown());
            break;

        case DragMode::audition:
            processor.playPreviewFrom (positionAtPointer (x));
            break;

        case DragMode::pan:
        {
            // Each move pushes the follow pause forward, so the playhead does not pull the view
            // back mid-drag.
            suspendFollowing();
            const auto span = getVisibleSpan();
            // Pixels turn into span: with mappedWidth 800 and span 0.5, an 80 px drag right moves
            // viewStart back by 0.05.
            viewStart = juce::jlimit (0.0f, 1.0f - span, panStartViewStart - (x - panStartX) / mappedWidth (getWidth()) * span);
            repaint();
            break;
        }

        case DragMode::none:
            break;
    }
}

void SpectralRibbonView::mouseUp (const juce::MouseEvent&)
{
    // Ends whatever gesture mouseDown began, and resets the mode so later drags do nothing until
    // the next press.
    markerGesture.end();
    draggedMarker = RibbonMarker::none;
    dragMode = DragMode::none;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void SpectralRibbonView::mouseDoubleClick (const juce::MouseEvent&)
{
    // Shows the whole sample again.
    zoom = 1.0f;
    viewStart = 0.0f;
    repaint();
}

void SpectralRibbonView::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (! std::isfinite (wheel.deltaX) || ! std::isfinite (wheel.deltaY))
        return;

    suspendFollowing();

    // A mostly vertical wheel zooms around the pointer: deltaY above 0 zooms in, anything else
    // (including a zero delta) zooms out.
    if (std::abs (wheel.deltaX) <= std::abs (wheel.deltaY))
    {
        zoomAbout (wheel.deltaY > 0.0f ? wheelZoomIn : wheelZoomOut, positionAtPointer (event.position.x));
        return;
    }

    const auto span = getVisibleSpan();
    // A mostly horizontal wheel pans by deltaX spans, clamped to the sample.
    viewStart = juce::jlimit (0.0f, 1.0f - span, viewStart - span * wheel.deltaX);
    repaint();
}

void SpectralRibbonView::setMarkerFromDrag (float position, bool snap)
{
    if (draggedMarker == RibbonMarker::none)
        return;

    if (snap)
        position = snapToZeroCrossing (processor.getSampleDocument().getSample().get(), position);

    // Start and end keep their order; the loop markers are not ordered.
    if (draggedMarker == RibbonMarker::start)
        position = juce::jmin (position, readUnitParameter (pid::sourceEnd) - markerMinimumGap);
    else if (draggedMarker == RibbonMarker::end)
        position = juce::jmax (position, readUnitParameter (pid::sourceStart) + markerMinimumGap);

    // Goes through the open gesture, so the host sees one continuous change.
    markerGesture.set (juce::jlimit (0.0f, 1.0f, position));
    repaint();
}

void SpectralRibbonView::suspendFollowing()
{
    followSuspendedUntil = juce::Time::getMillisecondCounterHiRes() + followPauseMs;
}

//==============================================================================
bool SpectralRibbonView::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Drops are accepted only while no picture exists, which is when the empty state invites them.
    return ribbonImage.isNull() && findDroppedSample (files) != juce::File();
}

void SpectralRibbonView::filesDropped (const juce::StringArray& files, int, int)
{
    // Checked again, since a sample may have loaded between the drag check and the drop.
    if (! ribbonImage.isNull())
        return;

    // Existence is left to the loader, whose message the source deck then shows.
    if (const auto file = findDroppedSample (files); file != juce::File())
        processor.getSampleDocument().loadFile (file);
}

//==============================================================================
void SpectralRibbonView::timerCallback()
{
    // Order matters: the interval adapts first, the picture is rebuilt before the view is moved,
    // and the texts read the final state.
    followFrameCost();
    refreshImageIfStale();
    followPlayhead();
    advanceAnimation();
    refreshTexts();

    // The gate's shading moves with the audio while PULSE is on, whatever else stands still.
    const auto frame = readFrameInputs();

    // zoom and viewStart are not among the inputs; every path that changes them repaints itself.
    if (frame != lastFrame || frame.pulseEnabled)
        repaint();

    lastFrame = frame;
}

bool SpectralRibbonView::FrameInputs::operator== (const FrameInputs& other) const noexcept
{
    // Exact comparison, so any change in position or phase, however small, triggers a repaint.
    return sample == other.sample && engine == other.engine && transportState == other.transportState
        && placement == other.placement && playbackPosition == other.playbackPosition && start == other.start
        && end == other.end && loopStart == other.loopStart && loopEnd == other.loopEnd
        && loopEnabled == other.loopEnabled && pulseEnabled == other.pulseEnabled
        && hostAnswered == other.hostAnswered && hostBeats == other.hostBeats && phase == other.phase;
}

SpectralRibbonView::FrameInputs SpectralRibbonView::readFrameInputs() const
{
    const auto transport = processor.getTransportSnapshot();
    FrameInputs frame;
    // The same reads paint uses, so an unchanged frame means an unchanged picture.
    frame.sample = publishNumberOf (processor.getSampleDocument().getSample().get());
    frame.engine = readEngine();
    frame.transportState = processor.getTransportState();
    frame.placement = (int) getParameterValue (processor, pid::pulsePlacement);
    frame.playbackPosition = processor.getPlaybackPosition();
    frame.start = readUnitParameter (pid::sourceStart);
    frame.end = readUnitParameter (pid::sourceEnd);
    frame.loopStart = readUnitParameter (pid::sourceLoopStart);
    frame.loopEnd = readUnitParameter (pid::sourceLoopEnd);
    frame.loopEnabled = getParameterValue (processor, pid::sourceLoopEnabled) > 0.5f;
    frame.pulseEnabled = getParameterValue (processor, pid::pulseEnabled) > 0.5f;
    frame.hostAnswered = transport.hostAnswered;
    frame.hostBeats = transport.ppqPosition;
    frame.phase = animationPhase;
    return frame;
}

void SpectralRibbonView::refreshTexts()
{
    updateTransportButtons();
    updateRecordAndTake();
    updateTempoBadge();
    updatePositionLabel();
}

void SpectralRibbonView::followPlayhead()
{
    // Following runs only while playing, while zoomed in, with no drag under way, and after any
    // pause set by user panning has run out.
    if (processor.getTransportState() != TransportState::playing || zoom <= 1.001f || dragMode != DragMode::none
        || juce::Time::getMillisecondCounterHiRes() < followSuspendedUntil)
        return;

    const auto visible = visibleSpan();
    const auto t = processor.getPlaybackPosition();

    if (! std::isfinite (t))
        return;

    // For example, with start 0.4 and span 0.2 the edges lie at 0.424 and 0.576; at t = 0.59 the
    // view jumps to start at 0.54.
    if (t < visible.start + followEdge * visible.span || t > visible.end - followEdge * visible.span)
    {
        viewStart = juce::jlimit (0.0f, 1.0f - visible.span, t - followLead * visible.span);
        repaint();
    }
}

void SpectralRibbonView::advanceAnimation()
{
    // Without a sample the phase holds, so frames stop changing and the timer stops repainting.
    if (processor.getSampleDocument().getSample() == nullptr)
        return;

    // Playing, recording or an active PULSE each keep the overlays moving.
    const auto moving = processor.getTransportState() == TransportState::playing
                     || processor.getPerformanceRecorder().getState() == PerformanceRecorderState::recording
                     || getParameterValue (processor, pid::pulseEnabled) > 0.5f;

    if (moving)
        animationPhase += animationStep;
}

void SpectralRibbonView::updatePositionLabel()
{
    const auto sample = processor.getSampleDocument().getSample();
    const auto length = sample != nullptr && sample->sampleRate > 0.0
                      ? (double) sample->audio.getNumSamples() / sample->sampleRate : 0.0;
    const auto position = processor.getPlaybackPosition();

    // For example, a 10 s sample at position 0.25 and zoom 2 reads the time at 2.5 s out of 10 s,
    // followed by ZOOM 200%.
    positionLabel.setText (formatTime (length * (std::isfinite (position) ? position : 0.0f)) + "  /  " + formatTime (length)
                               + "    ZOOM " + formatWithoutDecimals (zoom * 100.0) + "%",
                           juce::dontSendNotification);
}

} // namespace tesseran::ui
