#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

namespace tesseran
{

/** One point of a motion lane; the defaults are what a stored point without the property reads as. */
struct MotionPoint
{
    // Shape of the segment that begins at the point.
    static constexpr int hold = 0, linear = 1, curve = 2;

    float x = 0.0f;         // position within the lane's cycle, 0..1
    float y = 1.0f;         // value, 0..1
    int type = linear;
    float tension = 0.0f;   // -1..1, used by curve segments only
};

/** Points sorted by x (stable), never empty while the model holds it. */
using MotionLane = std::vector<MotionPoint>;

/** The audio thread scans every lane once per sample, so a lane never holds more points than this;
    extra points from a crafted preset or an edit are dropped. */
constexpr size_t maxMotionLanePoints = 4096;

struct StepPattern
{
    static constexpr int numSteps = 64;

    struct Step
    {
        float level = 1.0f;         // 0..1
        float probability = 1.0f;   // 0..1
        bool tie = false;
        bool accent = false;
    };

    // All 64 steps always exist, whatever the grid or the playing length.
    std::array<Step, numSteps> steps;
    int grid = 16;                  // 1..64, kept with the pattern only
};

/** The whole PULSE material: sixteen step patterns and five motion lanes. A default-constructed
    record is the default record (every lane flat at its default level). */
struct PulseMotionData
{
    static constexpr int numPatterns = 16;
    static constexpr int numLanes = 5;
    static constexpr int ampLane = 0, positionLane = 1, pitchLane = 2, filterLane = 3, eventsLane = 4;

    PulseMotionData();

    std::array<StepPattern, numPatterns> patterns;
    std::array<MotionLane, numLanes> lanes;
};

/** Node types and properties of one stored pattern and one stored lane. */
namespace pulseIds
{
    inline const juce::Identifier PATTERN { "PATTERN" };
    inline const juce::Identifier slot { "slot" };
    inline const juce::Identifier grid { "grid" };
    inline const juce::Identifier levels { "levels" };
    inline const juce::Identifier probs { "probs" };
    inline const juce::Identifier ties { "ties" };
    inline const juce::Identifier accents { "accents" };

    inline const juce::Identifier LANE { "LANE" };
    inline const juce::Identifier id { "id" };
    inline const juce::Identifier POINT { "POINT" };
    inline const juce::Identifier x { "x" };
    inline const juce::Identifier y { "y" };
    inline const juce::Identifier type { "type" };
    inline const juce::Identifier tension { "tension" };
} // namespace pulseIds

/** The level of a lane when it is flat: 1 for amp and events, 0.5 for position, pitch and filter; any
    other index counts as the amp lane. */
float defaultMotionLaneLevel (int lane) noexcept;

/** Every step at level 1, probability 1, no tie, no accent; the grid is left as it is. */
void initStepPattern (StepPattern& pattern);

void initPulseMotionData (PulseMotionData& data);

/** Two linear points at x 0 and 1, both at the level clamped to 0..1. */
MotionLane makeFlatLane (float level);

/** Stable sort by x alone, so points sharing an x keep their order. */
void sortLanePoints (MotionLane& lane);

/** Brings an edited pattern into the stored ranges: a level or probability that is not finite becomes
    1, then both are clamped to 0..1; the grid is clamped to 1..64. */
void sanitiseStepPattern (StepPattern& pattern);

/** Brings a lane into the form the model holds: at most maxMotionLanePoints points (the first ones),
    each field that is not finite set to its default and every field clamped to its range, sorted;
    an empty lane becomes the flat lane at emptyLevel. */
void sanitiseMotionLane (MotionLane& lane, float emptyLevel);

juce::ValueTree writePatternTree (const StepPattern& pattern, int slot);

/** A pattern from a PATTERN node; missing values keep their defaults and every value is clamped. */
StepPattern readPatternTree (const juce::ValueTree& tree);

juce::ValueTree writeMotionLaneTree (const MotionLane& lane, const juce::String& laneId);

/** The lane of a LANE node's POINT children: clamped, sorted, and the flat lane at 1 when no point is
    there. */
MotionLane readMotionLaneTree (const juce::ValueTree& tree);

} // namespace tesseran
