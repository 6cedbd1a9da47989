#include "editor/motion/PatternTools.h"

#include "engine/PulseFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tesseran::ui
{

namespace
{
    int stepCount (int count) noexcept { return juce::jlimit (1, StepPattern::numSteps, count); }

    // Chances of the random pattern: a tie one step in five, an accent one in four.
    constexpr float randomTieChance = 0.2f, randomAccentChance = 0.25f;

    // A position this close to the cycle's start or end lies on its wrap; two values this close are
    // one (rotating in float sixteenths leaves errors far below it).
    constexpr float wrapTolerance = 1.0e-6f, sameValueTolerance = 1.0e-5f;

    bool onCycleStart (float x) noexcept { return x <= wrapTolerance; }
    bool onCycleEnd (float x) noexcept { return x >= 1.0f - wrapTolerance; }

    /** x within one cycle, 0 <= x < 1; a position on the wrap is 0. */
    float wrapIntoCycle (float x) noexcept
    {
        const auto inCycle = x - std::floor (x);
        return onCycleStart (inCycle) || onCycleEnd (inCycle) ? 0.0f : inCycle;
    }

    /** A lane that begins at 0 and ends at 1, read as one cycle: its points from the start up to the
        wrap, and the value the last segment arrives with at the wrap. That value is the first point's
        unless the lane jumps there (its two ends differ). */
    struct LaneCycle
    {
        MotionLane points;
        float arrival = 1.0f;
    };

    /** The cycle's points with the last one copied a cycle earlier and the first a cycle later (with
        the arriving value), so that every position of the cycle lies between two of them. */
    MotionLane unrollCycle (const LaneCycle& cycle)
    {
        MotionLane unrolled;
        auto before = cycle.points.back();
        before.x -= 1.0f;
        unrolled.push_back (before);
        unrolled.insert (unrolled.end(), cycle.points.begin(), cycle.points.end());
        auto after = cycle.points.front();
        after.x += 1.0f;
        after.y = cycle.arrival;
        unrolled.push_back (after);
        return unrolled;
    }

    /** The point that begins the segment of an unrolled cycle holding a position. */
    const MotionPoint& segmentStartAt (const MotionLane& unrolled, float position)
    {
        const auto after = std::upper_bound (unrolled.begin(), unrolled.end(), position,
                                             [] (float value, const MotionPoint& point) { return value < point.x; });
        return after == unrolled.begin() ? unrolled.front() : *std::prev (after);
    }

    /** The value with which an unrolled cycle arrives at a point that sits at a position: the
        segment before it ends on the point's value, or holds its own. */
    float arrivingValueAt (const MotionLane& unrolled, float position)
    {
        const auto at = std::lower_bound (unrolled.begin(), unrolled.end(), position - wrapTolerance,
                                          [] (const MotionPoint& point, float value) { return point.x < value; });

        if (at == unrolled.end())
            return unrolled.back().y;

        return at != unrolled.begin() && std::prev (at)->type == MotionPoint::hold ? std::prev (at)->y : at->y;
    }

    /** The lane as one cycle. Its end point is the start's place: it only tells the value arriving
        there. A start point that the wrap's segment passes through anyway, with the same shape, is
        the wrap's own and carries nothing, so it is left out: a rotation puts it back where the wrap
        then lies, and sixteen rotations give back the lane they began with. */
    LaneCycle readLaneCycle (const MotionLane& lane)
    {
        LaneCycle cycle;
        auto arrival = std::numeric_limits<float>::quiet_NaN();

        for (const auto& point : lane)
        {
            if (onCycleEnd (point.x))
            {
                if (std::isnan (arrival))
                    arrival = point.y;
            }
            else
            {
                cycle.points.push_back (point);
                cycle.points.back().x = onCycleStart (point.x) ? 0.0f : point.x;
            }
        }

        const auto start = cycle.points.front();
        cycle.arrival = std::isnan (arrival) ? start.y : arrival;

        if (cycle.points.size() < 2 || onCycleStart (cycle.points[1].x) || std::abs (cycle.arrival - start.y) > sameValueTolerance)
            return cycle;

        LaneCycle withoutStart;
        withoutStart.points.assign (cycle.points.begin() + 1, cycle.points.end());
        withoutStart.arrival = withoutStart.points.front().y;
        const auto& last = withoutStart.points.back();
        const auto sameShape = start.type == last.type && std::abs (start.tension - last.tension) <= sameValueTolerance;

        if (sameShape && std::abs (evaluateMotionLane (unrollCycle (withoutStart), 0.0f) - start.y) <= sameValueTolerance)
            return withoutStart;

        return cycle;
    }

    /** The cycle turned by offset and written back as a lane that begins at 0 and ends at 1: a point
        that arrives on the wrap is the start and its copy the end; otherwise the wrap's value, on the
        segment that now crosses it, is put at both ends with that segment's shape. */
    MotionLane writeRotatedCycle (const LaneCycle& cycle, float offset)
    {
        const auto unrolled = unrollCycle (cycle);
        // Where the new wrap comes from in the old cycle.
        const auto wrapSource = wrapIntoCycle (-offset);

        MotionLane rotated;

        for (auto point : cycle.points)
        {
            point.x = wrapIntoCycle (point.x + offset);
            rotated.push_back (point);
        }

        sortLanePoints (rotated);

        if (onCycleStart (rotated.front().x))
        {
            auto end = rotated.front();
            end.x = 1.0f;
            end.y = arrivingValueAt (unrolled, wrapSource > 0.0f ? wrapSource : 1.0f);
            rotated.push_back (end);
            return rotated;
        }

        auto wrap = segmentStartAt (unrolled, wrapSource);
        wrap.y = evaluateMotionLane (unrolled, wrapSource);
        wrap.x = 0.0f;
        rotated.insert (rotated.begin(), wrap);
        wrap.x = 1.0f;
        rotated.push_back (wrap);
        return rotated;
    }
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
    if (lane.empty())
        return;

    const auto anchoredAtBothEnds = std::any_of (lane.begin(), lane.end(), [] (const MotionPoint& p) { return onCycleStart (p.x); })
                                 && std::any_of (lane.begin(), lane.end(), [] (const MotionPoint& p) { return onCycleEnd (p.x); });

    if (anchoredAtBothEnds)
    {
        lane = writeRotatedCycle (readLaneCycle (lane), offset);
        return;
    }

    // A lane that does not span the whole cycle has no point on the wrap to share: every point
    // simply moves round it.
    for (auto& point : lane)
        point.x = wrapIntoCycle (point.x + offset);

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
