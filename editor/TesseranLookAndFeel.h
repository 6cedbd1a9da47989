#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tesseran::ui
{

//==============================================================================
// The drawing rules of the look-and-feel as plain functions of a control's state, so that each
// colour and size choice can be checked without drawing.

/** The colour with its alpha replaced by f clamped to 0 .. 1 (a value that is not a number gives 0). */
juce::Colour withAlphaClamped (juce::Colour colour, float alpha) noexcept;

/** Colours and outline of a button or toggle button's background. */
struct ButtonLook
{
    juce::Colour fill;            // after the hover or press shading
    juce::Colour gradientTop;     // fill.brighter (0.08) at the top of the inner rectangle
    juce::Colour gradientBottom;  // fill.darker (0.1) at its bottom
    juce::Colour outline;
    float outlineThickness = 0.8f;
};

/** ownFill is the colour the button itself carries for its state (see ownButtonFill); it takes the
    place of the palette's fill, shaded the same way, so that a button that marks something with its
    own colour (a take that records) shows it. */
ButtonLook chooseButtonLook (bool toggled, bool quiet, bool highlighted, bool down, bool focused,
                             std::optional<juce::Colour> ownFill = std::nullopt) noexcept;

/** The fill colour set on the button itself (not inherited from a look-and-feel) for its state: while
    toggled its own "on" colour, or its own button colour when it has no "on" colour of its own; else
    its own button colour. Nothing when the button carries none. */
std::optional<juce::Colour> ownButtonFill (const juce::Button& button);

/** The text colour set on the text button itself for its state; nothing when it carries none. */
std::optional<juce::Colour> ownButtonTextColour (const juce::TextButton& button);

/** Colour, font and inset of a text button's text. */
struct ButtonTextLook
{
    juce::Colour colour;
    float fontHeight = 11.0f;
    bool bold = false;
    int insetX = 7;
};

/** ownColour, the text colour the button itself carries, takes the place of the palette's. */
ButtonTextLook chooseButtonTextLook (bool toggled, bool symbol, int buttonHeight,
                                     std::optional<juce::Colour> ownColour = std::nullopt) noexcept;

/** Where a text button's text is fitted: the inset on both sides, 2 from the top and bottom. */
juce::Rectangle<int> buttonTextArea (int width, int height, int insetX) noexcept;

/** A horizontal linear slider's track, value part, thumb and halo. */
struct LinearSliderLook
{
    float trackHeight = 3.0f;
    float trackCorner = 1.5f;
    juce::Colour track;
    bool trackOutlined = false;        // bar only
    juce::Colour trackOutline;
    float trackOutlineThickness = 0.65f;
    bool valueGradient = false;        // bar only; a plain slider fills its value part in valueStart
    juce::Colour valueStart, valueEnd;
    float thumbDiameter = 7.0f;
    juce::Colour thumb;
    bool halo = false;                 // bar only
    juce::Colour haloColour;
};

/** primary counts only together with bar; valueColour is the slider's track colour. */
LinearSliderLook chooseLinearSliderLook (bool bar, bool primary, juce::Colour valueColour) noexcept;

/** A rotary knob's sizes and colours; every distance is in pixels from the knob's radius. */
struct RotaryLook
{
    juce::Colour accent;
    float inset = 7.0f;
    float glowSpacing = 1.7f, glowThickness = 0.7f;
    juce::Colour glow;
    float bodyMargin = 7.0f;
    float innerRingMargin = 8.0f, outerRingMargin = 6.0f;
    float arcInset = 1.8f;
    float trackWidth = 3.7f, valueGlowWidth = 5.2f, valueWidth = 2.8f;
    float pointerWidth = 1.45f;
};

/** fillColour is the slider's rotary fill colour; hot while the mouse is over or dragging the knob. */
RotaryLook chooseRotaryLook (bool primary, juce::Colour fillColour, bool hot) noexcept;

/** The knob's box inside the slider's drawing area, its radius (half the box's smaller side, never
    negative) and centre. */
struct RotaryGeometry
{
    juce::Rectangle<float> box;
    float radius = 0.0f;
    juce::Point<float> centre;
};

RotaryGeometry rotaryGeometry (int x, int y, int width, int height, float inset) noexcept;

/** The size the look-and-feel asks for a popup menu item: separators 50 wide and a tenth of the
    standard height high; other items at least 30 high and 150 wide. */
juce::Point<int> idealPopupItemSize (const juce::String& text, bool isSeparator, int standardItemHeight);

/** Where an alert box draws its icon: whole, inside the box, in the column left of its text, at most
    48 pixels square and never taller than the box leaves room for. */
juce::Rectangle<int> alertIconArea (int alertHeight) noexcept;

//==============================================================================
/** The editor's look-and-feel: draws buttons, toggle buttons, labels, combo boxes, popup menus, alert
    boxes (every box it makes, also those the framework asks it for), the framework's file chooser and
    sliders in the palette's colours, with the variants that the component style properties choose; a
    button's own colours, when it carries them, take the place of the palette's fill and text. Every
    menu it draws hands the keys back to its window when it closes (returnKeyboardFocusWhenClosed). It
    keeps no state beyond the colours set at construction and, while a menu window is being made, the
    component that menu belongs to. Message thread only. */
class TesseranLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TesseranLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    bool shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&) override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    void preparePopupMenuWindow (juce::Component& menuWindow) override;

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>& border,
                                    juce::ResizableWindow&) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

    static constexpr float popupMenuFontHeight = 15.0f;

private:
    // The component the menu window being made belongs to, from its options, until it is prepared.
    juce::Component::SafePointer<juce::Component> menuBeingMadeFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TesseranLookAndFeel)
};

} // namespace tesseran::ui
