/*
 * Builds the Transform panel: one button per engine, a list of bound controls per engine and a
 * shared Mix knob. A button click only sets global.engine with a gesture. The timer reads that
 * parameter every followIntervalMs, and when it differs from shownEngine, showEngine sets the
 * buttons' toggle states, shows only that engine's controls and lays out again. resized lists the
 * visible items (the engine's controls, then Mix) and flags which are BoundKnobs. It then places
 * the buttons and items by the rectangles computeTransformLayout returns for that width, height
 * and flag list.
 */
#include "editor/transform/TransformPanel.h"

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/PanelPainters.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/StyleProperties.h"

namespace tesseran::ui
{

namespace
{
    constexpr std::array<const char*, TransformPanel::numEngines> engineNames { "CLOUD", "ELASTIC", "TAPE", "GRAIN" };
    constexpr int minimumRowHeight = 54, itemGap = 8, compactItemHeight = 36;

    using Controls = std::vector<std::unique_ptr<juce::Component>>;

    void addKnob (Controls& controls, TesseranAudioProcessor& processor, const char* id, const char* label, juce::Colour accent)
    {
        controls.push_back (std::make_unique<BoundKnob> (processor, id, label, accent));
    }

    void addToggle (Controls& controls, TesseranAudioProcessor& processor, const char* id, const char* label)
    {
        controls.push_back (std::make_unique<BoundToggle> (processor, id, label));
    }

    void addChoice (Controls& controls, TesseranAudioProcessor& processor, const char* id, const char* label)
    {
        controls.push_back (std::make_unique<BoundChoice> (processor, id, label));
    }
} // namespace

TransformLayout computeTransformLayout (int width, int height, const std::vector<bool>& itemIsKnob)
{
    TransformLayout layout;
    const auto innerWidth = juce::jmax (0, width - 20);
    auto innerHeight = juce::jmax (0, height - 20);

    // Each step is clamped to the height still left, so a short panel gives zero-height parts
    // instead of negative ones. buttonsY adds the 10 px top border to the title's height.
    const auto titleHeight = juce::jmin (innerHeight, 24);
    const auto buttonsY = titleHeight + 10;
    innerHeight -= titleHeight;

    const auto buttonsHeight = juce::jmin (innerHeight, 32);
    innerHeight -= buttonsHeight;

    auto x = 10, remaining = innerWidth;

    for (int i = 0; i < TransformPanel::numEngines; ++i)
    {
        // Each button takes an even share of what is left, so the rounding spreads over the later
        // buttons. An inner width of 300 gives 75, 74, 73 and 72, plus three 2 px gaps, which
        // fills all 300.
        const auto buttonWidth = juce::jmin (remaining, remaining / (TransformPanel::numEngines - i));
        layout.buttons[(size_t) i] = { x, buttonsY, buttonWidth, buttonsHeight };
        x += buttonWidth;
        remaining -= buttonWidth;

        if (i < TransformPanel::numEngines - 1)
        {
            const auto gap = juce::jmin (remaining, 2);
            x += gap;
            remaining -= gap;
        }
    }

    const auto gap = juce::jmin (innerHeight, 10);
    innerHeight -= gap;
    const auto rowsTop = buttonsY + buttonsHeight + gap;

    const auto count = (int) itemIsKnob.size();
    const auto rows = (count + 1) / 2;
    // Rows share the height left after the gaps between them, but never drop below 54 px. For
    // example, height 400 leaves 380 - 24 - 32 - 10 = 314. CLOUD's six controls plus Mix make four
    // rows of (314 - 24) / 4 = 72 px.
    const auto rowHeight = juce::jmax (minimumRowHeight, (innerHeight - itemGap * rows + itemGap) / juce::jmax (1, rows));
    // Never negative: a panel narrower than the gap gives its items no width rather than less.
    const auto columnWidth = juce::jmax (0, (innerWidth - itemGap) / 2);

    for (int j = 0; j < count; ++j)
    {
        const auto column = j % 2, row = j / 2;
        const auto lastOfOdd = count % 2 == 1 && j == count - 1;
        // A lone last item is centred across both columns. For example, an inner width of 300
        // gives columns 146 wide at x 10 and x 164, and the centred item starts at 150 - 73 + 10 =
        // 87.
        const auto itemX = lastOfOdd ? innerWidth / 2 - columnWidth / 2 + 10 : (columnWidth + itemGap) * column + 10;
        const auto itemY = rowsTop + row * (rowHeight + itemGap);

        if (itemIsKnob[(size_t) j])
        {
            // Knobs fill their cell less 2 px at each side and 1 px at the top and bottom.
            layout.items.push_back ({ itemX + 2, itemY + 1, juce::jmax (0, columnWidth - 4), juce::jmax (0, rowHeight - 2) });
        }
        else
        {
            // Toggles and choices are at most 36 px high and are centred vertically in their row.
            const auto compactHeight = juce::jmin (compactItemHeight, rowHeight);
            layout.items.push_back ({ itemX, itemY + (rowHeight - compactHeight) / 2, columnWidth, compactHeight });
        }
    }

    return layout;
}

//==============================================================================
TransformPanel::TransformPanel (TesseranAudioProcessor& processorToUse)
    : processor (processorToUse),
      mixKnob (processorToUse, pid::globalMix, "Mix", palette::accentBlue)
{
    for (int i = 0; i < numEngines; ++i)
    {
        auto& button = engineButtons[(size_t) i];
        const juce::String name (engineNames[(size_t) i]);
        button.setButtonText (name);
        button.setTitle (name + " engine");
        button.setDescription ("Select the " + name + " transformation engine");
        button.setTooltip ("Select the " + name + " transformation engine");
        // The toggle state changes only through showEngine, so a click alone does not light a
        // button before the parameter has followed.
        button.setClickingTogglesState (false);
        style::set (button, style::quietButton);
        // The panel changes only when its timer sees the new value, like any other change.
        button.onClick = [this, i] { setParameterWithGesture (processor, pid::globalEngine, (float) i); };
        addAndMakeVisible (button);
    }

    // Each engine's controls are laid out in the order they are added here, two per row.
    auto& cloud = engineControls[0];
    addKnob (cloud, processor, pid::cloudStretch, "Stretch", palette::accentBlue);
    addKnob (cloud, processor, pid::cloudPitch, "Pitch", palette::accentBlue);
    addKnob (cloud, processor, pid::cloudTexture, "Texture", palette::accentBlue);
    addKnob (cloud, processor, pid::cloudBlur, "Blur", palette::accentSky);
    addKnob (cloud, processor, pid::cloudWindow, "Window", palette::accentBlue);
    addToggle (cloud, processor, pid::cloudFreeze, "Freeze");

    auto& elastic = engineControls[1];
    addKnob (elastic, processor, pid::elasticTime, "Time", palette::accentBlue);
    addKnob (elastic, processor, pid::elasticPitch, "Pitch", palette::accentBlue);
    addChoice (elastic, processor, pid::elasticQuality, "Quality");

    auto& tape = engineControls[2];
    addKnob (tape, processor, pid::tapeSpeed, "Speed", palette::accentBlue);
    addChoice (tape, processor, pid::tapeDirection, "Direction");
    addToggle (tape, processor, pid::tapeStop, "Tape Stop");
    addKnob (tape, processor, pid::tapeWow, "Wow", palette::accentSky);
    addKnob (tape, processor, pid::tapeFlutter, "Flutter", palette::accentSky);

    auto& grain = engineControls[3];
    addKnob (grain, processor, pid::grainSize, "Size", palette::accentBlue);
    addKnob (grain, processor, pid::grainDensity, "Density", palette::accentBlue);
    addKnob (grain, processor, pid::grainPosition, "Position", palette::accentSky);
    addKnob (grain, processor, pid::grainSpray, "Spray", palette::accentSky);
    addKnob (grain, processor, pid::grainPitch, "Pitch", palette::accentBlue);
    addToggle (grain, processor, pid::grainFreeze, "Freeze");

    for (auto& controls : engineControls)
        for (auto& control : controls)
            addAndMakeVisible (*control);

    addAndMakeVisible (mixKnob);

    // Calling timerCallback directly shows the current engine at once, because shownEngine starts
    // at -1 and any valid index differs from it. After that, the timer keeps following the
    // parameter.
    startTimer (followIntervalMs);
    timerCallback();
    resized();
}

TransformPanel::~TransformPanel()
{
    stopTimer();
}

void TransformPanel::timerCallback()
{
    // The value read is truncated and clamped to 0..3, so 2.9 shows TAPE and anything above 3
    // shows GRAIN.
    const auto index = juce::jlimit (0, numEngines - 1, (int) getParameterValue (processor, pid::globalEngine));

    if (index != shownEngine)
        showEngine (index);
}

void TransformPanel::showEngine (int index)
{
    shownEngine = index;

    for (int i = 0; i < numEngines; ++i)
    {
        engineButtons[(size_t) i].setToggleState (i == index, juce::dontSendNotification);

        for (auto& control : engineControls[(size_t) i])
            control->setVisible (i == index);
    }

    resized();
}

std::vector<juce::Component*> TransformPanel::visibleItems()
{
    std::vector<juce::Component*> items;

    // Before the first showEngine, only the Mix knob is listed.
    if (shownEngine >= 0)
        for (auto& control : engineControls[(size_t) shownEngine])
            items.push_back (control.get());

    items.push_back (&mixKnob);
    return items;
}

void TransformPanel::resized()
{
    const auto items = visibleItems();
    std::vector<bool> isKnob;

    // Anything that is not a BoundKnob gets the compact height of a toggle or choice.
    for (auto* item : items)
        isKnob.push_back (dynamic_cast<BoundKnob*> (item) != nullptr);

    const auto layout = computeTransformLayout (getWidth(), getHeight(), isKnob);

    for (size_t i = 0; i < engineButtons.size(); ++i)
        engineButtons[i].setBounds (layout.buttons[i]);

    // computeTransformLayout returns one rectangle per flag, so items and layout.items match index
    // for index.
    for (size_t j = 0; j < items.size(); ++j)
        items[j]->setBounds (layout.items[j]);
}

void TransformPanel::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds(), false, false);
    paintPanelTitle (g, panelTitleArea (getWidth(), getHeight()), "Transform");
}

} // namespace tesseran::ui
