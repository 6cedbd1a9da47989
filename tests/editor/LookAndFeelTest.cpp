/*
 * Checks the window's look-and-feel at two levels: the choosing functions that turn a control's
 * state into colours, sizes and geometry, and the TesseranLookAndFeel class that applies them to
 * framework components. The rule tests call functions such as chooseButtonLook, chooseRotaryLook
 * and idealPopupItemSize with tables of cases and compare each field exactly. The class tests
 * build real buttons and combo boxes, hand them the look-and-feel, and check label bounds, menu
 * options or pixels taken with snapshotOn. Each component given the look-and-feel has it set back
 * to nullptr before the test ends.
 */
#include <gtest/gtest.h>

#include "editor/Palette.h"
#include "editor/StyleProperties.h"
#include "editor/TesseranLookAndFeel.h"
#include "editor/UiText.h"
#include "tests/editor/GuiTestRig.h"

#include <cmath>
#include <limits>

using namespace tesseran::ui;

namespace
{
    // Compares the packed ARGB values, so a difference in alpha alone also fails; on failure both
    // colours are printed in readable form, alpha included.
    void expectColour (juce::Colour actual, juce::Colour expected)
    {
        EXPECT_EQ (actual.getARGB(), expected.getARGB())
            << actual.toDisplayString (true) << " instead of " << expected.toDisplayString (true);
    }
} // namespace

TEST (LookAndFeelRules, ClampsAlphaBeforeApplyingIt)
{
    struct Case
    {
        float alpha;
        juce::uint8 expected;
    };

    // Alpha is clamped to 0..1 and then scaled to a byte. 0.16 x 255 = 40.8 is expected as 41 and
    // 0.76 x 255 = 193.8 as 194, which shows rounding to the nearest byte. NaN is expected to give
    // 0 and infinity 255.
    const Case cases[] {
        { -1.0f, 0 }, { 0.0f, 0 }, { 0.16f, 41 }, { 0.76f, 194 }, { 1.0f, 255 }, { 7.0f, 255 },
        { std::numeric_limits<float>::quiet_NaN(), 0 }, { std::numeric_limits<float>::infinity(), 255 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.alpha);
        const auto colour = withAlphaClamped (palette::accent, c.alpha);
        EXPECT_EQ (colour.getAlpha(), c.expected);
        // Only the alpha changes: restoring full alpha gives back the accent unchanged.
        EXPECT_EQ (colour.withAlpha ((juce::uint8) 255), palette::accent);
    }
}

TEST (LookAndFeelRules, ChoosesTheButtonFillAndOutlineFromItsState)
{
    struct Case
    {
        const char* what;
        bool toggled, quiet, highlighted, down, focused;
        juce::Colour fill, outline;
        float thickness;
    };

    // Shared by two cases: the idle toggled fill and, brightened by 0.18, the pressed toggled
    // fill.
    const auto selection194 = palette::selection.withAlpha ((juce::uint8) 194);

    // Each case gives the five flags in the order chooseButtonLook takes them: toggled, quiet,
    // highlighted, down, focused. A quiet untoggled button gets the faintest fill and outline. The
    // hovered and focused case brightens the fill by 0.08 and doubles the outline from 0.8 to 1.6.
    const Case cases[] {
        { "quiet, untoggled, idle", false, true, false, false, false,
          palette::surface.withAlpha ((juce::uint8) 76), palette::outline.withAlpha ((juce::uint8) 41), 0.8f },
        { "normal, untoggled, idle", false, false, false, false, false,
          palette::surfaceRaisedLow.withAlpha ((juce::uint8) 209), palette::outline.withAlpha ((juce::uint8) 87), 0.8f },
        { "toggled, idle", true, false, false, false, false,
          selection194, palette::accent.withAlpha ((juce::uint8) 128), 0.8f },
        { "quiet, toggled, idle", true, true, false, false, false,
          palette::selection.withAlpha ((juce::uint8) 117), palette::accent.withAlpha ((juce::uint8) 107), 0.8f },
        { "toggled, pressed", true, false, true, true, false,
          selection194.brighter (0.18f), palette::accent.withAlpha ((juce::uint8) 128), 0.8f },
        { "untoggled, hovered, focused", false, false, true, false, true,
          palette::surfaceRaisedLow.withAlpha ((juce::uint8) 209).brighter (0.08f), palette::outline.withAlpha ((juce::uint8) 87), 1.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto look = chooseButtonLook (c.toggled, c.quiet, c.highlighted, c.down, c.focused);
        expectColour (look.fill, c.fill);
        // The gradient is derived from the chosen fill, so each case also pins its top at 0.08
        // brighter and its bottom at 0.1 darker.
        expectColour (look.gradientTop, c.fill.brighter (0.08f));
        expectColour (look.gradientBottom, c.fill.darker (0.1f));
        expectColour (look.outline, c.outline);
        EXPECT_FLOAT_EQ (look.outlineThickness, c.thickness);
    }

    // Brightening keeps the alpha: a pressed toggled button stays at 194.
    EXPECT_EQ (chooseButtonLook (true, false, false, true, false).fill.getAlpha(), 194);
}

TEST (LookAndFeelRules, SizesButtonTextByTheButtonsHeight)
{
    struct Case
    {
        bool toggled, symbol;
        int height;
        float fontHeight;
        bool bold;
        int inset;
    };

    // Text buttons use 0.4 of the height and symbol buttons 0.54; from the cases, text stays
    // between 11 and 14 and symbols between 15 and 20. So 30 x 0.4 = 12 is kept, 36 x 0.54 = 19.44
    // stays under 20, and 20 x 0.54 = 10.8 rises to 15. Symbols get a 2-px inset against 7 for
    // text, and are bold, as toggled text is.
    const Case cases[] {
        { false, false, 20, 11.0f, false, 7 },  // 0.4 x 20 = 8, raised to 11
        { false, false, 30, 12.0f, false, 7 },
        { true, false, 36, 14.0f, true, 7 },    // 14.4, lowered to 14; bold when toggled
        { false, true, 40, 20.0f, true, 2 },    // 0.54 x 40 = 21.6, lowered to 20
        { false, true, 20, 15.0f, true, 2 },
        { false, true, 36, 19.44f, true, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.height) + (c.symbol ? " symbol" : "") + (c.toggled ? " toggled" : ""));
        const auto look = chooseButtonTextLook (c.toggled, c.symbol, c.height);
        EXPECT_FLOAT_EQ (look.fontHeight, c.fontHeight);
        EXPECT_EQ (look.bold, c.bold);
        EXPECT_EQ (look.insetX, c.inset);
    }

    expectColour (chooseButtonTextLook (true, false, 30).colour, palette::textPrimary.withAlpha ((juce::uint8) 242));
    expectColour (chooseButtonTextLook (false, true, 30).colour, palette::textSecondary.withAlpha ((juce::uint8) 224));

    // The text area is the button inset by insetX on each side and by 2 px at top and bottom: 100
    // x 30 with an inset of 7 gives 86 x 26 at (7, 2). A 10 x 3 button, too small for the insets,
    // gives zero width and height rather than negative ones.
    EXPECT_EQ (buttonTextArea (100, 30, 7), juce::Rectangle<int> (7, 2, 86, 26));
    EXPECT_EQ (buttonTextArea (10, 3, 7), juce::Rectangle<int> (7, 2, 0, 0));
}

TEST (LookAndFeelRules, DrawsModulationBarsHeavierThanPlainTracks)
{
    const auto value = juce::Colour (0xff336699);

    // The two flags say whether the slider is a modulation bar and whether it is the primary one.
    const auto plain = chooseLinearSliderLook (false, false, value);
    EXPECT_FLOAT_EQ (plain.trackHeight, 3.0f);
    // The corner is half the track height in every case: 3 gives 1.5, 5 gives 2.5 and 6 gives 3.
    EXPECT_FLOAT_EQ (plain.trackCorner, 1.5f);
    expectColour (plain.track, palette::outline.withAlpha ((juce::uint8) 117));
    EXPECT_FALSE (plain.trackOutlined);
    EXPECT_FALSE (plain.valueGradient);
    // A plain track fills its value part with the value colour as given, without a gradient or a
    // halo.
    expectColour (plain.valueStart, value);
    EXPECT_FLOAT_EQ (plain.thumbDiameter, 7.0f);
    expectColour (plain.thumb, palette::textSecondary.withAlpha ((juce::uint8) 240));
    EXPECT_FALSE (plain.halo);

    // The primary flag counts only together with the bar.
    const auto primaryAlone = chooseLinearSliderLook (false, true, value);
    EXPECT_FLOAT_EQ (primaryAlone.trackHeight, 3.0f);

    const auto bar = chooseLinearSliderLook (true, false, value);
    EXPECT_FLOAT_EQ (bar.trackHeight, 5.0f);
    EXPECT_FLOAT_EQ (bar.trackCorner, 2.5f);
    expectColour (bar.track, palette::surfaceRaised.withAlpha (0.62f));
    EXPECT_TRUE (bar.trackOutlined);
    expectColour (bar.trackOutline, palette::outline.withAlpha (0.28f));
    EXPECT_TRUE (bar.valueGradient);
    expectColour (bar.valueStart, value.withAlpha (0.82f));
    // The bar's value gradient runs from the value colour at 0.82 alpha to a 0.24-darker copy at
    // 0.56.
    expectColour (bar.valueEnd, value.darker (0.24f).withAlpha (0.56f));
    EXPECT_FLOAT_EQ (bar.thumbDiameter, 7.0f);
    expectColour (bar.thumb, palette::textSecondary.withAlpha ((juce::uint8) 240));
    EXPECT_TRUE (bar.halo);
    expectColour (bar.haloColour, value.withAlpha (0.18f));

    // The primary bar is a step heavier throughout: a track 6 high, a more opaque track and
    // outline, a gradient that starts from the accent instead of the value colour, a larger,
    // brighter thumb and a stronger halo.
    const auto primary = chooseLinearSliderLook (true, true, value);
    EXPECT_FLOAT_EQ (primary.trackHeight, 6.0f);
    EXPECT_FLOAT_EQ (primary.trackCorner, 3.0f);
    expectColour (primary.track, palette::surfaceRaised.withAlpha (0.74f));
    expectColour (primary.trackOutline, palette::outline.withAlpha (0.34f));
    expectColour (primary.valueStart, palette::accent.withAlpha (0.96f));
    expectColour (primary.valueEnd, value.darker (0.24f).withAlpha (0.7f));
    EXPECT_FLOAT_EQ (primary.thumbDiameter, 8.0f);
    expectColour (primary.thumb, palette::textPrimary.withAlpha ((juce::uint8) 240));
    expectColour (primary.haloColour, value.withAlpha (0.28f));
}

TEST (LookAndFeelRules, ChoosesTheKnobsAccentSizesAndGlow)
{
    const auto fill = juce::Colour (0xff58c9ff);

    // A transparent fill colour falls back to the default knob accent.
    expectColour (chooseRotaryLook (false, juce::Colours::transparentBlack, false).accent, palette::accentBlue);
    // Only a fully transparent fill falls back: alpha 0 gives palette::accentBlue, while alpha 1
    // keeps the fill as it is.
    expectColour (chooseRotaryLook (false, fill.withAlpha ((juce::uint8) 0), false).accent, palette::accentBlue);
    expectColour (chooseRotaryLook (false, fill.withAlpha ((juce::uint8) 1), false).accent, fill.withAlpha ((juce::uint8) 1));
    expectColour (chooseRotaryLook (true, fill, false).accent, fill);

    struct Case
    {
        bool primary, hot;
        float glowAlpha;
    };

    // Hot raises the glow from 0.085 to 0.18 alpha, and a normal knob takes 0.48 of either, so a
    // hot normal knob glows at 0.18 x 0.48 = 0.0864.
    const Case glows[] { { true, true, 0.18f }, { true, false, 0.085f }, { false, true, 0.18f * 0.48f }, { false, false, 0.085f * 0.48f } };

    for (const auto& c : glows)
    {
        SCOPED_TRACE (juce::String (c.primary ? "primary" : "normal") + (c.hot ? ", hot" : ""));
        expectColour (chooseRotaryLook (c.primary, fill, c.hot).glow, fill.withAlpha (c.glowAlpha));
    }

    const auto primary = chooseRotaryLook (true, fill, false);
    const auto normal = chooseRotaryLook (false, fill, false);
    // Primary knobs sit closer to the edge of their box (inset 5 against 7) and draw wider arcs: a
    // track of 5.2 against 3.7 and a value of 4 against 2.8.
    EXPECT_FLOAT_EQ (primary.inset, 5.0f);
    EXPECT_FLOAT_EQ (normal.inset, 7.0f);
    EXPECT_FLOAT_EQ (primary.glowSpacing, 3.2f);
    EXPECT_FLOAT_EQ (normal.glowSpacing, 1.7f);
    EXPECT_FLOAT_EQ (primary.bodyMargin, 8.0f);
    EXPECT_FLOAT_EQ (normal.bodyMargin, 7.0f);
    EXPECT_FLOAT_EQ (primary.arcInset, 1.0f);
    EXPECT_FLOAT_EQ (normal.arcInset, 1.8f);
    EXPECT_FLOAT_EQ (primary.trackWidth, 5.2f);
    EXPECT_FLOAT_EQ (normal.trackWidth, 3.7f);
    EXPECT_FLOAT_EQ (primary.valueWidth, 4.0f);
    EXPECT_FLOAT_EQ (normal.valueWidth, 2.8f);
}

TEST (LookAndFeelRules, AKnobBoxSmallerThanTwiceTheInsetHasRadiusZero)
{
    struct Case
    {
        int x, y, width, height;
        float inset;
        juce::Rectangle<float> box;
        float radius;
    };

    // The box is the bounds shrunk by the inset on every side, and the radius is half its smaller
    // side: 80 x 60 with inset 7 gives 66 x 46 and radius 23. When a side is no larger than twice
    // the inset, the box keeps its inset origin with zero size and the radius is 0, not negative.
    const Case cases[] {
        { 0, 0, 80, 60, 7.0f, { 7.0f, 7.0f, 66.0f, 46.0f }, 23.0f },
        { 10, 20, 80, 80, 5.0f, { 15.0f, 25.0f, 70.0f, 70.0f }, 35.0f },
        { 0, 0, 10, 10, 7.0f, { 7.0f, 7.0f, 0.0f, 0.0f }, 0.0f },
        { 0, 0, 0, 0, 5.0f, { 5.0f, 5.0f, 0.0f, 0.0f }, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto geometry = rotaryGeometry (c.x, c.y, c.width, c.height, c.inset);
        EXPECT_EQ (geometry.box, c.box);
        EXPECT_FLOAT_EQ (geometry.radius, c.radius);
        // The centre is checked against the box itself, empty boxes included, whose centre is
        // their origin.
        EXPECT_EQ (geometry.centre, c.box.getCentre());
    }
}

TEST (LookAndFeelRules, SizesPopupMenuItemsAtLeast150By30)
{
    // A separator comes out 50 wide whatever its text. A standard height of 20 gives a height of
    // 2, a tenth of it, and a height of zero or less gives 10.
    EXPECT_EQ (idealPopupItemSize ({}, true, 20), juce::Point<int> (50, 2));
    EXPECT_EQ (idealPopupItemSize ({}, true, 0), juce::Point<int> (50, 10));
    EXPECT_EQ (idealPopupItemSize ({}, true, -4), juce::Point<int> (50, 10));

    // Ordinary items never come out under 150 x 30, even for a short text or a zero standard
    // height.
    EXPECT_EQ (idealPopupItemSize ("70%", false, 20), juce::Point<int> (150, 30));
    EXPECT_EQ (idealPopupItemSize ("70%", false, 0), juce::Point<int> (150, 30));

    // A long text: its width in the 15-px menu font, rounded up, plus twice the height.
    const juce::String text = "Export Diagnostic Report... and a good deal more text than fits";
    // Measured with the same font call, so the expectation follows any change in the font's
    // metrics; the height of 40 is above 30 and is kept.
    const auto textWidth = (int) std::ceil (makeUiFont (15.0f).getStringWidthFloat (text));
    EXPECT_EQ (idealPopupItemSize (text, false, 40), juce::Point<int> (textWidth + 80, 40));
}

//==============================================================================
TEST (TesseranLookAndFeel, SetsThePalettesColoursOnTheFrameworksColourIds)
{
    const TesseranLookAndFeel lookAndFeel;

    // Each pair is a framework colour id and the palette colour it must resolve to; the slider
    // text box's background and outline are fully transparent.
    const std::pair<int, juce::Colour> expected[] {
        { juce::Label::textColourId, palette::textPrimary },
        { juce::Label::textWhenEditingColourId, palette::textPrimary },
        { juce::Label::backgroundWhenEditingColourId, palette::surfaceDeep },
        { juce::TextButton::textColourOffId, palette::textSecondary },
        { juce::TextButton::textColourOnId, palette::textPrimary },
        { juce::ComboBox::textColourId, palette::textPrimary },
        { juce::ComboBox::backgroundColourId, palette::popupBackground },
        { juce::ComboBox::outlineColourId, palette::outline },
        { juce::ComboBox::arrowColourId, palette::textSecondary },
        { juce::PopupMenu::backgroundColourId, palette::popupBackground },
        { juce::PopupMenu::textColourId, palette::textPrimary },
        { juce::PopupMenu::highlightedBackgroundColourId, palette::selection },
        { juce::Slider::textBoxTextColourId, palette::textPrimary },
        { juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000) },
        { juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000) },
        { juce::TooltipWindow::backgroundColourId, palette::popupBackground },
        { juce::TooltipWindow::textColourId, palette::textPrimary },
        { juce::TooltipWindow::outlineColourId, palette::outline },
    };

    for (const auto& [id, colour] : expected)
    {
        // At run time the ids are plain numbers, so the trace shows the failing entry's id in hex.
        SCOPED_TRACE (juce::String::toHexString (id));
        expectColour (lookAndFeel.findColour (id), colour);
    }

    // Colours it does not name stay the base look-and-feel's.
    const juce::LookAndFeel_V4 base;
    expectColour (lookAndFeel.findColour (juce::Slider::thumbColourId), base.findColour (juce::Slider::thumbColourId));
}

TEST (TesseranLookAndFeel, LaysOutComboBoxesAndTheirMenus)
{
    TesseranLookAndFeel lookAndFeel;

    struct Case
    {
        int boxWidth, boxHeight;
        juce::Rectangle<int> label;
        int itemHeight, minimumWidth;
    };

    // The label is the box less 5 px on the left, 19 on the right and 1 px at top and bottom: 100
    // x 22 gives 76 x 20 at (5, 1). The menu's item height is 2 less than the box height, with a
    // floor of 30, and its minimum width is the box width, with a floor of 150, so only the 320 x
    // 44 box goes above both floors. A 10 x 1 box shrinks the label to zero size.
    const Case cases[] {
        { 100, 22, { 5, 1, 76, 20 }, 30, 150 },
        { 320, 44, { 5, 1, 296, 42 }, 42, 320 },
        { 10, 1, { 5, 1, 0, 0 }, 30, 150 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.boxWidth) + " x " + juce::String (c.boxHeight));
        juce::ComboBox box;
        juce::Label label;
        box.setSize (c.boxWidth, c.boxHeight);

        // positionComboBoxText sets the label's bounds and font from the box's size alone, so a
        // box that has never been shown still gets a layout.
        lookAndFeel.positionComboBoxText (box, label);
        EXPECT_EQ (label.getBounds(), c.label);
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.5f);
        EXPECT_FALSE (label.getFont().isBold());

        const auto options = lookAndFeel.getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getStandardItemHeight(), c.itemHeight);
        EXPECT_EQ (options.getMinimumWidth(), c.minimumWidth);
        EXPECT_EQ (options.getTargetComponent(), &box);
    }

    EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 15.0f);
    // Menus keep their own size instead of scaling with the component they open from.
    EXPECT_FALSE (lookAndFeel.shouldPopupMenuScaleWithTargetComponent (juce::PopupMenu::Options()));

    int width = 0, height = 0;
    // The framework's out-parameter form gives the same 150 x 30 floor as idealPopupItemSize.
    lookAndFeel.getIdealPopupMenuItemSize ("125%", false, 20, width, height);
    EXPECT_EQ (width, 150);
    EXPECT_EQ (height, 30);
}

TEST (TesseranLookAndFeel, AButtonsOwnColoursTakeThePlaceOfThePalettes)
{
    TesseranLookAndFeel lookAndFeel;
    const juce::Colour recording { 0xff7c2634 };

    // The record button while a take records: toggled, with its own button colour and no "on" colour.
    juce::TextButton record ("REC");
    record.setLookAndFeel (&lookAndFeel);
    record.setSize (66, 30);
    record.setToggleState (true, juce::dontSendNotification);
    record.setColour (juce::TextButton::buttonColourId, recording);

    // ownButtonFill has a value only when the button carries a fill colour of its own.
    ASSERT_TRUE (ownButtonFill (record).has_value());
    expectColour (*ownButtonFill (record), recording);
    // chooseButtonLook takes the button's own fill as an optional last argument: it takes the
    // place of the toggled selection fill, and hovering still brightens it by 0.08.
    expectColour (chooseButtonLook (true, false, false, false, false, recording).fill, recording);
    expectColour (chooseButtonLook (true, false, true, false, false, recording).fill, recording.brighter (0.08f));

    // Drawn, its middle shows the red, not the selection blue.
    const auto drawn = tesseran::test::snapshotOn (record, palette::backdrop);
    // x 6 lies inside the 7-px text inset, halfway down the 30-px button, so the pixel shows fill
    // rather than text.
    const auto middle = drawn.getPixelAt (6, 15);
    EXPECT_GT (middle.getRed(), middle.getBlue() + 40) << middle.toDisplayString (true);

    // Its colour removed, the palette's fill returns.
    record.removeColour (juce::TextButton::buttonColourId);
    EXPECT_FALSE (ownButtonFill (record).has_value());
    const auto plain = tesseran::test::snapshotOn (record, palette::backdrop).getPixelAt (6, 15);
    EXPECT_GT (plain.getBlue(), plain.getRed() + 40) << plain.toDisplayString (true);

    // A toggled button prefers its own "on" colour; an untoggled one ignores it.
    juce::TextButton badge ("BPM");
    const auto onColour = palette::accent.withAlpha ((juce::uint8) 31);
    // A transparent fill that has been set still counts as the button's own, as the check below
    // shows: a colour set to clear is not the same as no colour set.
    badge.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    badge.setColour (juce::TextButton::buttonOnColourId, onColour);
    badge.setColour (juce::TextButton::textColourOffId, palette::accent.withAlpha ((juce::uint8) 224));
    expectColour (*ownButtonFill (badge), juce::Colours::transparentBlack);
    // Untoggled, the badge's text colour comes from textColourOffId and is passed to
    // chooseButtonTextLook as an override.
    expectColour (*ownButtonTextColour (badge), palette::accent.withAlpha ((juce::uint8) 224));
    expectColour (chooseButtonTextLook (false, false, 30, ownButtonTextColour (badge)).colour,
                  palette::accent.withAlpha ((juce::uint8) 224));
    badge.setToggleState (true, juce::dontSendNotification);
    expectColour (*ownButtonFill (badge), onColour);
    // Toggled, the off colour no longer applies and no text colour for the on state was set, so
    // the button has no text colour of its own.
    EXPECT_FALSE (ownButtonTextColour (badge).has_value());

    // A button that carries nothing keeps the palette's; so does one whose colour only the
    // look-and-feel knows.
    juce::TextButton ordinary ("Play");
    ordinary.setLookAndFeel (&lookAndFeel);
    EXPECT_FALSE (ownButtonFill (ordinary).has_value());
    EXPECT_FALSE (ownButtonTextColour (ordinary).has_value());

    record.setLookAndFeel (nullptr);
    ordinary.setLookAndFeel (nullptr);
}

TEST (TesseranLookAndFeel, DrawsADisabledButtonDimmerThanAnEnabledOne)
{
    TesseranLookAndFeel lookAndFeel;

    // The total brightness of a picture of the button, over the backdrop.
    const auto brightness = [] (const juce::Image& image)
    {
        double sum = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt (x, y).getBrightness();

        return sum;
    };

    // Every kind of button the window draws: plain, quiet, toggled and a toggle button.
    juce::TextButton plain ("Undo"), quiet ("Redo"), toggled ("STEPS");
    juce::ToggleButton toggle ("Snap");
    tesseran::ui::style::set (quiet, tesseran::ui::style::quietButton);
    toggled.setToggleState (true, juce::dontSendNotification);

    for (auto* button : std::initializer_list<juce::Button*> { &plain, &quiet, &toggled, &toggle })
    {
        button->setLookAndFeel (&lookAndFeel);
        // All four buttons are drawn at 64 x 24, the size of the empty comparison image below.
        button->setSize (64, 24);

        const auto enabled = tesseran::test::snapshotOn (*button, palette::backdrop);
        button->setEnabled (false);
        const auto disabled = tesseran::test::snapshotOn (*button, palette::backdrop);

        // The disabled picture must lose more than a fifth of the summed brightness: if the
        // enabled sum is 1000, the disabled one must stay under 800.
        EXPECT_LT (brightness (disabled), brightness (enabled) * 0.8) << button->getButtonText();
        // Still drawn: the button is there, only out of use.
        EXPECT_GT (tesseran::test::countDifferentPixels (disabled, tesseran::test::paintToImage (64, 24, palette::backdrop, [] (juce::Graphics&) {})), 0)
            << button->getButtonText();

        button->setLookAndFeel (nullptr);
    }
}
