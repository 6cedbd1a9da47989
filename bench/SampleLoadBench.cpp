#include <benchmark/benchmark.h>

#include "core/SampleFiles.h"
#include "core/TempoEstimate.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

using namespace tesseran;

namespace
{
    constexpr double fileRate = 48000.0;
    constexpr int fileChannels = 2;
    constexpr double fileMinutes = 10.0;

    /** A stereo 48 kHz file with a beat and a tone, written once to the temporary folder through the
        framework's writer for its format and removed when the program ends. */
    class LongAudioFile
    {
    public:
        LongAudioFile (juce::AudioFormat& format, double minutes, int bitsPerSample)
            : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("vantil-bench-" + juce::Uuid().toString() + format.getFileExtensions()[0])),
              audioMinutes (minutes)
        {
            constexpr int blockFrames = 1 << 16;
            const auto totalFrames = (juce::int64) (minutes * 60.0 * fileRate);
            const auto beatFrames = (juce::int64) (fileRate / 2.0); // 120 BPM

            auto stream = file.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), fileRate, fileChannels,
                                                                                     bitsPerSample, {}, 0));

            if (writer == nullptr)
                return;

            stream.release();
            juce::AudioBuffer<float> block (fileChannels, blockFrames);

            for (juce::int64 start = 0; start < totalFrames; start += blockFrames)
            {
                const auto count = (int) std::min ((juce::int64) blockFrames, totalFrames - start);

                for (int i = 0; i < count; ++i)
                {
                    const auto frame = start + i;
                    const auto tone = 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) frame / fileRate);
                    const auto beat = frame % beatFrames < 200 ? 0.6f : 0.0f;
                    block.setSample (0, i, tone + beat);
                    block.setSample (1, i, 0.5f * tone + beat);
                }

                writer->writeFromAudioSampleBuffer (block, 0, count);
            }
        }

        ~LongAudioFile() { file.deleteFile(); }

        const juce::File file;
        const double audioMinutes;
    };

    /** 10 minutes of 24-bit WAV, about 173 MB. */
    const juce::File& longWavFile()
    {
        static juce::WavAudioFormat format;
        static const LongAudioFile wav (format, fileMinutes, 24);
        return wav.file;
    }

    /** 3 minutes of 24-bit FLAC and of Ogg Vorbis: compressed files, whose header length the loader
        cannot check against the file's size. */
    const LongAudioFile& longFlacFile()
    {
        static juce::FlacAudioFormat format;
        static const LongAudioFile flac (format, 3.0, 24);
        return flac;
    }

    const LongAudioFile& longOggFile()
    {
        static juce::OggVorbisAudioFormat format;
        static const LongAudioFile ogg (format, 3.0, 16);
        return ogg;
    }

    std::shared_ptr<const SampleData> loadedLongSample()
    {
        static const auto sample = loadSampleFile (longWavFile(), maximumSampleSeconds).sample;
        return sample;
    }

    void reportPerAudioMinute (benchmark::State& state, double minutesPerIteration = fileMinutes)
    {
        const auto audioMinutes = minutesPerIteration * (double) state.iterations();
        state.counters["cpu_s_per_audio_min"] = benchmark::Counter (audioMinutes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["cpu_s_per_audio_s"] = benchmark::Counter (audioMinutes * 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

namespace
{
    double wallSeconds()
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    /** Runs a command to its end; the wall time it took, or nothing when it could not run or failed. */
    std::optional<double> timeCommand (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        const auto start = wallSeconds();

        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return std::nullopt;

        process.readAllProcessOutput();
        const auto seconds = wallSeconds() - start;
        return process.getExitCode() == 0 ? std::optional (seconds) : std::nullopt;
    }
}

/** The whole load: decode, fingerprint, overview and tempo, as the sample document runs it. */
static void BM_LoadSampleFile (benchmark::State& state)
{
    const auto& file = longWavFile();

    for (auto _ : state)
    {
        auto result = loadSampleFile (file, maximumSampleSeconds);

        if (result.sample == nullptr)
        {
            state.SkipWithError (result.message.toRawUTF8());
            break;
        }

        benchmark::DoNotOptimize (result.sample->fingerprint);
    }

    reportPerAudioMinute (state);
}
BENCHMARK (BM_LoadSampleFile)->Unit (benchmark::kMillisecond)->Iterations (3);

/** The whole load of the ten-minute WAV against two command-line tools on the same file in the same
    run, each iteration in turn: sox decoding it to floats and discarded, then openssl hashing it
    (SHA-256). Wall times, in seconds: the load, the two tools together, and their ratio. */
static void BM_LoadAgainstSoxAndOpenssl (benchmark::State& state)
{
    const auto& file = longWavFile();
    const auto path = file.getFullPathName();
    double loadSeconds = 0.0, referenceSeconds = 0.0;

    for (auto _ : state)
    {
        const auto start = wallSeconds();
        auto result = loadSampleFile (file, maximumSampleSeconds);
        loadSeconds += wallSeconds() - start;

        if (result.sample == nullptr)
        {
            state.SkipWithError (result.message.toRawUTF8());
            return;
        }

        result = {}; // the sample is freed before the tools run, as their memory is theirs
        const auto decode = timeCommand ({ "sox", path, "-t", "f32", "/dev/null" });
        const auto hash = timeCommand ({ "openssl", "dgst", "-sha256", path });

        if (! decode.has_value() || ! hash.has_value())
        {
            state.SkipWithError ("sox or openssl did not run (scripts/install-deps.sh installs both)");
            return;
        }

        referenceSeconds += *decode + *hash;
    }

    const auto iterations = (double) state.iterations();
    state.counters["load_s"] = loadSeconds / iterations;
    state.counters["sox_and_openssl_s"] = referenceSeconds / iterations;
    state.counters["ratio"] = loadSeconds / std::max (1.0e-9, referenceSeconds);
}
BENCHMARK (BM_LoadAgainstSoxAndOpenssl)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();

static void loadCompressedFile (benchmark::State& state, const LongAudioFile& source)
{
    for (auto _ : state)
    {
        auto result = loadSampleFile (source.file, maximumSampleSeconds);

        if (result.sample == nullptr)
        {
            state.SkipWithError (result.message.toRawUTF8());
            break;
        }

        benchmark::DoNotOptimize (result.sample->fingerprint);
    }

    reportPerAudioMinute (state, source.audioMinutes);
}

static void BM_LoadFlacFile (benchmark::State& state) { loadCompressedFile (state, longFlacFile()); }
BENCHMARK (BM_LoadFlacFile)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_LoadOggFile (benchmark::State& state) { loadCompressedFile (state, longOggFile()); }
BENCHMARK (BM_LoadOggFile)->Unit (benchmark::kMillisecond)->Iterations (3);

/** The stages after decoding, one at a time, on the loaded sample. */
static void BM_HashFileContents (benchmark::State& state)
{
    const auto& file = longWavFile();

    for (auto _ : state)
        benchmark::DoNotOptimize (hashFileContents (file));

    reportPerAudioMinute (state);
}
BENCHMARK (BM_HashFileContents)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_BuildWaveformOverview (benchmark::State& state)
{
    const auto sample = loadedLongSample();

    for (auto _ : state)
        benchmark::DoNotOptimize (buildWaveformOverview (sample->audio));

    reportPerAudioMinute (state);
}
BENCHMARK (BM_BuildWaveformOverview)->Unit (benchmark::kMillisecond);

static void BM_EstimateTempo (benchmark::State& state)
{
    const auto sample = loadedLongSample();

    for (auto _ : state)
        benchmark::DoNotOptimize (estimateTempo (sample->audio, sample->sampleRate));

    // The estimate reads at most 300 seconds, whatever the length; reported against the whole file.
    reportPerAudioMinute (state);
}
BENCHMARK (BM_EstimateTempo)->Unit (benchmark::kMillisecond);
