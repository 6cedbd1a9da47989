#pragma once

#include <gtest/gtest.h>

#include "core/processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>

// What the motion panel's tests share: mouse events with any buttons and click count, a count of the
// model's undo states, and a listener that counts the host's parameter changes and gestures.
namespace tesseran::test::motion
{

/** A mouse event for the component at a position (its own coordinates), as its peer would send it. */
inline juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers,
                                      int clicks = 1, std::optional<juce::Point<float>> downPosition = {})
{
    const auto now = juce::Time::getCurrentTime();
    const auto down = downPosition.value_or (position);
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, down, now, clicks, downPosition.has_value() };
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** A press and release with these buttons and keys held. */
inline void pressAndRelease (juce::Component& component, juce::Point<float> position, juce::ModifierKeys held, int clicks = 1)
{
    component.mouseDown (mouseEventOn (component, position, held, clicks));
    component.mouseUp (mouseEventOn (component, position, {}, clicks));
}

/** A left-button drag from one position to another in four moves, with these keys held throughout. */
inline void dragBetween (juce::Component& component, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys keys = {})
{
    const auto held = keys.withFlags (juce::ModifierKeys::leftButtonModifier);
    component.mouseDown (mouseEventOn (component, from, held));

    for (int step = 1; step <= 4; ++step)
        component.mouseDrag (mouseEventOn (component, from + (to - from) * ((float) step / 4.0f), held, 1, from));

    component.mouseUp (mouseEventOn (component, to, keys, 1, from));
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
