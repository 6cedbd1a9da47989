#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The ribbon's tempo badge and its correction menu, as plain functions of the tempos they show.
// Message thread.
namespace tesseran::ui
{

/** What the tempo badge shows. */
struct SourceTempo
{
    bool sampleLoaded = false;
    double overrideBpm = 0.0;   // 0: none in force
    double detectedBpm = 0.0;   // 0: nothing reliable detected
    float confidence = 0.0f;    // of the detection
};

/** "BPM* 97.0" for an override, "BPM 120.0" for a confident detection, "BPM ~120.0" for a doubtful
    one, followed on a wide view by "  |  PULSE " and the recommended division; "BPM --" without a
    sample or a tempo. */
juce::String tempoBadgeText (const SourceTempo& tempo, bool wide);

/** The items of the tempo correction menu. */
struct BpmMenuItem
{
    enum : int
    {
        useDetected = 1,
        halfTime = 2,
        doubleTime = 3,
        enterBpm = 4
    };
};

/** The correction menu for the detected tempo and the tempo in force (the override, else the
    detection): use the detection, halve or double the tempo in force, or type one. */
juce::PopupMenu buildBpmMenu (double detectedBpm, double overrideBpm);

/** The tempo in force: the override when above 0, else the detection. */
double tempoInForce (double detectedBpm, double overrideBpm) noexcept;

/** A typed tempo: the leading number of the text (0 when it starts with none); nothing unless it is
    a finite number from 30 to 300. */
std::optional<double> parseManualBpm (const juce::String& text);

inline constexpr double minimumManualBpm = 30.0, maximumManualBpm = 300.0;

} // namespace tesseran::ui
