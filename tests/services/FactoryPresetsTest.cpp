/*
 * Tests the factory preset library: the list of 120 presets (eight hand-written entries, then a
 * generated table), applying a preset by id, and the generated space block and step pattern
 * helpers. Most tests build a base state, pass it and a current state to applyFactoryPreset as
 * serialised blobs, read the output back into a tree and compare parameters, render settings,
 * metadata and patterns with worked values. Parameters are read with a NaN fallback, so an absent
 * parameter fails every comparison instead of reading as zero. The helper tests call
 * applySpaceBlock, writeFactoryPattern and buildGeneratedFactoryState directly on a tree and
 * compare it with an untouched copy.
 */
#include <gtest/gtest.h>

#include "core/ParameterTable.h"
#include "core/PulseMotionData.h"
#include "core/StateBlob.h"
#include "core/StoredValues.h"
#include "services/PresetLibrary.h"
#include "support/StateStreams.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>

using namespace tesseran;

namespace
{
    // Expected values are written to about six decimals, so a tolerance of 1e-5 absorbs that
    // rounding while still catching a wrong step in any formula.
    constexpr float valueTolerance = 1.0e-5f;

    // Serialises a tree into the blob form applyFactoryPreset takes; readStateTree turns its
    // output back into a tree.
    juce::MemoryBlock blobOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock blob;
        writeStateTree (tree, blob);
        return blob;
    }

    // The base a header bar passes: a saved default state; its render settings are moved off their
    // defaults so that a preset's own render settings show.
    juce::ValueTree makeBaseState()
    {
        // Starts from the saved default state so every parameter and the EXPORT_SETTINGS child
        // exist; the five values set here are repeated as baseRender in the parameter test, so
        // both must change together.
        auto state = statekit::makeSavedState();
        auto settings = state.getChildWithName (ids::EXPORT_SETTINGS);
        settings.setProperty (ids::length, 0, nullptr);
        settings.setProperty (ids::bars, 3.0, nullptr);
        settings.setProperty (ids::ending, 0, nullptr);
        settings.setProperty (ids::autoTail, false, nullptr);
        settings.setProperty (ids::maximumTailSeconds, 9.0, nullptr);
        return state;
    }

    // A failed result is recorded with the id and message, but the test goes on and still reads
    // whatever out holds, so later checks for that case fail as well.
    juce::ValueTree applyPreset (const juce::String& id, const juce::ValueTree& base, const juce::ValueTree& current)
    {
        juce::MemoryBlock out;
        const auto result = PresetLibrary::applyFactoryPreset (id, blobOf (base), blobOf (current), out);
        EXPECT_TRUE (result.wasOk()) << id << ": " << result.getErrorMessage();
        return readStateTree (out);
    }

    // Uses one tree as both base and current, so nothing the current state carries can differ from
    // the base.
    juce::ValueTree applyPreset (const juce::String& id)
    {
        const auto base = makeBaseState();
        return applyPreset (id, base, base);
    }

    // The NaN fallback makes an absent parameter fail EXPECT_NEAR, EXPECT_GE and EXPECT_LE alike,
    // because every comparison with NaN is false.
    float parameterValue (const juce::ValueTree& state, const char* id)
    {
        return getStateParameterValue (state, id, std::numeric_limits<float>::quiet_NaN());
    }

    // Looks up the pattern whose slot property is 0; when there is none, the failure is recorded
    // and readPatternTree still receives the invalid node.
    StepPattern slotZeroPattern (const juce::ValueTree& state)
    {
        const auto node = state.getChildWithName (ids::PULSE_PATTERNS).getChildWithProperty (pulseIds::slot, 0);
        EXPECT_TRUE (node.isValid());
        return readPatternTree (node);
    }

    // The sixteen steps a factory pattern repeats; ties and accents are sixteen-character strings
    // where '1' sets the flag, indexed like the level and probability arrays.
    struct PatternStart
    {
        std::array<float, 16> levels;
        std::array<float, 16> probabilities;
        const char* ties;
        const char* accents;
    };

    // Compares every step s with entry s % 16 of the expected start, so step 37 is checked against
    // entry 5, and requires a grid of 16.
    void expectPattern (const StepPattern& pattern, const PatternStart& expected, const std::string& name)
    {
        EXPECT_EQ (pattern.grid, 16) << name;

        // The sixteen steps repeat over all 64.
        for (int s = 0; s < StepPattern::numSteps; ++s)
        {
            const auto c = (size_t) (s % 16);
            const auto& step = pattern.steps[(size_t) s];
            EXPECT_NEAR (step.level, expected.levels[c], valueTolerance) << name << " step " << s;
            EXPECT_NEAR (step.probability, expected.probabilities[c], valueTolerance) << name << " step " << s;
            EXPECT_EQ (step.tie, expected.ties[c] == '1') << name << " step " << s;
            EXPECT_EQ (step.accent, expected.accents[c] == '1') << name << " step " << s;
        }
    }
} // namespace

//==============================================================================
TEST (FactoryPresets, TheListHoldsTheEightHandWrittenPresetsThenTheTableInOrder)
{
    // 120 entries: the eight hand-written presets at indices 0 to 7, then table rows 0 to 111 at
    // indices 8 to 119.
    const auto presets = PresetLibrary::getFactoryPresets();
    ASSERT_EQ (presets.size(), 120u);

    // Order matters: entry i must carry exactly this id.
    const char* const handWritten[] { "factory.init", "factory.melted-cloud", "factory.elastic-bloom", "factory.tape-drift",
                                      "factory.granular-space", "factory.pulse-pre-tails", "factory.pulse-post-cuts",
                                      "factory.drag-ready-eight-bars" };

    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (presets[i].id, handWritten[i]) << i;

    // The name says "8" where the id says "eight", so names cannot be derived from the slugs.
    EXPECT_EQ (presets[7].name, "Drag Ready 8 Bars");

    // row is the index within the table, so the entry sits at presets[8 + row].
    struct Row
    {
        size_t row;
        const char *id, *name, *category;
    };

    // The first and last row of each family and of the "Signature" rows.
    const Row rows[] {
        { 0, "factory.celestial-choir", "Celestial Choir", "Atmosphere" },
        { 19, "factory.infinity-window", "Infinity Window", "Soundscape" },
        { 20, "factory.velvet-half-time", "Velvet Half Time", "Transformation" },
        { 39, "factory.elastic-sunrise", "Elastic Sunrise", "Pad" },
        { 40, "factory.worn-cassette", "Worn Cassette", "Texture" },
        { 59, "factory.last-cassette", "Last Cassette", "Soundscape" },
        { 60, "factory.fireflies", "Fireflies", "Texture" },
        { 79, "factory.memory-fragments", "Memory Fragments", "Transformation" },
        { 80, "factory.pulse-heartbeat", "Pulse Heartbeat", "Rhythmic" },
        { 99, "factory.final-pulse", "Final Pulse", "Rhythmic" },
        { 100, "factory.choir-of-machines", "Choir Of Machines", "Signature" },
        { 111, "factory.satellite-morse", "Satellite Morse", "Signature" },
    };

    // Rows come in families of twenty (0-19, 20-39, 40-59, 60-79, 80-99), then the Signature rows
    // 100 to 111; each pair below pins one family's first and last entries.
    for (const auto& row : rows)
    {
        const auto& entry = presets[8 + row.row];
        EXPECT_EQ (entry.id, row.id) << row.row;
        EXPECT_EQ (entry.name, row.name) << row.row;
        EXPECT_EQ (entry.category, row.category) << row.row;
    }

    // "factory." followed by lowercase letters and digits, in groups joined by single hyphens:
    // "factory.init" matches, while "FACTORY.INIT", a trailing hyphen or a doubled hyphen do not.
    const std::regex slug ("factory\\.[a-z0-9]+(-[a-z0-9]+)*");
    std::set<juce::String> seen;
    int signatureRows = 0;

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& entry = presets[i];
        EXPECT_TRUE (std::regex_match (entry.id.toStdString(), slug)) << entry.id;
        // insert reports false for an id already seen, which catches repeats anywhere in the list.
        EXPECT_TRUE (seen.insert (entry.id).second) << "repeated " << entry.id;
        // Every entry is a built-in factory preset with the fixed author, no file on disk, no
        // favourite flag and no collected sample.
        EXPECT_EQ (entry.author, "QUENNEL AUDIO") << entry.id;
        EXPECT_TRUE (entry.factory) << entry.id;
        EXPECT_EQ (entry.file, juce::File()) << entry.id;
        EXPECT_FALSE (entry.favourite) << entry.id;
        EXPECT_FALSE (entry.collectedSample) << entry.id;
        EXPECT_TRUE (entry.name.isNotEmpty()) << entry.id;

        // Signature rows must sit at index 108 or later; with exactly twelve of them in a list of
        // 120 they fill indices 108 to 119 and nothing else.
        if (entry.category == "Signature")
        {
            ++signatureRows;
            EXPECT_GE (i, 108u) << entry.id;
        }
    }

    EXPECT_EQ (signatureRows, 12);
}

TEST (FactoryPresets, APresetSetsItsOwnValuesAndLeavesEveryOtherParameterAtTheBase)
{
    // The five EXPORT_SETTINGS properties that makeBaseState moves away from their defaults.
    struct RenderSettings
    {
        int length;
        double bars;
        int ending;
        bool autoTail;
        double maximumTailSeconds;
    };

    // What makeBaseState holds, and what PULSE rows write over it.
    constexpr RenderSettings baseRender { 0, 3.0, 0, false, 9.0 };
    // PULSE rows set length, bars and ending but leave autoTail and maximumTailSeconds at the
    // base's false and 9.0.
    constexpr RenderSettings fourBars { 2, 4.0, 1, false, 9.0 };
    constexpr RenderSettings eightBars { 2, 8.0, 1, false, 9.0 };

    // values lists only what the preset sets; render keeps baseRender for presets that leave the
    // export settings alone.
    struct Case
    {
        const char* id;
        std::map<juce::String, float> values;
        RenderSettings render = baseRender;
    };

    // Worked out by hand from each row's family and its index i in it.
    const Case cases[] {
        { "factory.init", {} },
        { "factory.melted-cloud",
          { { "global.engine", 0 }, { "cloud.stretch", 100 }, { "cloud.blur", 0.72f }, { "cloud.window", 0.68f },
            { "reverb.enabled", 1 }, { "reverb.size", 0.78f }, { "reverb.mix", 0.34f }, { "macro.melt", 0.55f } } },
        { "factory.pulse-post-cuts",
          { { "global.engine", 0 }, { "cloud.stretch", 16 }, { "pulse.enabled", 1 }, { "pulse.lfo.enabled", 1 },
            { "pulse.lfo.shape", 4 }, { "pulse.lfo.rateSync", 10 }, { "pulse.placement", 1 }, { "delay.enabled", 1 },
            { "delay.mix", 0.35f }, { "reverb.enabled", 1 }, { "reverb.mix", 0.28f }, { "macro.pulse", 0.45f } } },
        { "factory.drag-ready-eight-bars",
          { { "global.engine", 3 }, { "grain.size", 90 }, { "grain.density", 24 }, { "grain.spray", 0.22f },
            { "pulse.enabled", 1 }, { "pulse.step.enabled", 1 }, { "pulse.placement", 1 } },
          { 2, 8.0, 1, true, 4.0 } },
        // CLOUD, i = 0, l = 0: reverb but no delay.
        { "factory.celestial-choir",
          { { "global.engine", 0 }, { "global.outputGain", -1.5f }, { "cloud.stretch", 10 }, { "cloud.pitch", 0 },
            { "cloud.window", 0.35f }, { "cloud.blur", 0.9f }, { "cloud.texture", 0.12f }, { "cloud.phase", 0.18f },
            { "cloud.harmonicTilt", -0.65f }, { "cloud.reverse", 0 }, { "cloud.freeze", 0 }, { "macro.melt", 0.22f },
            { "reverb.enabled", 1 }, { "reverb.size", 0.64f }, { "reverb.decay", 0.54f }, { "reverb.mix", 0.2392f } } },
        // CLOUD, i = 1, l = 7/18: frozen, a delay and no reverb.
        { "factory.frozen-cathedral",
          { { "global.engine", 0 }, { "global.outputGain", -2.0f }, { "cloud.stretch", 47 }, { "cloud.pitch", -12 },
            { "cloud.window", 0.563889f }, { "cloud.blur", 0.658889f }, { "cloud.texture", 0.415556f }, { "cloud.phase", 0.375f },
            { "cloud.harmonicTilt", -0.144444f }, { "cloud.reverse", 0 }, { "cloud.freeze", 1 }, { "macro.melt", 0.445556f },
            { "delay.enabled", 1 }, { "delay.sync", 1 }, { "delay.division", 7 }, { "delay.feedback", 0.245f },
            { "delay.mix", 0.145f } } },
        // ELASTIC, i = 1: chorus and a delay.
        { "factory.crystal-fifth",
          { { "global.engine", 1 }, { "global.outputGain", -2.0f }, { "elastic.time", 1.5f }, { "elastic.pitch", 7 },
            { "elastic.transientMode", 1 }, { "elastic.quality", 2 }, { "chorus.enabled", 1 }, { "chorus.rate", 0.547778f },
            { "chorus.depth", 0.415f }, { "chorus.mix", 0.19f }, { "delay.enabled", 1 }, { "delay.sync", 1 },
            { "delay.division", 7 }, { "delay.feedback", 0.245f }, { "delay.mix", 0.145f } } },
        // TAPE, i = 2, l = 14/18: reversed, lo-fi, reverb and a delay.
        { "factory.reverse-memory",
          { { "global.engine", 2 }, { "global.outputGain", -2.5f }, { "tape.speed", 0.72f }, { "tape.direction", 1 },
            { "tape.wow", 0.428889f }, { "tape.flutter", 0.087222f }, { "tape.stop", 0 }, { "tape.stopTime", 3.511111f },
            { "drive.enabled", 1 }, { "drive.amount", 0.406667f }, { "macro.drift", 0.682222f }, { "lofi.enabled", 1 },
            { "lofi.bitDepth", 10 }, { "lofi.sampleRate", 9600 }, { "reverb.enabled", 1 }, { "reverb.size", 0.611111f },
            { "reverb.decay", 0.511111f }, { "reverb.mix", 0.224178f }, { "delay.enabled", 1 }, { "delay.sync", 1 },
            { "delay.division", 8 }, { "delay.feedback", 0.27f }, { "delay.mix", 0.17f } } },
        // GRAIN, i = 3, l = 2/18: frozen.
        { "factory.frozen-satellite",
          { { "global.engine", 3 }, { "global.outputGain", -3.0f }, { "grain.size", 231 }, { "grain.density", 47 },
            { "grain.position", 0.65f }, { "grain.spray", 0.148889f }, { "grain.pitch", 7 }, { "grain.pitchRandom", 2.888889f },
            { "grain.reverseProbability", 0.48f }, { "grain.panRandom", 0.266667f }, { "grain.freeze", 1 },
            { "grain.seed", 8822 }, { "macro.space", 0.312222f }, { "reverb.enabled", 1 }, { "reverb.size", 0.596667f },
            { "reverb.decay", 0.496667f }, { "reverb.mix", 0.216667f } } },
        // PULSE, i = 4 (CLOUD): neither reverb nor delay, and an eight-bar render.
        { "factory.pre-fx-echo-grid",
          { { "global.engine", 0 }, { "global.outputGain", -1.5f }, { "cloud.stretch", 22 }, { "cloud.blur", 0.5f },
            { "pulse.enabled", 1 }, { "pulse.depth", 0.83f }, { "pulse.placement", 1 }, { "pulse.edge", 13 },
            { "pulse.swing", 36 }, { "pulse.patternLength", 16 }, { "pulse.step.enabled", 1 }, { "pulse.step.steps", 1 },
            { "pulse.step.depth", 0.87f }, { "pulse.step.seed", 3795 }, { "macro.pulse", 0.66f } },
          eightBars },
        // Signature CLOUD, i = 20: generated, then its fixed values on top.
        { "factory.choir-of-machines",
          { { "global.engine", 0 }, { "global.outputGain", -1.5f }, { "cloud.stretch", 64 }, { "cloud.pitch", -12 },
            { "cloud.finePitch", 7 }, { "cloud.window", 0.8f }, { "cloud.blur", 0.62f }, { "cloud.texture", 0.24f },
            { "cloud.phase", 0.505f }, { "cloud.harmonicTilt", -0.144444f }, { "cloud.reverse", 0 }, { "cloud.freeze", 0 },
            { "cloud.stereoCoherence", 0.92f }, { "macro.melt", 0.445556f }, { "chorus.enabled", 1 }, { "chorus.mix", 0.18f },
            { "reverb.enabled", 1 }, { "reverb.size", 0.748889f }, { "reverb.decay", 0.648889f }, { "reverb.mix", 0.34f } } },
        // Signature PULSE, i = 21 (ELASTIC by its place, GRAIN by its fixed values): a four-bar render.
        { "factory.satellite-morse",
          { { "global.engine", 3 }, { "global.outputGain", -2.0f }, { "elastic.time", 2.0f }, { "elastic.pitch", -5 },
            { "grain.size", 24 }, { "grain.density", 48 }, { "grain.spray", 0.31f }, { "pulse.enabled", 1 },
            { "pulse.depth", 0.913333f }, { "pulse.placement", 1 }, { "pulse.edge", 1 }, { "pulse.swing", 17 },
            { "pulse.patternLength", 16 }, { "pulse.step.enabled", 1 }, { "pulse.step.steps", 1 },
            { "pulse.step.depth", 0.931111f }, { "pulse.step.seed", 15712 }, { "macro.pulse", 0.804444f },
            { "reverb.enabled", 1 }, { "reverb.size", 0.713333f }, { "reverb.decay", 0.613333f }, { "reverb.mix", 0.16f },
            { "delay.enabled", 1 }, { "delay.sync", 1 }, { "delay.division", 7 }, { "delay.feedback", 0.295f },
            { "delay.mix", 0.32f } },
          fourBars },
    };

    // applyPreset(id) passes the base as the current state too, so every difference from the base
    // comes from the preset.
    for (const auto& c : cases)
    {
        const auto state = applyPreset (c.id);

        // Walks the full parameter table rather than the case's map, so parameters a preset must
        // not touch are checked against spec.defaultValue, which stands for the base's value here.
        for (const auto& spec : parameterTable)
        {
            const auto found = c.values.find (spec.id);
            const auto expected = found != c.values.end() ? found->second : spec.defaultValue;
            EXPECT_NEAR (parameterValue (state, spec.id), expected, valueTolerance) << c.id << " " << spec.id;
        }

        // The reverse check: every id in a case must name a real parameter, otherwise a misspelt
        // expectation would never be looked up and could never fail.
        for (const auto& [id, value] : c.values)
            EXPECT_GE (parameterIndex (id.toStdString()), 0) << c.id << " names no parameter " << id;

        // Each fallback is a value no case expects (-1, or the opposite of the expected flag), so
        // an absent property fails rather than matching by accident.
        const auto settings = state.getChildWithName (ids::EXPORT_SETTINGS);
        EXPECT_EQ (readIntProperty (settings, ids::length, -1), c.render.length) << c.id;
        EXPECT_EQ (readDoubleProperty (settings, ids::bars, -1.0), c.render.bars) << c.id;
        EXPECT_EQ (readIntProperty (settings, ids::ending, -1), c.render.ending) << c.id;
        EXPECT_EQ (readBoolProperty (settings, ids::autoTail, ! c.render.autoTail), c.render.autoTail) << c.id;
        EXPECT_EQ (readDoubleProperty (settings, ids::maximumTailSeconds, -1.0), c.render.maximumTailSeconds) << c.id;
    }
}

// Only the three sample-reference properties come from the current state; parameters and UI scale
// come from the base.
TEST (FactoryPresets, APresetKeepsTheCurrentSampleAndNothingElseOfTheCurrentState)
{
    // The base holds its own sample reference and a root note of 72, so a leak in either direction
    // shows.
    auto base = makeBaseState();
    base.setProperty (ids::samplePath, "/base/sample.wav", nullptr);
    base.setProperty (ids::sampleFingerprint, "base", nullptr);
    base.setProperty (ids::sampleRelativePath, "Collected/base.wav", nullptr);
    setStateParameterValue (base, "source.rootNote", 72.0f);

    // Values that must never reach the output: stretch 500, root note 40 and a UI scale of 1.7.
    auto current = statekit::makeSavedState ({ { "cloud.stretch", 500.0f }, { "source.rootNote", 40.0f } });
    current.setProperty (ids::uiScale, 1.7, nullptr);

    struct Case
    {
        const char* name;
        std::optional<juce::String> path, fingerprint, relativePath;
    };

    // A collected sample has a relative path, a referenced one an empty relative path, and the
    // third case has none of the three properties at all.
    const Case cases[] {
        { "a collected sample", "/music/kick.wav", "abc123", "Collected/0123/kick.wav" },
        { "a referenced sample", "/music/kick.wav", "abc123", "" },
        { "no sample reference at all", std::nullopt, std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        // current is reused across iterations, so each case first clears what the one before it
        // set.
        current.removeProperty (ids::samplePath, nullptr);
        current.removeProperty (ids::sampleFingerprint, nullptr);
        current.removeProperty (ids::sampleRelativePath, nullptr);

        if (c.path) current.setProperty (ids::samplePath, *c.path, nullptr);
        if (c.fingerprint) current.setProperty (ids::sampleFingerprint, *c.fingerprint, nullptr);
        if (c.relativePath) current.setProperty (ids::sampleRelativePath, *c.relativePath, nullptr);

        // factory.init sets no parameters (its map in the parameter test is empty), so any
        // parameter seen here comes from the base or the current state.
        const auto state = applyPreset ("factory.init", base, current);

        // A missing reference reads as empty, whatever the base held.
        EXPECT_EQ (state[ids::samplePath].toString(), c.path.value_or ("")) << c.name;
        EXPECT_EQ (state[ids::sampleFingerprint].toString(), c.fingerprint.value_or ("")) << c.name;
        EXPECT_EQ (state[ids::sampleRelativePath].toString(), c.relativePath.value_or ("")) << c.name;

        // Everything else comes from the base.
        EXPECT_EQ (parameterValue (state, "cloud.stretch"), 10.0f) << c.name;
        // The root note follows the base's 72, not the current 40: it counts as a parameter, not
        // as part of the sample.
        EXPECT_EQ (parameterValue (state, "source.rootNote"), 72.0f) << c.name;
        // The current state's 1.7 is dropped; 1.0 is the base's value.
        EXPECT_EQ ((double) state[ids::uiScale], 1.0) << c.name;
    }
}

TEST (FactoryPresets, APresetSaysInItsMetadataWhichFactoryPresetItIs)
{
    auto base = makeBaseState();
    auto metadata = base.getChildWithName (ids::PRESET_METADATA);
    // Seeds the base's metadata with values the preset must overwrite, plus an unrelated note that
    // must survive.
    metadata.setProperty ("note", "kept", nullptr);
    metadata.setProperty (ids::collectedSample, true, nullptr);
    metadata.setProperty (ids::formatVersion, 7, nullptr);

    const auto written = applyPreset ("factory.dust-between-stars", base, base).getChildWithName (ids::PRESET_METADATA);
    EXPECT_EQ (written[ids::id].toString(), "factory.dust-between-stars");
    EXPECT_EQ (written[ids::name].toString(), "Dust Between Stars");
    EXPECT_EQ (written[ids::author].toString(), "QUENNEL AUDIO");
    EXPECT_EQ (written[ids::category].toString(), "Signature");
    EXPECT_TRUE (readBoolProperty (written, ids::factory, false));
    EXPECT_FALSE (readBoolProperty (written, ids::collectedSample, true));
    // The preset writes format version 1 over the base's 7, and factory and collectedSample over
    // the seeded values, while the note stays untouched.
    EXPECT_EQ (readIntProperty (written, ids::formatVersion, 0), 1);
    EXPECT_EQ (written["note"].toString(), "kept");

    // A base without the child gets one, as its last child.
    auto bare = makeBaseState();
    // Without a metadata child in the base, applying a preset must append a new one after all
    // other children.
    bare.removeChild (bare.getChildWithName (ids::PRESET_METADATA), nullptr);
    const auto state = applyPreset ("factory.init", bare, bare);
    const auto last = state.getChild (state.getNumChildren() - 1);
    EXPECT_TRUE (last.hasType (ids::PRESET_METADATA));
    EXPECT_EQ (last[ids::id].toString(), "factory.init");
}

TEST (FactoryPresets, ABaseWithoutRenderSettingsOrPatternsGetsPatternsButNoRenderSettings)
{
    // Removes both children to show the preset creates one and not the other.
    auto base = makeBaseState();
    base.removeChild (base.getChildWithName (ids::EXPORT_SETTINGS), nullptr);
    base.removeChild (base.getChildWithName (ids::PULSE_PATTERNS), nullptr);

    // Both presets ask for eight bars, so they would write render settings if the child existed;
    // here none may be created.
    for (const auto* id : { "factory.drag-ready-eight-bars", "factory.eight-bar-eclipse" })
    {
        const auto state = applyPreset (id, base, base);
        EXPECT_FALSE (state.getChildWithName (ids::EXPORT_SETTINGS).isValid()) << id;
    }

    // eight-bar-eclipse is a PULSE table row that writes a pattern, so the pattern container is
    // created holding one pattern, in slot 0.
    const auto state = applyPreset ("factory.eight-bar-eclipse", base, base);
    const auto patterns = state.getChildWithName (ids::PULSE_PATTERNS);
    ASSERT_TRUE (patterns.isValid());
    EXPECT_EQ (patterns.getNumChildren(), 1);
    EXPECT_EQ (readIntProperty (patterns.getChild (0), pulseIds::slot, -1), 0);
}

TEST (FactoryPresets, OnlyPulseRowsOfTheRightPlaceAskForEightBars)
{
    // The PULSE rows whose index in the family is 4, 11 or 18 render eight bars; every other one,
    // the two PULSE "Signature" rows included, four.
    const std::set<juce::String> eightBarRows { "factory.pre-fx-echo-grid", "factory.odd-step-orbit", "factory.eight-bar-eclipse" };
    const auto presets = PresetLibrary::getFactoryPresets();
    int pulseRows = 0;

    // Table rows 80 to 99 are the PULSE family (pulse-heartbeat to final-pulse in the list test),
    // held at presets[8 + row].
    for (size_t row = 80; row < 100; ++row)
    {
        const auto& id = presets[8 + row].id;
        ++pulseRows;
        const auto settings = applyPreset (id).getChildWithName (ids::EXPORT_SETTINGS);
        EXPECT_EQ (readDoubleProperty (settings, ids::bars, -1.0), eightBarRows.count (id) > 0 ? 8.0 : 4.0) << id;
    }

    // The two PULSE Signature rows lie outside rows 80 to 99 and are checked apart; both must get
    // four bars.
    for (const auto* id : { "factory.pulse-architecture", "factory.satellite-morse" })
        EXPECT_EQ (readDoubleProperty (applyPreset (id).getChildWithName (ids::EXPORT_SETTINGS), ids::bars, -1.0), 4.0) << id;

    EXPECT_EQ (pulseRows, 20);
}

TEST (FactoryPresets, FailuresSayWhyAndLeaveTheOutputAsItWas)
{
    const auto good = blobOf (makeBaseState());
    // A well-formed serialised tree whose root is not the state type.
    const auto otherRoot = blobOf (juce::ValueTree ("SOMETHING_ELSE"));
    // 18 is the length of the text, so the block holds the characters without a terminator.
    juce::MemoryBlock garbage ("not a state at all", 18);

    struct Case
    {
        const char* name;
        juce::MemoryBlock base, current;
        juce::String id;
        juce::String message;
    };

    // Malformed base or current blobs, including empty ones, give the invalid-state message; with
    // valid blobs, ids are matched exactly, so a change of case, a user preset's id or an empty id
    // are all unknown.
    const Case cases[] {
        { "a base that is not a state", garbage, good, "factory.init", "Invalid state supplied for factory preset" },
        { "a current state that is not a state", good, garbage, "factory.init", "Invalid state supplied for factory preset" },
        { "a base of another root type", otherRoot, good, "factory.init", "Invalid state supplied for factory preset" },
        { "empty blobs", {}, {}, "factory.init", "Invalid state supplied for factory preset" },
        { "an unknown factory ID", good, good, "factory.nothing-like-it", "Unknown factory preset" },
        { "an ID in other letters", good, good, "FACTORY.INIT", "Unknown factory preset" },
        { "a user preset's ID", good, good, "0123456789abcdef0123456789abcdef", "Unknown factory preset" },
        { "no ID", good, good, "", "Unknown factory preset" },
    };

    for (const auto& c : cases)
    {
        // A sentinel content that every failing call must leave byte for byte as it was.
        juce::MemoryBlock out ("keep", 4);
        const auto result = PresetLibrary::applyFactoryPreset (c.id, c.base, c.current, out);
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.name;
        EXPECT_EQ (out, juce::MemoryBlock ("keep", 4)) << c.name;
    }
}

TEST (FactoryPresets, OnlyTableRowsAreGenerated)
{
    struct Case
    {
        const char* id;
        bool generated;
    };

    // Only table rows, Signature rows included, are generated; hand-written and unknown ids return
    // false.
    const Case cases[] { { "factory.celestial-choir", true }, { "factory.satellite-morse", true },
                         { "factory.init", false }, { "factory.melted-cloud", false }, { "factory.unknown", false } };

    for (const auto& c : cases)
    {
        const auto before = makeBaseState();
        // ValueTree copies share their data, so createCopy is needed for before to stay a
        // separate, untouched tree to compare with.
        auto state = before.createCopy();
        EXPECT_EQ (PresetLibrary::buildGeneratedFactoryState (state, c.id), c.generated) << c.id;
        // Returning false must also mean the state was not touched at all.
        EXPECT_EQ (state.isEquivalentTo (before), ! c.generated) << c.id;
    }
}

TEST (FactoryPresets, TheSpaceBlockSetsReverbAndDelayByTheRowsPlace)
{
    struct Reverb
    {
        float size, decay, mix;
    };

    struct Delay
    {
        float division, feedback, mix;
    };

    struct Case
    {
        int i;
        float x;
        std::optional<Reverb> reverb;
        std::optional<Delay> delay;
    };

    // i is the row's index in its family and decides which effects are switched on; x scales their
    // values, and at 0.95 and -0.5 the reverb values are pinned at 1 and 0.
    const Case cases[] {
        { 0, 0.5f, Reverb { 0.68f, 0.58f, 0.26f }, std::nullopt },
        { 1, 0.5f, std::nullopt, Delay { 7, 0.245f, 0.145f } },
        { 2, 0.95f, Reverb { 1.0f, 1.0f, 0.46f }, Delay { 8, 0.27f, 0.17f } }, // every reverb value at its ceiling
        { 4, 0.5f, std::nullopt, std::nullopt },
        { 5, 0.1f, Reverb { 0.28f, 0.18f, 0.052f }, Delay { 6, 0.345f, 0.12f } },
        { 6, -0.5f, Reverb { 0.0f, 0.0f, 0.0f }, Delay { 7, 0.22f, 0.145f } }, // and at its floor
    };

    for (const auto& c : cases)
    {
        // The fallbacks in the checks below (reverb 0.5, 0.5, 0.3; delay division 9, feedback 0.4,
        // mix 0.3) are this saved state's values, which stay in place when an effect is left off.
        const auto before = statekit::makeSavedState();
        auto state = before.createCopy();
        PresetLibrary::applySpaceBlock (state, c.i, c.x);

        const auto name = "i = " + std::to_string (c.i);
        EXPECT_EQ (parameterValue (state, "reverb.enabled"), c.reverb ? 1.0f : 0.0f) << name;
        EXPECT_NEAR (parameterValue (state, "reverb.size"), c.reverb ? c.reverb->size : 0.5f, valueTolerance) << name;
        EXPECT_NEAR (parameterValue (state, "reverb.decay"), c.reverb ? c.reverb->decay : 0.5f, valueTolerance) << name;
        EXPECT_NEAR (parameterValue (state, "reverb.mix"), c.reverb ? c.reverb->mix : 0.3f, valueTolerance) << name;
        EXPECT_EQ (parameterValue (state, "delay.enabled"), c.delay ? 1.0f : 0.0f) << name;
        // Delay sync reads 1 in every case, whether or not the row switches the delay on.
        EXPECT_EQ (parameterValue (state, "delay.sync"), 1.0f) << name;
        EXPECT_NEAR (parameterValue (state, "delay.division"), c.delay ? c.delay->division : 9.0f, valueTolerance) << name;
        EXPECT_NEAR (parameterValue (state, "delay.feedback"), c.delay ? c.delay->feedback : 0.4f, valueTolerance) << name;
        EXPECT_NEAR (parameterValue (state, "delay.mix"), c.delay ? c.delay->mix : 0.3f, valueTolerance) << name;

        // With neither effect on, the whole tree must be unchanged, so the block writes nothing at
        // all, not even a disabled flag.
        if (! c.reverb && ! c.delay)
        {
            EXPECT_TRUE (state.isEquivalentTo (before)) << name;
        }
    }
}

TEST (FactoryPresets, TheFactoryPatternRepeatsSixteenStepsOfRestsLevelsTiesAndAccents)
{
    struct Case
    {
        int i;
        PatternStart expected;
    };

    // Levels of 0 mark rests; the other levels come from 0.36, 0.52, 0.68, 0.84 and 1, and
    // probabilities are 1 except every fourth step in the i = 5 case.
    const Case cases[] {
        // Every other step rests; ties on every fourth step from the third.
        { 0, { { 0, 0.52f, 0, 0.84f, 0, 0.36f, 0, 0.68f, 0, 1, 0, 0.52f, 0, 0.84f, 0, 0.36f },
               { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
               "0010001000100010", "1001001001001001" } },
        // Rests only where the step in the bar is 5 or 12; every fourth step fires with 0.72.
        { 5, { { 0.36f, 0.52f, 0.68f, 0.84f, 1, 0, 0.52f, 0.68f, 0.84f, 1, 0.36f, 0.52f, 0, 0.84f, 1, 0.36f },
               { 1, 1, 1, 0.72f, 1, 1, 1, 0.72f, 1, 1, 1, 0.72f, 1, 1, 1, 0.72f },
               "0000000000000000", "1000010000100001" } },
        { 13, { { 0.52f, 0.68f, 0, 1, 0.36f, 0, 0.68f, 0, 1, 0.36f, 0.52f, 0.68f, 0, 1, 0.36f, 0.52f },
                { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
                "0000000000000000", "1001000100010001" } },
    };

    for (const auto& c : cases)
    {
        // A fresh saved state per case, so one written pattern cannot affect the next.
        auto state = statekit::makeSavedState();
        PresetLibrary::writeFactoryPattern (state, c.i);
        expectPattern (slotZeroPattern (state), c.expected, "i = " + std::to_string (c.i));
    }
}

TEST (FactoryPresets, TheFactoryPatternReplacesWhatHoldsSlotZeroAndNothingElse)
{
    // Patterns go into the saved state's own container, which is the one writeFactoryPattern must
    // edit.
    auto state = statekit::makeSavedState();
    auto patterns = state.getChildWithName (ids::PULSE_PATTERNS);
    StepPattern quiet;
    initStepPattern (quiet);
    // Level 0.25 on step 0 marks the old patterns, unlike anything a factory pattern writes.
    quiet.steps[0].level = 0.25f;

    patterns.appendChild (writePatternTree (quiet, 0), nullptr);
    patterns.appendChild (writePatternTree (quiet, 3), nullptr);
    auto withoutSlot = writePatternTree (quiet, 0);
    // A pattern with its slot property removed must not be taken for slot 0.
    withoutSlot.removeProperty (pulseIds::slot, nullptr);
    patterns.appendChild (withoutSlot, nullptr);
    // A child of another type that still says slot 0 must go as well.
    patterns.appendChild (juce::ValueTree ("OTHER", { { pulseIds::slot, 0 } }), nullptr);
    patterns.appendChild (writePatternTree (quiet, 0), nullptr);

    PresetLibrary::writeFactoryPattern (state, 0);

    // Five children were appended and three remain: the slot-3 pattern and the slot-less one keep
    // their order, and the new slot-0 pattern comes last, so every child holding slot 0 was
    // replaced.
    ASSERT_EQ (patterns.getNumChildren(), 3);
    EXPECT_EQ (readIntProperty (patterns.getChild (0), pulseIds::slot, -1), 3);
    EXPECT_FALSE (patterns.getChild (1).hasProperty (pulseIds::slot));
    EXPECT_EQ (readIntProperty (patterns.getChild (2), pulseIds::slot, -1), 0);
    // 0.52 is step 1 of the i = 0 pattern in the previous test, showing the new pattern replaced
    // the old ones.
    EXPECT_FLOAT_EQ (readPatternTree (patterns.getChild (2)).steps[1].level, 0.52f);
}

TEST (FactoryPresets, EveryPresetWritesOnlyKnownParametersWithinTheirRanges)
{
    const auto base = makeBaseState();
    const auto baseBlob = blobOf (base);

    for (const auto& entry : PresetLibrary::getFactoryPresets())
    {
        juce::MemoryBlock first, second;
        ASSERT_TRUE (PresetLibrary::applyFactoryPreset (entry.id, baseBlob, baseBlob, first).wasOk()) << entry.id;
        ASSERT_TRUE (PresetLibrary::applyFactoryPreset (entry.id, baseBlob, baseBlob, second).wasOk()) << entry.id;
        // Byte equality of the two serialised outputs shows that nothing in a preset's computation
        // varies between calls.
        EXPECT_EQ (first, second) << entry.id << " is not computed the same way twice";

        const auto state = readStateTree (first);
        const auto parameters = state.getChildWithName (ids::PARAMETERS);
        // Exactly one node per parameter: no duplicates and no extra or unknown parameters.
        EXPECT_EQ (parameters.getNumChildren(), numParameters) << entry.id;

        for (const auto& spec : parameterTable)
        {
            const auto value = parameterValue (state, spec.id);
            EXPECT_GE (value, spec.minimum) << entry.id << " " << spec.id;
            EXPECT_LE (value, spec.maximum) << entry.id << " " << spec.id;

            // Stepped and switch-like kinds must hold whole numbers: 7.0 passes, 7.5 fails.
            if (spec.kind != ParameterKind::continuous)
            {
                EXPECT_EQ (value, std::round (value)) << entry.id << " " << spec.id;
            }
        }

        // The metadata must name the very preset that was applied.
        EXPECT_EQ (state.getChildWithName (ids::PRESET_METADATA)[ids::id].toString(), entry.id);
    }
}
