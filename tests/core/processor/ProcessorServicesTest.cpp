/*
 * Exercises the processor's services outside audio rendering. These are the transport command and
 * state words sent by preview calls, preset application and its metadata, the source tempo
 * override bound to a sample fingerprint, the clamped UI scale, the export settings kept in the
 * project state, the export snapshot, and the timer's requests to the cloud render cache. Most
 * tests build a fresh instance constructed with false, set a starting state directly through
 * ProcessorTestAccess, make one call and read back what it wrote. Stored values are fed NaN,
 * infinity, text and out-of-range numbers to check the clamping both on write and on read.
 */
#include <gtest/gtest.h>

#include "core/StateBlob.h"
#include "core/StateSchema.h"
#include "services/ExportTestKit.h"
#include "services/PresetLibrary.h"
#include "support/FixtureFiles.h"
#include "support/ProcessorTestAccess.h"
#include "support/CloudRenderCacheTestAccess.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace tesseran;

namespace
{
    // Non-finite inputs used throughout to check that stored and written values are clamped or
    // replaced by defaults.
    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    // Takes a plain value and converts it to the normalized 0..1 form with the parameter's own
    // range, as the host call expects.
    void setParameter (TesseranAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        // An ASSERT in a void helper returns only from the helper, so the calling test carries on
        // after an unknown id is reported.
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // As a host does it: the rate first, then prepareToPlay.
    void prepare (TesseranAudioProcessor& processor, double sampleRate, int maximumBlockSize)
    {
        // The rate is set first so that what the processor reports as its rate already matches
        // when prepareToPlay runs.
        processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
        processor.prepareToPlay (sampleRate, maximumBlockSize);
    }

    juce::MemoryBlock stateOf (TesseranAudioProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    // Compares every setting the project stores; the destination, tempo and bar length belong to one
    // render and are left to each test.
    void expectSameStoredSettings (const ExportRequest& read, const ExportRequest& expected)
    {
        EXPECT_EQ (read.scope, expected.scope);
        EXPECT_EQ (read.bitDepth, expected.bitDepth);
        EXPECT_EQ (read.sampleRate, expected.sampleRate);
        EXPECT_EQ (read.length, expected.length);
        EXPECT_EQ (read.ending, expected.ending);
        EXPECT_DOUBLE_EQ (read.seconds, expected.seconds);
        EXPECT_DOUBLE_EQ (read.bars, expected.bars);
        EXPECT_DOUBLE_EQ (read.maximumSeconds, expected.maximumSeconds);
        EXPECT_DOUBLE_EQ (read.loopCycles, expected.loopCycles);
        EXPECT_EQ (read.normalize, expected.normalize);
        EXPECT_EQ (read.includeTail, expected.includeTail);
        EXPECT_EQ (read.autoTail, expected.autoTail);
        EXPECT_DOUBLE_EQ (read.tailSeconds, expected.tailSeconds);
        EXPECT_DOUBLE_EQ (read.maximumTailSeconds, expected.maximumTailSeconds);
        EXPECT_DOUBLE_EQ (read.fadeSeconds, expected.fadeSeconds);
    }

    // The returned ValueTree shares the project state's child, so properties set on it reach the
    // processor; if the child is missing, it is an invalid tree.
    juce::ValueTree exportSettings (ProcessorTestAccess& access)
    {
        return access.projectState().getChildWithName (ids::EXPORT_SETTINGS);
    }
} // namespace

//==============================================================================
TEST (ProcessorServicesTest, TransportOperationsSendTheirCommandsAndStates)
{
    // One entry per preview call under test; the switch below makes the call.
    enum Operation { togglePause, start, playFrom, stop };

    struct Case
    {
        const char* name;
        int stateBefore;
        Operation operation;
        float argument;
        int command, state;
        // The position the call must leave in the requested-position word, after any clamping.
        float requestedPosition;
    };

    // The case names show each call's result: 1 plays from the start, 2 pauses, 3 resumes, 4 plays
    // from a position, and stop sends -1 with state 0; a position of 1.5 clamps to 1, -0.5 to 0,
    // and NaN to 0.
    const Case cases[] {
        { "toggle from stopped plays", 0, togglePause, 0, 1, 1, 0 },
        { "toggle from playing pauses", 1, togglePause, 0, 2, 2, 0 },
        { "toggle from paused resumes", 2, togglePause, 0, 3, 1, 0 },
        { "start from stopped plays from the start", 0, start, 0, 1, 1, 0 },
        { "start while playing plays from the start", 1, start, 0, 1, 1, 0 },
        { "start while paused resumes", 2, start, 0, 3, 1, 0 },
        { "play from 40 %", 0, playFrom, 0.4f, 4, 1, 0.4f },
        { "play from beyond the end", 2, playFrom, 1.5f, 4, 1, 1.0f },
        { "play from before the start", 1, playFrom, -0.5f, 4, 1, 0.0f },
        { "play from NaN", 0, playFrom, std::numeric_limits<float>::quiet_NaN(), 4, 1, 0.0f },
        { "stop while playing", 1, stop, 0, -1, 0, 0 },
        { "stop while paused", 2, stop, 0, -1, 0, 0 },
    };

    for (const auto& c : cases)
    {
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);
        // The state is written directly, with no command beforehand, so the command word read
        // afterwards holds only what the call itself sent.
        access.transportState() = c.stateBefore;

        switch (c.operation)
        {
            case togglePause: processor.togglePreviewPause(); break;
            // Only startPreview returns a value, the command it sent, which must match the word it
            // wrote.
            case start: EXPECT_EQ (processor.startPreview(), c.command) << c.name; break;
            case playFrom: processor.playPreviewFrom (c.argument); break;
            case stop: processor.stopPreview(); break;
        }

        EXPECT_EQ (access.transportCommand().load(), c.command) << c.name;
        EXPECT_EQ (access.transportState().load(), c.state) << c.name;
        EXPECT_FLOAT_EQ (access.requestedPosition().load(), c.requestedPosition) << c.name;
        // None of these calls may raise the panic flag; panic is a separate call.
        EXPECT_FALSE (access.panicRequested().load()) << c.name;
    }
}

TEST (ProcessorServicesTest, StopAndPanicReturnThePlayHeadToTheRegionStart)
{
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);
    // The region start is 0.25; stop and panic must both return the play head there, whatever
    // position it held.
    setParameter (processor, "source.start", 0.25f);

    access.transportState() = 1;
    access.playbackPosition() = 0.8f;
    processor.stopPreview();
    EXPECT_FLOAT_EQ (access.playbackPosition().load(), 0.25f);

    access.transportState() = 2;
    // The command is zeroed before the panic, so the check below shows the panic left the command
    // word untouched.
    access.transportCommand() = 0;
    access.playbackPosition() = 0.6f;
    processor.panicPreview();
    EXPECT_TRUE (access.panicRequested().load());
    EXPECT_EQ (access.transportState().load(), 0);
    EXPECT_EQ (access.transportCommand().load(), 0) << "a panic goes through its own word";
    EXPECT_FLOAT_EQ (access.playbackPosition().load(), 0.25f);
}

TEST (ProcessorServicesTest, TransportWordsFollowAnAuditionFromStartToStop)
{
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);

    // exchange(0) reads and clears the command, so a command left from one step cannot satisfy the
    // next step's check.
    const auto expectWords = [&] (int command, int state, const char* step)
    {
        EXPECT_EQ (access.transportCommand().exchange (0), command) << step;
        EXPECT_EQ (access.transportState().load(), state) << step;
    };

    expectWords (0, 0, "fresh");
    processor.startPreview();
    expectWords (1, 1, "start");
    processor.togglePreviewPause();
    expectWords (2, 2, "pause");
    processor.startPreview();
    expectWords (3, 1, "start resumes");
    processor.playPreviewFrom (0.5f);
    expectWords (4, 1, "click in the view");
    processor.stopPreview();
    expectWords (-1, 0, "stop");
    processor.togglePreviewPause();
    // After a stop the toggle plays from the start again (1), as it does from a fresh instance.
    expectWords (1, 1, "toggle after stop plays from the start");
}

//==============================================================================
TEST (ProcessorServicesTest, PresetApplicationKeepsTheAuditionGoing)
{
    TesseranAudioProcessor presetSource (false);
    setParameter (presetSource, "cloud.stretch", 40.0f);
    // The preset is another instance's blob with cloud.stretch moved to 40, so its application is
    // visible.
    const auto preset = stateOf (presetSource);

    struct Case
    {
        const char* name;
        int stateBefore;
        int command, state;
        float requestedPosition;
    };

    // Playing resumes at the remembered 0.4 with command 4; paused cues there with command 5 and
    // stays paused; stopped leaves the command at 0 and the requested position untouched.
    const Case cases[] {
        { "playing restarts at its position", 1, 4, 1, 0.4f },
        { "paused cues at its position and stays paused", 2, 5, 2, 0.4f },
        { "stopped sends nothing", 0, 0, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);
        access.transportState() = c.stateBefore;
        access.playbackPosition() = 0.4f;

        processor.applyPresetState (preset.getData(), (int) preset.getSize());

        // The preset's parameter value arrives in every case, whatever the transport was doing.
        EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("cloud.stretch")->load(), 40.0f) << c.name;
        EXPECT_EQ (access.transportCommand().load(), c.command) << c.name;
        EXPECT_EQ (access.transportState().load(), c.state) << c.name;
        EXPECT_FLOAT_EQ (access.requestedPosition().load(), c.requestedPosition) << c.name;
    }
}

TEST (ProcessorServicesTest, APresetStateTheProcessorRefusesChangesNothingAndSaysSo)
{
    TesseranAudioProcessor presetSource (false);
    setParameter (presetSource, "cloud.stretch", 40.0f);
    // A known-good tree taken from the blob; each case damages its own deep copy, so the damage
    // does not carry over to the next case.
    const auto good = readStateTree (stateOf (presetSource));

    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> damage;
    };

    const Case cases[] {
        { "a newer schema", [] (juce::ValueTree& tree) { tree.setProperty (ids::schemaVersion, 99, nullptr); } },
        { "no parameters", [] (juce::ValueTree& tree) { removeChildrenOfType (tree, ids::PARAMETERS); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tree = good.createCopy();
        c.damage (tree);
        juce::MemoryBlock refused;
        writeStateTree (tree, refused);

        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);
        PresetEntry loaded;
        loaded.id = "before";
        // A preset id and a playing audition are set up first, so the checks below can show a
        // refusal left both alone.
        writePresetMetadata (access.projectState(), loaded);
        access.transportState() = TransportState::playing;
        access.playbackPosition() = 0.4f;
        // The whole blob before the call; a refusal must leave it byte for byte the same.
        const auto before = stateOf (processor);

        EXPECT_FALSE (processor.applyPresetState (refused.getData(), (int) refused.getSize()));

        // Nothing changed: not the sound, not the preset the state came from, not the audition.
        EXPECT_EQ (stateOf (processor), before);
        EXPECT_EQ (processor.readPresetId(), "before");
        EXPECT_EQ (access.transportCommand().load(), TransportCommand::none);
        EXPECT_EQ (access.transportState().load(), TransportState::playing);

        // The same preset whole is applied, and says so.
        const auto whole = stateOf (presetSource);
        // After a refusal the same processor still accepts a whole state and returns true.
        EXPECT_TRUE (processor.applyPresetState (whole.getData(), (int) whole.getSize()));
        EXPECT_FLOAT_EQ (processor.getValueTreeState().getRawParameterValue ("cloud.stretch")->load(), 40.0f);
    }
}

TEST (ProcessorServicesTest, TheStateNamesThePresetItWasSavedAsAcrossASession)
{
    TesseranAudioProcessor processor (false);
    // A fresh instance names no preset.
    EXPECT_EQ (processor.readPresetId(), "");

    PresetEntry saved;
    saved.id = "0123456789abcdef0123456789abcdef";
    saved.name = "Walk Test";
    saved.category = "User";
    processor.writePresetMetadata (saved);
    EXPECT_EQ (processor.readPresetId(), saved.id);

    const auto session = stateOf (processor);
    // The metadata is kept as a child of the state tree, so it is saved with the blob.
    const auto metadata = readStateTree (session).getChildWithName (ids::PRESET_METADATA);
    EXPECT_EQ (metadata[ids::name].toString(), "Walk Test");

    TesseranAudioProcessor reopened (false);
    // A second instance restored from the blob reads the same preset id.
    reopened.setStateInformation (session.getData(), (int) session.getSize());
    EXPECT_EQ (reopened.readPresetId(), saved.id);
}

TEST (ProcessorServicesTest, PresetApplicationClampsTheRememberedPosition)
{
    TesseranAudioProcessor presetSource (false);
    const auto preset = stateOf (presetSource);

    // Beyond the end, before the start and NaN: each must be clamped to 0..1 before it is sent as
    // the restart position with command 4.
    for (const auto position : { 1.7f, -0.3f, std::numeric_limits<float>::quiet_NaN() })
    {
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);
        access.transportState() = 1;
        access.playbackPosition() = position;

        processor.applyPresetState (preset.getData(), (int) preset.getSize());

        const auto requested = access.requestedPosition().load();
        EXPECT_TRUE (requested >= 0.0f && requested <= 1.0f) << position;
        EXPECT_EQ (access.transportCommand().load(), 4) << position;
    }
}

//==============================================================================
TEST (ProcessorServicesTest, TempoOverrideIsClampedAndClearedWhenInvalid)
{
    struct Case
    {
        double requested, stored;
    };

    // Overrides above 400 clamp to 400; zero, negative and non-finite overrides all store 0,
    // meaning no override.
    const Case cases[] { { 97.0, 97.0 }, { 450.0, 400.0 }, { 400.0, 400.0 }, { 0.0, 0.0 },
                         { -20.0, 0.0 }, { notANumber, 0.0 }, { infinity, 0.0 }, { -infinity, 0.0 } };

    for (const auto& c : cases)
    {
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);
        // A fingerprint is planted first, so it can be seen being cleared whenever the stored
        // override ends up 0.
        access.projectState().setProperty (ids::sourceBpmFingerprint, "an earlier sample", nullptr);

        processor.setSourceBpmOverride (c.requested);

        // The value is stored even though no sample is loaded.
        EXPECT_DOUBLE_EQ ((double) access.projectState()[ids::sourceBpmOverride], c.stored) << c.requested;

        if (c.stored == 0.0)
        {
            EXPECT_EQ (access.projectState()[ids::sourceBpmFingerprint].toString(), juce::String()) << c.requested;
        }
    }
}

//==============================================================================
TEST (ProcessorServicesTest, UiScaleIsKeptWithinItsRange)
{
    struct Case
    {
        float requested, stored;
    };

    // The scale is kept in 0.7..2.0; 0.5 becomes 0.7, 3 becomes 2, and NaN becomes the default 1.
    const Case cases[] { { 0.5f, 0.7f }, { 1.25f, 1.25f }, { 3.0f, 2.0f }, { std::numeric_limits<float>::quiet_NaN(), 1.0f } };

    for (const auto& c : cases)
    {
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);

        processor.setUiScale (c.requested);

        EXPECT_NEAR ((double) access.projectState()[ids::uiScale], c.stored, 1.0e-6) << c.requested;
        EXPECT_FLOAT_EQ (processor.getUiScale(), c.stored) << c.requested;
    }
}

TEST (ProcessorServicesTest, StoredUiScaleReadsWithinItsRange)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        float read;
    };

    // Stored values are clamped again when read: finite values go to the nearer bound (1e300 to
    // 2), while NaN, infinity, the text "nan" and a missing property give the default 1.
    const Case cases[] {
        { "3 reads as the maximum", 3.0, 2.0f },
        { "0.1 reads as the minimum", 0.1, 0.7f },
        { "1.5 is kept", 1.5, 1.5f },
        { "NaN reads as the default", notANumber, 1.0f },
        { "infinity reads as the default", infinity, 1.0f },
        { "text of NaN reads as the default", "nan", 1.0f },
        { "1e300 reads as the maximum", 1.0e300, 2.0f },
        { "missing reads as the default", juce::var(), 1.0f },
    };

    for (const auto& c : cases)
    {
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);

        // A void var stands for a missing property, so it is removed rather than stored.
        if (c.stored.isVoid())
            access.projectState().removeProperty (ids::uiScale, nullptr);
        else
            access.projectState().setProperty (ids::uiScale, c.stored, nullptr);

        EXPECT_FLOAT_EQ (processor.getUiScale(), c.read) << c.name;
    }
}

//==============================================================================
TEST (ProcessorServicesTest, FreshInstanceReadsTheStoredRenderDefaults)
{
    TesseranAudioProcessor processor (false);
    // A fresh instance's project state already holds an export settings child; these are the
    // values read from it.
    const auto request = processor.readExportSettings();

    ExportRequest storedDefaults;
    storedDefaults.scope = 0;
    storedDefaults.bitDepth = 1;
    storedDefaults.sampleRate = 1;
    storedDefaults.length = 2;
    storedDefaults.ending = 1;
    storedDefaults.seconds = 30.0;
    storedDefaults.bars = 8.0;
    storedDefaults.maximumSeconds = 120.0;
    storedDefaults.loopCycles = 1.0;
    storedDefaults.normalize = false;
    storedDefaults.includeTail = true;
    storedDefaults.autoTail = true;
    storedDefaults.tailSeconds = 8.0;
    storedDefaults.maximumTailSeconds = 8.0;
    storedDefaults.fadeSeconds = 0.02;
    expectSameStoredSettings (request, storedDefaults);

    // Destination, tempo and beats per bar are never read from storage; they keep the request's
    // own values.
    EXPECT_EQ (request.destination, juce::File());
    EXPECT_DOUBLE_EQ (request.bpm, 120.0);
    EXPECT_EQ (request.beatsPerBar, 4);
}

TEST (ProcessorServicesTest, WithoutTheSettingsChildTheRequestKeepsItsOwnDefaults)
{
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);
    // With the child gone, reading falls back to a default-constructed ExportRequest instead of
    // the stored defaults.
    access.projectState().removeChild (exportSettings (access), nullptr);

    const auto request = processor.readExportSettings();
    const ExportRequest defaults;
    EXPECT_EQ (request.length, defaults.length);
    EXPECT_EQ (request.ending, defaults.ending);
    EXPECT_DOUBLE_EQ (request.seconds, defaults.seconds);
    EXPECT_DOUBLE_EQ (request.bars, defaults.bars);
    EXPECT_EQ (request.autoTail, defaults.autoTail);

    // Writing brings the child back.
    ExportRequest written;
    written.bars = 16.0;
    // Writing recreates the missing child, and the written bars value is then read back from it.
    processor.writeExportSettings (written);
    ASSERT_TRUE (exportSettings (access).isValid());
    EXPECT_DOUBLE_EQ (processor.readExportSettings().bars, 16.0);
}

TEST (ProcessorServicesTest, RenderSettingsSurviveAWriteAndARead)
{
    TesseranAudioProcessor processor (false);
    test::TemporaryFolder folder;

    auto written = exportkit::requestWithEveryField();
    written.destination = folder.getFile ("take.wav");
    // The stored default for autoTail is true, so writing false shows the value really travels
    // through storage.
    written.autoTail = false; // away from the stored default

    processor.writeExportSettings (written);
    const auto read = processor.readExportSettings();
    expectSameStoredSettings (read, written);

    // The destination, tempo and bar length belong to one render, not to the project.
    EXPECT_EQ (read.destination, juce::File());
    EXPECT_DOUBLE_EQ (read.bpm, 120.0);
    EXPECT_EQ (read.beatsPerBar, 4);
}

TEST (ProcessorServicesTest, WrittenRenderSettingsAreKeptInRange)
{
    struct Case
    {
        const char* name;
        std::function<void (ExportRequest&)> set;
        const juce::Identifier& property;
        double stored;
    };

    // On write, finite out-of-range values clamp to the nearer bound (seconds 86400 to 21600, six
    // hours; bars 0.1 to 0.25; loop cycles 5000 to 1024 and 0 to 1; tail 100 to 60; fade 11 to
    // 10), while NaN or infinity is replaced by the field's default (seconds 30, bars 8, maximum
    // tail 8, fade 0.02).
    const Case cases[] {
        { "seconds 0", [] (auto& r) { r.seconds = 0.0; }, ids::seconds, 0.01 },
        { "seconds a day", [] (auto& r) { r.seconds = 86400.0; }, ids::seconds, 21600.0 },
        { "seconds NaN", [] (auto& r) { r.seconds = notANumber; }, ids::seconds, 30.0 },
        { "bars 0.1", [] (auto& r) { r.bars = 0.1; }, ids::bars, 0.25 },
        { "bars infinite", [] (auto& r) { r.bars = infinity; }, ids::bars, 8.0 },
        { "maximum seconds negative", [] (auto& r) { r.maximumSeconds = -5.0; }, ids::maximumSeconds, 0.01 },
        { "loop cycles 5000", [] (auto& r) { r.loopCycles = 5000.0; }, ids::loopCycles, 1024.0 },
        { "loop cycles 0", [] (auto& r) { r.loopCycles = 0.0; }, ids::loopCycles, 1.0 },
        { "tail 100", [] (auto& r) { r.tailSeconds = 100.0; }, ids::tailSeconds, 60.0 },
        { "maximum tail NaN", [] (auto& r) { r.maximumTailSeconds = notANumber; }, ids::maximumTailSeconds, 8.0 },
        { "fade 11", [] (auto& r) { r.fadeSeconds = 11.0; }, ids::fadeSeconds, 10.0 },
        { "fade -infinity", [] (auto& r) { r.fadeSeconds = -infinity; }, ids::fadeSeconds, 0.02 },
        // Ints go in as they are; the reader clamps them.
        { "ending 9 stored as is", [] (auto& r) { r.ending = 9; }, ids::ending, 9.0 },
    };

    for (const auto& c : cases)
    {
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);
        ExportRequest request;
        c.set (request);

        processor.writeExportSettings (request);

        // The property is read straight from the settings child, so it shows what was stored
        // rather than what the reader would return.
        EXPECT_DOUBLE_EQ ((double) exportSettings (access)[c.property], c.stored) << c.name;
    }
}

TEST (ProcessorServicesTest, StoredRenderSettingsReadWithinRange)
{
    struct Case
    {
        const char* name;
        const juce::Identifier& property;
        juce::var stored; // void: the property is removed
        std::function<double (const ExportRequest&)> field;
        double read;
    };

    // On read, ints clamp to their range (scope 7 to 1, bit depth -3 to 0, ending 9 to 5),
    // fractions truncate (2.9 to 2), and values too large for an int clamp to the maximum (length
    // 1e300 and twenty digits to 4, scope 2^32 to 1); NaN, infinity, and text that is not a number
    // give the field's default.
    const Case cases[] {
        { "missing length", ids::length, juce::var(), [] (auto& r) { return (double) r.length; }, 2 },
        { "missing ending", ids::ending, juce::var(), [] (auto& r) { return (double) r.ending; }, 1 },
        { "missing seconds", ids::seconds, juce::var(), [] (auto& r) { return r.seconds; }, 30 },
        { "missing auto tail", ids::autoTail, juce::var(), [] (auto& r) { return r.autoTail ? 1.0 : 0.0; }, 1 },
        { "missing normalize", ids::normalize, juce::var(), [] (auto& r) { return r.normalize ? 1.0 : 0.0; }, 0 },
        { "scope 7", ids::scope, 7, [] (auto& r) { return (double) r.scope; }, 1 },
        { "bit depth -3", ids::bitDepth, -3, [] (auto& r) { return (double) r.bitDepth; }, 0 },
        { "ending 2.9 truncated", ids::ending, 2.9, [] (auto& r) { return (double) r.ending; }, 2 },
        { "ending 9", ids::ending, 9, [] (auto& r) { return (double) r.ending; }, 5 },
        { "length NaN", ids::length, notANumber, [] (auto& r) { return (double) r.length; }, 2 },
        { "length huge", ids::length, 1.0e300, [] (auto& r) { return (double) r.length; }, 4 },
        { "length as twenty digits", ids::length, "99999999999999999999", [] (auto& r) { return (double) r.length; }, 4 },
        { "scope as int64", ids::scope, (juce::int64) 1 << 32, [] (auto& r) { return (double) r.scope; }, 1 },
        { "ending as a word", ids::ending, "abc", [] (auto& r) { return (double) r.ending; }, 1 },
        { "sample rate infinite", ids::sampleRate, infinity, [] (auto& r) { return (double) r.sampleRate; }, 1 },
        { "seconds NaN", ids::seconds, notANumber, [] (auto& r) { return r.seconds; }, 30 },
        { "seconds as text of infinity", ids::seconds, "inf", [] (auto& r) { return r.seconds; }, 30 },
        { "seconds 0", ids::seconds, 0.0, [] (auto& r) { return r.seconds; }, 0.01 },
        { "bars 2000", ids::bars, 2000.0, [] (auto& r) { return r.bars; }, 1024 },
        { "loop cycles -infinity", ids::loopCycles, -infinity, [] (auto& r) { return r.loopCycles; }, 1 },
        { "tail NaN", ids::tailSeconds, notANumber, [] (auto& r) { return r.tailSeconds; }, 8 },
        { "fade 20", ids::fadeSeconds, 20.0, [] (auto& r) { return r.fadeSeconds; }, 10 },
        { "include tail false", ids::includeTail, false, [] (auto& r) { return r.includeTail ? 1.0 : 0.0; }, 0 },
    };

    for (const auto& c : cases)
    {
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);
        // A handle onto the live child, so the edits below are what readExportSettings sees.
        auto settings = exportSettings (access);

        if (c.stored.isVoid())
            settings.removeProperty (c.property, nullptr);
        else
            settings.setProperty (c.property, c.stored, nullptr);

        EXPECT_DOUBLE_EQ (c.field (processor.readExportSettings()), c.read) << c.name;
    }
}

//==============================================================================
namespace
{
    // Builds one second of silent stereo at 48 kHz with the fingerprint and detected tempo set
    // directly; the path is built from the first eight characters of the fingerprint.
    std::shared_ptr<const SampleData> makeSample (const juce::String& fingerprint, double detectedBpm = 0.0)
    {
        auto sample = std::make_shared<SampleData>();
        sample->audio.setSize (2, 48000);
        sample->audio.clear();
        sample->sampleRate = 48000.0;
        sample->fingerprint = fingerprint;
        sample->fullPath = "/nowhere/" + fingerprint.substring (0, 8) + ".wav";
        sample->detectedBpm = detectedBpm;
        return sample;
    }

    // Two fingerprints that differ, used to stand for two different sample contents.
    const auto fingerprintA = juce::String::repeatedString ("a", 64);
    const auto fingerprintB = juce::String::repeatedString ("b", 64);

    // Waits for the document's load thread to finish; true when the sample is ready.
    bool waitUntilReady (TesseranAudioProcessor& processor)
    {
        // Polls every 5 ms for up to 10 s; the result is false if the load is still running at the
        // timeout or ended in any status other than ready.
        constexpr int timeoutMs = 10000;
        const auto& document = processor.getSampleDocument();

        for (int waited = 0; document.getStatus() == SampleStatus::loading && waited < timeoutMs; waited += 5)
            juce::Thread::sleep (5);

        return document.getStatus() == SampleStatus::ready;
    }

    // Loads a generated WAV through the document and waits for the load to end.
    bool loadAndWait (TesseranAudioProcessor& processor, const juce::File& file)
    {
        // loadFile returns before the load is done; the wait is what makes the sample usable
        // afterwards.
        processor.getSampleDocument().loadFile (file);
        return waitUntilReady (processor);
    }
} // namespace

TEST (ProcessorServicesTest, TempoOverrideBelongsToTheSampleItWasSetFor)
{
    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);
    auto& document = processor.getSampleDocument();

    processor.setSourceBpmOverride (97.0);
    // With no sample loaded there is no fingerprint to bind to, so the override reads 0.
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 0.0) << "no sample: nothing to belong to";

    document.adoptSample (makeSample (fingerprintA, 120.0));
    processor.setSourceBpmOverride (97.0);
    // Setting the override also records the fingerprint of the sample it was set for.
    EXPECT_EQ (access.projectState()[ids::sourceBpmFingerprint].toString(), fingerprintA);
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 97.0);
    EXPECT_DOUBLE_EQ (processor.getEffectiveSourceBpm(), 97.0);

    document.adoptSample (makeSample (fingerprintB, 140.0));
    // A different fingerprint makes the override read 0 and the effective tempo fall back to the
    // new sample's detected 140, while the stored pair stays as written.
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 0.0);
    EXPECT_DOUBLE_EQ (processor.getEffectiveSourceBpm(), 140.0) << "the detected tempo of the new sample";
    EXPECT_DOUBLE_EQ ((double) access.projectState()[ids::sourceBpmOverride], 97.0) << "stored values stay";
    EXPECT_EQ (access.projectState()[ids::sourceBpmFingerprint].toString(), fingerprintA);

    document.adoptSample (makeSample (fingerprintA, 120.0));
    // Adopting sample A again matches the stored fingerprint, so 97 reads back.
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 97.0) << "the sample is back, and so is its tempo";

    processor.setSourceBpmOverride (0.0);
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 0.0);
    // Clearing the override also clears the fingerprint; the effective tempo is then the detected
    // 120.
    EXPECT_EQ (access.projectState()[ids::sourceBpmFingerprint].toString(), juce::String());
    EXPECT_DOUBLE_EQ (processor.getEffectiveSourceBpm(), 120.0);
}

TEST (ProcessorServicesTest, StoredTempoOverrideReadsWithinRange)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        double read;
    };

    // Stored overrides are clamped on read like written ones: 450 reads as 400, negative and
    // non-finite values read as none, and numeric text is parsed.
    const Case cases[] {
        { "450 reads as 400", 450.0, 400.0 },
        { "negative reads as none", -3.0, 0.0 },
        { "NaN reads as none", notANumber, 0.0 },
        { "infinity reads as none", infinity, 0.0 },
        { "text of a number", "88.5", 88.5 },
    };

    for (const auto& c : cases)
    {
        TesseranAudioProcessor processor (false);
        ProcessorTestAccess access (processor);
        processor.getSampleDocument().adoptSample (makeSample (fingerprintA));
        access.projectState().setProperty (ids::sourceBpmOverride, c.stored, nullptr);
        // The stored fingerprint matches the adopted sample, so only the clamping of the stored
        // value can change the result.
        access.projectState().setProperty (ids::sourceBpmFingerprint, fingerprintA, nullptr);

        EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), c.read) << c.name;
    }
}

TEST (ProcessorServicesTest, DetectedTempoIsKeptWithinRange)
{
    struct Case
    {
        double detected, read;
    };

    // A detected tempo is kept within 0..400, with negative and non-finite values read as 0;
    // without an override, the effective tempo equals it.
    const Case cases[] { { 128.0, 128.0 }, { 0.0, 0.0 }, { 500.0, 400.0 }, { -60.0, 0.0 }, { notANumber, 0.0 }, { infinity, 0.0 } };

    for (const auto& c : cases)
    {
        TesseranAudioProcessor processor (false);
        processor.getSampleDocument().adoptSample (makeSample (fingerprintA, c.detected));
        EXPECT_DOUBLE_EQ (processor.getDetectedSourceBpm(), c.read) << c.detected;
        EXPECT_DOUBLE_EQ (processor.getEffectiveSourceBpm(), c.read) << c.detected;
    }

    TesseranAudioProcessor empty (false);
    // With no sample at all there is no detected tempo.
    EXPECT_DOUBLE_EQ (empty.getDetectedSourceBpm(), 0.0);
}

TEST (ProcessorServicesTest, PresetForTheSameSampleKeepsTheUsersTempoOverride)
{
    test::TemporaryFolder folder;
    const auto file = folder.getFile ("loop.wav");
    ASSERT_TRUE (test::writeWavFile (file, test::makeSine (2, 48000, 48000.0, 220.0), 48000.0));

    // The preset was saved with this very sample and an override of its own.
    TesseranAudioProcessor presetSource (false);
    // Both instances load the same file, so their samples carry the same fingerprint.
    ASSERT_TRUE (loadAndWait (presetSource, file));
    presetSource.setSourceBpmOverride (130.0);
    const auto preset = stateOf (presetSource);

    TesseranAudioProcessor processor (false);
    ASSERT_TRUE (loadAndWait (processor, file));
    processor.setSourceBpmOverride (97.0);

    processor.applyPresetState (preset.getData(), (int) preset.getSize());

    EXPECT_EQ (processor.getSampleDocument().getStatus(), SampleStatus::ready);
    // The preset names the sample already loaded, so the sample stays ready and the user's 97 wins
    // over the preset's 130.
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 97.0);
}

TEST (ProcessorServicesTest, PresetNamingAnotherSampleKeepsItsOwnTempoOverride)
{
    test::TemporaryFolder folder;
    const auto fileA = folder.getFile ("a.wav");
    const auto fileB = folder.getFile ("b.wav");
    ASSERT_TRUE (test::writeWavFile (fileA, test::makeSine (2, 48000, 48000.0, 220.0), 48000.0));
    ASSERT_TRUE (test::writeWavFile (fileB, test::makeSine (2, 48000, 48000.0, 330.0), 48000.0));

    TesseranAudioProcessor presetSource (false);
    ASSERT_TRUE (loadAndWait (presetSource, fileB));
    presetSource.setSourceBpmOverride (130.0);
    // B's fingerprint is recorded so the stored pair can be compared with it after the preset is
    // applied.
    const auto fingerprintOfB = presetSource.getSampleDocument().getFingerprint();
    const auto preset = stateOf (presetSource);

    TesseranAudioProcessor processor (false);
    ProcessorTestAccess access (processor);
    ASSERT_TRUE (loadAndWait (processor, fileA));
    processor.setSourceBpmOverride (97.0);

    // B loads on the document's thread; right after the call the document may still name A.
    processor.applyPresetState (preset.getData(), (int) preset.getSize());

    // The preset's override and B's fingerprint are stored at once, before B has finished loading.
    EXPECT_DOUBLE_EQ ((double) access.projectState()[ids::sourceBpmOverride], 130.0);
    EXPECT_EQ (access.projectState()[ids::sourceBpmFingerprint].toString(), fingerprintOfB);

    ASSERT_TRUE (waitUntilReady (processor));
    EXPECT_EQ (processor.getSampleDocument().getFingerprint(), fingerprintOfB);
    // Once B is loaded its fingerprint matches the stored one, so the preset's 130 reads back.
    EXPECT_DOUBLE_EQ (processor.getSourceBpmOverride(), 130.0);
}

//==============================================================================
TEST (ProcessorServicesTest, ExportSnapshotOfAnUnpreparedInstance)
{
    TesseranAudioProcessor processor (false);

    auto snapshot = processor.createExportSnapshot();
    // Unprepared, the snapshot reports the 48 kHz fallback rate and holds no sample.
    EXPECT_DOUBLE_EQ (snapshot.sampleRate, 48000.0);
    EXPECT_EQ (snapshot.sample, nullptr);
    EXPECT_EQ (snapshot.state, stateOf (processor)) << "the state blob of the moment";

    const auto sample = makeSample (fingerprintA);
    processor.getSampleDocument().adoptSample (sample);
    prepare (processor, 96000.0, 256);

    snapshot = processor.createExportSnapshot();
    EXPECT_DOUBLE_EQ (snapshot.sampleRate, 96000.0);
    // The snapshot holds the very shared sample that was adopted, and the prepared rate.
    EXPECT_EQ (snapshot.sample, sample);
    processor.releaseResources();
}

//==============================================================================
TEST (ProcessorServicesTest, TimerAsksForACloudRenderOnlyWhenItsKeyChanges)
{
    TesseranAudioProcessor processor (true);
    ProcessorTestAccess access (processor);
    auto& cache = access.cloudRenderCache();
    const CloudRenderCacheTestAccess cacheWords (cache);
    // generation() counts the requests sent to the cache; engine value 0 is the only one under
    // which these tests see requests sent.
    const auto held = cacheWords.holdRequests(); // every request stays readable
    setParameter (processor, "global.engine", 0.0f);

    access.runTimerTick();
    // The tick sends nothing while no sample is loaded.
    EXPECT_EQ (cacheWords.generation(), 0u) << "no sample, nothing to render";

    const auto sample = makeSample (fingerprintA);
    processor.getSampleDocument().adoptSample (sample);

    access.runTimerTick();
    ASSERT_EQ (cacheWords.generation(), 1u);
    const auto first = cacheWords.pendingRequest();
    EXPECT_EQ (first.sample, sample);
    // The processor is unprepared, so the request carries the 48 kHz fallback rate; 10 is the
    // default cloud stretch.
    EXPECT_DOUBLE_EQ (first.sampleRate, 48000.0) << "unprepared";
    EXPECT_FLOAT_EQ (first.parameters.cloudStretch, 10.0f);

    struct Step
    {
        const char* change;
        const char* id;
        float value;
        bool sendsRequest;
    };

    // Only the cloud stretch and blur, region start and fade in change the render key; tape,
    // elastic, grain and macro changes do not, so they send nothing.
    const Step steps[] {
        { "nothing", nullptr, 0.0f, false },
        { "a TAPE value", "tape.speed", 2.0f, false },
        { "an ELASTIC value", "elastic.time", 2.0f, false },
        { "a GRAIN value", "grain.size", 200.0f, false },
        { "the MELT macro, which moves the CLOUD blur", "macro.melt", 1.0f, false },
        { "the CLOUD stretch", "cloud.stretch", 40.0f, true },
        { "the CLOUD blur", "cloud.blur", 0.5f, true },
        { "the region start", "source.start", 0.25f, true },
        { "the fade in", "source.fadeIn", 100.0f, true },
    };

    auto expectedGeneration = cacheWords.generation();

    for (const auto& step : steps)
    {
        if (step.id != nullptr)
            setParameter (processor, step.id, step.value);

        // Two ticks per step: the second must send nothing, so each change produces exactly one
        // request.
        access.runTimerTick();
        access.runTimerTick();

        expectedGeneration += step.sendsRequest ? 1 : 0;
        EXPECT_EQ (cacheWords.generation(), expectedGeneration) << step.change;
    }

    EXPECT_FLOAT_EQ (cacheWords.pendingRequest().parameters.cloudStretch, 40.0f);
    // The request carries the blur parameter's own value, so moving the macro alone leaves the key
    // unchanged.
    EXPECT_FLOAT_EQ (cacheWords.pendingRequest().parameters.cloudBlur, 0.5f) << "the knob's own value, not the macro's";
}

TEST (ProcessorServicesTest, TimerSendsNothingWhileAnotherEngineIsSelected)
{
    TesseranAudioProcessor processor (true);
    ProcessorTestAccess access (processor);
    processor.getSampleDocument().adoptSample (makeSample (fingerprintA));

    // With each other engine selected, even a changed cloud stretch sends nothing.
    for (const auto engine : { 1.0f, 2.0f, 3.0f })
    {
        setParameter (processor, "global.engine", engine);
        setParameter (processor, "cloud.stretch", 20.0f + engine);
        access.runTimerTick();
        EXPECT_EQ (CloudRenderCacheTestAccess (access.cloudRenderCache()).generation(), 0u) << engine;
    }

    setParameter (processor, "global.engine", 0.0f);
    access.runTimerTick();
    // Switching back to engine 0 sends the one request held back meanwhile.
    EXPECT_EQ (CloudRenderCacheTestAccess (access.cloudRenderCache()).generation(), 1u);
}

TEST (ProcessorServicesTest, TimerRequestFollowsTheSampleAndTheRate)
{
    TesseranAudioProcessor processor (true);
    ProcessorTestAccess access (processor);
    auto& cache = access.cloudRenderCache();
    const CloudRenderCacheTestAccess cacheWords (cache);
    const auto held = cacheWords.holdRequests(); // every request stays readable
    setParameter (processor, "global.engine", 0.0f);

    processor.getSampleDocument().adoptSample (makeSample (fingerprintA));
    access.runTimerTick();
    EXPECT_EQ (cacheWords.generation(), 1u);

    processor.getSampleDocument().adoptSample (makeSample (fingerprintB));
    access.runTimerTick();
    EXPECT_EQ (cacheWords.generation(), 2u) << "another sample";

    processor.getSampleDocument().adoptSample (makeSample (fingerprintB));
    access.runTimerTick();
    // A new SampleData object with the same fingerprint is the same key, so no request is sent.
    EXPECT_EQ (cacheWords.generation(), 2u) << "the same contents again";

    // Preparing at a new rate changes the key, and the next request carries 44.1 kHz.
    prepare (processor, 44100.0, 512);
    access.runTimerTick();
    EXPECT_EQ (cacheWords.generation(), 3u) << "another rate";
    EXPECT_DOUBLE_EQ (cacheWords.pendingRequest().sampleRate, 44100.0);
    processor.releaseResources();
}
