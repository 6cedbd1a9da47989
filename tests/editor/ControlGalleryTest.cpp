#include <gtest/gtest.h>

#include "editor/PanelPainters.h"
#include "editor/Palette.h"
#include "editor/StyleProperties.h"
#include "editor/TesseranLookAndFeel.h"
#include "tests/editor/GuiTestRig.h"

// Every control variant that the look-and-feel draws, side by side on the window's backdrop. The
// pictures are probed at pixels whose colour the palette fixes; with VANTIL_GALLERY_PNG set to a file
// path, the whole gallery is also written there for a person to look at.

using namespace tesseran::ui;
using tesseran::test::colourDistance;
using tesseran::test::composite;
using tesseran::test::countDifferentPixels;
using tesseran::test::paintToImage;
using tesseran::test::snapshotOn;

namespace
{
    constexpr int buttonWidth = 110, buttonHeight = 34;

    /** Paints a button's background with explicit hover and press flags, as the framework does while
        the mouse is over or down on it. */
    class ButtonStateCell : public juce::Component
    {
    public:
        ButtonStateCell (bool toggled, bool quiet, bool hovered, bool pressed)
            : highlighted (hovered), down (pressed)
        {
            button.setToggleState (toggled, juce::dontSendNotification);
            button.setButtonText (pressed ? "PRESSED" : "HOVER");

            if (quiet)
                style::set (button, style::quietButton);
        }

        void resized() override { button.setSize (getWidth(), getHeight()); }

        void paint (juce::Graphics& g) override
        {
            getLookAndFeel().drawButtonBackground (g, button, {}, highlighted, down);
            getLookAndFeel().drawButtonText (g, button, highlighted, down);
        }

    private:
        juce::TextButton button;
        const bool highlighted, down;
    };

    /** A painter of the look-and-feel's panels and titles in one cell. */
    class PainterCell : public juce::Component
    {
    public:
        enum class Kind { flatPanel, raisedPanel, highlightedPanel, card, titledPanel };

        explicit PainterCell (Kind kindToPaint) : kind (kindToPaint) {}

        void paint (juce::Graphics& g) override
        {
            switch (kind)
            {
                case Kind::flatPanel: paintPanel (g, getLocalBounds(), false, false); break;
                case Kind::raisedPanel: paintPanel (g, getLocalBounds(), true, false); break;
                case Kind::highlightedPanel: paintPanel (g, getLocalBounds(), true, true); break;
                case Kind::card: paintCard (g, getLocalBounds()); break;
                case Kind::titledPanel:
                    paintPanel (g, getLocalBounds(), false, false);
                    paintPanelTitle (g, panelTitleArea (getWidth(), getHeight()), "Transform");
                    break;
            }
        }

    private:
        const Kind kind;
    };

    class ControlGallery : public juce::Component
    {
    public:
        ControlGallery()
        {
            setLookAndFeel (&lookAndFeel);

            // Row 1: text buttons.
            setUpButton (normalButton, "SAVE", false, false, false);
            setUpButton (toggledButton, "CLOUD", true, false, false);
            setUpButton (quietButton, "TAPE", false, true, false);
            setUpButton (quietToggledButton, "GRAIN", true, true, false);
            setUpButton (symbolButton, "+", false, true, true);
            setUpButton (glyphButton, juce::String::charToString ((juce::juce_wchar) 0x2193), false, true, true);
            placeRow ({ &normalButton, &toggledButton, &quietButton, &quietToggledButton, &symbolButton, &glyphButton },
                      10, buttonWidth, buttonHeight);

            // Row 2: hovered and pressed backgrounds, toggle buttons and a combo box.
            placeRow ({ &hoveredCell, &pressedCell, &pressedToggledCell, &toggleOff, &toggleOn, &combo }, 60, buttonWidth, buttonHeight);
            toggleOff.setButtonText ("Loop");
            toggleOn.setButtonText ("Freeze");
            toggleOn.setToggleState (true, juce::dontSendNotification);
            combo.addItemList ({ "Draft", "Standard", "High" }, 1);
            combo.setSelectedId (2, juce::dontSendNotification);

            // Row 3: linear sliders.
            for (auto* slider : linearSliders())
            {
                slider->setSliderStyle (juce::Slider::LinearHorizontal);
                slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
                slider->setRange (0.0, 1.0);
                slider->setValue (0.4, juce::dontSendNotification);
                slider->setColour (juce::Slider::trackColourId, palette::accentMint);
            }

            style::set (barSlider, style::modulationBar);
            style::set (primaryBarSlider, style::modulationBar);
            style::set (primaryBarSlider, style::primaryModulationBar);
            style::set (primaryWithoutBarSlider, style::primaryModulationBar);
            linearBarSlider.setSliderStyle (juce::Slider::LinearBar);
            verticalSlider.setSliderStyle (juce::Slider::LinearVertical);
            placeRow ({ &plainSlider, &barSlider, &primaryBarSlider, &primaryWithoutBarSlider, &linearBarSlider }, 110, 140, 28);
            addAndMakeVisible (verticalSlider);
            verticalSlider.setBounds (760, 100, 28, 120);

            // Row 4: knobs.
            for (auto* knob : knobs())
            {
                knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
                knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
                knob->setRange (0.0, 1.0);
                knob->setValue (0.65, juce::dontSendNotification);
            }

            primaryKnob.setColour (juce::Slider::rotarySliderFillColourId, palette::accentSoft);
            style::set (primaryKnob, style::primaryKnob);
            normalKnob.setColour (juce::Slider::rotarySliderFillColourId, palette::accentSky);
            transparentKnob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);
            blueKnob.setColour (juce::Slider::rotarySliderFillColourId, palette::accentBlue);
            placeRow ({ &normalKnob, &primaryKnob, &transparentKnob, &blueKnob }, 160, 90, 90);
            addAndMakeVisible (tinyKnob);
            tinyKnob.setBounds (440, 200, 10, 10);

            // Row 5: panels, card and title.
            placeRow ({ &flatPanel, &raisedPanel, &highlightedPanel, &card, &titledPanel }, 270, 140, 90);

            setSize (820, 370);
        }

        ~ControlGallery() override { setLookAndFeel (nullptr); }

        void paint (juce::Graphics& g) override { g.fillAll (palette::backdrop); }

        std::vector<juce::Slider*> linearSliders()
        {
            return { &plainSlider, &barSlider, &primaryBarSlider, &primaryWithoutBarSlider, &linearBarSlider, &verticalSlider };
        }

        std::vector<juce::Slider*> knobs() { return { &normalKnob, &primaryKnob, &transparentKnob, &blueKnob, &tinyKnob }; }

        TesseranLookAndFeel lookAndFeel;
        juce::TextButton normalButton, toggledButton, quietButton, quietToggledButton, symbolButton, glyphButton;
        ButtonStateCell hoveredCell { false, false, true, false }, pressedCell { false, false, true, true },
            pressedToggledCell { true, false, true, true };
        juce::ToggleButton toggleOff, toggleOn;
        juce::ComboBox combo;
        juce::Slider plainSlider, barSlider, primaryBarSlider, primaryWithoutBarSlider, linearBarSlider, verticalSlider;
        juce::Slider normalKnob, primaryKnob, transparentKnob, blueKnob, tinyKnob;
        PainterCell flatPanel { PainterCell::Kind::flatPanel }, raisedPanel { PainterCell::Kind::raisedPanel },
            highlightedPanel { PainterCell::Kind::highlightedPanel }, card { PainterCell::Kind::card },
            titledPanel { PainterCell::Kind::titledPanel };

    private:
        void setUpButton (juce::TextButton& button, const juce::String& text, bool toggled, bool quiet, bool symbol)
        {
            button.setButtonText (text);
            button.setToggleState (toggled, juce::dontSendNotification);

            if (quiet)
                style::set (button, style::quietButton);

            if (symbol)
                style::set (button, style::symbolButton);
        }

        void placeRow (std::initializer_list<juce::Component*> components, int y, int width, int height)
        {
            int x = 10;

            for (auto* component : components)
            {
                addAndMakeVisible (component);
                component->setBounds (x, y, width, height);
                x += width + 12;
            }
        }
    };

    juce::Image galleryImage (ControlGallery& gallery)
    {
        return gallery.createComponentSnapshot (gallery.getLocalBounds());
    }

    juce::Colour pixelIn (const juce::Image& image, const juce::Component& component, int x, int y)
    {
        return image.getPixelAt (component.getX() + x, component.getY() + y);
    }

    // The colour a vertical gradient shows at row y of a component h pixels high, whose inner
    // rectangle runs from 0.5 to h - 0.5.
    juce::Colour gradientAt (juce::Colour top, juce::Colour bottom, int height, int y)
    {
        const auto proportion = juce::jlimit (0.0f, 1.0f, ((float) y + 0.5f - 0.5f) / (float) juce::jmax (height - 1, 1));
        return top.interpolatedWith (bottom, proportion);
    }

} // namespace

TEST (ControlGallery, DrawsEveryVariantAndWritesThePictureOnRequest)
{
    ControlGallery gallery;
    const auto image = galleryImage (gallery);
    ASSERT_EQ (image.getWidth(), 820);

    const auto path = juce::SystemStats::getEnvironmentVariable ("VANTIL_GALLERY_PNG", {});

    if (path.isNotEmpty())
    {
        juce::File file (path);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }

    // Every cell draws something on the backdrop.
    for (auto* child : gallery.getChildren())
    {
        int drawn = 0;

        for (int y = child->getY(); y < child->getBottom(); ++y)
            for (int x = child->getX(); x < child->getRight(); ++x)
                if (image.getPixelAt (x, y) != palette::backdrop)
                    ++drawn;

        EXPECT_GT (drawn, 0) << child->getBounds().toString();
    }
}

TEST (ControlGallery, FillsButtonsWithTheirStatesColours)
{
    ControlGallery gallery;
    const auto image = galleryImage (gallery);

    struct Case
    {
        const char* what;
        juce::Component* cell;
        ButtonLook look;
    };

    const Case cases[] {
        { "normal", &gallery.normalButton, chooseButtonLook (false, false, false, false, false) },
        { "toggled", &gallery.toggledButton, chooseButtonLook (true, false, false, false, false) },
        { "quiet", &gallery.quietButton, chooseButtonLook (false, true, false, false, false) },
        { "quiet toggled", &gallery.quietToggledButton, chooseButtonLook (true, true, false, false, false) },
        { "hovered", &gallery.hoveredCell, chooseButtonLook (false, false, true, false, false) },
        { "pressed", &gallery.pressedCell, chooseButtonLook (false, false, true, true, false) },
        { "pressed toggled", &gallery.pressedToggledCell, chooseButtonLook (true, false, true, true, false) },
        { "toggle button off", &gallery.toggleOff, chooseButtonLook (false, false, false, false, false) },
        { "toggle button on", &gallery.toggleOn, chooseButtonLook (true, false, false, false, false) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Left of the text, halfway down: the fill's gradient over the backdrop.
        for (const auto y : { 6, buttonHeight / 2, buttonHeight - 7 })
        {
            const auto expected = composite (palette::backdrop, gradientAt (c.look.gradientTop, c.look.gradientBottom, buttonHeight, y));
            EXPECT_LE (colourDistance (pixelIn (image, *c.cell, 4, y), expected), 3) << "row " << y;
        }

        // The outline crosses the middle of the top edge.
        const auto edge = pixelIn (image, *c.cell, buttonWidth / 2, 0);
        EXPECT_GT (colourDistance (edge, palette::backdrop), 0);
    }

    // The toggled fill is the selection blue; the untoggled one stays dark.
    const auto toggled = pixelIn (image, gallery.toggledButton, 4, buttonHeight / 2);
    EXPECT_GT ((int) toggled.getBlue(), (int) toggled.getRed() + 80);
    EXPECT_LT (pixelIn (image, gallery.quietButton, 4, buttonHeight / 2).getBrightness(), 0.1f);
}

TEST (ControlGallery, WritesButtonTextInTheStatesColour)
{
    ControlGallery gallery;
    const auto image = galleryImage (gallery);

    // The brightest text pixel of a button is close to its text colour over the fill.
    const auto brightest = [&image] (const juce::Component& c)
    {
        juce::Colour best = palette::backdrop;

        for (int y = c.getY(); y < c.getBottom(); ++y)
            for (int x = c.getX() + 8; x < c.getRight() - 8; ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                    best = image.getPixelAt (x, y);

        return best;
    };

    EXPECT_LE (colourDistance (brightest (gallery.toggledButton), palette::textPrimary), 24);
    EXPECT_LE (colourDistance (brightest (gallery.normalButton), palette::textSecondary), 30);
    EXPECT_LE (colourDistance (brightest (gallery.toggleOn), palette::textPrimary), 24);
    EXPECT_LE (colourDistance (brightest (gallery.toggleOff), palette::textSecondary), 30);
}

TEST (ControlGallery, DrawsLinearSlidersAsTracksAndBars)
{
    ControlGallery gallery;
    const auto image = galleryImage (gallery);
    const auto middle = 28 / 2;

    // Plain: the value part in the slider's track colour, the rest in the faint outline track.
    const auto& plain = gallery.plainSlider;
    EXPECT_LE (colourDistance (pixelIn (image, plain, 20, middle), palette::accentMint), 3);
    EXPECT_LE (colourDistance (pixelIn (image, plain, plain.getWidth() - 20, middle),
                               composite (palette::backdrop, palette::outline.withAlpha ((juce::uint8) 117))), 3);

    // Bar: a heavier, translucent value part over a raised track.
    const auto& bar = gallery.barSlider;
    const auto barValue = pixelIn (image, bar, 20, middle);
    EXPECT_GT (colourDistance (barValue, palette::accentMint), 20);
    EXPECT_GT ((int) barValue.getGreen(), 120);
    EXPECT_LE (colourDistance (pixelIn (image, bar, bar.getWidth() - 20, middle),
                               composite (palette::backdrop, palette::surfaceRaised.withAlpha (0.62f))), 4);

    // A primary bar starts in the accent: its first full column, two pixels after the track begins.
    const auto& primary = gallery.primaryBarSlider;
    int trackStart = 0;

    while (trackStart < primary.getWidth() && colourDistance (pixelIn (image, primary, trackStart, middle), palette::backdrop) < 40)
        ++trackStart;

    EXPECT_LE (colourDistance (pixelIn (image, primary, trackStart + 2, middle),
                               composite (palette::backdrop, palette::accent.withAlpha (0.96f))), 20);

    // How many rows the value part covers, from the column's colour relative to its middle row: the
    // plain track is 3 px high, the bar 5 px and the primary bar 6 px.
    const auto coveredRows = [&image, middle] (const juce::Slider& slider)
    {
        const auto full = (float) colourDistance (pixelIn (image, slider, 20, middle), palette::backdrop);
        auto rows = 0.0f;

        for (int y = 0; y < slider.getHeight(); ++y)
            rows += juce::jmin (1.0f, (float) colourDistance (pixelIn (image, slider, 20, y), palette::backdrop) / full);

        return rows;
    };

    EXPECT_NEAR (coveredRows (plain), 3.0f, 0.4f);
    EXPECT_NEAR (coveredRows (bar), 5.0f, 0.6f);
    EXPECT_NEAR (coveredRows (primary), 6.0f, 0.6f);
}

TEST (ControlGallery, LeavesOtherSliderStylesAndALonePrimaryFlagToTheirBaseDrawing)
{
    ControlGallery gallery;
    juce::LookAndFeel_V4 base;
    auto& slider = gallery.plainSlider;

    // The same call into both look-and-feels, for every style but the horizontal one.
    const auto draw = [&slider] (juce::LookAndFeel& lookAndFeel, juce::Slider::SliderStyle sliderStyle)
    {
        return paintToImage (60, 60, palette::backdrop, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawLinearSlider (g, 4, 4, 52, 52, 30.0f, 14.0f, 44.0f, sliderStyle, slider);
        });
    };

    for (const auto sliderStyle : { juce::Slider::LinearVertical, juce::Slider::LinearBar, juce::Slider::LinearBarVertical,
                                    juce::Slider::TwoValueHorizontal, juce::Slider::ThreeValueVertical })
    {
        SCOPED_TRACE (sliderStyle);
        EXPECT_EQ (countDifferentPixels (draw (gallery.lookAndFeel, sliderStyle), draw (base, sliderStyle)), 0);
    }

    // The vertical slider on the gallery is the base drawing too.
    gallery.verticalSlider.setLookAndFeel (&base);
    const auto baseVertical = snapshotOn (gallery.verticalSlider, palette::backdrop);
    gallery.verticalSlider.setLookAndFeel (nullptr);
    EXPECT_EQ (countDifferentPixels (snapshotOn (gallery.verticalSlider, palette::backdrop), baseVertical), 0);

    // The primary flag without the bar flag draws the plain track.
    gallery.primaryWithoutBarSlider.setBounds (gallery.plainSlider.getBounds());
    EXPECT_EQ (countDifferentPixels (snapshotOn (gallery.primaryWithoutBarSlider, palette::backdrop),
                                     snapshotOn (gallery.plainSlider, palette::backdrop)), 0);
}

TEST (ControlGallery, DrawsKnobsInTheirAccentAndFallsBackToBlue)
{
    ControlGallery gallery;
    const auto image = galleryImage (gallery);

    // A transparent fill colour draws exactly as the default blue accent.
    EXPECT_EQ (countDifferentPixels (snapshotOn (gallery.transparentKnob, palette::backdrop),
                                     snapshotOn (gallery.blueKnob, palette::backdrop)), 0);

    // The value arc starts at the rotary start angle, lower left of the knob: its colour is the accent.
    const auto arcColourNear = [&image] (const juce::Slider& knob, float inset, float arcInset, juce::Colour accent)
    {
        const auto geometry = rotaryGeometry (0, 0, knob.getWidth(), knob.getHeight(), inset);
        const auto angle = knob.getRotaryParameters().startAngleRadians + 0.3f;
        const auto r = geometry.radius - arcInset;
        const auto x = juce::roundToInt (geometry.centre.x + std::sin (angle) * r);
        const auto y = juce::roundToInt (geometry.centre.y - std::cos (angle) * r);
        return colourDistance (pixelIn (image, knob, x, y), accent);
    };

    EXPECT_LE (arcColourNear (gallery.normalKnob, 7.0f, 1.8f, palette::accentSky), 40);
    EXPECT_LE (arcColourNear (gallery.primaryKnob, 5.0f, 1.0f, palette::accentSoft), 40);
    EXPECT_LE (arcColourNear (gallery.blueKnob, 7.0f, 1.8f, palette::accentBlue), 40);

    // A knob too small for its inset draws only about its centre: drawn into a larger picture,
    // nothing reaches past the 10 x 10 area it was given (a component would clip it anyway).
    auto& tiny = gallery.tinyKnob;
    const juce::Rectangle<int> area { 20, 20, 10, 10 };
    const auto rotary = tiny.getRotaryParameters();
    const auto picture = paintToImage (50, 50, palette::backdrop, [&] (juce::Graphics& g)
    {
        gallery.lookAndFeel.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0.65f,
                                              rotary.startAngleRadians, rotary.endAngleRadians, tiny);
    });

    int outside = 0, inside = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (picture.getPixelAt (x, y) != palette::backdrop)
                ++(area.contains (x, y) ? inside : outside);

    EXPECT_GT (inside, 0);
    EXPECT_EQ (outside, 0);
}

TEST (ControlGallery, DrawsComboBoxesWithTheirArrow)
{
    ControlGallery gallery;
    const auto image = galleryImage (gallery);
    const auto& combo = gallery.combo;

    const auto fill = composite (palette::backdrop, gradientAt (palette::surfaceRaised.withAlpha ((juce::uint8) 168),
                                                                palette::surface.withAlpha ((juce::uint8) 245),
                                                                combo.getHeight(), combo.getHeight() / 2));
    EXPECT_LE (colourDistance (pixelIn (image, combo, 3, combo.getHeight() / 2), fill), 3);

    // The chevron's bottom point, at (w - 13, h / 2 + 2), is drawn in the secondary text colour.
    const auto tip = pixelIn (image, combo, combo.getWidth() - 13, combo.getHeight() / 2 + 1);
    EXPECT_GT (tip.getPerceivedBrightness(), 0.3f);
}

TEST (ControlGallery, PaintsPanelsCardsAndTitles)
{
    ControlGallery gallery;
    const auto image = galleryImage (gallery);
    const auto height = gallery.flatPanel.getHeight();
    const auto middle = height / 2;

    // Flat and raised gradients halfway down.
    EXPECT_LE (colourDistance (pixelIn (image, gallery.flatPanel, 70, middle),
                               composite (palette::backdrop, gradientAt (palette::panelTop, palette::surface, height, middle))), 3);
    EXPECT_LE (colourDistance (pixelIn (image, gallery.raisedPanel, 70, middle),
                               composite (palette::backdrop, gradientAt (palette::surfaceRaised.withAlpha ((juce::uint8) 230),
                                                                         palette::surfaceRaisedLow.withAlpha ((juce::uint8) 245),
                                                                         height, middle))), 3);

    // A highlighted panel adds an accent wash inside and a blue outline.
    const auto raisedMiddle = pixelIn (image, gallery.raisedPanel, 70, middle);
    const auto highlightedMiddle = pixelIn (image, gallery.highlightedPanel, 70, middle);
    EXPECT_LE (colourDistance (highlightedMiddle, composite (raisedMiddle, palette::accent.withAlpha ((juce::uint8) 17))), 3);
    const auto highlightedEdge = pixelIn (image, gallery.highlightedPanel, 70, 0);
    const auto plainEdge = pixelIn (image, gallery.raisedPanel, 70, 0);
    EXPECT_GT ((int) highlightedEdge.getBlue() - (int) plainEdge.getBlue(), 30);

    // The card's gradient passes the deep surface at 55 % of its height.
    const auto cardRow = (int) (0.55f * (float) (height - 1));
    EXPECT_LE (colourDistance (pixelIn (image, gallery.card, 70, cardRow),
                               composite (palette::surfaceDeep, palette::accent.withAlpha ((juce::uint8) 10))), 4);

    // The title is written in upper case, in the accent colour, inside its area only.
    const auto title = [] (const juce::String& text)
    {
        return paintToImage (140, 40, palette::backdrop, [&text] (juce::Graphics& g) { paintPanelTitle (g, panelTitleArea (140, 40), text); });
    };

    const auto transform = title ("Transform");
    EXPECT_EQ (countDifferentPixels (transform, title ("TRANSFORM")), 0);
    EXPECT_GT (countDifferentPixels (transform, title ("")), 20);

    juce::Colour brightest = palette::backdrop;

    for (int y = 0; y < transform.getHeight(); ++y)
        for (int x = 0; x < transform.getWidth(); ++x)
        {
            const auto inside = panelTitleArea (140, 40).contains (x, y);

            if (! inside)
            {
                EXPECT_EQ (transform.getPixelAt (x, y), palette::backdrop) << x << ", " << y;
            }
            else if (transform.getPixelAt (x, y).getPerceivedBrightness() > brightest.getPerceivedBrightness())
            {
                brightest = transform.getPixelAt (x, y);
            }
        }

    EXPECT_LE (colourDistance (brightest, composite (palette::backdrop, palette::accent.withAlpha ((juce::uint8) 235))), 12);
}

// A window repaints only what changed: a knob inside a panel, a card on the strip. Whatever part of a
// panel is repainted gets the pixels the whole panel has there: exactly inside it, and within the
// renderer's own rounding where the repaint cuts through the rounded corners and the outline.
TEST (PanelPainters, ARepaintOfAnyPartOfAPanelDrawsWhatTheWholePanelDrawsThere)
{
    constexpr int width = 160, height = 120;

    struct Repaint
    {
        juce::Rectangle<int> area;
        int tolerance;
    };

    // Inside, clear of the corners; along the top and the left edge, just clear of the outline; over a
    // corner; a one-pixel line at the outline's inner side; a band across the whole panel.
    const Repaint repaints[] { { { 40, 30, 50, 40 }, 0 }, { { 9, 3, 100, 20 }, 0 }, { { 3, 9, 10, 100 }, 0 },
                               { { 0, 0, 20, 20 }, 3 }, { { 3, 2, 150, 1 }, 3 }, { { 0, 50, width, 10 }, 3 } };

    for (const auto& [raised, highlighted] : { std::pair { false, false }, { true, false }, { true, true } })
    {
        const auto panel = [raised = raised, highlighted = highlighted] (juce::Rectangle<int> repainted)
        {
            return paintToImage (width, height, palette::backdrop, [&] (juce::Graphics& g)
            {
                g.reduceClipRegion (repainted);
                paintPanel (g, { width, height }, raised, highlighted);
            });
        };

        const auto whole = panel ({ width, height });

        for (const auto& repaint : repaints)
        {
            const auto part = panel (repaint.area);
            EXPECT_EQ (countDifferentPixels (part.getClippedImage (repaint.area), whole.getClippedImage (repaint.area), repaint.tolerance), 0)
                << repaint.area.toString() << (raised ? " raised" : " flat") << (highlighted ? " highlighted" : "");
        }
    }
}

// A focused control draws its focus mark; focus needs a window, so this runs on the suite's display.
TEST (ControlGallery, MarksTheFocusedControl)
{
    if (! tesseran::test::prepareDesktopWindows())
        GTEST_SKIP() << "keyboard focus needs a window (run under xvfb-run)";

    ControlGallery gallery;
    gallery.setWantsKeyboardFocus (true);
    gallery.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    gallery.setVisible (true);
    gallery.toFront (true);

    for (auto* control : std::initializer_list<juce::Component*> { &gallery.normalButton, &gallery.plainSlider, &gallery.normalKnob, &gallery.combo })
    {
        // Asked again while waiting: a window that the window system has not shown yet takes no focus.
        ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([&gallery, control]
        {
            gallery.grabKeyboardFocus();
            return gallery.hasKeyboardFocus (false) && ! control->hasKeyboardFocus (true);
        }));
        const auto unfocused = snapshotOn (*control, palette::backdrop);

        control->setWantsKeyboardFocus (true);
        ASSERT_TRUE (tesseran::test::pumpMessagesUntil ([control]
        {
            control->grabKeyboardFocus();
            return control->hasKeyboardFocus (true);
        })) << "no keyboard focus for " << control->getBounds().toString();

        // The button's outline is faint: its focus mark is a thicker line of the same colour.
        EXPECT_GT (countDifferentPixels (snapshotOn (*control, palette::backdrop), unfocused, 1), 20)
            << control->getBounds().toString();
    }

    gallery.removeFromDesktop();
}
