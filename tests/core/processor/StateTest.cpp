/*
 * Tests the processor's project state: the default tree and its schema defaults, the ensure and
 * migrate helpers, round trips through a fresh instance and upgrades from versions one and two.
 * Further tests cover blobs that must change nothing, the single trailing parameter tree, the
 * dropping of unknown or oversized data, the typed bounds of known properties, the engine
 * parameter's precedence, non-finite parameter values, and saves that race restores. Most blobs
 * come from saving a real processor through statekit and editing the tree with withChange, so each
 * case differs from a genuine save in one place. KnownProperty names a property together with its
 * node, so one table of cases can set and read any of them.
 */
#include <gtest/gtest.h>

#include "core/StateBlob.h"
#include "core/StateSchema.h"
#include "core/processor/StateTestKit.h"
#include "services/PresetLibrary.h"
#include "support/FixtureFiles.h"
#include "support/PresetLibraryTestAccess.h"
#include "support/ProcessorTestAccess.h"
#include "support/ScopedEnvironment.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace tesseran;

namespace
{
    // The fifteen render settings a state gains when it has none, in their order.
    struct ExportDefault
    {
        // Refers to an identifier in ids rather than holding a copy, so those identifiers must
        // outlive the table.
        const juce::Identifier& property;
        juce::var value;
    };

    const std::vector<ExportDefault>& exportDefaults()
    {
        // Built once on the first call. The order is the order the default export settings node
        // lists its properties, which DefaultTreeHoldsTheSchemaDefaults checks index by index.
        static const std::vector<ExportDefault> defaults {
            { ids::scope, 0 }, { ids::bitDepth, 1 }, { ids::sampleRate, 1 }, { ids::length, 2 }, { ids::ending, 1 },
            { ids::seconds, 30.0 }, { ids::bars, 8.0 }, { ids::maximumSeconds, 120.0 }, { ids::loopCycles, 1.0 },
            { ids::normalize, false }, { ids::includeTail, true }, { ids::autoTail, true },
            { ids::tailSeconds, 8.0 }, { ids::maximumTailSeconds, 8.0 }, { ids::fadeSeconds, 0.02 }
        };
        // Returned by reference: callers walk the same static vector each time.
        return defaults;
    }

    // Compares value and stored type: an int stored as a double would read back differently elsewhere.
    void expectSameVar (const juce::var& actual, const juce::var& expected, const juce::String& what)
    {
        EXPECT_TRUE (actual.hasSameTypeAs (expected)) << what;
        EXPECT_EQ (actual, expected) << what;
    }

    // The defaults every metadata node gets: format version 1 as an int, four empty texts, and two
    // false flags, each checked with its type.
    void expectPresetMetadataDefaults (const juce::ValueTree& state)
    {
        const auto metadata = state.getChildWithName (ids::PRESET_METADATA);
        ASSERT_TRUE (metadata.isValid());
        expectSameVar (metadata[ids::formatVersion], 1, "formatVersion");

        for (const auto* property : { &ids::id, &ids::name, &ids::author, &ids::category })
            expectSameVar (metadata[*property], juce::String(), property->toString());

        expectSameVar (metadata[ids::factory], false, "factory");
        expectSameVar (metadata[ids::collectedSample], false, "collectedSample");
    }

    // except lets a caller skip the one property its own state sets, as the version two upgrade
    // does with bars.
    void expectExportDefaults (const juce::ValueTree& state, const juce::Identifier& except = {})
    {
        const auto settings = state.getChildWithName (ids::EXPORT_SETTINGS);
        ASSERT_TRUE (settings.isValid());

        for (const auto& d : exportDefaults())
            if (d.property != except)
                expectSameVar (settings[d.property], d.value, d.property.toString());
    }

    // A state as an older build wrote it: a root of the given version and a parameter tree holding
    // one stored value.
    juce::ValueTree olderState (int version, float cloudStretch)
    {
        // Each parameter is a PARAM child holding the id and value properties that
        // getStateParameterValue reads; the value is stored as a double.
        juce::ValueTree parameters { ids::PARAMETERS };
        parameters.appendChild (juce::ValueTree { "PARAM", { { parameterIdProperty, "cloud.stretch" },
                                                             { parameterValueProperty, (double) cloudStretch } } }, nullptr);

        // The root carries a sample path but no sampleRelativePath, an empty metadata child and no
        // export settings, so a load has to add what is missing.
        juce::ValueTree state { ids::TESSERAN, { { ids::schemaVersion, version }, { ids::samplePath, "/old/take.wav" } } };
        state.appendChild (juce::ValueTree { ids::PRESET_METADATA }, nullptr);
        state.appendChild (parameters, nullptr);
        return state;
    }

    // A processor whose every kind of state differs from a fresh one.
    void editEverything (TesseranAudioProcessor& processor)
    {
        statekit::setValue (processor, "global.engine", 1.0f); // ELASTIC
        statekit::setValue (processor, "cloud.stretch", 42.0f);
        statekit::setValue (processor, "tape.wow", 0.3f);
        statekit::setValue (processor, "source.reverse", 1.0f);
        statekit::setValue (processor, "global.outputGain", -6.0f);
        statekit::setValue (processor, "delay.division", 5.0f);

        // A copied ValueTree shares the processor's tree, so these property changes reach the
        // processor without a load.
        auto state = ProcessorTestAccess (processor).projectState();
        state.setProperty (ids::uiScale, 1.5, nullptr);
        state.setProperty (ids::sourceBpmOverride, 97.0, nullptr);
        // 64 characters: the length the bounds test keeps, where one character more is dropped.
        state.setProperty (ids::sourceBpmFingerprint, juce::String::repeatedString ("ab", 32), nullptr);

        // Each value differs from exportDefaults: bars goes from 8 to 16, normalize from false to
        // true, and ending from 1 to 5.
        auto settings = state.getChildWithName (ids::EXPORT_SETTINGS);
        settings.setProperty (ids::bars, 16.0, nullptr);
        settings.setProperty (ids::normalize, true, nullptr);
        settings.setProperty (ids::ending, 5, nullptr);
    }

    std::vector<float> parameterValues (juce::AudioProcessor& processor)
    {
        // In the order allParameters gives, so two processors' lists can be compared index by
        // index.
        std::vector<float> values;

        for (auto* parameter : statekit::allParameters (processor))
            values.push_back (parameter->getValue());

        return values;
    }

    // Two saved states hold the same data. Parameter values may differ in the last bits: the framework
    // stores a value after a round trip through its normalised form.
    bool sameState (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        auto treeA = statekit::fromBlob (a), treeB = statekit::fromBlob (b);
        const auto parametersA = treeA.getChildWithName (ids::PARAMETERS);
        const auto parametersB = treeB.getChildWithName (ids::PARAMETERS);

        // Counts are compared first, and then each id from A is looked up in B, so a node that A
        // has and B lacks reads as NaN and fails below.
        if (parametersA.getNumChildren() != parametersB.getNumChildren())
            return false;

        for (const auto& node : parametersA)
        {
            const auto id = node[parameterIdProperty].toString();
            const auto valueA = getStateParameterValue (treeA, id, std::numeric_limits<float>::quiet_NaN());
            const auto valueB = getStateParameterValue (treeB, id, std::numeric_limits<float>::quiet_NaN());

            // Written as a negated <= so that a NaN on either side counts as a difference. The
            // tolerance is relative above 1: for 42.0 it allows 4.2e-4, and for 0.3 it allows
            // 1e-5.
            if (! (std::abs (valueA - valueB) <= 1.0e-5f * juce::jmax (1.0f, std::abs (valueA))))
                return false;
        }

        // With both parameter trees gone, everything else must match exactly, properties and
        // children included.
        treeA.removeChild (parametersA, nullptr);
        treeB.removeChild (parametersB, nullptr);
        return treeA.isEquivalentTo (treeB);
    }

    // Turns a blob into a tree, applies one edit and writes the tree back, so the result differs
    // from a real save only where the edit touches.
    juce::MemoryBlock withChange (const juce::MemoryBlock& blob, const std::function<void (juce::ValueTree&)>& change)
    {
        auto tree = statekit::fromBlob (blob);
        change (tree);
        return statekit::toBlob (tree);
    }

    //==============================================================================
    // A property the schema knows: in the root (no child type), in one of its children, or in the
    // node of the first parameter (PARAMETERS).
    struct KnownProperty
    {
        juce::Identifier child;
        juce::Identifier property;
    };

    // Prints child.property, or the property alone for the root, for SCOPED_TRACE and failure
    // messages.
    std::ostream& operator<< (std::ostream& out, const KnownProperty& known)
    {
        return out << (known.child.isValid() ? known.child.toString() + "." : juce::String()) << known.property.toString();
    }

    // No child type means the root itself.
    juce::ValueTree nodeOf (const juce::ValueTree& state, const KnownProperty& known)
    {
        if (! known.child.isValid())
            return state;

        const auto child = state.getChildWithName (known.child);
        // For PARAMETERS this is the first parameter node, whichever parameter the save wrote
        // first.
        return known.child == ids::PARAMETERS ? child.getChild (0) : child;
    }

    void setKnownProperty (juce::ValueTree& state, const KnownProperty& known, const juce::var& value)
    {
        auto node = nodeOf (state, known);
        // An ASSERT in a void helper returns from the helper only; the calling test goes on.
        ASSERT_TRUE (node.isValid()) << known;
        node.setProperty (known.property, value, nullptr);
    }

    // Every property of the schema outside the models' children, and a parameter's value.
    std::vector<KnownProperty> everyKnownProperty()
    {
        // Root properties come first, then the seven metadata properties, then all fifteen export
        // settings, then one parameter value.
        std::vector<KnownProperty> known;

        for (const auto* property : { &ids::schemaVersion, &ids::pluginVersion, &ids::selectedEngine, &ids::selectedPattern,
                                      &ids::uiScale, &ids::samplePath, &ids::sampleFingerprint, &ids::sampleRelativePath,
                                      &ids::sourceBpmOverride, &ids::sourceBpmFingerprint })
            known.push_back ({ {}, *property });

        for (const auto* property : { &ids::formatVersion, &ids::id, &ids::name, &ids::author, &ids::category,
                                      &ids::factory, &ids::collectedSample })
            known.push_back ({ ids::PRESET_METADATA, *property });

        for (const auto& setting : exportDefaults())
            known.push_back ({ ids::EXPORT_SETTINGS, setting.property });

        known.push_back ({ ids::PARAMETERS, parameterValueProperty });
        return known;
    }

    // A text of that many bytes that also reads as a number ("1.000..."), so that one value stands
    // for a long name, path or fingerprint and for a number written as text.
    juce::var hugeNumberText (size_t bytes)
    {
        // For bytes = 6 this gives "1.0000". The text is ASCII, so its UTF-8 size is exactly
        // bytes; bytes must be at least 2.
        return juce::String ("1.") + juce::String::repeatedString ("0", (int) bytes - 2);
    }

    // Close to the most that a state the reader takes (64 MB) can hold.
    constexpr size_t hugeBytes = 60 << 20;

    // The properties a preset or host state most often carries: its names, the sample reference, a
    // number and an export setting.
    const KnownProperty commonlyCarried[] {
        { ids::PRESET_METADATA, ids::author }, { ids::PRESET_METADATA, ids::name }, { ids::PRESET_METADATA, ids::id },
        { {}, ids::samplePath }, { {}, ids::sampleRelativePath }, { {}, ids::sampleFingerprint },
        { {}, ids::sourceBpmFingerprint }, { {}, ids::uiScale }, { ids::EXPORT_SETTINGS, ids::bars },
    };

    // Everything a save writes is far below this, a saved state being tens of kilobytes.
    constexpr size_t savedBytesLimit = 1 << 20;
}

TEST (ProjectState, DefaultTreeHoldsTheSchemaDefaults)
{
    const auto state = createDefaultProjectState();

    ASSERT_EQ (state.getType(), ids::TESSERAN);

    // The root properties in the order the default tree lists them, each with the type it must
    // have (int, text or double).
    const std::vector<std::pair<const juce::Identifier*, juce::var>> properties {
        { &ids::schemaVersion, 3 }, { &ids::pluginVersion, "1.0.0" }, { &ids::selectedPattern, 1 }, { &ids::uiScale, 1.0 },
        { &ids::samplePath, juce::String() }, { &ids::sampleFingerprint, juce::String() },
        { &ids::sampleRelativePath, juce::String() }, { &ids::sourceBpmOverride, 0.0 }, { &ids::sourceBpmFingerprint, juce::String() }
    };

    // Every property, including selectedEngine, counts here, so an extra one fails the test before
    // the loop runs.
    ASSERT_EQ (state.getNumProperties(), (int) properties.size()); // no selectedEngine until the first save

    for (int i = 0; i < (int) properties.size(); ++i)
    {
        EXPECT_EQ (state.getPropertyName (i), *properties[(size_t) i].first);
        expectSameVar (state[*properties[(size_t) i].first], properties[(size_t) i].second, properties[(size_t) i].first->toString());
    }

    // One child of each type, in the order stateChildTypes gives.
    ASSERT_EQ (state.getNumChildren(), (int) stateChildTypes().size());

    for (int i = 0; i < state.getNumChildren(); ++i)
        EXPECT_EQ (state.getChild (i).getType(), stateChildTypes()[(size_t) i]);

    expectPresetMetadataDefaults (state);
    expectExportDefaults (state);

    // The export settings are checked in property order as well as by value.
    const auto settings = state.getChildWithName (ids::EXPORT_SETTINGS);
    for (int i = 0; i < (int) exportDefaults().size(); ++i)
        EXPECT_EQ (settings.getPropertyName (i), exportDefaults()[(size_t) i].property);
}

TEST (ProjectState, EnsureAddsOnlyWhatIsMissing)
{
    // A bare root holding only export settings: bars already set as a number, and normalize set as
    // text, a type other than its default's.
    juce::ValueTree state { ids::TESSERAN };
    state.appendChild (juce::ValueTree { ids::EXPORT_SETTINGS, { { ids::bars, 16.0 }, { ids::normalize, "kept as text" } } }, nullptr);

    ensurePresetMetadata (state);
    // Called twice: the second call must add nothing.
    ensureExportSettings (state);
    ensureExportSettings (state);

    EXPECT_EQ (state.getNumChildren(), (int) stateChildTypes().size());
    // The missing metadata child is added after the existing export settings, not before them.
    EXPECT_EQ (state.getChild (0).getType(), ids::EXPORT_SETTINGS); // existing children keep their place
    EXPECT_EQ (state.getChildWithName (ids::EXPORT_SETTINGS).getNumProperties(), (int) exportDefaults().size());
    // A property that is present stays as it is, even with the wrong type; only absent properties
    // are added.
    EXPECT_EQ (state.getChildWithName (ids::EXPORT_SETTINGS)[ids::normalize], juce::var ("kept as text"));
    expectSameVar (state.getChildWithName (ids::EXPORT_SETTINGS)[ids::bars], 16.0, "bars");
    expectPresetMetadataDefaults (state);

    // -1 and 0 lie below the first version and 4 above the current 3; migrateStateTree refuses
    // each one and leaves the version as it was.
    for (const auto version : { -1, 0, 4 })
    {
        auto tree = createDefaultProjectState();
        tree.setProperty (ids::schemaVersion, version, nullptr);
        EXPECT_FALSE (migrateStateTree (tree, version)) << version;
        EXPECT_EQ ((int) tree[ids::schemaVersion], version) << version;
    }
}

TEST (ProjectState, SavedStateRoundTripsThroughAFreshInstance)
{
    TesseranAudioProcessor original (false);
    editEverything (original);
    const auto blob = statekit::save (original);

    const auto saved = statekit::fromBlob (blob);
    // A save stamps version 3, the plugin version, and the name of the engine set by the
    // parameter, which is ELASTIC for 1.
    EXPECT_EQ (saved[ids::schemaVersion], juce::var (3));
    EXPECT_EQ (saved[ids::pluginVersion], juce::var ("1.0.0"));
    EXPECT_EQ (saved[ids::selectedEngine], juce::var ("ELASTIC"));

    TesseranAudioProcessor restored (false);
    statekit::load (restored, blob);

    const auto originalValues = parameterValues (original), restoredValues = parameterValues (restored);
    ASSERT_EQ (restoredValues.size(), originalValues.size());

    // Values are compared in the parameters' normalised form, where 1e-6 is far below any step a
    // stored value loses.
    for (size_t i = 0; i < originalValues.size(); ++i)
        EXPECT_NEAR (restoredValues[i], originalValues[i], 1.0e-6f) << statekit::allParameters (original)[(int) i]->getName (64);

    const auto& state = ProcessorTestAccess (restored).projectState();
    EXPECT_EQ (state[ids::uiScale], juce::var (1.5));
    EXPECT_EQ (state[ids::sourceBpmOverride], juce::var (97.0));
    EXPECT_EQ (state[ids::sourceBpmFingerprint].toString(), juce::String::repeatedString ("ab", 32));
    EXPECT_EQ (state.getChildWithName (ids::EXPORT_SETTINGS)[ids::bars], juce::var (16.0));
    EXPECT_EQ (state.getChildWithName (ids::EXPORT_SETTINGS)[ids::ending], juce::var (5));
    // After a load, the project tree holds no PARAMETERS child: the values are applied to the
    // parameters and written again on each save.
    EXPECT_FALSE (state.getChildWithName (ids::PARAMETERS).isValid());

    // Saving the restored instance gives the same tree: parameters, project values and whatever the
    // three models wrote and read back.
    EXPECT_TRUE (sameState (statekit::save (restored), blob));
}

TEST (ProjectState, RestoreTakesTheSampleReferenceFromTheBlob)
{
    TesseranAudioProcessor processor (false);
    const test::TemporaryFolder folder;
    // The folder "missing" is never created, so the reference must be kept even though no file is
    // there.
    const auto path = folder.getFile ("missing").getChildFile ("loop.wav").getFullPathName();
    // A 64-character hex fingerprint.
    const auto fingerprint = juce::String::repeatedString ("0f", 32);

    statekit::load (processor, withChange (statekit::save (processor), [&] (juce::ValueTree& tree)
    {
        tree.setProperty (ids::samplePath, path, nullptr);
        tree.setProperty (ids::sampleFingerprint, fingerprint, nullptr);
    }));

    const auto& state = ProcessorTestAccess (processor).projectState();
    EXPECT_EQ (state[ids::samplePath].toString(), path);
    EXPECT_EQ (state[ids::sampleFingerprint].toString(), fingerprint);
}

TEST (ProjectState, UpgradesVersionOneAndTwoStates)
{
    {
        TesseranAudioProcessor processor (false);
        // A version one state with cloud.stretch stored as 20; a copy is kept to check below that
        // the load leaves the original alone.
        const auto older = olderState (1, 20.0f);
        const auto olderCopy = older.createCopy();

        // The tree goes through a blob, so it is read the way a host's state would be.
        statekit::load (processor, statekit::toBlob (older));

        const auto& state = ProcessorTestAccess (processor).projectState();
        EXPECT_EQ (state[ids::schemaVersion], juce::var (3));
        // Version one had no relative path, so the upgrade adds it as empty text.
        expectSameVar (state[ids::sampleRelativePath], juce::String(), "sampleRelativePath");
        EXPECT_EQ (state[ids::samplePath].toString(), "/old/take.wav");
        expectPresetMetadataDefaults (state);
        expectExportDefaults (state);
        EXPECT_FLOAT_EQ (statekit::valueOf (processor, "cloud.stretch"), 20.0f);

        // Every child type is present after the upgrade, not only the metadata and export settings
        // checked above.
        for (const auto& type : stateChildTypes())
            EXPECT_EQ (state.getChildWithName (type).isValid(), true) << type.toString();

        // The tree handed in is upgraded as a copy, never in place.
        EXPECT_TRUE (older.isEquivalentTo (olderCopy));
    }

    {
        TesseranAudioProcessor processor (false);
        auto older = olderState (2, 30.0f);
        // A version two state may already carry export settings: the one value set here survives
        // and the other fourteen are added.
        older.appendChild (juce::ValueTree { ids::EXPORT_SETTINGS, { { ids::bars, 16.0 } } }, nullptr);

        statekit::load (processor, statekit::toBlob (older));

        const auto& state = ProcessorTestAccess (processor).projectState();
        EXPECT_EQ (state[ids::schemaVersion], juce::var (3));
        EXPECT_EQ (state.getChildWithName (ids::EXPORT_SETTINGS)[ids::bars], juce::var (16.0));
        EXPECT_EQ (state.getChildWithName (ids::EXPORT_SETTINGS).getNumProperties(), (int) exportDefaults().size());
        expectExportDefaults (state, ids::bars);
        EXPECT_FLOAT_EQ (statekit::valueOf (processor, "cloud.stretch"), 30.0f);
    }
}

TEST (ProjectState, StatesThatCannotBeReadChangeNothing)
{
    TesseranAudioProcessor source (false);
    const auto good = statekit::save (source);
    // Makes a copy of the good blob that differs only in schemaVersion, so most cases below fail
    // for that value alone.
    const auto setVersion = [&] (juce::var version)
    {
        return withChange (good, [version] (juce::ValueTree& tree) { tree.setProperty (ids::schemaVersion, version, nullptr); });
    };

    // The same properties and children under a root of another type.
    juce::MemoryBlock otherRoot;
    {
        auto tree = statekit::fromBlob (good);
        juce::ValueTree other { "OTHER" };
        other.copyPropertiesAndChildrenFrom (tree, nullptr);
        otherRoot = statekit::toBlob (other);
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };

    // Versions are refused when out of range, missing, not finite, text, fractional or beyond an
    // int. 1 << 32 | 3 is 4294967299, whose low 32 bits alone would read as 3. The rest are a
    // wrong root, no parameter tree, half the bytes, a root claiming the largest int as its child
    // count, and 18 bytes of plain text.
    const Case cases[] {
        { "schema version 4", setVersion (4) },
        { "schema version 0", setVersion (0) },
        { "no schema version", withChange (good, [] (juce::ValueTree& tree) { tree.removeProperty (ids::schemaVersion, nullptr); }) },
        { "schema version NaN", setVersion (std::numeric_limits<double>::quiet_NaN()) },
        { "schema version infinite", setVersion (std::numeric_limits<double>::infinity()) },
        { "schema version as text", setVersion ("3") },
        { "schema version not whole", setVersion (2.5) },
        { "schema version beyond int", setVersion ((juce::int64) 1 << 32 | 3) },
        { "another root type", otherRoot },
        { "no PARAMETERS child", withChange (good, [] (juce::ValueTree& tree) { tree.removeChild (tree.getChildWithName (ids::PARAMETERS), nullptr); }) },
        { "truncated blob", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "a child count beyond the bytes", statekit::RawStream().node ("TESSERAN", 0).count (std::numeric_limits<int>::max()).block() },
        { "text", juce::MemoryBlock ("not a state at all", 18) },
    };

    TesseranAudioProcessor processor (false);
    // Edited so that a default or partly applied state would show as a difference from before.
    editEverything (processor);
    const auto before = statekit::save (processor);

    for (const auto& c : cases)
    {
        statekit::load (processor, c.blob);
        // Each save is compared byte for byte with the one taken before the cases.
        EXPECT_EQ (statekit::save (processor), before) << c.name;
    }

    // These call setStateInformation directly, to pass a null pointer, a zero size and a negative
    // size.
    processor.setStateInformation (nullptr, (int) good.getSize());
    EXPECT_EQ (statekit::save (processor), before) << "null data";

    processor.setStateInformation (good.getData(), 0);
    EXPECT_EQ (statekit::save (processor), before) << "empty blob";

    processor.setStateInformation (good.getData(), -1);
    EXPECT_EQ (statekit::save (processor), before) << "negative size";

    // The same blobs with a good version do load, so each case above failed for its own reason.
    statekit::load (processor, setVersion (2));
    // Version 2 is below the current one, so the good blob is upgraded and applied, and the state
    // does change.
    EXPECT_NE (statekit::save (processor), before);
}

TEST (ProjectState, SavedStateHasExactlyOneParameterTreeLast)
{
    TesseranAudioProcessor processor (false);
    auto state = ProcessorTestAccess (processor).projectState();
    // A stale parameter tree is put first, an empty one appended, and an unknown EXTRA child after
    // both.
    state.addChild (juce::ValueTree { ids::PARAMETERS, { { "stale", true } } }, 0, nullptr);
    state.appendChild (juce::ValueTree { ids::PARAMETERS }, nullptr);
    state.appendChild (juce::ValueTree { "EXTRA" }, nullptr);

    // Whatever the project tree holds, the save must write one parameter tree of its own and put
    // it last, after EXTRA.
    const auto saved = statekit::fromBlob (statekit::save (processor));

    int parameterTrees = 0;
    for (const auto& child : saved)
        parameterTrees += child.hasType (ids::PARAMETERS) ? 1 : 0;

    EXPECT_EQ (parameterTrees, 1);

    const auto last = saved.getChild (saved.getNumChildren() - 1);
    EXPECT_EQ (last.getType(), ids::PARAMETERS);
    EXPECT_FALSE (last.hasProperty ("stale"));
    // One node for each parameter the processor has, with none of the stale tree's properties.
    EXPECT_EQ (last.getNumChildren(), statekit::allParameters (processor).size());
}

// A state from outside (a preset file, a host) can carry data this build does not know. Loading it must
// not keep that data, or every later save (the standalone's settings file, each host project, each
// preset saved from it) carries it again: a preset with a 60 MB property would make them all that big.
TEST (ProjectState, ALoadedStateKeepsNothingThatNoReaderUses)
{
    TesseranAudioProcessor source (false);
    editEverything (source);
    const auto blob = statekit::save (source);

    // Each load goes into a fresh processor, so nothing from an earlier case remains.
    const auto loadAndSave = [] (const juce::MemoryBlock& state)
    {
        TesseranAudioProcessor processor (false);
        statekit::load (processor, state);
        return statekit::save (processor);
    };

    // The reference: the same blob loaded and saved with nothing added.
    const auto plain = loadAndSave (blob);
    // 2 << 20 is 2097152 characters of x.
    const juce::var big = juce::String::repeatedString ("x", 2 << 20);
    // A lambda so that each place gets a new child, since one ValueTree node cannot sit under two
    // parents.
    const auto unknownChild = [&big] { return juce::ValueTree { "FUTURE_PANEL", { { "data", big } } }; };

    struct Place
    {
        juce::String what;
        std::function<void (juce::ValueTree&)> addUnknown;
    };

    std::vector<Place> places {
        { "root property", [&] (juce::ValueTree& tree) { tree.setProperty ("futureNotes", big, nullptr); } },
        { "root child", [&] (juce::ValueTree& tree) { tree.appendChild (unknownChild(), nullptr); } },
        { "parameter tree property", [&] (juce::ValueTree& tree) { tree.getChildWithName (ids::PARAMETERS).setProperty ("futureNotes", big, nullptr); } },
        { "parameter tree child", [&] (juce::ValueTree& tree) { tree.getChildWithName (ids::PARAMETERS).appendChild (unknownChild(), nullptr); } },
        { "node of an unknown parameter", [&] (juce::ValueTree& tree)
          {
              // An id that no parameter has, so no reader takes this node.
              tree.getChildWithName (ids::PARAMETERS).appendChild (juce::ValueTree { "PARAM", { { parameterIdProperty, "future.knob" },
                                                                                                { parameterValueProperty, 0.5 },
                                                                                                { "data", big } } }, nullptr);
          } },
        { "second node of a parameter", [&] (juce::ValueTree& tree)
          {
              // A second node for cloud.stretch after the real one. sameState against plain then
              // requires that the saved value stay 42 and not become 3.0.
              tree.getChildWithName (ids::PARAMETERS).appendChild (juce::ValueTree { "PARAM", { { parameterIdProperty, "cloud.stretch" },
                                                                                                { parameterValueProperty, 3.0 },
                                                                                                { "data", big } } }, nullptr);
          } },
        { "parameter node property and child", [&] (juce::ValueTree& tree)
          {
              auto node = tree.getChildWithName (ids::PARAMETERS).getChildWithProperty (parameterIdProperty, "tape.wow");
              node.setProperty ("futureNotes", big, nullptr);
              node.appendChild (unknownChild(), nullptr);
          } },
    };

    // For every child type, two places: an unknown property and child inside the existing child,
    // and a whole second child of that type after it.
    for (const auto& type : stateChildTypes())
    {
        // type is copied into each lambda, which runs after the loop has moved on.
        places.push_back ({ type.toString() + " property and child", [&, type] (juce::ValueTree& tree)
        {
            auto child = tree.getChildWithName (type);
            child.setProperty ("futureNotes", big, nullptr);
            child.appendChild (unknownChild(), nullptr);
        } });
        places.push_back ({ "second " + type.toString(), [&, type] (juce::ValueTree& tree)
        {
            tree.appendChild (juce::ValueTree { type, { { "data", big } } }, nullptr);
        } });
    }

    for (const auto& place : places)
    {
        SCOPED_TRACE (place.what);
        const auto bloated = withChange (blob, place.addUnknown);
        // Confirms the edit landed: the blob grew by more than the 2 MB added.
        ASSERT_GT (bloated.getSize(), blob.getSize() + (2u << 20));

        const auto saved = loadAndSave (bloated);
        // The save must be no larger than plain and must hold the same data.
        EXPECT_LE (saved.getSize(), plain.getSize());
        EXPECT_TRUE (sameState (saved, plain));
    }
}

// A property the schema knows is kept only with its type and within a bound that fits what it means.
// A 60 MB author (or name, path, fingerprint, a number written as text) loaded once would otherwise be
// saved again every time: the standalone's settings file, each host project, each preset saved after.
TEST (ProjectState, ALoadedStateKeepsKnownPropertiesOnlyWithTheirTypeAndWithinTheirBounds)
{
    TesseranAudioProcessor source (false);
    statekit::setValue (source, "cloud.stretch", 42.0f);
    const auto blob = statekit::save (source);

    struct Case
    {
        KnownProperty known;
        juce::var value;
    };

    // 60 MB in the properties a state most often carries, as text and as binary data; 2 MB (twice the
    // limit on what is saved, far beyond any property's bound) in every other property of the schema.
    std::vector<Case> cases;
    // 62914560 bytes of text that also reads as the number 1.
    const auto hugeText = hugeNumberText (hugeBytes);

    for (const auto& known : commonlyCarried)
        cases.push_back ({ known, hugeText });

    // A zero-filled binary block of the same size in author: a value of another type than text.
    cases.push_back ({ { ids::PRESET_METADATA, ids::author }, juce::MemoryBlock (hugeBytes, true) });

    // Twice savedBytesLimit, 2097152 bytes, placed in every other property.
    const auto largeText = hugeNumberText (2 * savedBytesLimit);

    for (const auto& known : everyKnownProperty())
        if (known.property != ids::schemaVersion) // a state without a readable version is refused whole
            cases.push_back ({ known, largeText });

    for (const auto& c : cases)
    {
        // The trace names the property and the value's size: binary data by its block size, text
        // by its UTF-8 size.
        SCOPED_TRACE (testing::PrintToString (c.known) + ": " + std::to_string (c.value.isBinaryData() ? c.value.getBinaryData()->getSize()
                                                                                                       : c.value.toString().getNumBytesAsUTF8())
                      + (c.value.isBinaryData() ? " bytes of binary data" : " bytes of text"));
        const auto bloated = withChange (blob, [&c] (juce::ValueTree& tree) { setKnownProperty (tree, c.known, c.value); });
        // Confirms the edit took: the blob is over 2 MB.
        ASSERT_GT (bloated.getSize(), 2 * savedBytesLimit);

        TesseranAudioProcessor processor (false);
        statekit::load (processor, bloated);
        // The oversized value must not cause the whole state to be refused; the rest, here
        // cloud.stretch, still loads.
        ASSERT_FLOAT_EQ (statekit::valueOf (processor, "cloud.stretch"), 42.0f) << "the state was not applied";

        // The next save must be back under 1 MB, so the value was not kept.
        EXPECT_LT (statekit::save (processor).getSize(), savedBytesLimit);
    }
}

// The same through the preset library: a preset file with a 60 MB known property, applied and saved
// as a new preset.
TEST (ProjectState, APresetWithHugeKnownPropertiesIsSavedAgainSmall)
{
    const test::TemporaryFolder applicationData;
    // The configuration home variable points at a temporary folder for the scope of the test.
    const test::ScopedEnvironmentVariable configHome { "XDG_CONFIG_HOME", applicationData.getFolder().getFullPathName() };
    PresetLibrary library;
    ASSERT_TRUE (PresetLibraryTestAccess::userPresetFolder (library).createDirectory().wasOk());

    TesseranAudioProcessor source (false);
    statekit::setValue (source, "cloud.stretch", 42.0f);
    const auto blob = statekit::save (source);
    const auto hugeText = hugeNumberText (hugeBytes);

    // A relative sample path that long is refused by the library itself, as leading out of its folder.
    for (const auto& known : commonlyCarried)
    {
        if (known.property == ids::sampleRelativePath)
            continue;

        SCOPED_TRACE (testing::PrintToString (known));
        PresetEntry bloated;
        bloated.id = "bloated";
        // Every pass writes the same file name, replacing the previous case's file.
        bloated.file = PresetLibraryTestAccess::userPresetFolder (library).getChildFile ("Bloated.vantilpreset");
        const auto bytes = withChange (blob, [&] (juce::ValueTree& tree) { setKnownProperty (tree, known, hugeText); });
        ASSERT_TRUE (bloated.file.replaceWithData (bytes.getData(), bytes.getSize()));

        juce::MemoryBlock presetState;
        // The library reads the file into presetState, which then loads like a host's state.
        ASSERT_TRUE (library.loadPreset (bloated, presetState).wasOk());

        TesseranAudioProcessor processor (false);
        statekit::load (processor, presetState);
        ASSERT_FLOAT_EQ (statekit::valueOf (processor, "cloud.stretch"), 42.0f) << "the preset was not applied";

        PresetEntry saved;
        // The state is saved as a new user preset. Both that file and a fresh save must stay under
        // 1 MB.
        ASSERT_TRUE (library.saveUserPreset ("Saved after", statekit::save (processor), {}, {}, &saved).wasOk());
        EXPECT_LT ((size_t) saved.file.getSize(), savedBytesLimit);
        EXPECT_LT (statekit::save (processor).getSize(), savedBytesLimit);
    }
}

// What this build and the earlier ones write is kept as it was, up to each property's bound.
TEST (ProjectState, EveryValueTheSchemaAllowsIsKept)
{
    const auto name = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 1024); // 1024 characters, 2048 bytes
    const auto path = "/" + juce::String::repeatedString ("p", 4095);                          // 4096 bytes
    const auto fingerprint = juce::String::repeatedString ("0f", 32);

    struct Case
    {
        KnownProperty known;
        juce::var value;
    };

    // Values at or inside each bound, some of a type other than the default's: an int uiScale, an
    // int64 BPM and an int bars. Each must come back with its own type.
    const Case cases[] {
        { { ids::PARAMETERS, parameterValueProperty }, 0.25 },
        { { {}, ids::uiScale }, 1.75 },
        { { {}, ids::uiScale }, 2 }, // a whole number stored as an int
        { { {}, ids::selectedPattern }, 7 },
        { { {}, ids::sourceBpmOverride }, 97.5 },
        { { {}, ids::sourceBpmOverride }, (juce::int64) 120 },
        { { {}, ids::sourceBpmFingerprint }, fingerprint },
        { { {}, ids::sampleRelativePath }, "Collected/" + juce::String::repeatedString ("0", 32) + "/loop.wav" },
        { { {}, ids::sampleRelativePath }, path.substring (1) },
        { { ids::PRESET_METADATA, ids::formatVersion }, 1 },
        { { ids::PRESET_METADATA, ids::id }, juce::String::repeatedString ("a", 32) },
        { { ids::PRESET_METADATA, ids::name }, name },
        { { ids::PRESET_METADATA, ids::author }, name },
        { { ids::PRESET_METADATA, ids::category }, "Pads" },
        { { ids::PRESET_METADATA, ids::factory }, true },
        { { ids::PRESET_METADATA, ids::collectedSample }, true },
        { { ids::EXPORT_SETTINGS, ids::bars }, 16 }, // as a version 2 state may hold it
        { { ids::EXPORT_SETTINGS, ids::seconds }, 12.5 },
        { { ids::EXPORT_SETTINGS, ids::ending }, 5 },
        { { ids::EXPORT_SETTINGS, ids::normalize }, true },
    };

    TesseranAudioProcessor source (false);
    const auto blob = statekit::save (source);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.known));
        TesseranAudioProcessor processor (false);
        statekit::load (processor, withChange (blob, [&c] (juce::ValueTree& tree) { setKnownProperty (tree, c.known, c.value); }));

        // Read back from a save, so the value has gone through load, processor and save.
        const auto saved = statekit::fromBlob (statekit::save (processor));
        expectSameVar (nodeOf (saved, c.known)[c.known.property], c.value, c.known.property.toString());
    }

    // The sample reference is written from the sample document on every save, so it is checked where
    // the load leaves it.
    for (const auto& [property, value] : { std::pair (&ids::samplePath, path), std::pair (&ids::sampleFingerprint, fingerprint) })
    {
        TesseranAudioProcessor processor (false);
        statekit::load (processor, withChange (blob, [&] (juce::ValueTree& tree) { tree.setProperty (*property, value, nullptr); }));
        // Checked in the project tree right after the load, where the restore leaves the
        // reference.
        EXPECT_EQ (ProcessorTestAccess (processor).projectState()[*property].toString(), value) << property->toString();
    }

    // One past each bound, or of another type, reads as missing.
    const Case dropped[] {
        { { {}, ids::sourceBpmFingerprint }, fingerprint + "0" },
        { { ids::PRESET_METADATA, ids::name }, name + "e" },
        { { {}, ids::sampleRelativePath }, path + "p" },
        { { {}, ids::uiScale }, "1.5" },
        { { {}, ids::uiScale }, std::numeric_limits<double>::quiet_NaN() },
        { { ids::PRESET_METADATA, ids::factory }, 1 },
        { { ids::PRESET_METADATA, ids::name }, 7 },
    };

    // The cases are: a 65-character fingerprint, a name of 1025 characters (2049 bytes), a path of
    // 4097 bytes, uiScale as text, uiScale as NaN, an int for a flag, and an int for a name.
    for (const auto& c : dropped)
    {
        SCOPED_TRACE (testing::PrintToString (c.known));
        TesseranAudioProcessor processor (false);
        statekit::load (processor, withChange (blob, [&c] (juce::ValueTree& tree) { setKnownProperty (tree, c.known, c.value); }));

        const auto node = nodeOf (ProcessorTestAccess (processor).projectState(), c.known);
        // The default tree's node gives the value that a child's own defaults would put back.
        const auto defaultNode = nodeOf (createDefaultProjectState(), c.known);

        // Missing, or put back at its default by the children's own defaults.
        EXPECT_TRUE (! node.hasProperty (c.known.property) || node[c.known.property] == defaultNode[c.known.property])
            << node[c.known.property].toString();
    }
}

TEST (ProjectState, TheEngineParameterDecidesOverSelectedEngine)
{
    TesseranAudioProcessor processor (false);
    statekit::setValue (processor, "global.engine", 2.0f); // TAPE

    const auto blob = withChange (statekit::save (processor), [] (juce::ValueTree& tree)
    {
        // The save writes TAPE from the engine parameter; the blob then says CLOUD instead.
        EXPECT_EQ (tree[ids::selectedEngine], juce::var ("TAPE"));
        tree.setProperty (ids::selectedEngine, "CLOUD", nullptr);
    });

    TesseranAudioProcessor restored (false);
    // restored starts at GRAIN, so a result of TAPE can only come from the blob's parameter.
    statekit::setValue (restored, "global.engine", 3.0f); // GRAIN
    statekit::load (restored, blob);

    // The parameter's 2 wins over the CLOUD text, and the next save writes TAPE again.
    EXPECT_EQ (statekit::valueOf (restored, "global.engine"), 2.0f);
    EXPECT_EQ (statekit::fromBlob (statekit::save (restored))[ids::selectedEngine], juce::var ("TAPE"));
}

TEST (ProjectState, ParameterValuesThatAreNoFiniteNumbersAreDropped)
{
    TesseranAudioProcessor source (false);
    statekit::setValue (source, "cloud.stretch", 42.0f);
    statekit::setValue (source, "tape.wow", 0.3f);
    statekit::setValue (source, "grain.size", 200.0f);
    statekit::setValue (source, "delay.time", 0.7f);
    statekit::setValue (source, "filter.cutoff", 900.0f);
    statekit::setValue (source, "global.outputGain", -6.0f);

    // Overwrites the stored value in the parameter node with the given id.
    const auto setStored = [] (juce::ValueTree& tree, const char* id, const juce::var& value)
    {
        tree.getChildWithName (ids::PARAMETERS)
            .getChildWithProperty (parameterIdProperty, id)
            .setProperty (parameterValueProperty, value, nullptr);
    };

    const auto blob = withChange (statekit::save (source), [&] (juce::ValueTree& tree)
    {
        setStored (tree, "cloud.stretch", std::numeric_limits<double>::quiet_NaN());
        setStored (tree, "tape.wow", std::numeric_limits<double>::infinity());
        setStored (tree, "grain.size", "1e999");
        setStored (tree, "delay.time", -1.0e300);
        setStored (tree, "global.outputGain", "-6"); // a number as text, which could be of any size
        setStored (tree, "global.mix", 5.0); // finite and out of range: clamped, not dropped
    });

    const auto dropped = { "cloud.stretch", "tape.wow", "grain.size", "delay.time", "global.outputGain" };

    TesseranAudioProcessor processor (false);
    // Each dropped parameter is first moved to half its source value, so that dropping must reset
    // it to its default, not leave it as it was.
    for (const auto* id : dropped)
        statekit::setValue (processor, id, statekit::valueOf (source, id) * 0.5f);

    statekit::load (processor, blob);

    for (const auto* id : dropped)
        EXPECT_FLOAT_EQ (statekit::valueOf (processor, id), statekit::defaultOf (processor, id)) << id;

    // The stored 5.0 reads back as 1.0.
    EXPECT_FLOAT_EQ (statekit::valueOf (processor, "global.mix"), 1.0f);
    // A parameter left untouched in the blob keeps the source's 900.
    EXPECT_FLOAT_EQ (statekit::valueOf (processor, "filter.cutoff"), statekit::valueOf (source, "filter.cutoff"));

    for (auto* parameter : statekit::allParameters (processor))
        EXPECT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (64);

    const auto saved = statekit::fromBlob (statekit::save (processor));
    // -12345 as the fallback, so a missing node would fail; the saved value must be the default.
    for (const auto* id : dropped)
        EXPECT_FLOAT_EQ (getStateParameterValue (saved, id, -12345.0f), statekit::defaultOf (processor, id)) << id;
}

TEST (ProjectState, ASaveRacingRestoresKeepsTheRestoredState)
{
    // Two states that differ in parameters, project values and a model's data. The macro maps are
    // written as their model stores them: one enabled map, index 3.
    TesseranAudioProcessor maker (false);
    // The first state is a fresh processor's save.
    const auto first = statekit::save (maker);

    editEverything (maker);
    // The second is an edited save whose MACRO_MAPS child is replaced, in first place, by one
    // enabled map.
    const auto second = withChange (statekit::save (maker), [] (juce::ValueTree& tree)
    {
        tree.removeChild (tree.getChildWithName (ids::MACRO_MAPS), nullptr);
        tree.addChild (juce::ValueTree { ids::MACRO_MAPS, {}, { juce::ValueTree { "MAP", { { "index", 3 }, { "enabled", true }, { "macro", 3 },
                                                                                           { "destination", 1 }, { "amount", "0.500000000" } } } } },
                       0, nullptr);
    });

    // What each state reads as when nothing races it.
    const auto settled = [] (const juce::MemoryBlock& blob)
    {
        TesseranAudioProcessor clean (false);
        statekit::load (clean, blob);
        return statekit::save (clean);
    };
    // Index 0 holds what first settles to and index 1 what second settles to, matching which
    // below.
    const juce::MemoryBlock expected[] { settled (first), settled (second) };

    TesseranAudioProcessor processor (false);
    std::atomic<bool> stop { false };
    std::atomic<int> racingSaves { 0 };

    // Saves in a loop on another thread while the main thread restores, until stop is set.
    std::thread saver ([&]
    {
        while (! stop.load())
        {
            statekit::save (processor);
            racingSaves.fetch_add (1);
        }
    });

    constexpr int restores = 200;
    int mismatches = 0;

    for (int i = 0; i < restores; ++i)
    {
        // Alternates the two states, so every restore changes the state.
        const auto which = i % 2;
        statekit::load (processor, which == 0 ? first : second);
        // The save taken right after each restore must match that state's settled form, whatever
        // the racing saves did.
        mismatches += sameState (statekit::save (processor), expected[which]) ? 0 : 1;
    }

    stop.store (true);
    saver.join();

    EXPECT_EQ (mismatches, 0);
    // Shows that the saver finished at least one save before it was stopped.
    EXPECT_GT (racingSaves.load(), 0);
}
