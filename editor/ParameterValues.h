#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/BlockRecords.h"
#include "core/MacroMapData.h"
#include "services/ExportRequest.h"

class TesseranAudioProcessor;

// The editor's shared functions for reading and writing parameters and for turning values, notes,
// byte counts and durations into text. Message thread.
namespace tesseran::ui
{

/** The parameter's current value in its own units (snapped to a legal value); 0 for an ID that names
    no parameter. */
float getParameterValue (TesseranAudioProcessor& processor, const juce::String& parameterID);

/** Sets a parameter, given in its own units, inside one host change gesture; nothing for an ID that
    names no parameter. */
void setParameterWithGesture (TesseranAudioProcessor& processor, const juce::String& parameterID, float value);

/** A value as fixed-point text with exactly `decimals` digits after the point, rounded with halves
    away from zero; 0 decimals gives a whole number without a point. */
juce::String formatFixed (double value, int decimals);

/** The value text every bound control shows: note names, percents, and the number with its unit. */
juce::String formatParameterValue (const juce::String& parameterID, double value, const juce::String& unitLabel);

/** A normalised value as a percent: whole when within 0.045 of a whole percent, else with the given
    decimals. */
juce::String formatPercent (double normalisedValue, int decimals);

/** The parameters whose 0 .. 1 values read as percents. */
bool isPercentParameter (const juce::String& parameterID);

/** "C4" for 60, "C-1" for 0, "G9" for 127; notes outside 0 .. 127 are clamped. */
juce::String midiNoteName (int note);

/** Megabytes with one decimal, or gigabytes from 1024 MB. */
juce::String formatByteSize (juce::int64 bytes);

/** "1h 5m", "2m 5s", "42s" or "4.2s"; "Unknown" for a negative or non-finite time. */
juce::String formatDuration (double seconds);

/** The request with the host's tempo (when the host gave a usable one) and bar length. */
ExportRequest withHostTempo (ExportRequest request, const HostTransportSnapshot& snapshot);

bool macroDestinationMatchesParameter (const juce::String& parameterID, MacroDestination destination);

/** The display name of a destination ("Cloud blur" ...), "Destination" for a value outside them. */
juce::String macroDestinationName (int destination);

/** A well-mixed hash of an index to [0, 1). */
float hashIndexToUnit (juce::uint32 index) noexcept;

/** The smooth step a * a * (3 - 2a) of x clamped to 0 .. 1. */
float smoothStepUnit (float x) noexcept;

} // namespace tesseran::ui
