/*
 * Converts the modulation data (LFOs, routes and events) to and from the project's ValueTree
 * state. Reading starts from the default data and overlays each indexed child node found under
 * MOD_ROUTES and under PULSE/EVENTS. The result goes through setData, which sanitises it and
 * commits it through edit. Writing holds the model's lock, rebuilds MOD_ROUTES with one node for
 * each LFO slot and each route slot, and rebuilds PULSE so that it holds only EVENTS. Floats are
 * written through formatCompactFloat and seeds as 64-bit integers, so each 32-bit seed survives as
 * a non-negative number.
 */
#include "core/ModulationModel.h"

#include "core/ModelStateHelpers.h"
#include "core/StateSchema.h"
#include "core/StoredValues.h"

namespace tesseran
{

namespace
{
    namespace mid = modulationIds;

    // The index of a node when it addresses one of `count` entries, else -1.
    int readIndex (const juce::ValueTree& node, int count)
    {
        const auto index = readIntProperty (node, mid::index, -1);
        // Casting both sides to unsigned turns any negative index into a huge value, so one
        // comparison rejects both ends: with count 4, index 2 is kept, while 4 and -3 (which
        // becomes 4294967293) give -1. A node without an index reads the fallback -1 and is
        // rejected the same way.
        return (unsigned int) index < (unsigned int) count ? index : -1;
    }


    // Integers wider than the field keep their low bits; sanitising then clamps them.
    std::uint8_t readLowByte (const juce::ValueTree& node, const juce::Identifier& property, int fallback)
    {
        // For example, 300 reads as 44 and -1 reads as 255.
        return (std::uint8_t) (readIntProperty (node, property, fallback) & 0xff);
    }

    // The seed is read as a 64-bit value and masked to its low 32 bits, so 4294967301 reads as 5.
    // A missing seed reads as 0.
    std::uint32_t readSeed (const juce::ValueTree& node)
    {
        return (std::uint32_t) (readInt64Property (node, mid::seed, 0) & 0xffffffff);
    }

    // Each field falls back to the value in a default-constructed LfoSettings, not to the value
    // already in `lfo`. The seed alone falls back to 0.
    void readLfo (const juce::ValueTree& node, LfoSettings& lfo)
    {
        const LfoSettings defaults;
        lfo.enabled = readBoolProperty (node, mid::enabled, defaults.enabled);
        lfo.waveform = readLowByte (node, mid::waveform, defaults.waveform);
        lfo.sync = readBoolProperty (node, mid::sync, defaults.sync);
        lfo.rateHz = readFloatProperty (node, mid::rateHz, defaults.rateHz);
        lfo.periodQN = readFloatProperty (node, mid::periodQN, defaults.periodQN);
        lfo.phase = readFloatProperty (node, mid::phase, defaults.phase);
        lfo.bipolar = readBoolProperty (node, mid::bipolar, defaults.bipolar);
        lfo.seed = readSeed (node);
    }

    // Source and destination are masked to one byte like the waveform; range checks are left to
    // sanitising.
    void readRoute (const juce::ValueTree& node, ModulationRoute& route)
    {
        const ModulationRoute defaults;
        route.enabled = readBoolProperty (node, mid::enabled, defaults.enabled);
        route.source = readLowByte (node, mid::source, defaults.source);
        route.destination = readLowByte (node, mid::destination, defaults.destination);
        route.amount = readFloatProperty (node, mid::amount, defaults.amount);
        route.bipolar = readBoolProperty (node, mid::bipolar, defaults.bipolar);
        route.smoothingMs = readFloatProperty (node, mid::smoothingMs, defaults.smoothingMs);
    }

    // triggerStep and patternLength are read as full ints without masking, unlike the type field.
    void readEvent (const juce::ValueTree& node, ModulationEvent& event)
    {
        const ModulationEvent defaults;
        event.enabled = readBoolProperty (node, mid::enabled, defaults.enabled);
        event.type = readLowByte (node, mid::type, defaults.type);
        event.triggerStep = readIntProperty (node, mid::triggerStep, defaults.triggerStep);
        event.patternLength = readIntProperty (node, mid::patternLength, defaults.patternLength);
        event.probability = readFloatProperty (node, mid::probability, defaults.probability);
        event.lengthQN = readFloatProperty (node, mid::lengthQN, defaults.lengthQN);
        event.amount = readFloatProperty (node, mid::amount, defaults.amount);
        event.retrigger = readBoolProperty (node, mid::retrigger, defaults.retrigger);
        event.crossfadeMs = readFloatProperty (node, mid::crossfadeMs, defaults.crossfadeMs);
        event.stereoLink = readBoolProperty (node, mid::stereoLink, defaults.stereoLink);
        event.seed = readSeed (node);
    }

    // Every written node carries the index and enabled properties, which readIndex and the readers
    // expect on reading.
    juce::ValueTree indexedNode (const juce::Identifier& type, int index, bool enabled)
    {
        juce::ValueTree node { type };
        node.setProperty (mid::index, index, nullptr);
        node.setProperty (mid::enabled, enabled, nullptr);
        return node;
    }

    void setFloat (juce::ValueTree& node, const juce::Identifier& property, float value)
    {
        // The float is stored as whatever formatCompactFloat returns, not as a numeric var.
        node.setProperty (property, formatCompactFloat (value), nullptr);
    }

    void setSeed (juce::ValueTree& node, std::uint32_t seed)
    {
        // Widening to int64 keeps seeds above 2147483647 positive in the tree; readSeed masks them
        // back to 32 bits.
        node.setProperty (mid::seed, (juce::int64) seed, nullptr);
    }

    juce::ValueTree writeLfo (const LfoSettings& lfo, int index)
    {
        // The index written is the slot position, which readIndex checks against the same slot
        // count on reading.
        auto node = indexedNode (mid::LFO, index, lfo.enabled);
        node.setProperty (mid::waveform, (int) lfo.waveform, nullptr);
        node.setProperty (mid::sync, lfo.sync, nullptr);
        setFloat (node, mid::rateHz, lfo.rateHz);
        setFloat (node, mid::periodQN, lfo.periodQN);
        setFloat (node, mid::phase, lfo.phase);
        node.setProperty (mid::bipolar, lfo.bipolar, nullptr);
        setSeed (node, lfo.seed);
        return node;
    }

    juce::ValueTree writeRoute (const ModulationRoute& route, int index)
    {
        // Byte fields are widened to int because the tree stores integers, not bytes.
        auto node = indexedNode (mid::ROUTE, index, route.enabled);
        node.setProperty (mid::source, (int) route.source, nullptr);
        node.setProperty (mid::destination, (int) route.destination, nullptr);
        setFloat (node, mid::amount, route.amount);
        node.setProperty (mid::bipolar, route.bipolar, nullptr);
        setFloat (node, mid::smoothingMs, route.smoothingMs);
        return node;
    }

    juce::ValueTree writeEvent (const ModulationEvent& event, int index)
    {
        auto node = indexedNode (mid::EVENT, index, event.enabled);
        node.setProperty (mid::type, (int) event.type, nullptr);
        node.setProperty (mid::triggerStep, event.triggerStep, nullptr);
        node.setProperty (mid::patternLength, event.patternLength, nullptr);
        setFloat (node, mid::probability, event.probability);
        setFloat (node, mid::lengthQN, event.lengthQN);
        setFloat (node, mid::amount, event.amount);
        node.setProperty (mid::retrigger, event.retrigger, nullptr);
        setFloat (node, mid::crossfadeMs, event.crossfadeMs);
        node.setProperty (mid::stereoLink, event.stereoLink, nullptr);
        setSeed (node, event.seed);
        return node;
    }
} // namespace

// The model starts from the same defaults that readFromState uses for any missing node.
ModulationModel::ModulationModel()
    : EditableModel (makeDefaultModulationData())
{
}

ModulationModel::~ModulationModel() = default;

void ModulationModel::setData (const ModulationData& newData)
{
    // The copy is sanitised before edit is called, so the lambda does nothing but assign.
    auto sanitised = newData;
    sanitiseModulationData (sanitised);
    edit ([&sanitised] (ModulationData& current) { current = sanitised; });
}

void ModulationModel::readFromState (const juce::ValueTree& state)
{
    // Because reading starts from defaults, a slot with no node in the state goes back to its
    // default instead of keeping the model's previous data.
    auto read = makeDefaultModulationData();

    // A later node for the same index overwrites an earlier one.
    for (const auto& node : state.getChildWithName (ids::MOD_ROUTES))
    {
        // Children of any other type under MOD_ROUTES are skipped.
        if (node.hasType (mid::LFO))
        {
            if (const auto index = readIndex (node, ModulationData::numLfos); index >= 0)
                readLfo (node, read.lfos[(size_t) index]);
        }
        else if (node.hasType (mid::ROUTE))
        {
            if (const auto index = readIndex (node, ModulationData::numRoutes); index >= 0)
                readRoute (node, read.routes[(size_t) index]);
        }
    }

    // If PULSE or EVENTS is absent, getChildWithName returns an invalid tree with no children, so
    // the loop runs zero times and every event keeps its default.
    for (const auto& node : state.getChildWithName (ids::PULSE).getChildWithName (mid::EVENTS))
        if (node.hasType (mid::EVENT))
            if (const auto index = readIndex (node, ModulationData::numEvents); index >= 0)
                readEvent (node, read.events[(size_t) index]);

    // The data read in still passes through sanitising, so clamping happens whatever the state
    // held.
    setData (read);
}

void ModulationModel::writeToState (juce::ValueTree& state) const
{
    // The lock is held for the whole write, so every slot is taken from one consistent snapshot of
    // data.
    const juce::ScopedLock sl (lock);

    juce::ValueTree routes { ids::MOD_ROUTES };

    for (int i = 0; i < ModulationData::numLfos; ++i)
        routes.appendChild (writeLfo (data.lfos[(size_t) i], i), nullptr);

    for (int i = 0; i < ModulationData::numRoutes; ++i)
        routes.appendChild (writeRoute (data.routes[(size_t) i], i), nullptr);

    replaceChildrenOfType (state, routes);

    juce::ValueTree events { mid::EVENTS };

    for (int i = 0; i < ModulationData::numEvents; ++i)
        events.appendChild (writeEvent (data.events[(size_t) i], i), nullptr);

    // PULSE is written whole, in its place: nothing but the events is read from it, and anything else
    // a loaded state brought along would be saved again every time.
    auto pulse = state.getChildWithName (ids::PULSE);

    // A state without PULSE gets a new one appended at the end.
    if (! pulse.isValid())
    {
        pulse = juce::ValueTree { ids::PULSE };
        state.appendChild (pulse, nullptr);
    }

    // Only the contents are cleared, so PULSE keeps its position among its siblings.
    pulse.removeAllProperties (nullptr);
    pulse.removeAllChildren (nullptr);
    pulse.appendChild (events, nullptr);
}

} // namespace tesseran
