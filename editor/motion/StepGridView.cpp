/*
 * Draws and edits the selected PULSE pattern as a row of step cells. Bar height shows level, with
 * marks for probability, accent, tie, the playing step and the keyboard-selected step. Edits by
 * mouse press or key record one undo state in the editor's model, switch the gate parameters on,
 * and apply their change to a copy of the pattern through editPattern; drags reuse the press's
 * undo state. The number of cells comes from the steps parameter via stepCounts, the pattern from
 * the editor's selected slot, and the playing step from the transport and the processor's last
 * pulse step. A timer compares a small Frame of the outside values with the previous one and
 * repaints only when it differs.
 */
#include "editor/motion/StepGridView.h"

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "core/TransportWords.h"
#include "editor/Palette.h"
#include "editor/ParameterValues.h"
#include "editor/UiText.h"

#include <array>
#include <cmath>

using namespace tesseran;
using namespace tesseran::ui;

namespace
{
    // Everything is drawn in the content area, this far inside the view.
    constexpr float inset = 3.0f;
    // Indexed by the pulse steps parameter's choice index; the order must match the steps box's
    // items.
    constexpr std::array<int, 4> stepCounts { 8, 16, 32, 64 };
    // A level or probability this close to 1 counts as full, a level this close to 0 as silent.
    constexpr float fullThreshold = 0.999f, silentThreshold = 0.001f;

    // A step at full level and probability with neither tie nor accent; paint shows the drawing
    // hint only while every visible step is one.
    bool isDefaultStep (const StepPattern::Step& step) noexcept
    {
        return step.level >= fullThreshold && step.probability >= fullThreshold && ! step.tie && ! step.accent;
    }
} // namespace

PulseMotionEditor::StepGridView::StepGridView (TesseranAudioProcessor& processorToUse, PulseMotionEditor& editorToUse)
    : processor (processorToUse), editor (editorToUse)
{
    // Needed for the arrow, Up/Down and Space/Return edits in keyPressed.
    setWantsKeyboardFocus (true);
    setTitle ("PULSE step grid");
    setDescription ("Draw steps. Arrow keys select a step; Up and Down change its level; Space toggles it.");
    startTimer (repaintIntervalMs);
}

PulseMotionEditor::StepGridView::~StepGridView()
{
    stopTimer();
}

void PulseMotionEditor::StepGridView::timerCallback()
{
    // The grid is the page a window opens on: an idle one must not repaint twelve times a second.
    // Edits repaint through the model's change message, keys and presses at once.
    const auto frame = readFrame();

    if (frame != lastFrame)
        repaint();

    lastFrame = frame;
}

PulseMotionEditor::StepGridView::Frame PulseMotionEditor::StepGridView::readFrame() const
{
    // Holds the values paint takes from outside the pattern: slot, step count, playing step,
    // playing pattern and focus. Changes to the pattern's contents repaint through the editor's
    // change listener instead.
    return { editor.selectedPatternSlot(), visibleStepCount(), playingStep(), processor.getPulsePlayingPattern(),
             hasKeyboardFocus (true) };
}

bool PulseMotionEditor::StepGridView::Frame::operator== (const Frame& other) const noexcept
{
    return slot == other.slot && steps == other.steps && playing == other.playing && playingPattern == other.playingPattern
        && focused == other.focused;
}

int PulseMotionEditor::StepGridView::visibleStepCount() const
{
    // The parameter's value is a choice index, e.g. 1 gives 16 steps; a value outside the range is
    // clamped, so 5 gives 64.
    const auto index = juce::jlimit (0, (int) stepCounts.size() - 1, (int) getParameterValue (processor, pid::pulseStepSteps));
    return stepCounts[(size_t) index];
}

void PulseMotionEditor::StepGridView::ensureStepGateOn()
{
    // Each parameter is set to 1 through a host gesture only while it reads below 0.5, so an edit
    // made with both already on sends nothing to the host.
    for (const auto* id : { pid::pulseEnabled, pid::pulseStepEnabled })
        if (getParameterValue (processor, id) < 0.5f)
            setParameterWithGesture (processor, id, 1.0f);
}

int PulseMotionEditor::StepGridView::stepAt (float x) const
{
    const auto count = visibleStepCount();
    // The content is 6 px narrower than the view (3 px inset on each side). E.g. width 326 with 16
    // steps gives 20 px per step: x = 45 gives (45 - 3) / 20 = 2.1, so step 2.
    const auto stepWidth = (float) juce::jmax (getWidth() - 6, 1) / (float) count;
    // Truncated toward zero, so the border left of the first step still reads as step 0.
    const auto step = (int) ((x - inset) / stepWidth);
    // A point right of the last step, or more than one step width left of the first, gives -1, and
    // callers then ignore the event.
    return step >= 0 && step < count ? step : -1;
}

float PulseMotionEditor::StepGridView::levelAt (float y) const
{
    // The top of the content is level 1, and the level falls to 0 over height - 16 px. E.g. height
    // 116 gives y = 53 → 0.5 and y = 103 → 0; points above or below are clamped.
    return juce::jlimit (0.0f, 1.0f, 1.0f - (y - inset) / (float) juce::jmax (getHeight() - 16, 1));
}

int PulseMotionEditor::StepGridView::playingStep() const
{
    const auto running = processor.getTransportSnapshot().isPlaying || processor.getTransportState() == TransportState::playing;
    const auto lastStep = processor.getPulseLastStep();

    // No step is marked while the transport is stopped, while another pattern is playing than the
    // one shown, or before any step has played.
    if (! running || processor.getPulsePlayingPattern() != editor.selectedPatternSlot() || lastStep < 0)
        return -1;

    // The processor's step count wraps onto the visible steps: last step 37 with 16 visible marks
    // step 5.
    return lastStep % visibleStepCount();
}

void PulseMotionEditor::StepGridView::editPattern (const std::function<void (StepPattern&)>& change)
{
    // Pushes no undo state itself; mouseDown and keyPressed push one before calling it, and drags
    // rely on the press's.
    const auto slot = editor.selectedPatternSlot();
    auto pattern = editor.model().getPattern (slot);
    change (pattern);
    editor.model().setPattern (slot, pattern);
}

void PulseMotionEditor::StepGridView::mouseDown (const juce::MouseEvent& e)
{
    // Focus is taken even when the press misses every step, so the arrow keys work after any click
    // on the grid.
    grabKeyboardFocus();
    const auto step = stepAt (e.position.x);

    if (step < 0)
        return;

    ensureStepGateOn();
    editor.model().pushUndoState();
    // The arrow keys continue from the step last pressed.
    selectedStep = step;
    const auto level = levelAt (e.position.y);

    editPattern ([&e, step, level] (StepPattern& pattern)
    {
        auto& edited = pattern.steps[(size_t) step];

        // Only one change per press, tried in this order: Ctrl toggles the tie, Alt toggles the
        // accent, and the right button sets the probability to 1 if it was below full, otherwise
        // to 0.5. A double click resets the step to a default Step, and a plain press sets the
        // level from the height.
        if (e.mods.isCtrlDown())
            edited.tie = ! edited.tie;
        else if (e.mods.isAltDown())
            edited.accent = ! edited.accent;
        else if (e.mods.isRightButtonDown())
            edited.probability = edited.probability < fullThreshold ? 1.0f : 0.5f;
        else if (e.getNumberOfClicks() >= 2)
            edited = StepPattern::Step {};
        else
            edited.level = level;
    });
}

void PulseMotionEditor::StepGridView::mouseDrag (const juce::MouseEvent& e)
{
    // Ties, accents and probabilities change on the press alone.
    if (e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isRightButtonDown())
        return;

    const auto step = stepAt (e.position.x);

    if (step < 0)
        return;

    // The press recorded the gesture's undo state; the drag paints levels across the steps it crosses.
    ensureStepGateOn();
    // Each drag event sets only the step under the pointer; the model's change message redraws it.
    const auto level = levelAt (e.position.y);
    editPattern ([step, level] (StepPattern& pattern) { pattern.steps[(size_t) step].level = level; });
}

bool PulseMotionEditor::StepGridView::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Returning false lets modified keys pass on to other components.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto count = visibleStepCount();
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // Adding count keeps the sum non-negative, so Left on step 0 of 16 wraps to (16 + 0 - 1) %
        // 16 = 15. A step left over from a larger count also lands back in range.
        selectedStep = (count + selectedStep + (code == juce::KeyPress::leftKey ? -1 : 1)) % count;
        repaint();
        return true;
    }

    const auto up = code == juce::KeyPress::upKey, down = code == juce::KeyPress::downKey;
    const auto toggle = code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey;

    if (! (up || down || toggle))
        return false;

    ensureStepGateOn();
    editor.model().pushUndoState();
    // selectedStep can lie beyond the visible steps after the step count shrinks, so it is clamped
    // before it is used as an index.
    const auto step = juce::jlimit (0, count - 1, selectedStep);

    editPattern ([step, up, down] (StepPattern& pattern)
    {
        auto& level = pattern.steps[(size_t) step].level;

        // Up and Down move the level by keyLevelStep within 0..1. Space or Return silences a step
        // whose level is above 0.001 and sets a silent one to full.
        if (up || down)
            level = juce::jlimit (0.0f, 1.0f, level + (up ? keyLevelStep : -keyLevelStep));
        else
            level = level > silentThreshold ? 0.0f : 1.0f;
    });

    repaint();
    return true;
}

//==============================================================================
void PulseMotionEditor::StepGridView::paint (juce::Graphics& g)
{
    const auto count = visibleStepCount();
    const auto width = getWidth(), height = getHeight();
    // Width and height each lose the 3 px inset on both sides; a view smaller than 6 px gets an
    // empty content area.
    const auto contentWidth = (float) juce::jmax (width - 6, 0), contentHeight = (float) juce::jmax (height - 6, 0);
    const auto stepWidth = contentWidth / (float) count;
    const auto slot = editor.selectedPatternSlot();
    const auto pattern = editor.model().getPattern (slot);
    const auto playing = playingStep();

    g.setGradientFill (juce::ColourGradient::vertical (palette::surface.brighter (0.022f), inset,
                                                       palette::surface.darker (0.08f), inset + contentHeight));
    g.fillRoundedRectangle ({ inset, inset, contentWidth, contentHeight }, 5.0f);

    // Groups of four steps, alternately tinted.
    for (int group = 0; group < (count + 3) / 4; ++group)
    {
        const auto left = 4.0f * (float) group * stepWidth;
        g.setColour ((group % 2 == 1 ? palette::accent : palette::accentBlue).withAlpha ((juce::uint8) 4));
        g.fillRoundedRectangle ({ inset + left + 1.0f, 4.0f, juce::jmax (juce::jmin (contentWidth - left, 4.0f * stepWidth) - 2.0f, 0.0f),
                                  juce::jmax (contentHeight - 2.0f, 0.0f) }, 4.0f);
    }

    auto allDefault = true;

    for (int k = 0; k < count; ++k)
    {
        const auto& step = pattern.steps[(size_t) k];
        // The loop goes on after the first non-default step, because every step still has to be
        // painted.
        allDefault = allDefault && isDefaultStep (step);
        paintStep (g, step, k, stepWidth, k == playing);
    }

    if (allDefault)
    {
        g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 46));
        drawTextLine (g, "DRAW STEPS  -  DRAG HEIGHT TO SET LEVEL", juce::Rectangle<int> (10, 10, width - 20, height - 20),
                      juce::Justification::centred, makeUiFont (12.0f, juce::Font::bold));
    }

    // The selected slot differs from the one playing until the processor switches over. Frame
    // holds the playing pattern, so the timer repaints when the switch happens and the label goes.
    if (slot != processor.getPulsePlayingPattern())
    {
        g.setColour (palette::accentMint);
        drawTextLine (g, "pattern switch pending (quantized)", juce::Rectangle<int> (4, 4, width - 8, height - 8),
                      juce::Justification::topRight, makeUiFont (12.0f));
    }
}

void PulseMotionEditor::StepGridView::paintStep (juce::Graphics& g, const StepPattern::Step& step, int k, float stepWidth, bool playing)
{
    const auto contentHeight = (float) juce::jmax (getHeight() - 6, 0);
    const auto beat = k % 4 == 0;
    // The cell's side margin grows with the step width but stays within 0.5..2 px; e.g. a 20 px
    // step gives 1.6 px, so the cell is 16.8 px wide.
    const auto u = juce::jlimit (0.5f, 2.0f, stepWidth * 0.08f);
    const auto cellX = inset + (float) k * stepWidth + u;
    const auto cellWidth = juce::jmax (stepWidth - 2.0f * u, 0.0f);
    const auto cellHeight = juce::jmax (contentHeight - 4.0f, 0.0f);
    const auto barRoom = juce::jmax (cellHeight - 10.0f, 0.0f);
    const auto cellCorner = juce::jmin (stepWidth * 0.18f, 3.5f);
    const auto centreX = cellX + cellWidth * 0.5f;
    const juce::Rectangle<float> cell { cellX, 5.0f, cellWidth, cellHeight };

    g.setColour (playing ? palette::accentBlue.withAlpha ((juce::uint8) 24) : palette::textPrimary.withAlpha (beat ? 0.026f : 0.014f));
    g.fillRoundedRectangle (cell, cellCorner);

    // The level bar stands on the bottom of the bar room; a silent step still shows 3 px.
    const auto barHeight = juce::jmax (barRoom * step.level, 3.0f);
    // The bar's bottom sits at barRoom + 5. E.g. height 106 gives content 100, cell 96 and bar
    // room 86; level 0.5 then gives a 43 px bar from y 48 to 91.
    const auto barTop = barRoom + 5.0f - barHeight;
    const juce::Rectangle<float> bar { cellX + 1.0f, barTop, juce::jmax (cellWidth - 2.0f, 0.0f), barHeight };
    g.setGradientFill (juce::ColourGradient::vertical ((step.accent ? palette::accentMint : palette::accentBlue).withAlpha ((juce::uint8) 219), bar.getY(),
                                                       palette::accentBlue.darker (0.24f).withAlpha ((juce::uint8) 158), bar.getBottom()));
    g.fillRoundedRectangle (bar, juce::jmin (stepWidth * 0.16f, 3.0f));
    g.setColour (palette::accent.withAlpha ((juce::uint8) 56));
    g.fillRect (bar.withHeight (1.0f));

    // A small dot near the top marks any step whose probability is below full.
    if (step.probability < fullThreshold)
    {
        const auto diameter = juce::jlimit (2.0f, 4.0f, stepWidth * 0.18f);
        g.setColour (palette::accentMint.withAlpha ((juce::uint8) 204));
        g.fillEllipse (centreX - diameter * 0.5f, 9.0f, diameter, diameter);
    }

    // An accent also draws a brighter 2 px strip on top of the bar, over the 1 px line drawn for
    // every bar.
    if (step.accent)
    {
        g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 209));
        g.fillRect (bar.withHeight (2.0f));
    }

    // The tie line starts at this cell's centre and is one step wide, so it reaches the next
    // cell's centre near the bottom.
    if (step.tie)
    {
        g.setColour (palette::accent);
        g.fillRect (juce::Rectangle<float> (centreX, cellHeight - 0.5f, stepWidth, 2.0f));
    }

    // A bottom dot marks every step; the first step of each group of four gets a larger one.
    const auto dotDiameter = beat ? 3.6f : 2.2f;
    g.setColour (playing ? palette::accentMint.withAlpha (0.55f) : palette::accent.withAlpha (0.22f));
    g.fillEllipse (centreX - dotDiameter * 0.5f, cellHeight - 1.0f, dotDiameter, dotDiameter);

    // A faint divider at the left edge of each group except the first.
    if (beat && k > 0)
    {
        g.setColour (palette::accentBlue.withAlpha ((juce::uint8) 23));
        g.fillRect (juce::Rectangle<float> (inset + (float) k * stepWidth, 5.0f, 1.0f, juce::jmax (contentHeight + 1.0f - 5.0f, 0.0f)));
    }

    // The playing step gets a tinted glow, an outline and a small downward triangle at the top.
    if (playing)
    {
        g.setColour (palette::accentMint.withAlpha ((juce::uint8) 28));
        g.fillRoundedRectangle ({ cellX - 1.0f, 5.0f, cellWidth + 2.0f, cellHeight }, juce::jmin (stepWidth * 0.2f, 4.0f));
        g.setColour (palette::accentMint.withAlpha ((juce::uint8) 143));
        g.drawRoundedRectangle (cell, cellCorner, 1.6f);

        juce::Path marker;
        marker.addTriangle (centreX - 3.5f, 6.0f, centreX + 3.5f, 6.0f, centreX, 11.0f);
        g.setColour (palette::accentMint);
        g.fillPath (marker);
    }

    // The selected step is outlined only while the grid or one of its children has keyboard focus;
    // Frame holds the focus flag so the timer redraws when focus changes.
    if (k == selectedStep && hasKeyboardFocus (true))
    {
        g.setColour (palette::textPrimary.withAlpha ((juce::uint8) 224));
        g.drawRoundedRectangle ({ cellX + 1.0f, 6.0f, juce::jmax (cellWidth - 2.0f, 0.0f), juce::jmax (cellHeight - 2.0f, 0.0f) }, cellCorner, 1.4f);
    }
}
