// The 120 factory presets: computed from a state on demand, never stored. Eight are written out by
// hand; the other 112 are the rows of a table whose values a rule generates from the row's family and
// its place in that family, with fixed values on top for the twelve "Signature" rows.

#include "services/PresetLibrary.h"

#include "core/ParameterIds.h"
#include "core/PulseMotionData.h"
#include "core/StateBlob.h"
#include "core/StateIds.h"
#include "core/StoredValues.h"

#include <array>
#include <vector>

namespace tesseran
{

namespace
{
    // Written as the author of every entry that factoryEntry builds, hand-written or table row
    // alike.
    const juce::String factoryAuthor { "QUENNEL AUDIO" };

    // In the order of `global.engine`; a PULSE row chooses its engine by its place in the family.
    enum class Family
    {
        // applyFamilyRule writes these values as global.engine for every family but pulse, so a
        // cloud row plays engine 0 and a grain row engine 3.
        cloud = 0,
        elastic = 1,
        tape = 2,
        grain = 3,
        // pulse is not an engine value: a PULSE row plays engine variant 0..3 (index % 4), one of
        // the four engines above.
        pulse = 4
    };

    // One generated preset: its list entry plus the family whose rule computes its values; its
    // position among earlier rows of the same family decides the rest.
    struct FactoryRow
    {
        // Compared with the requested id by buildGeneratedFactoryState, and again against
        // signatureValues for the Signature rows.
        const char* id;
        const char* name;
        const char* category;
        Family family;
    };

    // A list entry only; its values, if it has any, come from handWrittenValues under the same id.
    struct HandWrittenPreset
    {
        const char* id;
        const char* name;
        const char* category;
    };

    // factoryList puts these eight ahead of the 112 table rows, and isHandWritten checks this
    // array to decide how applyFactoryPreset builds the state.
    constexpr std::array<HandWrittenPreset, 8> handWrittenPresets { {
        { "factory.init", "Init", "Utility" },
        { "factory.melted-cloud", "Melted Cloud", "Atmosphere" },
        { "factory.elastic-bloom", "Elastic Bloom", "Transformation" },
        { "factory.tape-drift", "Tape Drift", "Texture" },
        { "factory.granular-space", "Granular Space", "Soundscape" },
        { "factory.pulse-pre-tails", "Pulse Pre Tails", "Rhythmic" },
        { "factory.pulse-post-cuts", "Pulse Post Cuts", "Rhythmic" },
        { "factory.drag-ready-eight-bars", "Drag Ready 8 Bars", "Loops" },
    } };

    // Twenty rows a family, then the twelve "Signature" rows.
    constexpr std::array<FactoryRow, 112> factoryTable { {
        { "factory.celestial-choir", "Celestial Choir", "Atmosphere", Family::cloud },
        { "factory.frozen-cathedral", "Frozen Cathedral", "Soundscape", Family::cloud },
        { "factory.abyssal-bloom", "Abyssal Bloom", "Atmosphere", Family::cloud },
        { "factory.reverse-nebula", "Reverse Nebula", "Texture", Family::cloud },
        { "factory.glass-horizon", "Glass Horizon", "Pad", Family::cloud },
        { "factory.lunar-dust", "Lunar Dust", "Texture", Family::cloud },
        { "factory.midnight-suspension", "Midnight Suspension", "Atmosphere", Family::cloud },
        { "factory.harmonic-aurora", "Harmonic Aurora", "Pad", Family::cloud },
        { "factory.transient-ghosts", "Transient Ghosts", "Transformation", Family::cloud },
        { "factory.slow-light", "Slow Light", "Soundscape", Family::cloud },
        { "factory.ocean-of-static", "Ocean of Static", "Texture", Family::cloud },
        { "factory.cloud-octave-down", "Cloud Octave Down", "Instrument", Family::cloud },
        { "factory.solar-veil", "Solar Veil", "Pad", Family::cloud },
        { "factory.deep-blue-infinite", "Deep Blue Infinite", "Soundscape", Family::cloud },
        { "factory.choir-beneath-ice", "Choir Beneath Ice", "Atmosphere", Family::cloud },
        { "factory.mercury-mist", "Mercury Mist", "Texture", Family::cloud },
        { "factory.heavenly-machine", "Heavenly Machine", "Transformation", Family::cloud },
        { "factory.dark-matter-pad", "Dark Matter Pad", "Pad", Family::cloud },
        { "factory.suspended-sparks", "Suspended Sparks", "Atmosphere", Family::cloud },
        { "factory.infinity-window", "Infinity Window", "Soundscape", Family::cloud },
        { "factory.velvet-half-time", "Velvet Half Time", "Transformation", Family::elastic },
        { "factory.crystal-fifth", "Crystal Fifth", "Instrument", Family::elastic },
        { "factory.submergence", "Submergence", "Atmosphere", Family::elastic },
        { "factory.percussive-stretch", "Percussive Stretch", "Rhythmic", Family::elastic },
        { "factory.elastic-choir", "Elastic Choir", "Pad", Family::elastic },
        { "factory.time-fold", "Time Fold", "Transformation", Family::elastic },
        { "factory.bright-octave", "Bright Octave", "Instrument", Family::elastic },
        { "factory.low-orbit", "Low Orbit", "Bass", Family::elastic },
        { "factory.transient-bloom", "Transient Bloom", "Texture", Family::elastic },
        { "factory.fourfold-drone", "Fourfold Drone", "Soundscape", Family::elastic },
        { "factory.stretched-silk", "Stretched Silk", "Pad", Family::elastic },
        { "factory.rubber-time", "Rubber Time", "Transformation", Family::elastic },
        { "factory.neon-sustain", "Neon Sustain", "Instrument", Family::elastic },
        { "factory.sunken-piano", "Sunken Piano", "Atmosphere", Family::elastic },
        { "factory.giant-footsteps", "Giant Footsteps", "Texture", Family::elastic },
        { "factory.airborne-fifth", "Airborne Fifth", "Pad", Family::elastic },
        { "factory.shortwave-bloom", "Shortwave Bloom", "Transformation", Family::elastic },
        { "factory.weightless-voice", "Weightless Voice", "Atmosphere", Family::elastic },
        { "factory.cinematic-dilation", "Cinematic Dilation", "Soundscape", Family::elastic },
        { "factory.elastic-sunrise", "Elastic Sunrise", "Pad", Family::elastic },
        { "factory.worn-cassette", "Worn Cassette", "Texture", Family::tape },
        { "factory.funeral-speed", "Funeral Speed", "Soundscape", Family::tape },
        { "factory.reverse-memory", "Reverse Memory", "Transformation", Family::tape },
        { "factory.broken-capstan", "Broken Capstan", "Texture", Family::tape },
        { "factory.warm-double-time", "Warm Double Time", "Instrument", Family::tape },
        { "factory.dusty-vhs", "Dusty VHS", "Lo-Fi", Family::tape },
        { "factory.deep-tape-stop", "Deep Tape Stop", "Effect", Family::tape },
        { "factory.seasick-reel", "Seasick Reel", "Texture", Family::tape },
        { "factory.smoked-loop", "Smoked Loop", "Loops", Family::tape },
        { "factory.flutter-ghost", "Flutter Ghost", "Atmosphere", Family::tape },
        { "factory.bedroom-demo", "Bedroom Demo", "Lo-Fi", Family::tape },
        { "factory.rewind-the-sky", "Rewind The Sky", "Soundscape", Family::tape },
        { "factory.ancient-dictaphone", "Ancient Dictaphone", "Lo-Fi", Family::tape },
        { "factory.motor-dream", "Motor Dream", "Texture", Family::tape },
        { "factory.slow-motion-soul", "Slow Motion Soul", "Atmosphere", Family::tape },
        { "factory.chasing-tape", "Chasing Tape", "Rhythmic", Family::tape },
        { "factory.melted-vinyl", "Melted Vinyl", "Effect", Family::tape },
        { "factory.clean-half-speed", "Clean Half Speed", "Instrument", Family::tape },
        { "factory.overdriven-reel", "Overdriven Reel", "Texture", Family::tape },
        { "factory.last-cassette", "Last Cassette", "Soundscape", Family::tape },
        { "factory.fireflies", "Fireflies", "Texture", Family::grain },
        { "factory.ice-particles", "Ice Particles", "Texture", Family::grain },
        { "factory.swarm", "Swarm", "Soundscape", Family::grain },
        { "factory.frozen-satellite", "Frozen Satellite", "Atmosphere", Family::grain },
        { "factory.reverse-rain", "Reverse Rain", "Texture", Family::grain },
        { "factory.velvet-grains", "Velvet Grains", "Pad", Family::grain },
        { "factory.stereo-dust", "Stereo Dust", "Texture", Family::grain },
        { "factory.micro-shards", "Micro Shards", "Effect", Family::grain },
        { "factory.granular-bass", "Granular Bass", "Bass", Family::grain },
        { "factory.constellation", "Constellation", "Soundscape", Family::grain },
        { "factory.sprayed-octaves", "Sprayed Octaves", "Instrument", Family::grain },
        { "factory.still-frame", "Still Frame", "Drone", Family::grain },
        { "factory.digital-pollen", "Digital Pollen", "Texture", Family::grain },
        { "factory.magnetic-insects", "Magnetic Insects", "Effect", Family::grain },
        { "factory.starlight-scatter", "Starlight Scatter", "Atmosphere", Family::grain },
        { "factory.grain-orchestra", "Grain Orchestra", "Soundscape", Family::grain },
        { "factory.subzero-cloud", "Subzero Cloud", "Pad", Family::grain },
        { "factory.pixel-wind", "Pixel Wind", "Texture", Family::grain },
        { "factory.cosmic-sand", "Cosmic Sand", "Atmosphere", Family::grain },
        { "factory.memory-fragments", "Memory Fragments", "Transformation", Family::grain },
        { "factory.pulse-heartbeat", "Pulse Heartbeat", "Rhythmic", Family::pulse },
        { "factory.triplet-machine", "Triplet Machine", "Rhythmic", Family::pulse },
        { "factory.swung-cloud", "Swung Cloud", "Loops", Family::pulse },
        { "factory.post-fx-guillotine", "Post FX Guillotine", "Rhythmic", Family::pulse },
        { "factory.pre-fx-echo-grid", "Pre FX Echo Grid", "Loops", Family::pulse },
        { "factory.four-bar-grain-loop", "Four Bar Grain Loop", "Loops", Family::pulse },
        { "factory.midnight-sequencer", "Midnight Sequencer", "Rhythmic", Family::pulse },
        { "factory.syncopated-aurora", "Syncopated Aurora", "Loops", Family::pulse },
        { "factory.gated-cathedral", "Gated Cathedral", "Rhythmic", Family::pulse },
        { "factory.tape-code", "Tape Code", "Loops", Family::pulse },
        { "factory.ghost-kick-grid", "Ghost Kick Grid", "Rhythmic", Family::pulse },
        { "factory.odd-step-orbit", "Odd Step Orbit", "Experimental", Family::pulse },
        { "factory.sixteenth-shimmer", "Sixteenth Shimmer", "Loops", Family::pulse },
        { "factory.breathing-gate", "Breathing Gate", "Rhythmic", Family::pulse },
        { "factory.stuttered-sun", "Stuttered Sun", "Effect", Family::pulse },
        { "factory.afterimage-rhythm", "Afterimage Rhythm", "Loops", Family::pulse },
        { "factory.liquid-clock", "Liquid Clock", "Rhythmic", Family::pulse },
        { "factory.binary-stars", "Binary Stars", "Experimental", Family::pulse },
        { "factory.eight-bar-eclipse", "Eight Bar Eclipse", "Loops", Family::pulse },
        { "factory.final-pulse", "Final Pulse", "Rhythmic", Family::pulse },
        { "factory.choir-of-machines", "Choir Of Machines", "Signature", Family::cloud },
        { "factory.event-horizon-glass", "Event Horizon Glass", "Signature", Family::cloud },
        { "factory.blue-room-forever", "Blue Room Forever", "Signature", Family::cloud },
        { "factory.gravity-piano", "Gravity Piano", "Signature", Family::elastic },
        { "factory.silver-organism", "Silver Organism", "Signature", Family::elastic },
        { "factory.memory-cathedral", "Memory Cathedral", "Signature", Family::elastic },
        { "factory.polaroid-funeral", "Polaroid Funeral", "Signature", Family::tape },
        { "factory.motorway-at-3am", "Motorway At 3AM", "Signature", Family::tape },
        { "factory.dust-between-stars", "Dust Between Stars", "Signature", Family::grain },
        { "factory.frozen-fireworks", "Frozen Fireworks", "Signature", Family::grain },
        { "factory.pulse-architecture", "Pulse Architecture", "Signature", Family::pulse },
        { "factory.satellite-morse", "Satellite Morse", "Signature", Family::pulse },
    } };

    // Semitone offsets chosen by index % 10; cloud index 12 reads cloudPitches[2] = 7.
    constexpr std::array<float, 10> cloudPitches { 0.0f, -12.0f, 7.0f, -5.0f, 12.0f, -7.0f, -24.0f, 5.0f, 0.0f, -12.0f };
    // Chosen by index % 8; elastic index 9 reads elasticTimes[1] = 1.5.
    constexpr std::array<float, 8> elasticTimes { 0.5f, 1.5f, 2.0f, 0.75f, 2.8f, 1.25f, 0.4f, 3.5f };
    // Chosen by index % 10, like cloudPitches but in a different order.
    constexpr std::array<float, 10> elasticPitches { -12.0f, 7.0f, -5.0f, 0.0f, 12.0f, -7.0f, 19.0f, -24.0f, 5.0f, 0.0f };
    // Chosen by index % 8; tape index 7 reads 0.4.
    constexpr std::array<float, 8> tapeSpeeds { 0.25f, 0.5f, 0.72f, 0.88f, 1.25f, 1.5f, 2.0f, 0.4f };
    // Chosen by index % 8; grain index 10 reads grainPitches[2] = -12.
    constexpr std::array<float, 8> grainPitches { 0.0f, 12.0f, -12.0f, 7.0f, -7.0f, 19.0f, -24.0f, 5.0f };

    // One parameter id and the value setStateParameterValue writes for it.
    struct ParameterValue
    {
        const char* parameterId;
        float value;
    };

    using ParameterValues = std::vector<ParameterValue>;

    // An id with the parameter pairs laid onto a state in list order by set.
    struct FixedPreset
    {
        const char* presetId;
        ParameterValues values;
    };

    // Shared by the two Pulse tail presets, which differ only in pulsePlacement: 0 for the pre
    // preset and 1 for the post one.
    ParameterValues pulseTailValues (float placement)
    {
        // Engine 0 is the cloud engine in the order Family follows, which is why cloudStretch is
        // set beside it.
        return { { pid::globalEngine, 0.0f }, { pid::cloudStretch, 16.0f }, { pid::pulseEnabled, 1.0f },
                 { pid::pulseLfoEnabled, 1.0f }, { pid::pulseLfoShape, 4.0f }, { pid::pulseLfoRateSync, 10.0f },
                 { pid::pulsePlacement, placement }, { pid::delayEnabled, 1.0f }, { pid::delayMix, 0.35f },
                 { pid::reverbEnabled, 1.0f }, { pid::reverbMix, 0.28f }, { pid::macroPulse, 0.45f } };
    }

    // The values of the hand-written presets ("factory.init" has none).
    const std::vector<FixedPreset>& handWrittenValues()
    {
        // A function-local static, built on the first call and shared by every later one.
        // factory.init has no entry, so findFixedPreset returns nullptr for it and the base
        // state's parameters stay as they are.
        static const std::vector<FixedPreset> presets {
            { "factory.melted-cloud", { { pid::globalEngine, 0.0f }, { pid::cloudStretch, 100.0f }, { pid::cloudBlur, 0.72f },
                                        { pid::cloudWindow, 0.68f }, { pid::reverbEnabled, 1.0f }, { pid::reverbSize, 0.78f },
                                        { pid::reverbMix, 0.34f }, { pid::macroMelt, 0.55f } } },
            { "factory.elastic-bloom", { { pid::globalEngine, 1.0f }, { pid::elasticTime, 2.0f }, { pid::elasticPitch, -5.0f },
                                         { pid::chorusEnabled, 1.0f }, { pid::chorusMix, 0.24f }, { pid::reverbEnabled, 1.0f },
                                         { pid::reverbMix, 0.25f } } },
            { "factory.tape-drift", { { pid::globalEngine, 2.0f }, { pid::tapeSpeed, 0.5f }, { pid::tapeWow, 0.34f },
                                      { pid::tapeFlutter, 0.16f }, { pid::driveEnabled, 1.0f }, { pid::driveAmount, 0.24f },
                                      { pid::macroDrift, 0.42f } } },
            { "factory.granular-space", { { pid::globalEngine, 3.0f }, { pid::grainSize, 140.0f }, { pid::grainDensity, 30.0f },
                                          { pid::grainSpray, 0.35f }, { pid::delayEnabled, 1.0f }, { pid::delayMix, 0.28f },
                                          { pid::reverbEnabled, 1.0f }, { pid::reverbMix, 0.32f }, { pid::macroSpace, 0.6f } } },
            { "factory.pulse-pre-tails", pulseTailValues (0.0f) },
            { "factory.pulse-post-cuts", pulseTailValues (1.0f) },
            { "factory.drag-ready-eight-bars", { { pid::globalEngine, 3.0f }, { pid::grainSize, 90.0f }, { pid::grainDensity, 24.0f },
                                                 { pid::grainSpray, 0.22f }, { pid::pulseEnabled, 1.0f },
                                                 { pid::pulseStepEnabled, 1.0f }, { pid::pulsePlacement, 1.0f } } },
        };
        return presets;
    }

    // The fixed values laid over the generated ones of the "Signature" rows.
    const std::vector<FixedPreset>& signatureValues()
    {
        // Built once, like handWrittenValues. buildGeneratedFactoryState sets these pairs after
        // the family rule, so each id named here overrides the generated value and every other id
        // keeps it. For example, satellite-morse is pulse index 21, variant 1, which picks the
        // elastic engine; these values switch it to engine 3.
        static const std::vector<FixedPreset> presets {
            { "factory.choir-of-machines", { { pid::cloudStretch, 64.0f }, { pid::cloudPitch, -12.0f }, { pid::cloudFinePitch, 7.0f },
                                             { pid::cloudWindow, 0.8f }, { pid::cloudBlur, 0.62f }, { pid::cloudTexture, 0.24f },
                                             { pid::cloudStereoCoherence, 0.92f }, { pid::chorusEnabled, 1.0f },
                                             { pid::chorusMix, 0.18f }, { pid::reverbMix, 0.34f } } },
            { "factory.event-horizon-glass", { { pid::cloudStretch, 180.0f }, { pid::cloudPitch, 12.0f }, { pid::cloudBlur, 0.18f },
                                               { pid::cloudTexture, 0.82f }, { pid::cloudPhase, 0.7f }, { pid::cloudReverse, 1.0f },
                                               { pid::filterEnabled, 1.0f }, { pid::filterMode, 2.0f },
                                               { pid::filterCutoff, 3200.0f }, { pid::filterResonance, 1.8f } } },
            { "factory.blue-room-forever", { { pid::cloudStretch, 320.0f }, { pid::cloudPitch, -7.0f }, { pid::cloudWindow, 0.88f },
                                             { pid::cloudBlur, 0.9f }, { pid::cloudTexture, 0.12f }, { pid::cloudHarmonicTilt, -0.35f },
                                             { pid::reverbMix, 0.42f }, { pid::macroSpace, 0.72f } } },
            { "factory.gravity-piano", { { pid::elasticTime, 2.6f }, { pid::elasticPitch, -12.0f }, { pid::elasticTransientMode, 2.0f },
                                         { pid::filterEnabled, 1.0f }, { pid::filterCutoff, 5200.0f }, { pid::reverbMix, 0.29f } } },
            { "factory.silver-organism", { { pid::elasticTime, 1.7f }, { pid::elasticPitch, 7.0f }, { pid::elasticTransientMode, 0.0f },
                                           { pid::chorusRate, 0.23f }, { pid::chorusDepth, 0.67f }, { pid::chorusMix, 0.31f },
                                           { pid::delayMix, 0.21f } } },
            { "factory.memory-cathedral", { { pid::elasticTime, 3.6f }, { pid::elasticPitch, -5.0f }, { pid::reverbSize, 0.94f },
                                            { pid::reverbDecay, 0.88f }, { pid::reverbDamping, 0.42f }, { pid::reverbMix, 0.4f } } },
            { "factory.polaroid-funeral", { { pid::tapeSpeed, 0.42f }, { pid::tapeWow, 0.22f }, { pid::tapeFlutter, 0.09f },
                                            { pid::lofiEnabled, 1.0f }, { pid::lofiBitDepth, 11.0f }, { pid::lofiSampleRate, 10500.0f },
                                            { pid::reverbMix, 0.27f } } },
            { "factory.motorway-at-3am", { { pid::tapeSpeed, 0.78f }, { pid::tapeWow, 0.08f }, { pid::tapeFlutter, 0.04f },
                                           { pid::driveAmount, 0.17f }, { pid::delayEnabled, 1.0f }, { pid::delayDivision, 10.0f },
                                           { pid::delayFeedback, 0.38f }, { pid::delayMix, 0.24f } } },
            { "factory.dust-between-stars", { { pid::grainSize, 210.0f }, { pid::grainDensity, 14.0f }, { pid::grainSpray, 0.72f },
                                              { pid::grainPitchRandom, 7.0f }, { pid::grainPanRandom, 0.95f },
                                              { pid::grainReverseProbability, 0.3f }, { pid::reverbMix, 0.37f } } },
            { "factory.frozen-fireworks", { { pid::grainSize, 32.0f }, { pid::grainDensity, 55.0f }, { pid::grainSpray, 0.48f },
                                            { pid::grainPitch, 12.0f }, { pid::grainPitchRandom, 12.0f },
                                            { pid::grainReverseProbability, 0.5f }, { pid::grainFreeze, 1.0f }, { pid::delayMix, 0.26f } } },
            { "factory.pulse-architecture", { { pid::globalEngine, 0.0f }, { pid::cloudStretch, 24.0f }, { pid::cloudBlur, 0.56f },
                                              { pid::pulsePlacement, 1.0f }, { pid::pulseSwing, 18.0f }, { pid::delayMix, 0.27f },
                                              { pid::reverbMix, 0.22f } } },
            { "factory.satellite-morse", { { pid::globalEngine, 3.0f }, { pid::grainSize, 24.0f }, { pid::grainDensity, 48.0f },
                                           { pid::grainSpray, 0.31f }, { pid::pulsePlacement, 1.0f }, { pid::pulseEdge, 1.0f },
                                           { pid::delayMix, 0.32f }, { pid::reverbMix, 0.16f } } },
        };
        return presets;
    }

    // Linear search by id. Returns a pointer into the given vector, or nullptr when no entry
    // matches. The pointer stays valid because both callers pass one of the static vectors above.
    const FixedPreset* findFixedPreset (const std::vector<FixedPreset>& presets, const juce::String& presetId)
    {
        // If an id appeared twice, the first entry would win.
        for (const auto& preset : presets)
            if (presetId == preset.presetId)
                return &preset;

        return nullptr;
    }

    //==============================================================================
    void set (juce::ValueTree& state, const char* parameterId, float value)
    {
        // Every parameter this file writes goes through this one call into the state tree.
        setStateParameterValue (state, parameterId, value);
    }

    void set (juce::ValueTree& state, const ParameterValues& values)
    {
        // Writes the pairs in list order, so if an id were repeated its last value would stay.
        for (const auto& [parameterId, value] : values)
            set (state, parameterId, value);
    }

    // Boolean parameters are stored as floats: 1 for on, 0 for off.
    float flag (bool on)
    {
        return on ? 1.0f : 0.0f;
    }

    // A render of whole bars that ends with a short fade.
    void setBarExport (juce::ValueTree& state, double bars)
    {
        // Only changes an existing render-settings child and never creates one, unlike
        // writeFactoryPattern, which creates its pattern node when missing.
        auto settings = state.getChildWithName (ids::EXPORT_SETTINGS);

        if (! settings.isValid())
            return;

        // 2 is ExportLength::targetBars, so the render length becomes `bars` bars at whatever
        // tempo the editor fills in.
        settings.setProperty (ids::length, 2, nullptr);
        settings.setProperty (ids::bars, bars, nullptr);
        // 1 is ExportEnding::shortFade.
        settings.setProperty (ids::ending, 1, nullptr);
    }

    //==============================================================================
    // A row's place in its family, which every value of the row is worked out from.
    struct RowPlace
    {
        // level = ((7 * index) % 19) / 18. Index 0 gives 0; index 2 gives 14/18 ≈ 0.78; index 3
        // gives 21 % 19 = 2, so 2/18 ≈ 0.11. Because 7 and 19 share no factor, indexes 0..18 each
        // get a different level.
        explicit RowPlace (int indexInFamily)
            : index (indexInFamily), level ((float) ((7 * indexInFamily) % 19) / 18.0f), variant (indexInFamily % 4)
        {
        }

        // Zero-based within the family. The Signature rows continue after the twenty ordinary
        // rows, so cloud's three Signature rows are indexes 20..22.
        const int index;   // the row's index in its family
        // The numerator runs 0..18, so level covers 0 to 1 inclusive.
        const float level; // 0..1, jumping about as the index grows
        // Index is never negative, so variant is always 0..3.
        const int variant; // the index mod 4: picks the output trim (and the engine of a PULSE row)
    };

    // Counts the earlier table rows of the same family, so the index depends on table order:
    // moving or inserting a row changes its index and every value the rules derive from it. For
    // example, choir-of-machines is table row 100 with twenty cloud rows before it, so its index
    // is 20.
    int indexInFamily (size_t row)
    {
        int index = 0;

        for (size_t earlier = 0; earlier < row; ++earlier)
            if (factoryTable[earlier].family == factoryTable[row].family)
                ++index;

        return index;
    }

    // Writes every cloud parameter from the index and level alone, so two rows with the same index
    // in this family would get identical values.
    void applyCloudRule (juce::ValueTree& state, const RowPlace& p)
    {
        const auto i = p.index;
        const auto l = p.level;
        // Stretch falls in 10..239: index 2 gives 74 + 10 = 84, and index 7 gives 259 % 230 = 29,
        // plus 10 = 39.
        set (state, pid::cloudStretch, (float) ((37 * i) % 230 + 10));
        set (state, pid::cloudPitch, cloudPitches[(size_t) (i % 10)]);
        // Window runs 0.35..0.90 and rises with level, while blur below runs 0.28..0.90 and falls
        // as level rises.
        set (state, pid::cloudWindow, 0.55f * l + 0.35f);
        set (state, pid::cloudBlur, 0.62f * (1.0f - l) + 0.28f);
        set (state, pid::cloudTexture, 0.76f * l + 0.12f);
        // ((3i) % 11) * 0.065 + 0.18 spans 0.18..0.83; index 5 gives 15 % 11 = 4, so 0.26 + 0.18 =
        // 0.44.
        set (state, pid::cloudPhase, (float) ((3 * i) % 11) * 0.65f / 10.0f + 0.18f);
        // Tilt spans -0.65..0.65, centred when level is 0.5.
        set (state, pid::cloudHarmonicTilt, 1.3f * l - 0.65f);
        // Reverse is on only for indexes 3, 9, 15 and 21 of this family.
        set (state, pid::cloudReverse, flag (i % 6 == 3));
        // Freeze is on for just two rows, indexes 1 and 14; every other cloud row writes 0.
        set (state, pid::cloudFreeze, flag (i == 1 || i == 14));
        set (state, pid::macroMelt, 0.58f * l + 0.22f);
        // Passes x in 0.46..0.74 to applySpaceBlock.
        PresetLibrary::applySpaceBlock (state, i, 0.28f * l + 0.46f);
    }

    void applyElasticRule (juce::ValueTree& state, const RowPlace& p)
    {
        const auto i = p.index;
        const auto l = p.level;
        set (state, pid::elasticTime, elasticTimes[(size_t) (i % 8)]);
        set (state, pid::elasticPitch, elasticPitches[(size_t) (i % 10)]);
        // Cycles the transient mode through 0, 1, 2 as the index grows.
        set (state, pid::elasticTransientMode, (float) (i % 3));
        set (state, pid::elasticQuality, 2.0f);

        // For indexes 0, 3, 6, … no chorus value is written, so the chorus stays exactly as the
        // base state had it rather than being switched off.
        if (i % 3 != 0)
        {
            set (state, pid::chorusEnabled, 1.0f);
            set (state, pid::chorusRate, 1.1f * l + 0.12f);
            set (state, pid::chorusDepth, 0.45f * l + 0.24f);
            set (state, pid::chorusMix, 0.18f * l + 0.12f);
        }

        // Passes x in 0.35..0.65 to applySpaceBlock.
        PresetLibrary::applySpaceBlock (state, i, 0.3f * l + 0.35f);
    }

    void applyTapeRule (juce::ValueTree& state, const RowPlace& p)
    {
        const auto i = p.index;
        const auto l = p.level;
        set (state, pid::tapeSpeed, tapeSpeeds[(size_t) (i % 8)]);
        // Direction is on for index % 9 equal to 2 or 6, which is indexes 2, 6, 11, 15 and 20.
        set (state, pid::tapeDirection, flag (i % 9 == 2 || i % 9 == 6));
        set (state, pid::tapeWow, 0.5f * l + 0.04f);
        set (state, pid::tapeFlutter, 0.28f * (1.0f - l) + 0.025f);
        // Tape stop is on only for indexes 6 and 16. Stop time below is written for every row,
        // whether the stop is on or not.
        set (state, pid::tapeStop, flag (i % 10 == 6));
        set (state, pid::tapeStopTime, 4.0f * l + 0.4f);
        set (state, pid::driveEnabled, 1.0f);
        set (state, pid::driveAmount, 0.42f * l + 0.08f);
        set (state, pid::macroDrift, 0.62f * l + 0.2f);

        // Only variants 1 and 2 touch lofi; the other rows keep the base state's lofi settings.
        if (p.variant == 1 || p.variant == 2)
        {
            set (state, pid::lofiEnabled, 1.0f);
            // Bit depth runs 8..14, and the rate below runs 7000..17400. Index 5 gives 13 bits and
            // 5 * 1300 + 7000 = 13500.
            set (state, pid::lofiBitDepth, (float) (i % 7 + 8));
            set (state, pid::lofiSampleRate, (float) ((i % 9) * 1300 + 7000));
        }

        // Passes x in 0.26..0.48 to applySpaceBlock, the smallest range of the families.
        PresetLibrary::applySpaceBlock (state, i, 0.22f * l + 0.26f);
    }

    void applyGrainRule (juce::ValueTree& state, const RowPlace& p)
    {
        const auto i = p.index;
        const auto l = p.level;
        // Size falls in 18..377; index 3 gives 213 + 18 = 231.
        set (state, pid::grainSize, (float) ((71 * i) % 360 + 18));
        // Density falls in 8..79; index 6 gives 78 % 72 = 6, so 6 + 8 = 14.
        set (state, pid::grainDensity, (float) ((13 * i) % 72 + 8));
        // Position takes steps of 0.05 in 0..0.95.
        set (state, pid::grainPosition, (float) ((11 * i) % 20) / 20.0f);
        set (state, pid::grainSpray, 0.8f * l + 0.06f);
        set (state, pid::grainPitch, grainPitches[(size_t) (i % 8)]);
        set (state, pid::grainPitchRandom, 17.0f * l + 1.0f);
        // Reverse probability cycles through 0, 0.16, 0.32, 0.48 and 0.64.
        set (state, pid::grainReverseProbability, (float) (i % 5) * 0.16f);
        set (state, pid::grainPanRandom, 0.78f * l + 0.18f);
        set (state, pid::grainFreeze, flag (i == 3 || i == 11));
        // A different seed for each index, starting at 1709. At these sizes the integer is held
        // exactly in a float.
        set (state, pid::grainSeed, (float) (2371 * i + 1709));
        set (state, pid::macroSpace, 0.65f * l + 0.24f);
        PresetLibrary::applySpaceBlock (state, i, 0.33f * l + 0.38f);
    }

    // The engine's own values of a PULSE row, by the engine it plays.
    void applyPulseEngineValues (juce::ValueTree& state, const RowPlace& p)
    {
        const auto i = p.index;
        const auto l = p.level;

        // The same variant picks the engine in applyFamilyRule, so the values written here belong
        // to the engine the row plays: 0 cloud, 1 elastic, 2 tape, 3 grain. The default case is
        // therefore variant 3.
        switch (p.variant)
        {
            case 0:
                // Index 10 gives a stretch of 3.5 * 10 + 8 = 43.
                set (state, pid::cloudStretch, 3.5f * (float) i + 8.0f);
                set (state, pid::cloudBlur, (float) (i % 8) * 0.02f + 0.42f);
                break;
            case 1:
                set (state, pid::elasticTime, (float) (i % 6) * 0.25f + 1.25f);
                // (i % 5 - 2) * 5 gives -10..10 semitones; index 1 gives -5.
                set (state, pid::elasticPitch, (float) (i % 5 - 2) * 5.0f);
                break;
            case 2:
                // Speed runs 0.5..1.0 in steps of 0.125.
                set (state, pid::tapeSpeed, (float) (i % 5) * 0.125f + 0.5f);
                set (state, pid::tapeWow, 0.28f * l + 0.1f);
                break;
            default:
                // Index 3 gives a grain size of 66 and a density of 24.6.
                set (state, pid::grainSize, 7.0f * (float) i + 45.0f);
                set (state, pid::grainDensity, 2.2f * (float) i + 18.0f);
                set (state, pid::grainSpray, 0.44f * l + 0.18f);
                break;
        }
    }

    void applyPulseRule (juce::ValueTree& state, const RowPlace& p)
    {
        const auto i = p.index;
        const auto l = p.level;
        // Writes the engine's own values first; the pulse values below name other parameters, so
        // the order does not change the result.
        applyPulseEngineValues (state, p);
        set (state, pid::pulseEnabled, 1.0f);
        set (state, pid::pulseDepth, 0.3f * l + 0.68f);
        // Placement is 0 for indexes that are multiples of 3 and 1 for all the others.
        set (state, pid::pulsePlacement, flag (i % 3 != 0));
        // Edge takes 1, 4, 7, 10 or 13.
        set (state, pid::pulseEdge, (float) ((i % 5) * 3 + 1));
        // Swing falls in 0..42; index 5 gives 45 % 43 = 2.
        set (state, pid::pulseSwing, (float) ((9 * i) % 43));
        set (state, pid::pulsePatternLength, 16.0f);
        set (state, pid::pulseStepEnabled, 1.0f);
        set (state, pid::pulseStepSteps, 1.0f);
        set (state, pid::pulseStepDepth, 0.22f * l + 0.76f);
        set (state, pid::pulseStepSeed, (float) (701 * i + 991));
        set (state, pid::macroPulse, 0.52f * l + 0.4f);
        // Replaces the slot-0 step pattern with one derived from the same index.
        PresetLibrary::writeFactoryPattern (state, i);
        PresetLibrary::applySpaceBlock (state, i, 0.3f * l + 0.3f);
        // Eight bars for indexes 4, 11 and 18, four for the rest. This applies only when the state
        // already carries render settings.
        setBarExport (state, i % 7 == 4 ? 8.0 : 4.0);
    }

    // The family rule runs after engine and gain are set, so a rule could overwrite either of
    // them; the Signature values applied later by the caller can too.
    void applyFamilyRule (juce::ValueTree& state, Family family, const RowPlace& p)
    {
        // A PULSE row takes its engine from its variant; every other row takes it from its
        // family's value.
        set (state, pid::globalEngine, (float) (family == Family::pulse ? p.variant : (int) family));
        // Output gain is -1.5 for variant 0, stepping down by 0.5 to -3.0 for variant 3.
        set (state, pid::globalOutputGain, -1.5f - 0.5f * (float) p.variant);

        switch (family)
        {
            case Family::cloud:   applyCloudRule (state, p); break;
            case Family::elastic: applyElasticRule (state, p); break;
            case Family::tape:    applyTapeRule (state, p); break;
            case Family::grain:   applyGrainRule (state, p); break;
            case Family::pulse:   applyPulseRule (state, p); break;
        }
    }

    // Lays the fixed values over the base state. The render settings below are changed for one
    // preset only.
    void applyHandWrittenValues (juce::ValueTree& state, const juce::String& presetId)
    {
        if (const auto* preset = findFixedPreset (handWrittenValues(), presetId))
            set (state, preset->values);

        // Only this preset changes the render settings; every other hand-written preset keeps the
        // base state's settings.
        if (presetId != "factory.drag-ready-eight-bars")
            return;

        // Exactly eight bars with a short fade and an automatic tail of at most four seconds.
        setBarExport (state, 8.0);

        // Like setBarExport, this does nothing when the state has no render-settings child.
        if (auto settings = state.getChildWithName (ids::EXPORT_SETTINGS); settings.isValid())
        {
            settings.setProperty (ids::autoTail, true, nullptr);
            settings.setProperty (ids::maximumTailSeconds, 4.0, nullptr);
        }
    }

    // Linear search over the eight ids; it decides whether applyFactoryPreset takes the
    // hand-written path or the generated one.
    bool isHandWritten (const juce::String& presetId)
    {
        for (const auto& preset : handWrittenPresets)
            if (presetId == preset.id)
                return true;

        return false;
    }

    // factory is set true on every entry built here.
    PresetEntry factoryEntry (const char* id, const char* name, const char* category)
    {
        PresetEntry entry;
        entry.id = id;
        entry.name = name;
        entry.author = factoryAuthor;
        entry.category = category;
        entry.factory = true;
        return entry;
    }

    const PresetEntryList& factoryList()
    {
        // Built once on first use: the 8 hand-written entries, then the 112 table rows, 120
        // entries in table order.
        static const PresetEntryList list = [] {
            PresetEntryList entries;

            for (const auto& preset : handWrittenPresets)
                entries.push_back (factoryEntry (preset.id, preset.name, preset.category));

            for (const auto& row : factoryTable)
                entries.push_back (factoryEntry (row.id, row.name, row.category));

            return entries;
        }();

        return list;
    }

    // Returns a pointer into the static list, which lives as long as the program, or nullptr for
    // an id no entry has.
    const PresetEntry* findFactoryEntry (const juce::String& presetId)
    {
        for (const auto& entry : factoryList())
            if (entry.id == presetId)
                return &entry;

        return nullptr;
    }
} // namespace

//==============================================================================
PresetEntryList PresetLibrary::getFactoryPresets()
{
    // The return type is a value, so each call hands back a copy of the static list.
    return factoryList();
}

// Starts from baseState; currentState only lends its sample properties. On either failure the
// function returns before writing stateToFill.
juce::Result PresetLibrary::applyFactoryPreset (const juce::String& presetId, const juce::MemoryBlock& baseState,
                                                const juce::MemoryBlock& currentState, juce::MemoryBlock& stateToFill)
{
    auto state = readStateTree (baseState);
    const auto current = readStateTree (currentState);

    // Both blobs must read as trees of the TESSERAN type.
    if (! state.hasType (ids::TESSERAN) || ! current.hasType (ids::TESSERAN))
        return juce::Result::fail ("Invalid state supplied for factory preset");

    // Checked before any value is written, so an unknown id leaves nothing half built.
    const auto* entry = findFactoryEntry (presetId);

    if (entry == nullptr)
        return juce::Result::fail ("Unknown factory preset");

    // The preset keeps the sample that is loaded.
    for (const auto& property : { ids::samplePath, ids::sampleFingerprint, ids::sampleRelativePath })
        state.setProperty (property, current.getProperty (property, juce::String()), nullptr);

    // Every entry not in handWrittenPresets comes from factoryTable, so an id that passed
    // findFactoryEntry finds its row there.
    if (isHandWritten (presetId))
        applyHandWrittenValues (state, presetId);
    else
        buildGeneratedFactoryState (state, presetId);

    // Metadata is written after the values, from the entry that findFactoryEntry returned.
    writePresetMetadata (state, *entry);
    writeStateTree (state, stateToFill);
    return juce::Result::ok();
}

// Returns false and leaves the state untouched for an id not in the table. Parameters the rule
// does not write keep the base state's values.
bool PresetLibrary::buildGeneratedFactoryState (juce::ValueTree& state, const juce::String& presetId)
{
    for (size_t row = 0; row < factoryTable.size(); ++row)
    {
        if (presetId != factoryTable[row].id)
            continue;

        // Works out the row's index in its family first, then runs the family rule.
        applyFamilyRule (state, factoryTable[row].family, RowPlace (indexInFamily (row)));

        // Only the twelve Signature rows have an entry here; the other rows keep their values as
        // generated.
        if (const auto* signature = findFixedPreset (signatureValues(), presetId))
            set (state, signature->values);

        return true;
    }

    return false;
}

// Reverb is written when i % 3 != 1, delay when i % 4 is 1 or 2. Where neither applies, this
// writes nothing, and the effect keeps the base state's values rather than being switched off.
void PresetLibrary::applySpaceBlock (juce::ValueTree& state, int i, float x)
{
    if (i % 3 != 1)
    {
        set (state, pid::reverbEnabled, 1.0f);
        // For the x values this file passes (0.26..0.74), none of the three limits binds. At x =
        // 0.74 the results are size 0.92, decay 0.82 and mix 0.3848.
        set (state, pid::reverbSize, juce::jlimit (0.0f, 1.0f, x + 0.18f));
        set (state, pid::reverbDecay, juce::jlimit (0.0f, 1.0f, x + 0.08f));
        set (state, pid::reverbMix, juce::jlimit (0.0f, 0.46f, 0.52f * x));
    }

    if (i % 4 == 1 || i % 4 == 2)
    {
        set (state, pid::delayEnabled, 1.0f);
        set (state, pid::delaySync, 1.0f);
        // For index 6: division 6 % 5 + 6 = 7, feedback 0.22, mix 0.145. Its reverb is also on,
        // since 6 % 3 = 0.
        set (state, pid::delayDivision, (float) (i % 5 + 6));
        set (state, pid::delayFeedback, (float) (i % 6) * 0.025f + 0.22f);
        set (state, pid::delayMix, (float) (i % 5) * 0.025f + 0.12f);
    }
}

void PresetLibrary::writeFactoryPattern (juce::ValueTree& state, int i)
{
    // initStepPattern runs first, and only the grid is then set to 16.
    StepPattern pattern;
    initStepPattern (pattern);
    pattern.grid = 16;

    // Sixteen steps, repeated over all 64.
    for (int s = 0; s < StepPattern::numSteps; ++s)
    {
        // Column 0..15 of the sixteen-step bar that repeats.
        const auto c = s % 16;
        auto& step = pattern.steps[(size_t) s];
        // A rest comes where (i + (i + 3) * c) is a multiple of i % 5 + 2, or at column 5 or 12
        // when i % 4 == 1. For i = 1 the modulus is 3, so (1 + 4c) % 3 == 0 puts rests at c = 2,
        // 5, 8, 11 and 14, and the second test adds 12.
        const auto rest = (i + (i + 3) * c) % (i % 5 + 2) == 0 || (i % 4 == 1 && c % 7 == 5);

        // ((c + 2i) % 5) * 0.16 + 0.36 gives 0.36..1.0, so the clamp never binds here. For i = 1
        // and c = 0 the level is 2 * 0.16 + 0.36 = 0.68.
        step.level = rest ? 0.0f : juce::jlimit (0.18f, 1.0f, (float) ((c + 2 * i) % 5) * 0.16f + 0.36f);
        // Probability drops to 0.72 only when i % 6 == 5, on columns 3, 7, 11 and 15.
        step.probability = i % 6 == 5 && c % 4 == 3 ? 0.72f : 1.0f;
        // Ties come only when i is a multiple of 3, on columns 2, 6, 10 and 14.
        step.tie = i % 3 == 0 && c % 4 == 2;
        // Column 0 is always accented, even where it rests with level 0.
        step.accent = c == 0 || (i + c) % (i % 3 + 3) == 0;
    }

    // Created and appended when missing, so the new pattern always has a parent node.
    auto patterns = state.getChildWithName (ids::PULSE_PATTERNS);

    if (! patterns.isValid())
    {
        patterns = juce::ValueTree { ids::PULSE_PATTERNS };
        state.appendChild (patterns, nullptr);
    }

    // Nodes without a slot count as slot -1 and stay.
    for (int child = patterns.getNumChildren(); --child >= 0;)
        if (readIntProperty (patterns.getChild (child), pulseIds::slot, -1) == 0)
            patterns.removeChild (child, nullptr);

    // The backward removal loop above drops every node whose slot reads 0 while keeping the child
    // indexes valid, and this appends the new pattern as slot 0, leaving exactly one slot-0
    // pattern.
    patterns.appendChild (writePatternTree (pattern, 0), nullptr);
}

} // namespace tesseran
