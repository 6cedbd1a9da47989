#pragma once

#include <juce_core/juce_core.h>

#include "core/BlockRecords.h"
#include "core/ExportSettingsDefaults.h"
#include "core/SampleData.h"

#include <memory>

namespace tesseran
{

/** The names of the values of the request's integer-coded modes. The fields themselves stay ints:
    they are stored and hashed as ints, a stored or typed value outside the list is legal and means
    what the comment of each enum says, and the enums' last values bound the stored ranges. */
enum class ExportScope : int
{
    region = 0,     // between source.start and source.end
    wholeSample = 1 // any other value: the region
};

enum class ExportBitDepth : int
{
    pcm16 = 0,
    pcm24 = 1,
    float32 = 2 // any other value too
};

enum class ExportRateSource : int
{
    sampleRate = 0,   // the source sample's own rate
    processorRate = 1 // any other value too
};

enum class ExportLength : int
{
    stretched = 0,     // the region after the engine's stretch; any other value too
    targetSeconds = 1,
    targetBars = 2,
    maximumLength = 3, // the stretched length, at most maximumSeconds
    loopCycles = 4
};

enum class ExportEnding : int
{
    hardCut = 0, // any other value too
    shortFade = 1,
    customFade = 2,
    finishGateStep = 3,
    finishBeat = 4,
    finishBar = 5
};

/** The fastest tempo a render plays and is planned at: a request's faster tempo is held here, as a
    slower one is held at lowestTempoBpm. */
inline constexpr double highestRenderTempoBpm = 400.0;

/** The range of beats in a bar that a render is planned with. */
inline constexpr int fewestBeatsPerBar = 1, mostBeatsPerBar = 32;

/** The user's render settings for one offline render, passed and copied by value. Everything but the
    destination, the tempo and the beats per bar is kept in the project state's render settings; those
    three are filled in by the editor right before a render is planned or started.

    These defaults are those of a request made from nothing: the whole stretched region, cut hard,
    with the manual tail. They differ on purpose from the defaults of the stored settings, which the
    render dialog starts from on first use (ExportSettingsDefaults), in length, ending, seconds, bars
    and autoTail; the other settings start from the stored defaults. Every state carries its
    settings, so a request keeps these defaults only when a state lacks them. */
struct ExportRequest
{
    using Stored = ExportSettingsDefaults;

    juce::File destination;                         // empty: no file chosen yet
    int scope = Stored::scope;                      // ExportScope
    int bitDepth = Stored::bitDepth;                // ExportBitDepth
    int sampleRate = Stored::sampleRate;            // ExportRateSource
    int length = 0;                                 // ExportLength
    double seconds = 10.0;                          // target length of ExportLength::targetSeconds
    double bars = 4.0;                              // target length of ExportLength::targetBars
    double maximumSeconds = Stored::maximumSeconds; // upper bound of ExportLength::maximumLength
    double loopCycles = Stored::loopCycles;         // passes through the loop region of ExportLength::loopCycles
    double bpm = fallbackTempoBpm;
    int beatsPerBar = 4;
    bool normalize = Stored::normalize;             // peak at -0.1 dBFS
    bool includeTail = Stored::includeTail;
    bool autoTail = false;                          // estimate the tail from the delay and reverb settings
    double tailSeconds = Stored::tailSeconds;
    double maximumTailSeconds = Stored::maximumTailSeconds;
    int ending = 0;                                 // ExportEnding
    double fadeSeconds = Stored::fadeSeconds;       // fade of ExportEnding::customFade

    /** The tempo the render plays at: `bpm` held inside lowestTempoBpm .. highestRenderTempoBpm,
        without the planning's fallback (a tempo of 0 or below, or not a number, plays at the
        slowest). */
    double playHeadTempo() const noexcept { return bpm > lowestTempoBpm ? juce::jmin (highestRenderTempoBpm, bpm) : lowestTempoBpm; }

    bool rendersWholeSample() const noexcept { return scope == (int) ExportScope::wholeSample; }
    bool usesSampleRateOfSource() const noexcept { return sampleRate == (int) ExportRateSource::sampleRate; }

    /** The modes as their enums; a value outside a list reads as the mode that value means. */
    ExportBitDepth bitDepthMode() const noexcept;
    ExportLength lengthMode() const noexcept;
    ExportEnding endingMode() const noexcept;

    /** The bits of each sample of the finished WAV: 16 or 24 of integer PCM, or 32 of float. The
        render writes them and the plan counts the file's size by them. */
    int outputBitsPerSample() const noexcept;
};

inline ExportBitDepth ExportRequest::bitDepthMode() const noexcept
{
    return bitDepth == (int) ExportBitDepth::pcm16 || bitDepth == (int) ExportBitDepth::pcm24
               ? (ExportBitDepth) bitDepth
               : ExportBitDepth::float32;
}

inline int ExportRequest::outputBitsPerSample() const noexcept
{
    switch (bitDepthMode())
    {
        case ExportBitDepth::pcm16: return 16;
        case ExportBitDepth::pcm24: return 24;
        case ExportBitDepth::float32: break;
    }

    return 32;
}

inline ExportLength ExportRequest::lengthMode() const noexcept
{
    return length >= (int) ExportLength::stretched && length <= (int) ExportLength::loopCycles
               ? (ExportLength) length
               : ExportLength::stretched;
}

inline ExportEnding ExportRequest::endingMode() const noexcept
{
    return ending >= (int) ExportEnding::hardCut && ending <= (int) ExportEnding::finishBar
               ? (ExportEnding) ending
               : ExportEnding::hardCut;
}

/** Everything an offline render needs from the processor, taken at one moment on the message thread:
    the whole state blob, the sample it plays and the processor's rate. */
struct ExportSnapshot
{
    juce::MemoryBlock state;
    std::shared_ptr<const SampleData> sample; // empty when no sample is loaded
    double sampleRate = 0.0;
};

/** The lengths and the size of one render, as planned from a snapshot and a request. A default plan
    (both flags false, every number 0) is one that cannot be rendered. */
struct ExportPlan
{
    bool valid = false;
    bool cappedByMaximum = false;   // ExportLength::maximumLength cut the stretched length down
    double regionSeconds = 0.0;     // source audio inside the region
    double stretchedSeconds = 0.0;  // the region after the selected engine's stretch
    double bodySeconds = 0.0;
    double tailSeconds = 0.0;
    double totalSeconds = 0.0;
    juce::int64 estimatedBytes = 0; // of the finished WAV file
};

} // namespace tesseran
