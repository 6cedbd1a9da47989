#pragma once

#include <juce_core/juce_core.h>

namespace tesseran
{

/** The gains of one engine voice: the note's gain, the release gain and the output gain that the
    voice's main stream is heard at. Every engine's voice uses it, so that they all start, release
    and follow their shape the same way.

    The output gain never jumps: each output sample it moves toward shape x release gain x note gain
    by at most one step (1 / the declick ramp), whatever the shape does (an attack, a fade at the
    region's end, a tape stop). A release lowers the release gain by one step per sample, so the voice
    is silent one ramp after its release began; the release gain also bounds the streams the voice
    fades out (see VoiceFades).

    Use, on the audio thread (nothing here allocates, locks or waits):

        envelope.start (noteGain);                     // noteOn from silence
        // every output sample:
        if (releasing && ! envelope.advanceRelease (step))
            ... the voice has ended ...
        out = envelope.follow (shape, step) * mainStream.read();
        fades.renderFading (envelope.getReleaseGain(), ...); */
class VoiceEnvelope
{
public:
    /** No note: full note and release gains, heard at 0. */
    void reset() noexcept { *this = {}; }

    /** A note starts from silence at noteGain (0 to 1). */
    void start (float noteGain) noexcept
    {
        gain = noteGain;
        releaseGain = 1.0f;
        outputGain = 0.0f;
    }

    /** A note takes over from a sounding one at noteGain: the output gain goes on from where it was
        heard, and the release starts again from full. */
    void takeOver (float noteGain) noexcept
    {
        gain = noteGain;
        releaseGain = 1.0f;
    }

    /** Per output sample of a release, before follow: the release gain falls by step. False once the
        release has run its course, when every stream of the voice is silent. */
    bool advanceRelease (float step) noexcept
    {
        releaseGain -= step;
        return releaseGain > 0.0f;
    }

    /** Per output sample: the output gain moves toward shape x release gain x note gain by at most
        step, and is returned. */
    float follow (float shape, float step) noexcept
    {
        outputGain += juce::jlimit (-step, step, shape * releaseGain * gain - outputGain);
        return outputGain;
    }

    /** The gain the main stream was heard at, at the last sample. */
    float getOutputGain() const noexcept { return outputGain; }

    /** 1 until a release begins, then falling to 0. */
    float getReleaseGain() const noexcept { return releaseGain; }

private:
    float gain = 1.0f, releaseGain = 1.0f, outputGain = 0.0f;
};

} // namespace tesseran
