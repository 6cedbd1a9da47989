#pragma once

#include <juce_core/juce_core.h>

#include "core/PulseMotionData.h"

// The PULSE editor's pattern and lane tools: each changes a copy that the editor then hands back to
// the model. Pure functions on the caller's data; message thread in practice, any thread in fact.
namespace tesseran::ui
{

/** Moves every one of the 64 steps n places later (earlier for a negative n), wrapping round the
    whole pattern whatever the visible or playing length: new step (k + n) mod 64 is old step k. The
    grid is kept. */
void rotatePattern (StepPattern& pattern, int n);

/** Mirrors the first count steps (clamped to 1..64), all four fields; later steps stay. */
void reversePatternSteps (StepPattern& pattern, int count);

/** The first count steps (clamped to 1..64), in step order, get a random level, probability 1, a tie
    one time in five and an accent one time in four; later steps stay. */
void randomizePattern (StepPattern& pattern, juce::Random& random, int count);

/** Nudges the level of each of the first count steps (clamped to 1..64) up or down by at most amount
    and lowers its probability by at most amount / 2; ties and accents stay. */
void mutatePattern (StepPattern& pattern, juce::Random& random, int count, float amount);

/** y becomes 1 - y for every point. */
void invertLane (MotionLane& lane);

/** Mirrors the lane in time: x becomes 1 - x and every segment keeps its shape, running the other
    way (a curve's tension is negated). The result is sorted. */
void reverseLane (MotionLane& lane);

/** Moves the lane later by offset round its cycle (x + offset minus its floor), sorted. A lane with
    points at both 0 and 1 is one cycle whose two ends are one place: its end point only tells the
    value arriving there, and the turned lane again begins at 0 and ends at 1 with the value at the
    wrap, so no two points ever share an x and sixteen turns of a sixteenth give the lane back. Only
    a jump at the wrap (ends of different values) cannot travel without two points at one x: it
    becomes a slope to the point that follows it. */
void rotateLane (MotionLane& lane, float offset);

/** Softens every interior point towards its neighbours (weights 1/4, 1/2, 1/4 of the old values);
    the two end points and every x, type and tension stay. A lane of fewer than three points is left
    as it is. */
void smoothLane (MotionLane& lane);

} // namespace tesseran::ui
