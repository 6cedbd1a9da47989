#pragma once

#include "core/StateBlob.h"
#include "core/StateSchema.h"
#include "services/ExportRequest.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

/** Snapshots for the export tests, made without a processor: a project state holding only the
    parameters a test names, and a silent sample of a given length and rate. */
namespace exportkit
{
    using ParameterValues = std::vector<std::pair<const char*, float>>;

    inline juce::ValueTree makeState (const ParameterValues& values)
    {
        juce::ValueTree state (tesseran::ids::TESSERAN);
        juce::ValueTree parameters (tesseran::ids::PARAMETERS);

        for (const auto& [id, value] : values)
            parameters.appendChild (juce::ValueTree ("PARAM", { { tesseran::parameterIdProperty, id },
                                                               { tesseran::parameterValueProperty, (double) value } }),
                                    nullptr);

        state.appendChild (parameters, nullptr);
        return state;
    }

    inline juce::MemoryBlock blobOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock blob;
        tesseran::writeStateTree (tree, blob);
        return blob;
    }

    inline std::shared_ptr<const tesseran::SampleData> makeSample (double seconds, double sampleRate,
                                                                   const juce::String& fingerprint = "0123abcd")
    {
        auto sample = std::make_shared<tesseran::SampleData>();
        sample->sampleRate = sampleRate;
        sample->audio.setSize (1, (int) std::llround (seconds * sampleRate));
        sample->audio.clear();
        sample->fingerprint = fingerprint;
        return sample;
    }

    /** A snapshot of a sample of that length at 1000 Hz (small and exact), the state's parameters and a
        processor rate of 48000 Hz. */
    inline tesseran::ExportSnapshot makeSnapshot (double sampleSeconds, const ParameterValues& values)
    {
        tesseran::ExportSnapshot snapshot;
        snapshot.state = blobOf (makeState (values));
        snapshot.sample = makeSample (sampleSeconds, 1000.0);
        snapshot.sampleRate = 48000.0;
        return snapshot;
    }
} // namespace exportkit
