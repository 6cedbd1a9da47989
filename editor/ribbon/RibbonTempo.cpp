/*
 * Builds the tempo badge text, the correction menu and the manual-entry check from the detected
 * and override tempos. Each of them works from tempoInForce, where a positive override always wins
 * over the detection.
 */
#include "editor/ribbon/RibbonTempo.h"

#include "core/TempoEstimate.h"
#include "editor/ParameterValues.h"

#include <cmath>

namespace tesseran::ui
{

namespace
{
    // A detection at least this confident is shown without the "~" of a guess.
    constexpr float confidentDetection = 0.55f;
    // Doubling is offered while the doubled tempo stays within the 400 BPM an override may hold.
    constexpr double highestDoubledBpm = 200.0;
} // namespace

juce::String tempoBadgeText (const SourceTempo& tempo, bool wide)
{
    // The star is decided by the override alone, so an override of 97 shows "BPM* 97.0" whatever
    // the confidence.
    const auto overridden = tempo.overrideBpm > 0.0;
    const auto bpm = tempoInForce (tempo.detectedBpm, tempo.overrideBpm);

    // No sample, a NaN tempo, or a tempo at or below zero falls back to "BPM --".
    if (! tempo.sampleLoaded || ! std::isfinite (bpm) || bpm <= 0.0)
        return "BPM --";

    // For example, a detected 120 at confidence 0.4 with no override gives "BPM ~120.0".
    const auto prefix = overridden ? "BPM* " : (tempo.confidence >= confidentDetection ? "BPM " : "BPM ~");
    const auto division = divisionName (nearestDivision (bpm));
    // A narrow view, or a tempo whose division has no name, gets no PULSE suffix.
    const auto suffix = wide && division.isNotEmpty() ? "  |  PULSE " + division : juce::String();
    return prefix + formatFixed (bpm, 1) + suffix;
}

double tempoInForce (double detectedBpm, double overrideBpm) noexcept
{
    return overrideBpm > 0.0 ? overrideBpm : detectedBpm;
}

juce::PopupMenu buildBpmMenu (double detectedBpm, double overrideBpm)
{
    const auto current = tempoInForce (detectedBpm, overrideBpm);
    const auto detected = detectedBpm > 0.0;
    const auto known = current > 0.0;

    juce::PopupMenu menu;
    menu.addSectionHeader ("Source tempo correction");
    menu.addItem (BpmMenuItem::useDetected,
                  detected ? "Use detected  " + formatFixed (detectedBpm, 1) + " BPM" : juce::String ("No reliable tempo detected"),
                  detected, ! (overrideBpm > 0.0));
    // Halving and doubling are disabled when there is no positive tempo in force.
    menu.addItem (BpmMenuItem::halfTime, "Half-time  " + formatFixed (current * 0.5, 1) + " BPM", known, false);
    menu.addItem (BpmMenuItem::doubleTime, "Double-time  " + formatFixed (current * 2.0, 1) + " BPM",
                  known && current <= highestDoubledBpm, false);
    menu.addItem (BpmMenuItem::enterBpm, "Enter BPM...", true, false);
    return menu;
}

std::optional<double> parseManualBpm (const juce::String& text)
{
    // Text with no leading number reads as 0, which the range check below rejects.
    const auto value = text.trim().getDoubleValue();

    if (! std::isfinite (value) || value < minimumManualBpm || value > maximumManualBpm)
        return std::nullopt;

    return value;
}

} // namespace tesseran::ui
