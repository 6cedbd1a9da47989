/*
 * Draws and animates one macro card. A 41 ms timer advances a double phase by an amount that grows
 * with the knob's value, repaints the card while it is showing, and every 12 ticks rebuilds the
 * knob's tooltip from the processor's macro table. paint draws the panel, one of four motifs
 * picked by motifIndex (any index from 3 up shows the Space motif), the name, a value pill and a
 * subtitle. The knob is bound to its parameter through a SliderGestureAttachment, and its value
 * drives both the motif's easing and the animation speed. The static layout helpers are shared by
 * resized and paint.
 */
#include "editor/strip/MacroModule.h"

#include "core/processor/PluginProcessor.h"
#include "editor/PanelPainters.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/StyleProperties.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/UiText.h"

#include <array>
#include <cmath>

namespace tesseran::ui
{

namespace
{
    // A mapping whose amount is at most this in magnitude counts as unassigned in the tooltip.
    constexpr float assignedAmountThreshold = 0.001f;
    constexpr int maximumKnobSide = 154;
    // Each tick adds 0.04 plus 0.045 times the knob value to the phase, so a knob at 0 moves it
    // 0.04 per tick and a knob at 1 moves it 0.085.
    constexpr double phaseStep = 0.04, phaseStepPerValue = 0.045;
    // While the knob is dragged, and while the mouse is over the card, the motif shows brighter.
    constexpr float draggedHighlight = 0.13f, hoveredHighlight = 0.075f;

    // Indexed by motifIndex clamped to 0 .. 3.
    constexpr std::array<const char*, 4> subtitles { "SMEAR / BLUR", "RHYTHM / GATE", "MOVEMENT / MOD", "WIDTH / DEPTH" };

    // What one frame of a motif is drawn from: the visual area, its centre line, the eased value, the
    // hover highlight and the animation phase.
    struct MotifFrame
    {
        float left, top, width, height, centreY;
        // eased is the smoothstepped value clamped to 0 .. 1. highlight is 0, the hover level or
        // the drag level.
        float eased, highlight;
        double phase;
        juce::Colour colour;

        // x of point j of n across the area.
        float across (int j, int n) const noexcept { return left + width * (float) j / (float) n; }

        // A line through segments + 1 points spread across the area, point j at height yOf (j).
        template <typename HeightOfPoint>
        juce::Path lineAcross (int segments, HeightOfPoint yOf) const
        {
            juce::Path line;
            // Point 0 sits at the left edge and point segments at the right edge, so the line
            // spans the whole width.
            line.startNewSubPath (across (0, segments), yOf (0));

            for (int j = 1; j <= segments; ++j)
                line.lineTo (across (j, segments), yOf (j));

            return line;
        }
    };

    juce::PathStrokeType roundStroke (float thickness)
    {
        return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    // The renderer sizes its scan table by the clip rather than by the shape, so a thin line or a
    // small drop drawn in the motif's whole area costs as much as filling that area, many times a
    // second. Each shape is drawn with the clip cut down to its own bounds.
    void fillShape (juce::Graphics& g, const juce::Path& shape)
    {
        const juce::Graphics::ScopedSaveState saved (g);

        // The clip is widened by 1 px to keep antialiased edges. If the reduced clip is empty the
        // fill is skipped, and the saved state puts the clip back either way.
        if (g.reduceClipRegion (shape.getBounds().getSmallestIntegerContainer().expanded (1)))
            g.fillPath (shape);
    }

    void strokeShape (juce::Graphics& g, const juce::Path& line, const juce::PathStrokeType& stroke)
    {
        juce::Path outline;
        // The stroke is flattened at the display's physical pixel scale, so curves stay smooth on
        // high-density screens. The outline is then filled through the clipped fill.
        stroke.createStrokedPath (outline, line, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
        fillShape (g, outline);
    }

    float sine (double radians) { return (float) std::sin (radians); }

    // MELT: four smeared waves and eleven falling drops.
    void paintMeltMotif (juce::Graphics& g, const MotifFrame& f)
    {
        const auto e = f.eased;

        for (int i = 0; i < 4; ++i)
        {
            const auto wave = f.lineAcross (40, [&f, e, i] (int j)
            {
                // For wave i, the base offset is (i - 1.5) times (5e + 9), which gives -13.5,
                // -4.5, 4.5 and 13.5 px at e = 0. The amplitude 6e + 2 grows with the value.
                const auto s = (double) j / 40.0;
                return f.centreY + ((float) i - 1.5f) * (5.0f * e + 9.0f)
                     + (0.45f * sine (17.0 * s + i) + sine (7.0 * s + (0.08 * i + 0.42) * f.phase)) * (6.0f * e + 2.0f);
            });

            g.setColour (withAlphaClamped (f.colour, 0.06f * e + 0.04f + 0.26f * f.highlight));
            strokeShape (g, wave, roundStroke (0.72f + 0.1f * (float) i));
        }

        g.setColour (withAlphaClamped (f.colour, 0.065f * e + 0.034f + 0.2f * f.highlight));

        for (int j = 0; j < 11; ++j)
        {
            const auto x = ((float) j + 0.5f) * f.width / 11.0f + f.left;
            // fmod keeps fall in [0, 1), so each drop loops through the top 42 % of the area from
            // 12 px below its top. The speed rises from 0.55 to 1.2 as e goes to 1.
            const auto fall = (float) std::fmod (0.23 * j + (0.65 * e + 0.55) * f.phase, 1.0);
            const auto y = fall * f.height * 0.42f + f.top + 12.0f;
            // j % 3 gives three drop sizes, and all of them grow by 2e.
            const auto m = 0.5f * (float) (j % 3) + 2.0f * e + 1.8f;

            juce::Path drop;
            drop.startNewSubPath (x, y - 2.2f * m);
            // Two mirrored cubic halves make a teardrop running from a point at y - 2.2m down to a
            // round bottom at y + 1.8m.
            drop.cubicTo (x - 1.7f * m, y, x - m, y + 1.6f * m, x, y + 1.8f * m);
            drop.cubicTo (x + m, y + 1.6f * m, x + 1.7f * m, y, x, y - 2.2f * m);
            drop.closeSubPath();
            fillShape (g, drop);
        }
    }

    // PULSE: 24 rhythm bars, every fourth in mint.
    void paintPulseMotif (juce::Graphics& g, const MotifFrame& f)
    {
        const auto e = f.eased;

        for (int i = 0; i < 24; ++i)
        {
            // Bars 0 to 23 span 0 to 25.132 radians of the sine, and the wave scrolls faster with
            // the value. k stays in 0 .. 1.
            const auto k = 0.5f * sine (25.132 * i / 23.0 + (2.2 * e + 1.4) * f.phase) + 0.5f;
            const auto sk = smoothStepUnit (k);
            // Bar heights run 8 .. 26 px at e = 0 and 8 .. 60 px at e = 1.
            const auto barHeight = sk * (34.0f * e + 18.0f) + 8.0f;

            g.setColour (withAlphaClamped (i % 4 == 0 ? palette::accentMint : f.colour, sk * 0.135f * e + 0.045f + 0.28f * f.highlight));
            juce::Path bar;
            // Bars are 1.8 px wide and centred on across (i, 23), so the first and last bars sit
            // on the area's edges.
            bar.addRoundedRectangle (f.across (i, 23) - 0.9f, f.centreY - barHeight / 2.0f, 1.8f, barHeight, 0.9f);
            fillShape (g, bar);
        }
    }

    // DRIFT: five slowly drifting lines.
    void paintDriftMotif (juce::Graphics& g, const MotifFrame& f)
    {
        const auto e = f.eased;

        for (int i = 0; i < 5; ++i)
        {
            const auto line = f.lineAcross (36, [&f, e, i] (int j)
            {
                // Lines are spaced 9 px apart around the centre, from -18 to +18, each with its
                // own phase offset of 0.9 i. The swing is 13e + 4.
                return f.centreY + (float) (i - 2) * 9.0f
                     + sine (5.0 * j / 36.0 + (0.48 * e + 0.32) * f.phase + 0.9 * i) * (13.0f * e + 4.0f);
            });

            g.setColour (withAlphaClamped (f.colour, 0.07f * e + 0.04f + 0.22f * f.highlight));
            strokeShape (g, line, roundStroke (0.7f + 0.1f * (float) i));
        }
    }

    // SPACE: three rings and nine orbiting particles.
    void paintSpaceMotif (juce::Graphics& g, const MotifFrame& f)
    {
        const auto e = f.eased;
        // Hovering or dragging also enlarges the rings, by up to 0.8 times the highlight.
        const auto grow = 0.28f * e + 1.0f + 0.8f * f.highlight;
        const auto centreX = f.width / 2.0f + f.left;
        const auto centreY = f.top + f.height / 2.0f;

        for (int i = 0; i < 3; ++i)
        {
            // Ring widths are 0.42, 0.62 and 0.82 of the area width, and heights are 30, 45 and 60
            // px, all scaled by grow. The middle ring is drawn in mint.
            const auto w = (0.2f * (float) i + 0.42f) * f.width * grow;
            const auto h = (15.0f * (float) i + 30.0f) * grow;
            g.setColour (withAlphaClamped (i == 1 ? palette::accentMint : f.colour, 0.062f * e + 0.04f + 0.18f * f.highlight));
            juce::Path ring;
            ring.addEllipse (centreX - w / 2.0f, centreY - h / 2.0f, w, h);
            strokeShape (g, ring, juce::PathStrokeType (0.7f + 0.08f * (float) i));
        }

        g.setColour (withAlphaClamped (palette::accentMint, 0.07f * e + 0.03f));

        for (int r = 0; r < 9; ++r)
        {
            const auto angle = 2.31 * r + (0.22 * e + 0.16) * f.phase;
            // (17r) % 42 + 16 spreads the radii without order: 16, 33, 50, 25 and so on for r = 0,
            // 1, 2, 3. Orbits are flattened to 1.55 wide by 0.45 tall.
            const auto radius = (float) ((17 * r) % 42 + 16) * grow;
            const auto x = centreX + 1.55f * radius * (float) std::cos (angle);
            const auto y = f.centreY + 0.45f * radius * sine (angle);
            juce::Path particle;
            particle.addEllipse (x - 1.0f, y - 1.0f, 2.0f, 2.0f);
            fillShape (g, particle);
        }
    }

    // The card's height inside its 9 px border, and its title and footer rows.
    struct CardRows
    {
        int inner, titleHeight, footerHeight;
    };

    // For a height of 300, inner is 282, the title is 22 and the footer is 20. Small cards shrink
    // the title first and then the footer, and never below zero.
    CardRows cardRows (int height) noexcept
    {
        const auto inner = juce::jmax (height - 18, 0);
        const auto titleHeight = juce::jmin (inner, 22);
        return { inner, titleHeight, juce::jmin (inner - titleHeight, 20) };
    }
} // namespace

//==============================================================================
MacroModule::MacroModule (TesseranAudioProcessor& processorToUse, const char* parameterID, juce::String nameToShow,
                          juce::Colour colourToUse, int index)
    : processor (processorToUse),
      macroIndex (juce::jlimit (0, numMacros - 1, index)),
      motifIndex (index),
      name (std::move (nameToShow)),
      colour (colourToUse)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setColour (juce::Slider::rotarySliderFillColourId, colour);
    style::set (knob, style::primaryKnob);
    // Repaints at once so the pill and motif follow a drag without waiting for the next tick.
    knob.onValueChange = [this] { repaint(); };
    knob.setTitle (name + " macro");
    // The motif under the knob repaints on every tick; the knob keeps its picture until it changes.
    knob.setBufferedToImage (true);
    addAndMakeVisible (knob);

    // The attachment also returns the knob to the parameter's default on a double click or an Alt-click.
    if (auto* parameter = processor.getValueTreeState().getParameter (parameterID))
        attachment = std::make_unique<SliderGestureAttachment> (*parameter, knob);

    // After the binding, which puts the parameter's own text functions on the knob.
    knob.textFromValueFunction = [] (double value) { return formatPercent (value, 0); };
    // Refreshes the shown text so it uses the percent format just set rather than the parameter's
    // own.
    knob.updateText();

    // Fills the tooltip before the first tick, so it is right from the start rather than only
    // after 12 ticks.
    describeDestinations();
    startTimer (timerIntervalMs);
}

MacroModule::~MacroModule()
{
    // Stops the ticks first, so no repaint or table read runs while the card is being torn down.
    // The attachment then releases the knob while the knob still exists.
    stopTimer();
    attachment.reset();
}

juce::String MacroModule::destinationText (const MacroMapData& maps, int index, const juce::String& macroName)
{
    juce::StringArray parts;

    for (const auto& entry : maps.entries)
    {
        // Only enabled entries of this macro with a non-negligible amount are listed.
        if (! entry.enabled || (int) entry.macro != index || std::abs (entry.amount) <= assignedAmountThreshold)
            continue;

        // An amount of 0.7 gives "+70%". The "+" is added only for amounts of zero or more.
        parts.add (macroDestinationName (entry.destination) + " " + (entry.amount >= 0.0f ? "+" : "")
                   + formatWithoutDecimals ((double) entry.amount * 100.0) + "%");
    }

    const auto list = parts.isEmpty() ? juce::String ("No assigned destinations") : parts.joinIntoString (", ");
    return macroName + " currently controls: " + list;
}

void MacroModule::describeDestinations()
{
    const auto text = destinationText (processor.getMacroModel().getMaps(), macroIndex, name);

    // The tooltip doubles as the last text shown, so an unchanged table costs one comparison every
    // 12 ticks and no accessibility updates.
    if (text == knob.getTooltip())
        return;

    knob.setTooltip (text);
    knob.setDescription (text);
    setTitle (name + " macro");
    setDescription (text);
}

void MacroModule::timerCallback()
{
    // The phase grows whether or not the card is showing, and faster the higher the knob, so the
    // motif picks up where it would have been.
    animationPhase += knob.getValue() * phaseStepPerValue + phaseStep;

    // At 41 ms a tick, 12 ticks is 492 ms between table reads.
    if (++tickCount >= ticksPerDescription)
    {
        tickCount = 0;
        describeDestinations();
    }

    if (isShowing())
        repaint();
}

// For a 200 x 300 card, the inner width is 180 and the knob height 220, so the side is 154 and the
// knob lies at x 23, y 65. Widths of 20 or less give a zero-sized knob.
juce::Rectangle<int> MacroModule::computeKnobBounds (int width, int height) noexcept
{
    const auto innerWidth = width < 21 ? 0 : width - 20;
    const auto knobHeight = juce::jmax (0, height - 80);
    const auto side = juce::jmin (innerWidth, knobHeight, maximumKnobSide);
    return { (innerWidth - side) / 2 + 10, (knobHeight - side) / 2 + 32, side, side };
}

// For a 200 x 300 card the area is x 10, y 34, 180 wide and 234 tall: the card's inner height less
// the title, the footer and 6 px.
juce::Rectangle<int> MacroModule::computeMotifArea (int width, int height) noexcept
{
    const auto rows = cardRows (height);
    const auto inner = juce::jmax (width - 18, 0);
    return { 10, rows.titleHeight + 12, juce::jmax (inner - 2, 0),
             juce::jmax (rows.inner - rows.titleHeight - rows.footerHeight - 6, 0) };
}

void MacroModule::resized()
{
    knob.setBounds (computeKnobBounds (getWidth(), getHeight()));
}

void MacroModule::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    paintPanel (g, getLocalBounds(), true, false);

    const auto rows = cardRows (h);
    const auto inner = juce::jmax (w - 18, 0);
    const auto footerTop = h - 9 - rows.footerHeight;
    // Clamped before easing so that a value outside 0 .. 1 cannot push the motif past its full
    // size.
    const auto value = juce::jlimit (0.0, 1.0, knob.getValue());
    const auto area = computeMotifArea (w, h).toFloat();

    // Dragging the knob wins over hovering, and isMouseOver (true) also counts the mouse over the
    // knob itself.
    const auto highlight = knob.isMouseButtonDown() ? draggedHighlight : (isMouseOver (true) ? hoveredHighlight : 0.0f);
    const MotifFrame frame { area.getX(), area.getY(), area.getWidth(), area.getHeight(), area.getY() + area.getHeight() / 2.0f,
                             smoothStepUnit ((float) value), highlight, animationPhase, colour };

    switch (motifIndex)
    {
        case 0:  paintMeltMotif (g, frame); break;
        case 1:  paintPulseMotif (g, frame); break;
        case 2:  paintDriftMotif (g, frame); break;
        default: paintSpaceMotif (g, frame); break;
    }

    g.setColour (palette::textPrimary);
    drawTextLine (g, name, juce::Rectangle<int> (9, 9, inner, rows.titleHeight), juce::Justification::centred,
                  makeUiFont (14.0f, juce::Font::bold));

    // A 58 x 18 pill centred across the inner width, placed vertically from the footer's height
    // less 10. With the usual 20 px footer it sits 4 px above the footer's top.
    const juce::Rectangle<float> pill { (float) ((inner - 58) / 2 + 9),
                                        (float) (footerTop + (juce::jmax (rows.footerHeight - 10, 0) - 18) / 2), 58.0f, 18.0f };
    g.setColour (palette::surface.withAlpha ((juce::uint8) 92));
    g.fillRoundedRectangle (pill, 4.0f);
    g.setColour (palette::outline.withAlpha ((juce::uint8) 36));
    g.drawRoundedRectangle (pill, 4.0f, 1.0f);
    g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 224));
    drawTextLine (g, formatPercent (knob.getValue(), 0), pill, juce::Justification::centred, makeUiFont (11.0f));

    g.setColour (palette::textMuted.withAlpha ((juce::uint8) 189));
    // The subtitle sits 14 px into the footer and gets whatever height is left there, down to
    // zero.
    drawTextLine (g, subtitles[(size_t) juce::jlimit (0, 3, motifIndex)],
                  juce::Rectangle<int> (9, footerTop + 14, inner, juce::jmax (rows.footerHeight - 14, 0)),
                  juce::Justification::centred, makeUiFont (10.5f, juce::Font::bold));
}

} // namespace tesseran::ui
