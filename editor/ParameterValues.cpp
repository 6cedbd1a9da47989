/*
 * Gives the editor one way into the processor's parameters and one set of text rules for the
 * values it shows. Reads and writes look a parameter up by ID in the processor's value tree state
 * and pass through its normalised 0 .. 1 form. formatParameterValue picks a note name, a percent
 * or a unit rule and hands the number to formatFixed, which the percent, byte-size and duration
 * texts also use. The other functions map macro destinations to parameters and names, fold the
 * host's tempo into an export request, and give two small numeric helpers for drawing.
 */
#include "editor/ParameterValues.h"

#include "core/ParameterIds.h"
#include "core/processor/PluginProcessor.h"
#include "editor/UiText.h"

#include <array>
#include <cmath>

namespace tesseran::ui
{

namespace
{
    juce::RangedAudioParameter* findParameter (TesseranAudioProcessor& processor, const juce::String& parameterID)
    {
        // Null when the ID names no parameter; both callers below check for that before use.
        return processor.getValueTreeState().getParameter (parameterID);
    }

    // The threshold below which a value counts as a whole percent.
    constexpr double wholePercentTolerance = 0.045;
    // A binary megabyte of 1024 * 1024 bytes, so 1572864 bytes reads as 1.5 MB.
    constexpr double bytesPerMegabyte = 1048576.0;
    // macroDestinationName indexes this by the destination's integer value, so the order of the
    // names must follow the order of MacroDestination's values.
    constexpr std::array<const char*, numMacroDestinations> destinationNames {
        "Cloud blur", "Cloud window", "Transient blend", "Filter cutoff", "Reverb damping", "Gate depth",
        "Step depth", "Event depth", "Grain position", "Pitch", "Grain spray", "Tape wow", "Tape flutter",
        "Delay mix", "Reverb mix", "Stereo width"
    };

    // The unit is appended as given, so each caller puts in the leading space where the text wants
    // one (" Hz" but "x").
    juce::String withUnit (double value, int decimals, const char* unit)
    {
        return formatFixed (value, decimals) + unit;
    }
} // namespace

// The normalised value is clamped before conversion, so the result stays inside the parameter's
// range even if getValue reports outside 0 .. 1.
float getParameterValue (TesseranAudioProcessor& processor, const juce::String& parameterID)
{
    if (auto* parameter = findParameter (processor, parameterID))
        return parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));

    return 0.0f;
}

// The value is snapped to the range's interval first, then converted to 0 .. 1 and sent between
// beginChangeGesture and endChangeGesture, so the host records one edit.
void setParameterWithGesture (TesseranAudioProcessor& processor, const juce::String& parameterID, float value)
{
    auto* parameter = findParameter (processor, parameterID);

    if (parameter == nullptr)
        return;

    const auto snapped = parameter->getNormalisableRange().snapToLegalValue (value);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (snapped));
    parameter->endChangeGesture();
}

juce::String formatFixed (double value, int decimals)
{
    // A NaN or infinite value shows as the whole-number text for 0.
    if (! std::isfinite (value))
        return formatWithoutDecimals (0.0);

    if (decimals <= 0)
        return formatWithoutDecimals (value);

    // scale is 10 to the power of decimals, for example 100 for two decimals.
    const auto scale = std::pow (10.0, decimals);

    // Beyond about 9e18 the scaled value would no longer fit llround's long long, so such values
    // use juce::String's own decimal formatting instead.
    if (std::abs (value * scale) >= 9.0e18)
        return juce::String (value, decimals);

    // Rounded as a whole count of the last digit, so that halves go away from zero like every other
    // rounding of the window's texts.
    const auto scaled = std::llround (value * scale);
    // The sign is removed and written back separately, so a result whose whole part is 0 keeps its
    // minus: -0.125 at two decimals scales to -12.5, rounds to -13 and reads "-0.13".
    const auto magnitude = (unsigned long long) (scaled < 0 ? -scaled : scaled);
    const auto divisor = (unsigned long long) scale;
    // paddedLeft restores the fraction's leading zeros: 0.0625 at three decimals rounds to 63,
    // pads to "063" and reads "0.063".
    const auto fraction = juce::String ((juce::uint64) (magnitude % divisor)).paddedLeft ('0', decimals);
    return (scaled < 0 ? "-" : "") + juce::String ((juce::uint64) (magnitude / divisor)) + "." + fraction;
}

// The rules are tried in order: the root-note ID, then percent parameters with no unit label, then
// the unit labels; the first match decides. Larger values lose decimals, so 440 Hz reads "440 Hz"
// and 12500 Hz reads "12.5 kHz".
juce::String formatParameterValue (const juce::String& parameterID, double value, const juce::String& unitLabel)
{
    if (parameterID == pid::sourceRootNote)
        return midiNoteName (roundHalfAwayFromZero (value));

    // A percent parameter that carries a unit label skips this rule and falls through to the unit
    // rules.
    if (isPercentParameter (parameterID) && unitLabel.isEmpty())
        return formatPercent (value, 1);

    // Only the semitone rule and the unlabelled fallback size their decimals by magnitude, so -12
    // reads "-12 st". The other units compare the signed value.
    const auto magnitude = std::abs (value);

    if (unitLabel == "Hz")
    {
        if (value >= 1000.0)
            return withUnit (value / 1000.0, value >= 10000.0 ? 1 : 2, " kHz");

        return withUnit (value, value >= 100.0 ? 0 : 1, " Hz");
    }

    if (unitLabel == "ms")
        return withUnit (value, value >= 10.0 ? 0 : 1, " ms");

    if (unitLabel == "s")
        return withUnit (value, value >= 10.0 ? 1 : 2, " s");

    if (unitLabel == "st")
        return withUnit (value, magnitude >= 10.0 ? 0 : 1, " st");

    if (unitLabel == "ct")
        return withUnit (value, 0, " ct");

    if (unitLabel == "x")
        return withUnit (value, value >= 10.0 ? 1 : 2, "x");

    if (unitLabel == "dB")
        return withUnit (value, 1, " dB");

    if (unitLabel == "%")
        return withUnit (value, value >= 10.0 ? 0 : 1, "%");

    if (unitLabel == "/s")
        return withUnit (value, value >= 10.0 ? 1 : 2, "/s");

    // Anything nearer zero than 0.005 would round to 0.00 at two decimals, so it is printed
    // without decimals.
    if (magnitude < 0.005)
        return formatFixed (value, 0);

    // Two decimals below 10 and one from 10 up: 3.14159 reads "3.14" and 25.25 reads "25.3".
    return formatFixed (value, magnitude < 10.0 ? 2 : 1);
}

// 0.1234 is 12.34 percent, which is not within 0.045 of 12, so at one decimal it reads "12.3%".
// 0.1204 (12.04 percent) falls within the tolerance and loses its decimals.
juce::String formatPercent (double normalisedValue, int decimals)
{
    const auto percent = normalisedValue * 100.0;
    const auto whole = std::abs (percent - std::round (percent)) < wholePercentTolerance;
    return formatFixed (percent, whole ? 0 : decimals) + "%";
}

// The IDs are matched exactly and case-sensitively. An unlisted ID is never treated as a percent,
// whatever its range.
bool isPercentParameter (const juce::String& parameterID)
{
    static const juce::StringArray percentParameters {
        "source.start", "source.end", "source.loopStart", "source.loopEnd", "global.mix", "cloud.window",
        "cloud.blur", "cloud.texture", "grain.position", "grain.spray", "pulse.depth", "pulse.phase",
        "pulse.lfo.depth", "pulse.lfo.phase", "pulse.step.depth", "drive.amount", "delay.mix", "reverb.mix",
        "macro.melt", "macro.pulse", "macro.drift", "macro.space"
    };

    return percentParameters.contains (parameterID);
}

// Clamping keeps both the name index and the octave valid: 200 reads as 127, which is "G9".
juce::String midiNoteName (int note)
{
    static constexpr std::array<const char*, 12> names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto n = juce::jlimit (0, 127, note);
    return juce::String (names[(size_t) (n % 12)]) + juce::String (n / 12 - 1);
}

// Gigabytes start once the size reaches 1024 MB: 1610612736 bytes is 1536 MB and reads "1.5 GB".
juce::String formatByteSize (juce::int64 bytes)
{
    const auto megabytes = (double) bytes / bytesPerMegabyte;

    if (megabytes >= 1024.0)
        return formatFixed (megabytes / 1024.0, 1) + " GB";

    return formatFixed (megabytes, 1) + " MB";
}

// The hour and minute forms use the time rounded to whole seconds, so 3899.6 s rounds to 3900 and
// reads "1h 5m". 59.6 s rounds to 60 and reads "1m 0s", not "60s".
juce::String formatDuration (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        return "Unknown";

    const auto whole = (juce::int64) std::llround (seconds);
    const auto hours = whole / 3600;
    const auto minutes = (whole % 3600) / 60;

    if (hours > 0)
        return juce::String (hours) + "h " + juce::String (minutes) + "m";

    if (minutes > 0)
        return juce::String (minutes) + "m " + juce::String (whole % 60) + "s";

    return formatFixed (seconds, seconds < 10.0 ? 1 : 0) + "s";
}

// The bpm is replaced only when the host answered with a finite positive value; otherwise the
// request's own bpm stays. The bar length is always taken from the snapshot's numerator, clamped
// to fewestBeatsPerBar .. mostBeatsPerBar, even when the host did not answer.
ExportRequest withHostTempo (ExportRequest request, const HostTransportSnapshot& snapshot)
{
    if (snapshot.hostAnswered && std::isfinite (snapshot.bpm) && snapshot.bpm > 0.0)
        request.bpm = snapshot.bpm;

    request.beatsPerBar = juce::jlimit (fewestBeatsPerBar, mostBeatsPerBar, snapshot.timeSigNumerator);
    return request;
}

// Pitch matches any of the three pitch parameters. The destinations listed at the end match no
// parameter here and fall through to false.
bool macroDestinationMatchesParameter (const juce::String& parameterID, MacroDestination destination)
{
    switch (destination)
    {
        case MacroDestination::cloudBlur:     return parameterID == pid::cloudBlur;
        case MacroDestination::cloudWindow:   return parameterID == pid::cloudWindow;
        case MacroDestination::filterCutoff:  return parameterID == pid::filterCutoff;
        case MacroDestination::grainPosition: return parameterID == pid::grainPosition;
        case MacroDestination::pitch:
            return parameterID == pid::cloudPitch || parameterID == pid::elasticPitch || parameterID == pid::grainPitch;
        case MacroDestination::grainSpray:    return parameterID == pid::grainSpray;
        case MacroDestination::tapeWow:       return parameterID == pid::tapeWow;
        case MacroDestination::tapeFlutter:   return parameterID == pid::tapeFlutter;
        case MacroDestination::delayMix:      return parameterID == pid::delayMix;
        case MacroDestination::reverbMix:     return parameterID == pid::reverbMix;
        case MacroDestination::transientBlend:
        case MacroDestination::reverbDamping:
        case MacroDestination::gateDepth:
        case MacroDestination::stepDepth:
        case MacroDestination::eventDepth:
        case MacroDestination::stereoWidth:
            break;
    }

    return false;
}

// The index is range-checked before the array is read, so any integer is accepted.
juce::String macroDestinationName (int destination)
{
    if (destination < 0 || destination >= numMacroDestinations)
        return "Destination";

    return destinationNames[(size_t) destination];
}

// Xor-shifts and two odd multiplies spread every input bit. The low 24 bits are then scaled by
// 2^-24, which a float holds exactly, so the result lies in [0, 1) and never reaches 1. The same
// index always gives the same value.
float hashIndexToUnit (juce::uint32 index) noexcept
{
    index ^= index >> 16;
    index *= 2146121005u;
    index ^= index >> 15;
    index *= 2221713035u;
    index ^= index >> 16;
    return (float) (index & 16777215u) * (1.0f / 16777216.0f);
}

// Clamping first makes inputs outside 0 .. 1 give exactly 0 or 1. For example, 0.25 gives 0.0625 *
// 2.5 = 0.15625.
float smoothStepUnit (float x) noexcept
{
    const auto a = juce::jlimit (0.0f, 1.0f, x);
    return a * a * (3.0f - 2.0f * a);
}

} // namespace tesseran::ui
