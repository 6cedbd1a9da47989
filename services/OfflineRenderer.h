#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/BlockRecords.h"
#include "core/SampleData.h"

#include <functional>
#include <memory>

namespace tesseran
{

/** Everything the private instrument of one offline render is made from. */
struct OfflineRenderSetup
{
    juce::MemoryBlock state;                  // the project state blob, with the render's own edits
    std::shared_ptr<const SampleData> sample; // adopted as the ready sample; no file is read
    double sampleRate = 0.0;
    int blockSize = 512;                      // the largest block that renderNextBlock is given
    double bpm = fallbackTempoBpm;            // the play head's tempo, already within 20 .. 400
    int beatsPerBar = 4;                      // the play head's metre over 4, at least 1
};

/** A private instrument that plays a render offline, block after block, with a play head that is
    always playing and counts the samples rendered. It is made, fed and destroyed on the export worker
    thread of one job and shared with no other thread. */
class OfflineRenderer
{
public:
    virtual ~OfflineRenderer() = default;

    /** Export worker: renders the next buffer.getNumSamples() samples (at most the setup's block size)
        into the cleared stereo buffer, with the MIDI of this block; the play head then moves on by as
        many samples. */
    virtual void renderNextBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
};

/** Makes the renderer of one job, on the export worker. The services cannot build the instrument
    itself (it lives on a floor above them), so whoever makes an export manager passes the processor's
    own factory in; tests pass fakes. */
using OfflineRendererFactory = std::function<std::unique_ptr<OfflineRenderer> (const OfflineRenderSetup&)>;

} // namespace tesseran
