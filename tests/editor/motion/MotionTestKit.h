#pragma once

#include <gtest/gtest.h>

#include "core/processor/PluginProcessor.h"
#include "tests/editor/GuiTestRig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

// What the motion panel's tests share: presses with any buttons and click count, a count of the
// model's undo states, and a listener that counts the host's parameter changes and gestures.
namespace tesseran::test::motion
{

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** A press and release with these buttons and keys held. */
inline void pressAndRelease (juce::Component& component, juce::Point<float> position, juce::ModifierKeys held, int clicks = 1)
{
    component.mouseDown (mouseEventOn (component, position, held, position, clicks));
    component.mouseUp (mouseEventOn (component, position, {}, position, clicks));
}

/** A left-button drag from one position to another in four moves, with these keys held throughout. */
inline void dragBetween (juce::Component& component, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys keys = {})
{
    dragOn (component, from, to - from, keys);
}

/** How many undo states the model holds, found by undoing them all: use it last. */
inline int undoAll (PulseDataModel& model)
{
    int count = 0;

    while (model.undo())
        ++count;

    return count;
}

/** Counts what the host hears of the parameters: changes and gestures, by parameter index. */
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    int total (const std::map<int, int>& counts) const
    {
        int sum = 0;

        for (const auto& entry : counts)
            sum += entry.second;

        return sum;
    }

    std::map<int, int> changes, begins, ends;
};

/** The index the host knows a parameter by. */
inline int parameterIndex (TesseranAudioProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getParameter (id)->getParameterIndex();
}

inline void setParameter (TesseranAudioProcessor& processor, const char* id, float value)
{
    auto& parameter = *processor.getValueTreeState().getParameter (id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

} // namespace tesseran::test::motion
