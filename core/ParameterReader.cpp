/*
 * Builds a table of each ranged parameter's raw-value pointer, default in plain units, and range.
 * The table is sorted by pointer, so find runs a binary search that allocates nothing. Parameters
 * that are not RangedAudioParameter are left out.
 */
#include "core/ParameterReader.h"

#include <algorithm>
#include <functional>

namespace tesseran
{

ParameterReader::ParameterReader (juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        entries.push_back ({ parameters.getRawParameterValue (ranged->getParameterID()),
                             ranged->convertFrom0to1 (ranged->getDefaultValue()),
                             range.start,
                             range.end });
    }

    // std::less gives pointers a total order, which the built-in < does not promise across
    // unrelated objects.
    std::sort (entries.begin(), entries.end(),
               [] (const Entry& a, const Entry& b) { return std::less<const void*>() (a.raw, b.raw); });
}

const ParameterReader::Entry& ParameterReader::find (const std::atomic<float>* raw) const noexcept
{
    const auto found = std::lower_bound (entries.begin(), entries.end(), raw,
                                         [] (const Entry& e, const std::atomic<float>* r)
                                         { return std::less<const void*>() (e.raw, r); });

    // lower_bound returns the first entry that is not below raw; the equality test confirms it is
    // an exact match.
    if (found != entries.end() && found->raw == raw)
        return *found;

    // Only a pointer that is not one of this processor's parameters lands here.
    jassertfalse;
    return unknown;
}

} // namespace tesseran
