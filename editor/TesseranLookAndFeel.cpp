/*
 * Draws the editor's controls in the palette's colours. Plain functions turn a control's state
 * (toggled, quiet, focused, primary, hovered) into colours, sizes and rectangles. The
 * LookAndFeel_V4 overrides read that state from the component, through the style properties and
 * the button's own colours, pass it to the matching chooser and paint the result. The only state
 * that changes is menuBeingMadeFor: getParentComponentForMenuOptions sets it, and
 * preparePopupMenuWindow reads it and clears it for the same menu window. createAlertWindow puts
 * this look on every alert it makes, so drawAlertBox is the one that paints them.
 */
#include "editor/TesseranLookAndFeel.h"

#include "editor/AlertWindows.h"
#include "editor/PanelPainters.h"
#include "editor/Palette.h"
#include "editor/StyleProperties.h"
#include "editor/UiText.h"

#include <cmath>

namespace tesseran::ui
{

namespace
{
    // One corner radius serves both the gradient fill and the outline of a button, so the two line
    // up exactly.
    constexpr float buttonCorner = 6.0f;
    // Amounts passed to Colour::brighter; shadeForState applies only one of them, and pressed wins
    // over hovered.
    constexpr float pressedBrightening = 0.18f, hoveredBrightening = 0.08f;
    // Outline thickness in pixels; the focused one is used when the button or any child of it has
    // keyboard focus.
    constexpr float focusedOutline = 1.6f, unfocusedOutline = 0.8f;
    constexpr float toggleTextHeight = 12.0f;
    constexpr int toggleTextInset = 7;
    constexpr float comboCorner = 6.0f, comboOutline = 0.75f, comboArrowStroke = 1.25f;
    constexpr float comboTextHeight = 11.5f;
    // Shared by idealPopupItemSize and getOptionsForComboBoxPopupMenu, so a combo box's list is
    // never shorter or narrower than any other menu.
    constexpr int minimumPopupItemHeight = 30, minimumPopupItemWidth = 150;
    // The separator height is used only when the menu gives no positive standard height; otherwise
    // a separator takes a tenth of it.
    constexpr int separatorWidth = 50, separatorHeightWithoutStandard = 10;
    constexpr float sliderFocusCorner = 4.0f, sliderFocusThickness = 1.2f, sliderFocusHalfHeight = 7.0f;
    constexpr float knobFocusThickness = 1.4f;
    constexpr float alertCorner = 6.0f;
    constexpr int alertIconColumnWidth = 80, alertTextTop = 30; // where the framework lays out an alert's text
    // The icon square sits at 16, 24 and is at most 48 wide, so a full icon ends at x = 64, inside
    // the 80-pixel column kept free for it.
    constexpr int alertIconLeft = 16, alertIconTop = 24, alertIconSide = 48;
    // An alpha of 115 out of 255, about 45 %, so the icon stays softer than the text.
    const juce::Colour alertIconColour = palette::accentSky.withAlpha ((juce::uint8) 115);
    // Every button of the window that is out of use is drawn at this share of its opacity.
    constexpr float disabledButtonOpacity = 0.38f;

    // The opacity gets multiplied into the fill, the outline and the text, so a disabled button
    // keeps its shading, only fainter.
    float buttonOpacity (const juce::Component& button) { return button.isEnabled() ? 1.0f : disabledButtonOpacity; }

    // A pressed button that is also hovered gets only the 0.18 brightening; the two amounts never
    // add up.
    juce::Colour shadeForState (juce::Colour fill, bool highlighted, bool down) noexcept
    {
        if (down)
            return fill.brighter (pressedBrightening);

        return highlighted ? fill.brighter (hoveredBrightening) : fill;
    }

    // Returns before setting the gradient, so an empty area draws nothing and leaves the context's
    // fill as it was.
    void fillVerticalGradient (juce::Graphics& g, juce::Rectangle<float> area, float corner,
                               juce::Colour top, juce::Colour bottom)
    {
        if (area.isEmpty())
            return;

        g.setGradientFill (juce::ColourGradient::vertical (top, area.getY(), bottom, area.getBottom()));
        g.fillRoundedRectangle (area, corner);
    }

    // A negative radius is clamped to zero. For example, a knob with r = 5 minus a body margin of
    // 7 draws a zero-size ellipse, not one with a negative width.
    void drawCircle (juce::Graphics& g, juce::Point<float> centre, float radius, float thickness)
    {
        const auto r = juce::jmax (radius, 0.0f);
        g.drawEllipse (centre.x - r, centre.y - r, r * 2.0f, r * 2.0f, thickness);
    }

    void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
    {
        const auto r = juce::jmax (radius, 0.0f);
        g.fillEllipse (centre.x - r, centre.y - r, r * 2.0f, r * 2.0f);
    }

    // Angles are in radians, clockwise from twelve o'clock, as Path::addCentredArc takes them. The
    // stroke has rounded caps, so the value arc ends in a round tip.
    void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle, float toAngle,
                    float width)
    {
        const auto r = juce::jmax (radius, 0.0f);
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, fromAngle, toAngle, true);
        g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
} // namespace

//==============================================================================
juce::Colour withAlphaClamped (juce::Colour colour, float alpha) noexcept
{
    // NaN is checked first because every comparison with NaN is false, so jlimit would pass it
    // through unchanged. Examples: 1.4 gives 1, and -0.2 gives 0.
    return colour.withAlpha (std::isnan (alpha) ? 0.0f : juce::jlimit (0.0f, 1.0f, alpha));
}

// Steps: pick the palette fill, let ownFill replace it, then shade it. Both gradient ends come
// from the shaded fill, so hovering or pressing lifts the whole gradient.
ButtonLook chooseButtonLook (bool toggled, bool quiet, bool highlighted, bool down, bool focused,
                             std::optional<juce::Colour> ownFill) noexcept
{
    ButtonLook look;

    // There are four fills: toggled quiet is selection at 0.46, toggled normal is selection at
    // 0.76, untoggled quiet is surface at 76/255, and untoggled normal is surfaceRaisedLow at
    // 209/255.
    const auto paletteFill = toggled ? palette::selection.withAlpha (quiet ? 0.46f : 0.76f)
                                     : (quiet ? palette::surface.withAlpha ((juce::uint8) 76)
                                              : palette::surfaceRaisedLow.withAlpha ((juce::uint8) 209));
    // The button's own fill keeps its own alpha; only the hover or press shading is applied to it.
    const auto base = ownFill.value_or (paletteFill);

    look.fill = shadeForState (base, highlighted, down);
    look.gradientTop = look.fill.brighter (0.08f);
    look.gradientBottom = look.fill.darker (0.1f);
    // The outline does not depend on ownFill: a toggled button always gets the accent edge, even
    // when it carries its own colour.
    look.outline = toggled ? palette::accent.withAlpha (quiet ? 0.42f : 0.5f)
                           : palette::outline.withAlpha (quiet ? 0.16f : 0.34f);
    look.outlineThickness = focused ? focusedOutline : unfocusedOutline;
    return look;
}

std::optional<juce::Colour> ownButtonFill (const juce::Button& button)
{
    // The ids are the text button's; a toggle button carries neither, so it keeps the palette's fill.
    const auto carries = [&button] (int id) { return button.isColourSpecified (id); };

    // The on colour is read only while the button is toggled. A toggled button with only
    // buttonColourId set falls through to that colour below.
    if (button.getToggleState() && carries (juce::TextButton::buttonOnColourId))
        return button.findColour (juce::TextButton::buttonOnColourId);

    if (carries (juce::TextButton::buttonColourId))
        return button.findColour (juce::TextButton::buttonColourId);

    return std::nullopt;
}

std::optional<juce::Colour> ownButtonTextColour (const juce::TextButton& button)
{
    // Unlike ownButtonFill, there is no fallback from the on colour to the off colour: a toggled
    // button without textColourOnId gets the palette's text.
    const auto id = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;

    if (button.isColourSpecified (id))
        return button.findColour (id);

    return std::nullopt;
}

ButtonTextLook chooseButtonTextLook (bool toggled, bool symbol, int buttonHeight,
                                     std::optional<juce::Colour> ownColour) noexcept
{
    ButtonTextLook look;
    look.colour = ownColour.value_or (toggled ? palette::textPrimary.withAlpha ((juce::uint8) 242)
                                              : palette::textSecondary.withAlpha ((juce::uint8) 224));

    const auto h = (float) buttonHeight;

    if (symbol)
    {
        look.fontHeight = juce::jlimit (15.0f, 20.0f, 0.54f * h);
        look.bold = true;
        look.insetX = 2;
    }
    else
    {
        look.fontHeight = juce::jlimit (11.0f, 14.0f, 0.4f * h);
        // A regular button's text turns bold only while toggled; a symbol glyph is always bold.
        look.bold = toggled;
        look.insetX = 7;
    }

    return look;
}

juce::Rectangle<int> buttonTextArea (int width, int height, int insetX) noexcept
{
    // Both sizes are clamped at zero. For example, width 10 with inset 7 gives 10 − 14 = −4, so
    // the width is 0; the x offset stays at the inset.
    return { insetX, 2, juce::jmax (width - 2 * insetX, 0), juce::jmax (height - 4, 0) };
}

LinearSliderLook chooseLinearSliderLook (bool bar, bool primary, juce::Colour valueColour) noexcept
{
    LinearSliderLook look;

    // A plain slider gets a thin flat track and a single-colour value part and stops here; only
    // the bar variant has the outline, gradient and halo.
    if (! bar)
    {
        look.trackHeight = 3.0f;
        look.trackCorner = 1.5f;
        look.track = palette::outline.withAlpha (0.46f);
        look.valueStart = look.valueEnd = valueColour;
        look.thumbDiameter = 7.0f;
        look.thumb = palette::textSecondary.withAlpha ((juce::uint8) 240);
        return look;
    }

    look.trackHeight = primary ? 6.0f : 5.0f;
    // Half the track height as the corner radius makes both ends fully round: 3 for a primary bar
    // that is 6 high.
    look.trackCorner = look.trackHeight * 0.5f;
    look.track = palette::surfaceRaised.withAlpha (primary ? 0.74f : 0.62f);
    look.trackOutlined = true;
    look.trackOutline = palette::outline.withAlpha (primary ? 0.34f : 0.28f);
    look.trackOutlineThickness = 0.65f;
    look.valueGradient = true;
    // A primary bar starts its value gradient in the palette accent whatever the slider's colour;
    // the end still follows the slider's own colour, darkened.
    look.valueStart = primary ? palette::accent.withAlpha (0.96f) : valueColour.withAlpha (0.82f);
    look.valueEnd = valueColour.darker (0.24f).withAlpha (primary ? 0.7f : 0.56f);
    look.thumbDiameter = primary ? 8.0f : 7.0f;
    look.thumb = (primary ? palette::textPrimary : palette::textSecondary).withAlpha ((juce::uint8) 240);
    look.halo = true;
    look.haloColour = valueColour.withAlpha (primary ? 0.28f : 0.18f);
    return look;
}

RotaryLook chooseRotaryLook (bool primary, juce::Colour fillColour, bool hot) noexcept
{
    RotaryLook look;
    // A fully transparent fill colour counts as unset and gives accentBlue; any alpha above zero
    // keeps the slider's colour.
    look.accent = fillColour.getAlpha() != 0 ? fillColour : palette::accentBlue;
    look.inset = primary ? 5.0f : 7.0f;
    look.glowSpacing = primary ? 3.2f : 1.7f;
    look.glowThickness = primary ? 1.0f : 0.7f;
    // The glow alpha is hot or idle, scaled by size. A hot primary knob gets 0.18; an idle small
    // one gets 0.085 × 0.48, about 0.041.
    look.glow = look.accent.withAlpha ((hot ? 0.18f : 0.085f) * (primary ? 1.0f : 0.48f));
    look.bodyMargin = primary ? 8.0f : 7.0f;
    look.innerRingMargin = primary ? 9.0f : 8.0f;
    look.outerRingMargin = primary ? 7.0f : 6.0f;
    look.arcInset = primary ? 1.0f : 1.8f;
    look.trackWidth = primary ? 5.2f : 3.7f;
    look.valueGlowWidth = primary ? 8.2f : 5.2f;
    look.valueWidth = primary ? 4.0f : 2.8f;
    look.pointerWidth = primary ? 1.8f : 1.45f;
    return look;
}

RotaryGeometry rotaryGeometry (int x, int y, int width, int height, float inset) noexcept
{
    RotaryGeometry geometry;
    // Example: 60 × 40 at inset 7 gives a 46 × 26 box, so radius 13 and the centre in the middle
    // of the box. A box smaller than twice the inset collapses to zero size.
    geometry.box = { (float) x + inset, (float) y + inset,
                     juce::jmax ((float) width - 2.0f * inset, 0.0f), juce::jmax ((float) height - 2.0f * inset, 0.0f) };
    geometry.radius = juce::jmin (geometry.box.getWidth(), geometry.box.getHeight()) * 0.5f;
    geometry.centre = geometry.box.getCentre();
    return geometry;
}

juce::Rectangle<int> alertIconArea (int alertHeight) noexcept
{
    // The side is the alert height minus 48, clamped to 0 … 48. Height 200 gives 48, height 80
    // gives 32, and height 40 gives 0, so no icon is drawn.
    const auto side = juce::jlimit (0, alertIconSide, alertHeight - 2 * alertIconTop);
    return { alertIconLeft, alertIconTop, side, side };
}

juce::Point<int> idealPopupItemSize (const juce::String& text, bool isSeparator, int standardItemHeight)
{
    if (isSeparator)
        return { separatorWidth, standardItemHeight > 0 ? standardItemHeight / 10 : separatorHeightWithoutStandard };

    const auto height = juce::jmax (minimumPopupItemHeight, standardItemHeight);
    auto font = makeUiFont (TesseranLookAndFeel::popupMenuFontHeight);

    // The font is shrunk so it is at most height / 1.3 high. At height 30 the limit is about 23,
    // so the 15-pixel menu font stays as it is.
    if (font.getHeight() > (float) height / 1.3f)
        font.setHeight ((float) height / 1.3f);

    // The item's height counts once on each side as a margin. Text 60 wide at height 30 gives 120,
    // which the next line raises to the minimum of 150.
    const auto width = (int) std::ceil (font.getStringWidthFloat (text)) + 2 * height;
    return { juce::jmax (minimumPopupItemWidth, width), juce::jmax (minimumPopupItemHeight, height) };
}

//==============================================================================
TesseranLookAndFeel::TesseranLookAndFeel()
{
    // Colours set on the look-and-feel are found through findColour by every component that uses
    // this look and sets no colour of its own.
    setColour (juce::Label::textColourId, palette::textPrimary);
    setColour (juce::Label::textWhenEditingColourId, palette::textPrimary);
    setColour (juce::Label::backgroundWhenEditingColourId, palette::surfaceDeep);
    setColour (juce::TextButton::textColourOffId, palette::textSecondary);
    setColour (juce::TextButton::textColourOnId, palette::textPrimary);
    setColour (juce::ComboBox::textColourId, palette::textPrimary);
    setColour (juce::ComboBox::backgroundColourId, palette::popupBackground);
    setColour (juce::ComboBox::outlineColourId, palette::outline);
    setColour (juce::ComboBox::arrowColourId, palette::textSecondary);
    setColour (juce::PopupMenu::backgroundColourId, palette::popupBackground);
    setColour (juce::PopupMenu::textColourId, palette::textPrimary);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::selection);
    setColour (juce::Slider::textBoxTextColourId, palette::textPrimary);
    // With a transparent background and outline, a slider's value box shows only its text over the
    // panel.
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TooltipWindow::backgroundColourId, palette::popupBackground);
    setColour (juce::TooltipWindow::textColourId, palette::textPrimary);
    setColour (juce::TooltipWindow::outlineColourId, palette::outline);

    // The boxes the window opens (warnings, questions, the render and preset dialogs) and the fields
    // inside them, in place of the framework's grey.
    setColour (juce::AlertWindow::backgroundColourId, palette::popupBackground);
    setColour (juce::AlertWindow::textColourId, palette::textPrimary);
    setColour (juce::AlertWindow::outlineColourId, palette::outline);
    setColour (juce::TextEditor::backgroundColourId, palette::surfaceDeep);
    setColour (juce::TextEditor::textColourId, palette::textPrimary);
    setColour (juce::TextEditor::outlineColourId, palette::outline);
    setColour (juce::TextEditor::focusedOutlineColourId, palette::accent);
    setColour (juce::TextEditor::highlightColourId, palette::selection);
    setColour (juce::TextEditor::highlightedTextColourId, palette::textPrimary);
    setColour (juce::CaretComponent::caretColourId, palette::textPrimary);

    // The framework's own file chooser (Import, the render's destination) when it is drawn in this
    // look: its title, path and name boxes, file list and scroll bar.
    setColour (juce::FileChooserDialogBox::titleTextColourId, palette::textPrimary);
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, palette::popupBackground);
    setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, palette::textPrimary);
    setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, palette::textSecondary);
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, palette::surfaceDeep);
    setColour (juce::FileBrowserComponent::filenameBoxTextColourId, palette::textPrimary);
    setColour (juce::ListBox::backgroundColourId, palette::surfaceDeep);
    setColour (juce::ListBox::outlineColourId, palette::outline);
    setColour (juce::ListBox::textColourId, palette::textPrimary);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, palette::selection);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, palette::textPrimary);
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, palette::textPrimary);
    // Scroll bars in this look, including the file chooser's list, get the muted text colour for
    // their thumb.
    setColour (juce::ScrollBar::thumbColourId, palette::textMuted);
}

//==============================================================================
void TesseranLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The style properties and own colours are read on every paint, so a change to one shows only
    // after the button repaints.
    const auto look = chooseButtonLook (button.getToggleState(), style::isSet (button, style::quietButton),
                                        shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown,
                                        button.hasKeyboardFocus (true), ownButtonFill (button));
    const auto inner = innerDrawingRectangle (button.getLocalBounds());
    // The opacity is applied to both gradient ends and the outline alike.
    const auto opacity = buttonOpacity (button);

    // The background colour the framework passes is not used; the fill comes only from
    // chooseButtonLook.
    fillVerticalGradient (g, inner, buttonCorner, look.gradientTop.withMultipliedAlpha (opacity),
                          look.gradientBottom.withMultipliedAlpha (opacity));
    g.setColour (look.outline.withMultipliedAlpha (opacity));
    g.drawRoundedRectangle (inner, buttonCorner, look.outlineThickness);
}

void TesseranLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto look = chooseButtonTextLook (button.getToggleState(), style::isSet (button, style::symbolButton),
                                            button.getHeight(), ownButtonTextColour (button));

    g.setColour (look.colour.withMultipliedAlpha (buttonOpacity (button)));
    // The font is regular or bold, at the chosen height; the text is centred in the area left
    // after the side inset.
    drawTextLine (g, button.getButtonText(), buttonTextArea (button.getWidth(), button.getHeight(), look.insetX),
                  juce::Justification::centred, makeUiFont (look.fontHeight, look.bold ? juce::Font::bold : juce::Font::plain));
}

void TesseranLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // A toggle button is drawn with the same background as a text button, so once toggled it gets
    // the selection fill and the accent outline. The empty colour argument is never read.
    drawButtonBackground (g, button, {}, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // A toggle button's text colour comes from the palette only; unlike drawButtonText, no own
    // colour is consulted.
    g.setColour ((button.getToggleState() ? palette::textPrimary : palette::textSecondary).withMultipliedAlpha (buttonOpacity (button)));
    drawTextLine (g, button.getButtonText(), buttonTextArea (button.getWidth(), button.getHeight(), toggleTextInset),
                  juce::Justification::centred, makeUiFont (toggleTextHeight, juce::Font::bold));
}

void TesseranLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // As the framework draws a label, except that the text is one line read whole: every label of the
    // window is meant as one, and its font is fitted rather than the text squeezed, wrapped or cut.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is edited, its text is not drawn here; the outline is set only if the label
    // is enabled.
    if (! label.isBeingEdited())
    {
        // A disabled label draws its text and outline at half alpha.
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        drawTextLine (g, label.getText(), getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()),
                      label.getJustificationType(), getLabelFont (label));
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void TesseranLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                        juce::ComboBox& box)
{
    // Only the width and height are used: the box is drawn from 0, 0, and the button-area
    // arguments are ignored.
    const auto inner = innerDrawingRectangle ({ width, height });

    fillVerticalGradient (g, inner, comboCorner, palette::surfaceRaised.withAlpha ((juce::uint8) 168),
                          palette::surface.withAlpha ((juce::uint8) 245));

    // The outline turns to the accent while the box or a child of it has the keys.
    g.setColour (box.hasKeyboardFocus (true) ? palette::accent.withAlpha ((juce::uint8) 158)
                                             : palette::outline.withAlpha ((juce::uint8) 76));
    g.drawRoundedRectangle (inner, comboCorner, comboOutline);

    // The chevron is 8 wide and 4 tall and ends 9 pixels from the right edge, inside the 24 pixels
    // that positionComboBoxText keeps free.
    const auto w = (float) width, middle = (float) height / 2.0f;
    juce::Path arrow;
    arrow.startNewSubPath (w - 17.0f, middle - 2.0f);
    arrow.lineTo (w - 13.0f, middle + 2.0f);
    arrow.lineTo (w - 9.0f, middle - 2.0f);

    g.setColour (palette::textSecondary.withAlpha ((juce::uint8) 199));
    g.strokePath (arrow, juce::PathStrokeType (comboArrowStroke, juce::PathStrokeType::mitered,
                                               juce::PathStrokeType::butt));
}

void TesseranLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts 5 from the left and ends at width − 19, just left of the arrow, which
    // starts at width − 17.
    label.setBounds (5, 1, juce::jmax (box.getWidth() - 24, 0), juce::jmax (box.getHeight() - 2, 0));
    label.setFont (makeUiFont (comboTextHeight));
}

juce::PopupMenu::Options TesseranLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // The base options are kept, and only the item height and minimum width are raised: to the
    // label's height or 30, and to the box's width or 150.
    return LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label)
        .withStandardItemHeight (juce::jmax (minimumPopupItemHeight, label.getHeight()))
        .withMinimumWidth (juce::jmax (minimumPopupItemWidth, box.getWidth()));
}

//==============================================================================
juce::Font TesseranLookAndFeel::getPopupMenuFont()
{
    return makeUiFont (popupMenuFontHeight);
}

void TesseranLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                     int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    const auto size = idealPopupItemSize (text, isSeparator, standardMenuItemHeight);
    idealWidth = size.x;
    idealHeight = size.y;
}

bool TesseranLookAndFeel::shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&)
{
    // Menus keep the desktop's scale: a menu of an editor shown at 70 % stays readable.
    return false;
}

juce::Component* TesseranLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // Asked as each menu window is made, right before preparePopupMenuWindow for the same window: the
    // one moment the menu's options, and with them the component it belongs to, are in view.
    menuBeingMadeFor = options.getTargetComponent();
    return LookAndFeel_V4::getParentComponentForMenuOptions (options);
}

void TesseranLookAndFeel::preparePopupMenuWindow (juce::Component& menuWindow)
{
    // The base preparation runs first; the focus hand-back is only added to it.
    LookAndFeel_V4::preparePopupMenuWindow (menuWindow);

    // Every menu of the window passes here, the framework's own lists included (a combo box's, a text
    // box's right-click menu); one without a target belongs to what has the keys as it opens.
    auto* owner = menuBeingMadeFor != nullptr ? menuBeingMadeFor.getComponent() : juce::Component::getCurrentlyFocusedComponent();
    // Cleared at once, so a later menu without a target cannot pick up this owner. The SafePointer
    // reads null if the component was deleted in between.
    menuBeingMadeFor = nullptr;

    // With neither a target nor a focused component, the menu hands the keys to no one.
    if (owner != nullptr)
        returnKeyboardFocusWhenClosed (menuWindow, *owner);
}

//==============================================================================
juce::AlertWindow* TesseranLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                           const juce::String& button1, const juce::String& button2,
                                                           const juce::String& button3, juce::MessageBoxIconType iconType,
                                                           int numButtons, juce::Component* associatedComponent)
{
    auto* window = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                      associatedComponent);

    // A box on the desktop inherits no look: one made here is drawn here too, also when the framework
    // asks for it (the file chooser's "File already exists" question).
    window->setLookAndFeel (this);
    return window;
}

void TesseranLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                                      juce::ResizableWindow&)
{
    // A window of this look on the desktop (the file chooser) is edged as the boxes are.
    g.setColour (palette::outline);
    // A single one-pixel edge at full size; the border sizes the framework passes are ignored.
    g.drawRect (0, 0, w, h);
}

void TesseranLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                        juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, alertCorner);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // Shrunk by half a pixel, so the one-pixel outline falls on pixel centres inside the box
    // instead of being half clipped.
    g.drawRoundedRectangle (bounds.reduced (0.5f), alertCorner, 1.0f);

    const auto type = alert.getAlertType();
    const auto hasIcon = type != juce::MessageBoxIconType::NoIcon;

    if (hasIcon)
    {
        // The whole icon inside the box, in the column the framework keeps free for it.
        const auto area = alertIconArea (alert.getHeight()).toFloat();
        juce::Path icon;

        // A warning gets a triangle with its apex at the top centre; every other icon type gets a
        // circle.
        if (type == juce::MessageBoxIconType::WarningIcon)
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
        else
            icon.addEllipse (area);

        // Any icon type other than warning or info gets a question mark.
        const auto mark = type == juce::MessageBoxIconType::WarningIcon ? '!'
                        : type == juce::MessageBoxIconType::InfoIcon    ? 'i'
                                                                        : '?';
        juce::GlyphArrangement glyphs;
        // The font is 60 % of the icon's height, so 28.8 for a 48-pixel icon. The glyph's box is
        // moved down by 12 % of that height, and the text fits on at most one line.
        glyphs.addFittedText (makeUiFont (area.getHeight() * 0.6f, juce::Font::bold), juce::String::charToString (mark),
                              area.getX(), area.getY() + area.getHeight() * 0.12f, area.getWidth(), area.getHeight(),
                              juce::Justification::centred, 1);
        glyphs.createPath (icon);
        // With the even-odd rule, the glyph's outline is cut out of the shape, so the mark shows
        // as a hole through the filled triangle or circle.
        icon.setUsingNonZeroWinding (false);

        g.setColour (alertIconColour);
        g.fillPath (icon);
    }

    // The text where the framework laid it out: right of the icon's column, below the top edge.
    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text area starts at x = 81 with an icon or at x = 1 without one. Its height leaves room
    // for the buttons plus 20 pixels.
    textLayout.draw (g, juce::Rectangle<int> (1 + (hasIcon ? alertIconColumnWidth : 0), alertTextTop, alert.getWidth(),
                                              alert.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}

//==============================================================================
void TesseranLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float minSliderPos, float maxSliderPos,
                                            juce::Slider::SliderStyle sliderStyle, juce::Slider& slider)
{
    // Only horizontal linear sliders are drawn here; every other style is handed to the base class
    // unchanged.
    if (sliderStyle != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                          sliderStyle, slider);
        return;
    }

    const auto bar = style::isSet (slider, style::modulationBar);
    // The primary property counts only on a slider that also carries the bar property.
    const auto primary = bar && style::isSet (slider, style::primaryModulationBar);
    // Passing true lets findColour search the parent components too, so a panel can colour all the
    // sliders of its rows at once.
    const auto valueColour = slider.findColour (juce::Slider::trackColourId, true);
    const auto look = chooseLinearSliderLook (bar, primary, valueColour);

    const auto left = (float) x, w = (float) width;
    const auto centreY = (float) y + (float) height / 2.0f;
    const juce::Rectangle<float> track { left, centreY - look.trackHeight / 2.0f, w, look.trackHeight };

    g.setColour (look.track);
    g.fillRoundedRectangle (track, look.trackCorner);

    if (look.trackOutlined)
    {
        // The outline rect is grown by a quarter pixel on each side, so the 0.65-wide stroke sits
        // mostly outside the track fill.
        const juce::Rectangle<float> grown { track.getX() - 0.25f, track.getY() - 0.25f,
                                             juce::jmax (track.getWidth() + 0.5f, 0.0f),
                                             juce::jmax (track.getHeight() + 0.5f, 0.0f) };
        g.setColour (look.trackOutline);
        g.drawRoundedRectangle (grown, look.trackCorner, look.trackOutlineThickness);
    }

    // Example: x = 10, width 100 and sliderPos 60 give a value part 50 long. A thumb beyond either
    // end is clamped to 0 … 100.
    const auto valueLength = juce::jlimit (0.0f, juce::jmax (w, 0.0f), sliderPos - left);
    const auto value = track.withWidth (valueLength);

    if (look.valueGradient)
        g.setGradientFill ({ look.valueStart, left, track.getY(), look.valueEnd, left + valueLength, track.getBottom(), false });
    else
        g.setColour (look.valueStart);

    g.fillRoundedRectangle (value, look.trackCorner);

    const juce::Point<float> thumbCentre { sliderPos, centreY };
    g.setColour (look.thumb);
    fillCircle (g, thumbCentre, look.thumbDiameter / 2.0f);

    if (look.halo)
    {
        g.setColour (look.haloColour);
        // The halo ring's radius is 2 pixels larger than the thumb's: 5.5 for a 7-pixel thumb.
        drawCircle (g, thumbCentre, (look.thumbDiameter + 4.0f) / 2.0f, 0.8f);
    }

    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (palette::accentSoft.withAlpha ((juce::uint8) 217));
        // The focus frame is 14 pixels tall, centred on the track, and as wide as the slider.
        g.drawRoundedRectangle ({ left, centreY - sliderFocusHalfHeight, w, 2.0f * sliderFocusHalfHeight },
                                sliderFocusCorner, sliderFocusThickness);
    }
}

int TesseranLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    // Never below a slider: a knob writes its value there.
    return juce::BubbleComponent::above | juce::BubbleComponent::left | juce::BubbleComponent::right;
}

void TesseranLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                            juce::Slider& slider)
{
    const auto primary = style::isSet (slider, style::primaryKnob);
    const auto look = chooseRotaryLook (primary, slider.findColour (juce::Slider::rotarySliderFillColourId),
                                        slider.isMouseOverOrDragging());
    const auto geometry = rotaryGeometry (x, y, width, height, look.inset);
    const auto r = geometry.radius;
    const auto centre = geometry.centre;
    // Linear in the position. With a start of −2.5 rad, an end of 2.5 rad and a position of 0.5,
    // the angle is 0, pointing straight up.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    g.setColour (look.glow);
    drawCircle (g, centre, r + look.glowSpacing, look.glowThickness);

    // A radial gradient, bright up and to the left of the centre, fading toward the lower right,
    // so the body looks lit from the top left.
    g.setGradientFill ({ palette::surfaceRaised.brighter (0.12f), centre.x - 0.42f * r, centre.y - 0.58f * r,
                         palette::surface.darker (0.06f), centre.x + 0.75f * r, centre.y + 0.8f * r, true });
    fillCircle (g, centre, r - look.bodyMargin);

    g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 14));
    drawCircle (g, centre, r - look.innerRingMargin, 1.0f);
    g.setColour (palette::outline.withAlpha ((juce::uint8) 143));
    drawCircle (g, centre, r - look.outerRingMargin, 1.0f);

    // The three arcs share one radius: the full-range track, a wide faint glow under the value,
    // and a narrow bright value arc on top.
    const auto arcRadius = r - look.arcInset;
    g.setColour (palette::outline.withAlpha ((juce::uint8) 148));
    strokeArc (g, centre, arcRadius, rotaryStartAngle, rotaryEndAngle, look.trackWidth);
    g.setColour (look.accent.withAlpha ((juce::uint8) 46));
    strokeArc (g, centre, arcRadius, rotaryStartAngle, angle, look.valueGlowWidth);
    g.setColour (look.accent.withAlpha ((juce::uint8) 235));
    strokeArc (g, centre, arcRadius, rotaryStartAngle, angle, look.valueWidth);

    // A knob too small for the pointer's 12-px inset gets no pointer rather than one that points back.
    const auto pointerLength = juce::jmax (r - 12.0f, 0.0f);
    g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 209));
    // sin for x and −cos for y measure the angle clockwise from twelve o'clock, the same way the
    // arcs do, so the pointer ends where the value arc ends.
    g.drawLine (centre.x, centre.y, centre.x + std::sin (angle) * pointerLength,
                centre.y - std::cos (angle) * pointerLength, look.pointerWidth);

    g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 33));
    // A 2-pixel cap, very faint, covers the pointer's root at the centre.
    fillCircle (g, centre, 2.0f);

    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 209));
        // The focus ring sits just inside the full radius, outside the rings and over the arc
        // track.
        drawCircle (g, centre, r - 0.2f, knobFocusThickness);
    }
}

} // namespace tesseran::ui
