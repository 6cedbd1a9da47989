/*
 * Defines the default PULSE record and the helpers that clamp, sort and store it. A pattern is
 * stored as one PATTERN node whose levels and probabilities are comma-joined numbers and whose
 * ties and accents are strings of 0 and 1 characters; a lane is a LANE node with one POINT child
 * per point. Each read starts from defaults, fills in what the node holds and then runs the same
 * sanitising used for edits, so stored and edited data obey one set of ranges. PulseDataModel
 * calls these helpers for its setters, its project state and its undo copies.
 */
#include "core/PulseMotionData.h"

#include "core/ModelStateHelpers.h"
#include "core/StoredValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tesseran
{

namespace
{
    // Splits at every comma, keeping empty tokens; an empty text has none. Stops after maxTokens so a
    // huge stored text costs no more than the steps it can fill.
    juce::StringArray splitAtCommas (const juce::String& text, int maxTokens)
    {
        // For example "1,,0.5" gives three tokens with an empty middle one, and "1," gives "1" and
        // an empty token.
        juce::StringArray tokens;

        if (text.isEmpty())
            return tokens;

        auto position = text.getCharPointer();

        // With maxTokens 64 a stored text of any length yields at most 64 tokens.
        while (tokens.size() < maxTokens)
        {
            const auto start = position;

            while (! position.isEmpty() && *position != ',')
                ++position;

            tokens.add (juce::String (start, position));

            if (position.isEmpty())
                break;

            ++position;
        }

        return tokens;
    }

    juce::String joinCompactFloats (const StepPattern& pattern, float StepPattern::Step::*field)
    {
        // The member pointer picks the step field, so levels and probabilities share one writer;
        // the text always has 64 values.
        juce::StringArray texts;

        for (const auto& step : pattern.steps)
            texts.add (formatCompactFloat (step.*field));

        return texts.joinIntoString (",");
    }

    juce::String flagText (const StepPattern& pattern, bool StepPattern::Step::*field)
    {
        juce::String text;
        // One character per step plus room for the terminator.
        text.preallocateBytes ((size_t) StepPattern::numSteps + 1);

        for (const auto& step : pattern.steps)
            text << (step.*field ? "1" : "0");

        return text;
    }

    // A token that is no finite float is left as NaN, which sanitising replaces with the field's default.
    void readNumbers (StepPattern& pattern, float StepPattern::Step::*field, const juce::String& text)
    {
        constexpr auto notAFloat = std::numeric_limits<float>::quiet_NaN();
        // Steps past the last token keep the values they had before this call.
        const auto tokens = splitAtCommas (text, StepPattern::numSteps);

        for (int i = 0; i < tokens.size(); ++i)
            pattern.steps[(size_t) i].*field = finiteFloatOr (tokens[i].getDoubleValue(), notAFloat);
    }

    void readFlags (StepPattern& pattern, bool StepPattern::Step::*field, const juce::String& text)
    {
        // Only a '1' sets the flag; "10x" gives true, false, false, and steps past the end of the
        // text are left unchanged.
        auto character = text.getCharPointer();

        for (auto& step : pattern.steps)
        {
            if (character.isEmpty())
                break;

            step.*field = (*character == '1');
            ++character;
        }
    }

    MotionPoint sanitisePoint (MotionPoint point)
    {
        // The MotionPoint initialisers give the fallbacks: x 0, y 1, tension 0.
        const MotionPoint defaults;
        point.x = clampFinite (point.x, defaults.x, 0.0f, 1.0f);
        point.y = clampFinite (point.y, defaults.y, 0.0f, 1.0f);
        // An unknown shape is pulled to the nearest one: 7 becomes curve, -1 becomes hold.
        point.type = juce::jlimit (MotionPoint::hold, MotionPoint::curve, point.type);
        point.tension = clampFinite (point.tension, defaults.tension, -1.0f, 1.0f);
        return point;
    }
} // namespace

PulseMotionData::PulseMotionData()
{
    initPulseMotionData (*this);
}

float defaultMotionLaneLevel (int lane) noexcept
{
    // Position, pitch and filter centre at 0.5; amp, events and any other index sit at 1.
    switch (lane)
    {
        case PulseMotionData::positionLane:
        case PulseMotionData::pitchLane:
        case PulseMotionData::filterLane:
            return 0.5f;
        default:
            return 1.0f;
    }
}

void initStepPattern (StepPattern& pattern)
{
    pattern.steps.fill (StepPattern::Step {});
}

void initPulseMotionData (PulseMotionData& data)
{
    for (auto& pattern : data.patterns)
    {
        initStepPattern (pattern);
        // initStepPattern leaves the grid alone, so the default of 16 is set here.
        pattern.grid = 16;
    }

    for (int lane = 0; lane < PulseMotionData::numLanes; ++lane)
        data.lanes[(size_t) lane] = makeFlatLane (defaultMotionLaneLevel (lane));
}

MotionLane makeFlatLane (float level)
{
    const auto y = juce::jlimit (0.0f, 1.0f, level);
    return { { 0.0f, y, MotionPoint::linear, 0.0f }, { 1.0f, y, MotionPoint::linear, 0.0f } };
}

void sortLanePoints (MotionLane& lane)
{
    // A stable sort keeps points with equal x in their stored order.
    std::stable_sort (lane.begin(), lane.end(), [] (const MotionPoint& a, const MotionPoint& b) { return a.x < b.x; });
}

void sanitiseStepPattern (StepPattern& pattern)
{
    const StepPattern::Step defaults;

    for (auto& step : pattern.steps)
    {
        step.level = clampFinite (step.level, defaults.level, 0.0f, 1.0f);
        step.probability = clampFinite (step.probability, defaults.probability, 0.0f, 1.0f);
    }

    // A grid of 0 becomes 1 and 200 becomes 64.
    pattern.grid = juce::jlimit (1, StepPattern::numSteps, pattern.grid);
}

void sanitiseMotionLane (MotionLane& lane, float emptyLevel)
{
    // Truncating first keeps the per-point clamping and the sort bounded.
    if (lane.size() > maxMotionLanePoints)
        lane.resize (maxMotionLanePoints);

    for (auto& point : lane)
        point = sanitisePoint (point);

    // Sanitising never removes points, so only an empty input reaches this.
    if (lane.empty())
        lane = makeFlatLane (emptyLevel);

    // Sorting runs after clamping, so a point clamped from x 1.5 to 1 sorts among the others at 1.
    sortLanePoints (lane);
}

juce::ValueTree writePatternTree (const StepPattern& pattern, int slot)
{
    juce::ValueTree tree { pulseIds::PATTERN };
    tree.setProperty (pulseIds::slot, slot, nullptr);
    tree.setProperty (pulseIds::grid, pattern.grid, nullptr);
    tree.setProperty (pulseIds::levels, joinCompactFloats (pattern, &StepPattern::Step::level), nullptr);
    tree.setProperty (pulseIds::probs, joinCompactFloats (pattern, &StepPattern::Step::probability), nullptr);
    tree.setProperty (pulseIds::ties, flagText (pattern, &StepPattern::Step::tie), nullptr);
    tree.setProperty (pulseIds::accents, flagText (pattern, &StepPattern::Step::accent), nullptr);
    return tree;
}

StepPattern readPatternTree (const juce::ValueTree& tree)
{
    StepPattern pattern;
    initStepPattern (pattern);
    // A node of another type returns this all-default pattern.
    pattern.grid = 16;

    if (! tree.hasType (pulseIds::PATTERN))
        return pattern;

    // A missing grid reads as 16; the final sanitise clamps whatever was stored.
    pattern.grid = readIntProperty (tree, pulseIds::grid, 16);
    readNumbers (pattern, &StepPattern::Step::level, tree[pulseIds::levels].toString());
    readNumbers (pattern, &StepPattern::Step::probability, tree[pulseIds::probs].toString());
    readFlags (pattern, &StepPattern::Step::tie, tree[pulseIds::ties].toString());
    readFlags (pattern, &StepPattern::Step::accent, tree[pulseIds::accents].toString());
    sanitiseStepPattern (pattern);
    return pattern;
}

juce::ValueTree writeMotionLaneTree (const MotionLane& lane, const juce::String& laneId)
{
    juce::ValueTree tree { pulseIds::LANE };
    tree.setProperty (pulseIds::id, laneId, nullptr);

    for (const auto& point : lane)
    {
        juce::ValueTree node { pulseIds::POINT };
        // Coordinates are stored as doubles and read back as floats.
        node.setProperty (pulseIds::x, (double) point.x, nullptr);
        node.setProperty (pulseIds::y, (double) point.y, nullptr);
        node.setProperty (pulseIds::type, point.type, nullptr);
        node.setProperty (pulseIds::tension, (double) point.tension, nullptr);
        tree.appendChild (node, nullptr);
    }

    return tree;
}

MotionLane readMotionLaneTree (const juce::ValueTree& tree)
{
    const MotionPoint defaults;
    MotionLane lane;

    for (const auto& node : tree)
    {
        // Reading stops at the cap, so a huge stored lane never builds more than
        // maxMotionLanePoints points.
        if (lane.size() == maxMotionLanePoints)
            break;

        // Children of other types are skipped and do not count toward the cap.
        if (! node.hasType (pulseIds::POINT))
            continue;

        MotionPoint point;
        point.x = readFloatProperty (node, pulseIds::x, defaults.x);
        point.y = readFloatProperty (node, pulseIds::y, defaults.y);
        point.type = readIntProperty (node, pulseIds::type, defaults.type);
        point.tension = readFloatProperty (node, pulseIds::tension, defaults.tension);
        lane.push_back (point);
    }

    // Whatever the lane, a stored lane without points reads as flat at 1; the per-lane levels belong
    // to the model's defaults.
    sanitiseMotionLane (lane, 1.0f);
    return lane;
}

} // namespace tesseran
