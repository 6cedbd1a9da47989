#include "core/RawParameterValues.h"

#include "core/FiniteValues.h"
#include "core/ParameterIds.h"

namespace tesseran
{

ParameterValue::ParameterValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
    : raw (parameters.getRawParameterValue (id))
{
    auto* parameter = parameters.getParameter (id);
    jassert (raw != nullptr && parameter != nullptr);

    if (parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        defaultValue = range.convertFrom0to1 (parameter->getDefaultValue());
        minimum = range.start;
        maximum = range.end;
    }
}

float ParameterValue::value() const noexcept
{
    return finiteOr (raw->load (std::memory_order_relaxed), defaultValue);
}

float ParameterValue::clamped (float lower, float upper) const noexcept
{
    return juce::jlimit (lower, upper, value());
}

int ParameterValue::truncated() const noexcept
{
    return (int) juce::jlimit (minimum, maximum, value());
}

RawParameterValues::RawParameterValues (juce::AudioProcessorValueTreeState& parameters)
    : globalEngine (parameters, pid::globalEngine)
    , globalOutputGain (parameters, pid::globalOutputGain)
    , globalMix (parameters, pid::globalMix)
    , globalTriggerMode (parameters, pid::globalTriggerMode)
    , sourceStart (parameters, pid::sourceStart)
    , sourceEnd (parameters, pid::sourceEnd)
    , sourceLoopStart (parameters, pid::sourceLoopStart)
    , sourceLoopEnd (parameters, pid::sourceLoopEnd)
    , sourceLoopEnabled (parameters, pid::sourceLoopEnabled)
    , sourceReverse (parameters, pid::sourceReverse)
    , sourceFadeIn (parameters, pid::sourceFadeIn)
    , sourceFadeOut (parameters, pid::sourceFadeOut)
    , sourceRootNote (parameters, pid::sourceRootNote)
    , sourceVelocityAmount (parameters, pid::sourceVelocityAmount)
    , cloudStretch (parameters, pid::cloudStretch)
    , cloudPitch (parameters, pid::cloudPitch)
    , cloudFinePitch (parameters, pid::cloudFinePitch)
    , cloudWindow (parameters, pid::cloudWindow)
    , cloudBlur (parameters, pid::cloudBlur)
    , cloudTexture (parameters, pid::cloudTexture)
    , cloudPhase (parameters, pid::cloudPhase)
    , cloudStereoCoherence (parameters, pid::cloudStereoCoherence)
    , cloudTransientBlend (parameters, pid::cloudTransientBlend)
    , cloudHarmonicTilt (parameters, pid::cloudHarmonicTilt)
    , cloudFreeze (parameters, pid::cloudFreeze)
    , cloudReverse (parameters, pid::cloudReverse)
    , elasticTime (parameters, pid::elasticTime)
    , elasticPitch (parameters, pid::elasticPitch)
    , elasticTransientMode (parameters, pid::elasticTransientMode)
    , elasticQuality (parameters, pid::elasticQuality)
    , tapeSpeed (parameters, pid::tapeSpeed)
    , tapeDirection (parameters, pid::tapeDirection)
    , tapeStop (parameters, pid::tapeStop)
    , tapeStopTime (parameters, pid::tapeStopTime)
    , tapeWow (parameters, pid::tapeWow)
    , tapeFlutter (parameters, pid::tapeFlutter)
    , grainSize (parameters, pid::grainSize)
    , grainDensity (parameters, pid::grainDensity)
    , grainPosition (parameters, pid::grainPosition)
    , grainSpray (parameters, pid::grainSpray)
    , grainPitch (parameters, pid::grainPitch)
    , grainPitchRandom (parameters, pid::grainPitchRandom)
    , grainReverseProbability (parameters, pid::grainReverseProbability)
    , grainPanRandom (parameters, pid::grainPanRandom)
    , grainFreeze (parameters, pid::grainFreeze)
    , grainSeed (parameters, pid::grainSeed)
    , pulseEnabled (parameters, pid::pulseEnabled)
    , pulseDepth (parameters, pid::pulseDepth)
    , pulsePlacement (parameters, pid::pulsePlacement)
    , pulseEdge (parameters, pid::pulseEdge)
    , pulsePattern (parameters, pid::pulsePattern)
    , pulsePatternLength (parameters, pid::pulsePatternLength)
    , pulseSwing (parameters, pid::pulseSwing)
    , pulseRetrigger (parameters, pid::pulseRetrigger)
    , pulsePhase (parameters, pid::pulsePhase)
    , pulseQuantizedSwitch (parameters, pid::pulseQuantizedSwitch)
    , pulseLfoEnabled (parameters, pid::pulseLfoEnabled)
    , pulseLfoShape (parameters, pid::pulseLfoShape)
    , pulseLfoSync (parameters, pid::pulseLfoSync)
    , pulseLfoRateSync (parameters, pid::pulseLfoRateSync)
    , pulseLfoRateHz (parameters, pid::pulseLfoRateHz)
    , pulseLfoPhase (parameters, pid::pulseLfoPhase)
    , pulseLfoDepth (parameters, pid::pulseLfoDepth)
    , pulseLfoOffset (parameters, pid::pulseLfoOffset)
    , pulseLfoWidth (parameters, pid::pulseLfoWidth)
    , pulseLfoSmoothing (parameters, pid::pulseLfoSmoothing)
    , pulseLfoFadeIn (parameters, pid::pulseLfoFadeIn)
    , pulseStepEnabled (parameters, pid::pulseStepEnabled)
    , pulseStepDepth (parameters, pid::pulseStepDepth)
    , pulseStepSeed (parameters, pid::pulseStepSeed)
    , filterEnabled (parameters, pid::filterEnabled)
    , filterMode (parameters, pid::filterMode)
    , filterCutoff (parameters, pid::filterCutoff)
    , filterResonance (parameters, pid::filterResonance)
    , driveEnabled (parameters, pid::driveEnabled)
    , driveAmount (parameters, pid::driveAmount)
    , lofiEnabled (parameters, pid::lofiEnabled)
    , lofiBitDepth (parameters, pid::lofiBitDepth)
    , lofiSampleRate (parameters, pid::lofiSampleRate)
    , chorusEnabled (parameters, pid::chorusEnabled)
    , chorusRate (parameters, pid::chorusRate)
    , chorusDepth (parameters, pid::chorusDepth)
    , chorusMix (parameters, pid::chorusMix)
    , delayEnabled (parameters, pid::delayEnabled)
    , delayTime (parameters, pid::delayTime)
    , delayFeedback (parameters, pid::delayFeedback)
    , delayMix (parameters, pid::delayMix)
    , reverbEnabled (parameters, pid::reverbEnabled)
    , reverbSize (parameters, pid::reverbSize)
    , reverbDecay (parameters, pid::reverbDecay)
    , reverbDamping (parameters, pid::reverbDamping)
    , reverbMix (parameters, pid::reverbMix)
    , macroMelt (parameters, pid::macroMelt)
    , macroPulse (parameters, pid::macroPulse)
    , macroDrift (parameters, pid::macroDrift)
    , macroSpace (parameters, pid::macroSpace)
    , delaySync (parameters, pid::delaySync)
    , delayDivision (parameters, pid::delayDivision)
    , reverbWidth (parameters, pid::reverbWidth)
{
}

} // namespace tesseran
