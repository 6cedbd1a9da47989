#include "core/TempoEstimate.h"

#include "core/FiniteValues.h"
#include "core/SampleRate.h"
#include "core/Tempo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tesseran
{

namespace
{
    // Lengths in quarter notes of the divisions that nearestDivision may recommend (6..14).
    constexpr int firstRecommendable = 6;
    constexpr std::array<double, 9> recommendableQuarterNotes {
        1.0 / 6.0, 1.0 / 4.0, 3.0 / 8.0, 1.0 / 3.0, 1.0 / 2.0, 3.0 / 4.0, 2.0 / 3.0, 1.0, 3.0 / 2.0
    };

    bool isStraightDivision (int index) { return index == 7 || index == 10 || index == 13; }

    // The onset envelope runs at a nominal 200 frames per second, so a lag of L frames is 12000 / L BPM.
    constexpr double envelopeFramesPerSecond = 200.0;
    constexpr double bpmTimesLagFrames = secondsPerMinute * envelopeFramesPerSecond;
    constexpr double slowestBpm = 55.0;
    constexpr double fastestBpm = 200.0;
    constexpr double minimumAnalysedSeconds = 2.0;
    constexpr int minimumHopSamples = 16;
    constexpr int maximumEnvelopeFrames = 60000; // 300 seconds
    constexpr int minimumEnvelopeFrames = 400;

    struct AnalysedSpan
    {
        int hop = 0, frames = 0;
    };

    /** The envelope's hop and frame count for n samples per channel, or nothing when the sample is too
        short or its rate unusable for an estimate. */
    std::optional<AnalysedSpan> analysedSpan (int n, double sampleRate)
    {
        if (! std::isfinite (sampleRate) || sampleRate < lowestSampleRate || minimumAnalysedSeconds * sampleRate > (double) n)
            return std::nullopt;

        // Ties round to even, so 44.1 kHz gets a hop of 220 samples (200.45 frames per second).
        const auto hop = std::max (minimumHopSamples, (int) std::nearbyint (sampleRate / envelopeFramesPerSecond));
        const auto frames = std::min (n / hop, maximumEnvelopeFrames);

        if (frames < minimumEnvelopeFrames)
            return std::nullopt;

        return AnalysedSpan { hop, frames };
    }

    // Level and brightness (mean absolute slope) of each hop-sized frame over all channels.
    struct FrameFeatures
    {
        std::vector<float> level, change;
    };

    FrameFeatures measureFrames (const juce::AudioBuffer<float>& buffer, int hop, int frames)
    {
        FrameFeatures features;
        features.level.assign ((size_t) frames, 0.0f);
        features.change.assign ((size_t) frames, 0.0f);

        const auto n = buffer.getNumSamples();
        const auto channels = buffer.getNumChannels();

        for (int f = 0; f < frames; ++f)
        {
            const auto start = f * hop;
            const auto end = std::min (n, start + hop);
            double sumSquares = 0.0, sumChanges = 0.0;
            int count = 0;

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* data = buffer.getReadPointer (ch);
                auto previous = finiteOr (data[start > 0 ? start - 1 : 0], 0.0f);

                for (int i = start; i < end; ++i)
                {
                    const auto x = finiteOr (data[i], 0.0f);
                    sumSquares += (double) x * (double) x;
                    sumChanges += std::abs ((double) x - (double) previous);
                    previous = x;
                }

                count += std::max (0, end - start);
            }

            if (count > 0)
            {
                features.level[(size_t) f] = (float) std::sqrt (sumSquares / count);
                features.change[(size_t) f] = (float) (sumChanges / count);
            }
        }

        return features;
    }

    // Rises in level and brightness; empty when the sample has no onsets at all.
    std::vector<float> makeOnsetEnvelope (const FrameFeatures& features)
    {
        constexpr float changeWeight = 0.35f;
        constexpr float meanFloor = 0.35f;
        constexpr double silentEnergy = 1.0e-9;

        const auto frames = features.level.size();
        std::vector<float> onset (frames, 0.0f);
        double energy = 0.0;

        for (size_t f = 2; f < frames; ++f)
        {
            const auto& level = features.level;
            const auto& change = features.change;
            onset[f] = std::max (0.0f, level[f] - 0.5f * (level[f - 2] + level[f - 1]))
                     + changeWeight * std::max (0.0f, change[f] - change[f - 1]);
            energy += (double) onset[f] * (double) onset[f];
        }

        if (energy < silentEnergy)
            return {};

        float sum = 0.0f;
        for (auto value : onset)
            sum += value;

        const auto mean = sum / (float) frames;
        for (auto& value : onset)
            value = std::max (0.0f, value - meanFloor * mean);

        return onset;
    }

    double normalisedAutocorrelation (const std::vector<float>& onset, int lag)
    {
        constexpr double negligibleEnergy = 1.0e-12;
        const auto frames = (int) onset.size();

        if (lag < 1 || lag > frames - 1)
            return 0.0;

        double sumXY = 0.0, sumXX = 0.0, sumYY = 0.0;

        for (int i = lag; i < frames; ++i)
        {
            const auto x = (double) onset[(size_t) (i - lag)];
            const auto y = (double) onset[(size_t) i];
            sumXY += x * y;
            sumXX += x * x;
            sumYY += y * y;
        }

        if (sumXX <= negligibleEnergy || sumYY <= negligibleEnergy)
            return 0.0;

        return sumXY / std::sqrt (sumXX * sumYY);
    }
}

double tempoPrior (double bpm)
{
    constexpr double octaveSpreadSquared = 0.72 * 0.72;
    const auto octavesFrom120 = std::log2 (std::max (bpm, 1.0) / 120.0);
    return std::exp (-0.5 * octavesFrom120 * octavesFrom120 / octaveSpreadSquared);
}

int tempoAnalysedSamples (int numSamples, double sampleRate)
{
    const auto span = analysedSpan (numSamples, sampleRate);
    return span.has_value() ? span->hop * span->frames : 0;
}

TempoEstimate estimateTempo (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const TempoEstimate noTempo;
    const auto span = analysedSpan (buffer.getNumSamples(), sampleRate);

    if (buffer.getNumChannels() <= 0 || ! span.has_value())
        return noTempo;

    const auto hop = span->hop, frames = span->frames;

    const auto onset = makeOnsetEnvelope (measureFrames (buffer, hop, frames));
    if (onset.empty())
        return noTempo;

    const auto minLag = std::max (1, (int) std::floor (bpmTimesLagFrames / fastestBpm));
    const auto maxLag = std::min ((int) std::ceil (bpmTimesLagFrames / slowestBpm), frames - 2);

    if (maxLag <= minLag)
        return noTempo;

    // Correlations from half the shortest lag up to twice the longest, for the harmonic scores below.
    const auto tableSize = std::min (2 * maxLag + 1, frames);
    std::vector<double> correlation ((size_t) tableSize, 0.0);

    for (int lag = minLag / 2; lag < tableSize; ++lag)
        correlation[(size_t) lag] = normalisedAutocorrelation (onset, lag);

    const auto q = [&correlation] (int lag) { return correlation[(size_t) lag]; };

    // A beat period is supported by its double and its half; the prior breaks near-ties towards 120 BPM.
    std::vector<double> scores;
    scores.reserve ((size_t) (maxLag - minLag + 1));
    auto bestScore = -1.0;
    auto bestLag = minLag;

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        auto support = q (lag);

        if (2 * lag < tableSize)
            support += 0.28 * q (2 * lag);

        if (lag >= 2)
            support += 0.16 * q (lag / 2);

        const auto score = (0.82 + 0.18 * tempoPrior (bpmTimesLagFrames / lag)) * support;
        scores.push_back (score);

        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }

    const auto scoreAt = [&scores, minLag] (int lag) { return scores[(size_t) (lag - minLag)]; };

    // Octave correction: prefer the half period of a slow tempo, or the double of a fast one, when it
    // correlates nearly as well.
    auto lag = bestLag;
    const auto bestBpm = bpmTimesLagFrames / lag;

    if (bestBpm < 80.0 && lag / 2 >= minLag && q (lag / 2) >= 0.6 * q (lag))
        lag /= 2;
    else if (bestBpm > 160.0 && 2 * lag <= maxLag && q (2 * lag) >= 0.72 * q (lag))
        lag *= 2;

    auto sorted = scores;
    std::sort (sorted.begin(), sorted.end());
    const auto median = sorted[sorted.size() / 2];
    const auto confidence = (float) std::min (1.0, std::max (0.0, bestScore - median)
                                                       / std::max (std::abs (bestScore), 0.08) * 1.7);

    if (bestScore < 0.1 || confidence < 0.08)
        return noTempo;

    // A parabola through the neighbouring scores places the period between whole frames.
    auto position = (double) lag;

    if (lag > minLag && lag < maxLag)
    {
        const auto a = scoreAt (lag - 1), b = scoreAt (lag), c = scoreAt (lag + 1);
        const auto curvature = a - 2.0 * b + c;

        if (std::abs (curvature) > 1.0e-9)
            position += juce::jlimit (-0.5, 0.5, 0.5 * (a - c) / curvature);
    }

    return { juce::jlimit (slowestBpm, fastestBpm, bpmTimesLagFrames / position), confidence };
}

juce::String divisionName (int index)
{
    if (index < 0 || index >= numNoteDivisions)
        return {};

    return noteDivisionNames[(size_t) index];
}

int nearestDivision (double bpm)
{
    if (! std::isfinite (bpm) || bpm < 40.0 || bpm > 300.0)
        return -1;

    // Penalty that keeps a straight division ahead of a dotted or triplet one at nearly equal distance.
    constexpr double oddDivisionPenalty = 0.025;
    const auto quarterSecondsPerQuarterNote = bpm / 240.0;

    int best = -1;
    double bestDistance = 0.0;

    for (size_t i = 0; i < recommendableQuarterNotes.size(); ++i)
    {
        const auto index = firstRecommendable + (int) i;
        auto distance = std::abs (std::log2 (recommendableQuarterNotes[i] / quarterSecondsPerQuarterNote));

        if (! isStraightDivision (index))
            distance += oddDivisionPenalty;

        if (best < 0 || distance < bestDistance)
        {
            best = index;
            bestDistance = distance;
        }
    }

    return best;
}

} // namespace tesseran
