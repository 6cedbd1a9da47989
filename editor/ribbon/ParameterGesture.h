#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace tesseran::ui
{

/** One host change gesture that spans a whole mouse drag, so that a host in touch or latch mode
    records one gesture per drag: begun on the press, the value set on every move, ended on the
    release, or when the owner goes with a drag still open. Message thread. */
class ParameterGesture
{
public:
    ParameterGesture() = default;
    ~ParameterGesture() { end(); }

    /** Ends an open gesture, then begins one on the parameter (nothing for nullptr). */
    void begin (juce::RangedAudioParameter* parameterToChange)
    {
        end();
        parameter = parameterToChange;

        if (parameter != nullptr)
            parameter->beginChangeGesture();
    }

    /** Sets the parameter, given in its own units and snapped to a legal value, inside the gesture. */
    void set (float value)
    {
        if (parameter == nullptr)
            return;

        const auto snapped = parameter->getNormalisableRange().snapToLegalValue (value);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (snapped));
    }

    void end()
    {
        if (parameter != nullptr)
            std::exchange (parameter, nullptr)->endChangeGesture();
    }

private:
    juce::RangedAudioParameter* parameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ParameterGesture)
};

} // namespace tesseran::ui
