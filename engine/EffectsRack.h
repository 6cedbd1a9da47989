#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/SampleRate.h"
#include "engine/effects/ChorusStage.h"
#include "engine/effects/DelayStage.h"
#include "engine/effects/DriveStage.h"
#include "engine/effects/FilterStage.h"
#include "engine/effects/LofiStage.h"
#include "engine/effects/MixStage.h"
#include "engine/effects/ReverbStage.h"
#include "engine/effects/WidthStage.h"

#include <tuple>

// Tests reach the prepared sizes through this one door.
struct EffectsRackTestAccess;

namespace tesseran
{

/** The instrument's fixed effects chain: filter, drive, lo-fi, chorus, delay, reverb and stereo
    width in that order, then a wet/dry mix of the whole chain against the rack's input. Each stage is
    a class of its own (engine/effects/); the rack only prepares, resets and sets them, and chains them
    over the buffer chunk by chunk.

    Every switch and mix, the filter's cutoff, resonance and mode, the delay time and the reverb's
    room reach the sound through linear smoothers, so that turning an effect on or off, or moving
    one of those, is a short crossfade or glide rather than a step. The stages keep running
    while they are off (the filter, the chorus line, the echoes in the delay line, the reverb's
    tail), so switching one back on picks up where its sound would be.

    At rest the rack costs almost nothing: a stage whose input is silence, whose settings stand still
    and whose own sound has died away (the filter's ringing, the echoes in the delay line, the reverb's
    tail) passes the silence on without visiting its samples, and only its clocks move on, to the same
    bits as when they run. A tail that falls below effectRestingLevel with silence in is cut to exact
    silence, so that the stage can rest; when sound comes back the stage starts from there.

    prepare allocates and runs where the host prepares the processor. process and reset run on the
    audio thread: no allocation, no lock, and reset costs the same for any delay length. Channels 0
    and 1 are processed; a mono buffer runs every stage on its one channel and skips the width. */
class EffectsRack
{
public:
    EffectsRack() = default;

    /** A rate that is not above 0 counts as 48000 Hz; the chunk length is max(16, blockSize). Sizes
        the lines and buffers, then resets. */
    void prepare (double newSampleRate, int blockSize);

    /** Silences the rack: empty lines and buffers, a fresh reverb, every smoother at its reset value.
        Safe on the audio thread (the panic path calls it). */
    void reset() noexcept;

    /** One block: the stages take their settings from the block's, then the chain runs in place over
        channels 0 and 1 of the whole buffer, in pieces of the prepared chunk length. */
    void process (juce::AudioBuffer<float>& buffer, const HostTransportSnapshot& transport, const EffectSettings& settings) noexcept;

private:
    friend struct ::EffectsRackTestAccess;

    /** Calls f (stage) for each stage of the chain, in its order, then for the mix. */
    template <typename Function>
    void forEachStage (Function&& f);

    void processChunk (const EffectChunk& chunk) noexcept;

    double sampleRate = fallbackSampleRate;
    int preparedBlockSize = 512;
    bool prepared = false;

    std::tuple<FilterStage, DriveStage, LofiStage, ChorusStage, DelayStage, ReverbStage, WidthStage> chain;
    MixStage mix;
};

} // namespace tesseran
