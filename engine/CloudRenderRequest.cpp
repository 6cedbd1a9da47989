#include "engine/CloudRenderRequest.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tesseran
{

namespace
{
    // FNV-1a over 64-bit words, each fed lowest byte first, so that the key does not depend on the
    // machine's byte order.
    class KeyHash
    {
    public:
        void add (juce::uint64 word) noexcept
        {
            for (int byte = 0; byte < 8; ++byte)
            {
                hash ^= (word >> (8 * byte)) & 0xffu;
                hash *= prime;
            }
        }

        void add (float value) noexcept
        {
            juce::uint32 bits = 0;
            std::memcpy (&bits, &value, sizeof (bits));
            add ((juce::uint64) bits);
        }

        void add (bool flag, juce::uint64 valueWhenSet) noexcept { add (flag ? valueWhenSet : (juce::uint64) 0); }

        juce::uint64 result() const noexcept { return hash; }

    private:
        static constexpr juce::uint64 offsetBasis = 0xcbf29ce484222325ull;
        static constexpr juce::uint64 prime = 0x100000001b3ull;
        juce::uint64 hash = offsetBasis;
    };

    // The rate in millihertz as an unsigned word; a rate that is negative, not a number or too large to
    // be represented must not reach an undefined conversion.
    juce::uint64 sampleRateWord (double sampleRate) noexcept
    {
        const auto milliHertz = std::trunc (sampleRate * 1000.0);

        if (! (milliHertz > 0.0))
            return 0;

        constexpr auto largest = (double) std::numeric_limits<juce::uint64>::max();
        return milliHertz >= largest ? std::numeric_limits<juce::uint64>::max() : (juce::uint64) milliHertz;
    }
} // namespace

juce::uint64 CloudRenderRequest::computeKey (const CloudRenderRequest& request) noexcept
{
    if (request.sample == nullptr)
        return 0;

    return computeKey (*request.sample, request.parameters, request.sampleRate);
}

juce::uint64 CloudRenderRequest::computeKey (const SampleData& sample, const EngineParameterBlock& p, double sampleRate) noexcept
{
    KeyHash hash;

    hash.add ((juce::uint64) sample.fingerprint.hashCode64());
    hash.add (sampleRateWord (sampleRate));

    for (const auto value : { p.start, p.end, p.loopStart, p.loopEnd })
        hash.add (value);

    hash.add (p.loopEnabled, 1);
    hash.add (p.reverse, 2);
    hash.add (p.fadeInMs);
    hash.add (p.fadeOutMs);

    for (const auto value : { p.cloudStretch, p.cloudPitch, p.cloudFinePitch, p.cloudWindow, p.cloudBlur,
                              p.cloudTexture, p.cloudPhase, p.cloudStereoCoherence, p.cloudTransientBlend,
                              p.cloudHarmonicTilt })
        hash.add (value);

    hash.add (p.cloudFreeze, 4);
    hash.add (p.cloudReverse, 8);

    // 0 is reserved for "no sample".
    return hash.result() != 0 ? hash.result() : 1;
}

} // namespace tesseran
