#include "editor/motion/PatternTools.h"

#include <algorithm>
#include <cmath>

namespace tesseran::ui
{

namespace
{
    int stepCount (int count) noexcept { return juce::jlimit (1, StepPattern::numSteps, count); }

    // Chances of the random pattern: a tie one step in five, an accent one in four.
    constexpr float randomTieChance = 0.2f, randomAccentChance = 0.25f;
} // namespace

void rotatePattern (StepPattern& pattern, int n)
{
    const auto old = pattern.steps;
    constexpr int size = StepPattern::numSteps;

    for (int k = 0; k < size; ++k)
        pattern.steps[(size_t) (((k + n) % size + size) % size)] = old[(size_t) k];
}

void reversePatternSteps (StepPattern& pattern, int count)
{
    std::reverse (pattern.steps.begin(), pattern.steps.begin() + stepCount (count));
}

void randomizePattern (StepPattern& pattern, juce::Random& random, int count)
{
    for (int k = 0; k < stepCount (count); ++k)
    {
        auto& step = pattern.steps[(size_t) k];
        // The draws go in this order: level, tie, accent.
        step.level = random.nextFloat();
        step.probability = 1.0f;
        step.tie = random.nextFloat() < randomTieChance;
        step.accent = random.nextFloat() < randomAccentChance;
    }
}

void mutatePattern (StepPattern& pattern, juce::Random& random, int count, float amount)
{
    for (int k = 0; k < stepCount (count); ++k)
    {
        auto& step = pattern.steps[(size_t) k];
        step.level = juce::jlimit (0.0f, 1.0f, step.level + (2.0f * random.nextFloat() - 1.0f) * amount);
        step.probability = juce::jlimit (0.0f, 1.0f, step.probability - random.nextFloat() * amount * 0.5f);
    }
}

void invertLane (MotionLane& lane)
{
    for (auto& point : lane)
        point.y = 1.0f - point.y;
}

void reverseLane (MotionLane& lane)
{
    const auto old = lane;
    const auto n = old.size();

    for (size_t k = 0; k < n; ++k)
    {
        auto& point = lane[k];
        point = old[n - 1 - k];
        point.x = 1.0f - point.x;

        // A segment now begins where the mirrored one ended: it takes the shape of the old point that
        // began it, its curve bent the other way. The last point begins no segment and keeps old
        // point 0's shape.
        const auto& shape = k + 1 < n ? old[n - 2 - k] : old[0];
        point.type = shape.type;
        point.tension = k + 1 < n ? 0.0f - shape.tension : shape.tension;
    }

    sortLanePoints (lane);
}

void rotateLane (MotionLane& lane, float offset)
{
    for (auto& point : lane)
    {
        const auto moved = point.x + offset;
        point.x = moved - std::floor (moved);
    }

    sortLanePoints (lane);
}

void smoothLane (MotionLane& lane)
{
    if (lane.size() < 3)
        return;

    const auto old = lane;

    for (size_t i = 1; i + 1 < old.size(); ++i)
        lane[i].y = 0.25f * old[i - 1].y + 0.5f * old[i].y + 0.25f * old[i + 1].y;
}

} // namespace tesseran::ui
