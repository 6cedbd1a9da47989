#include "core/SampleFiles.h"

#include "core/SampleRate.h"
#include "core/Sha256.h"
#include "core/TempoEstimate.h"
#include "platform/CheckedFlacFormat.h"
#include "platform/CheckedOggVorbisFormat.h"
#include "platform/FfmpegAudioFormat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace tesseran
{

namespace
{
    constexpr int maximumOverviewBuckets = 2048;

    // About a second of audio per chunk: a cancelled load stops within one chunk.
    constexpr int decodeChunkFrames = 1 << 16;
    constexpr int hashChunkBytes = 1 << 20;

    bool isCancelled (const std::function<bool()>& shouldCancel)
    {
        return shouldCancel != nullptr && shouldCancel();
    }

    // Empty when the file cannot be opened; nullopt when stopped before the end.
    std::optional<juce::String> hashFile (const juce::File& file, const std::function<bool()>& shouldStop)
    {
        juce::FileInputStream stream (file);

        if (stream.failedToOpen())
            return juce::String();

        std::vector<char> chunk ((size_t) hashChunkBytes);
        Sha256 digest;

        for (;;)
        {
            if (isCancelled (shouldStop))
                return std::nullopt;

            const auto bytesRead = stream.read (chunk.data(), (int) chunk.size());

            if (bytesRead <= 0)
                break;

            digest.update (chunk.data(), (size_t) bytesRead);
        }

        return digest.finishAsHex();
    }

    /** One part of a load that runs on a thread of its own while the load goes on. Where no thread can
        be started, the part runs when its result is taken. Waits for its thread when destroyed. */
    template <typename Result>
    class ConcurrentPart
    {
    public:
        ConcurrentPart() = default;
        ~ConcurrentPart() { wait(); }

        ConcurrentPart (const ConcurrentPart&) = delete;
        ConcurrentPart& operator= (const ConcurrentPart&) = delete;

        void start (std::function<Result()> workToRun)
        {
            work = std::move (workToRun);

            try
            {
                result = std::async (std::launch::async, work);
            }
            catch (const std::system_error&)
            {
            }
        }

        bool hasStarted() const noexcept { return work != nullptr; }

        Result take() { return result.valid() ? result.get() : work(); }

        void wait()
        {
            if (result.valid())
                result.wait();
        }

    private:
        std::function<Result()> work;
        std::future<Result> result;
    };

    /** The file's fingerprint, read on a thread of its own while the audio decodes. A load that ends
        early (failed, cancelled or thrown out) stops it at its next chunk. Only the loading thread asks
        the load's shouldCancel, so the hash stops on a flag of its own. */
    class ConcurrentFingerprint
    {
    public:
        explicit ConcurrentFingerprint (const juce::File& file)
        {
            part.start ([this, file] { return hashFile (file, [this] { return abandoned.load(); }); });
        }

        ~ConcurrentFingerprint()
        {
            abandoned = true;
            part.wait();
        }

        /** Waits for the digest: empty when the file could not be opened. */
        juce::String take() { return part.take().value_or (juce::String()); }

    private:
        std::atomic<bool> abandoned { false };
        ConcurrentPart<std::optional<juce::String>> part;
    };

    /** The min/max buckets of a buffer whose length is known, each filled in once all its frames have
        arrived. */
    class OverviewBuilder
    {
    public:
        OverviewBuilder (int numChannels, juce::int64 numFramesToUse) : numFrames (numFramesToUse)
        {
            if (numFrames <= 0 || numChannels <= 0)
                return;

            overview.bucketCount = (int) std::min (numFrames, (juce::int64) maximumOverviewBuckets);
            overview.channels.assign ((size_t) numChannels, std::vector<WaveformBucket> ((size_t) overview.bucketCount));
        }

        /** Fills every bucket that lies wholly in the buffer's first `available` frames. */
        void addFrames (const juce::AudioBuffer<float>& buffer, juce::int64 available)
        {
            for (; nextBucket < overview.bucketCount; ++nextBucket)
            {
                // 64-bit products: a 30-minute sample times 2047 exceeds 32 bits.
                const auto j = (juce::int64) nextBucket;
                const auto start = (j * numFrames) / overview.bucketCount;
                const auto end = std::max (((j + 1) * numFrames) / overview.bucketCount, start + 1);

                if (end > available)
                    return;

                for (size_t ch = 0; ch < overview.channels.size(); ++ch)
                {
                    const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer ((int) ch, (int) start),
                                                                                    (int) (end - start));
                    overview.channels[ch][(size_t) nextBucket] = { range.getStart(), range.getEnd() };
                }
            }
        }

        WaveformOverview take() { return std::move (overview); }

    private:
        const juce::int64 numFrames;
        WaveformOverview overview;
        int nextBucket = 0;
    };

    /** The tempo estimate on the buffer's storage (not a copy of it), for a thread of its own: the
        decoder goes on writing frames beyond the ones the estimate reads. */
    std::function<TempoEstimate()> tempoOf (juce::AudioBuffer<float>& audio, double sampleRate)
    {
        const auto numChannels = std::min (2, audio.getNumChannels());
        const auto numFrames = audio.getNumSamples();
        float* const channels[2] = { audio.getWritePointer (0), numChannels > 1 ? audio.getWritePointer (1) : nullptr };

        return [first = channels[0], second = channels[1], numChannels, numFrames, sampleRate]
        {
            float* const storage[2] = { first, second };
            const juce::AudioBuffer<float> view (storage, numChannels, numFrames);
            return estimateTempo (view, sampleRate);
        };
    }

    void zeroNonFiniteSamples (juce::AudioBuffer<float>& audio, int start, int count)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            auto* samples = audio.getWritePointer (ch, start);

            for (int i = 0; i < count; ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;
        }
    }

    SampleLoadResult readFailure (const juce::String& name)
    {
        return SampleLoadResult::failure (3, "Reading audio data from '" + name + "' failed.");
    }

    enum class StatedLength { fitsTheFile, exceedsTheFile, unproven };

    // The framework's WAV and AIFF readers take the data size from the header and fill whatever the
    // file lacks with zeros, so a 44-byte WAV that claims half an hour would load as half an hour of
    // silence, reported as success. Both formats store every frame uncompressed at a fixed size, so
    // the data a header declares can never be larger than the whole file (its header included).
    // A compressed stream's length cannot be checked this way: it is proven only by decoding it.
    StatedLength checkStatedLength (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
    {
        const auto format = reader.getFormatName();

        if (format != juce::WavAudioFormat().getFormatName() && format != juce::AiffAudioFormat().getFormatName())
            return StatedLength::unproven;

        // As the readers size a frame; in doubles, so no header's numbers can overflow the product.
        const auto bytesPerFrame = (double) ((juce::int64) reader.numChannels * reader.bitsPerSample / 8);
        return (double) reader.lengthInSamples * bytesPerFrame > (double) fileBytes ? StatedLength::exceedsTheFile
                                                                                    : StatedLength::fitsTheFile;
    }

    /** Plans the storage for a stream whose stated length is unproven. It grows only as decoded frames
        arrive, so a header that claims far more audio than the file holds costs little more memory than
        the audio that is really there. Each growth at least doubles the storage (a few copies in all)
        and, once the density of the stream is known, reaches for what the rest of the file can hold,
        so that a whole file mostly needs a single large allocation. */
    class StorageGrowth
    {
    public:
        StorageGrowth (int statedFramesToUse, juce::int64 fileBytesToUse)
            : statedFrames (statedFramesToUse), fileBytes (fileBytesToUse)
        {
        }

        /** The storage to grow to, from the current one, when decodedFrames are in and neededFrames must
            fit, with bytesRead of the file taken by the reader so far. */
        int nextCapacity (int current, int decodedFrames, int neededFrames, juce::int64 bytesRead)
        {
            auto target = std::max ((double) neededFrames, 2.0 * current);

            // Frames per byte since the last growth: header bytes and the reader's read-ahead cancel out.
            if (last.frames >= 0 && decodedFrames > last.frames && bytesRead > last.bytes)
            {
                const auto framesPerByte = (double) (decodedFrames - last.frames) / (double) (bytesRead - last.bytes);
                const auto projected = decodedFrames + (double) std::max ((juce::int64) 0, fileBytes - bytesRead) * framesPerByte;
                target = std::max (target, projected * projectionHeadroom);
            }

            last = { decodedFrames, bytesRead };
            return (int) std::min (target, (double) statedFrames);
        }

    private:
        // Compressed streams vary in density over their length; the projection is given this much room.
        static constexpr double projectionHeadroom = 1.25;

        struct Mark
        {
            juce::int64 frames = -1, bytes = 0;
        };

        const int statedFrames;
        const juce::int64 fileBytes;
        Mark last;
    };

    SampleLoadResult cancelledLoad (const juce::String& name)
    {
        return SampleLoadResult::failure (3, "Loading '" + name + "' was cancelled.");
    }

    /** The parts of a load that follow the decoding: the overview fills in chunk by chunk as frames
        arrive, and the tempo estimate starts on a thread of its own once the frames it reads are in. */
    struct Analysis
    {
        OverviewBuilder overview;
        ConcurrentPart<TempoEstimate> tempo;
    };

    // Reads every stated frame into the sample's audio, chunk by chunk. A reader reports a stream that
    // ends before its stated length, or is damaged, as a failed read. nullopt on success.
    std::optional<SampleLoadResult> readAudio (juce::AudioFormatReader& reader, SampleData& data, int channels,
                                               int frames, StatedLength statedLength, juce::int64 fileBytes,
                                               Analysis& analysis, const juce::String& name,
                                               const std::function<bool()>& shouldCancel)
    {
        auto& audio = data.audio;
        StorageGrowth growth (frames, fileBytes);
        const auto storageIsFinal = statedLength == StatedLength::fitsTheFile;
        audio.setSize (channels, storageIsFinal ? frames : std::min (frames, decodeChunkFrames));

        // Until the storage stops moving, the estimate waits for the whole sample.
        const auto framesForTempo = storageIsFinal ? tempoAnalysedSamples (frames, reader.sampleRate) : frames;

        for (int start = 0; start < frames; start += decodeChunkFrames)
        {
            if (isCancelled (shouldCancel))
                return cancelledLoad (name);

            const auto count = std::min (decodeChunkFrames, frames - start);

            if (start + count > audio.getNumSamples())
            {
                const auto bytesRead = reader.input != nullptr ? reader.input->getPosition() : 0;
                audio.setSize (channels, growth.nextCapacity (audio.getNumSamples(), start, start + count, bytesRead), true);
            }

            float* destinations[2] = { audio.getWritePointer (0, start),
                                       channels > 1 ? audio.getWritePointer (1, start) : nullptr };

            if (! reader.read (destinations, channels, (juce::int64) start, count))
                return readFailure (name);

            // Float files may hold NaN or infinity, which would poison every engine and meter; integer
            // samples cannot.
            if (reader.usesFloatingPointData)
                zeroNonFiniteSamples (audio, start, count);

            analysis.overview.addFrames (audio, start + count);

            if (! analysis.tempo.hasStarted() && start + count >= framesForTempo)
                analysis.tempo.start (tempoOf (audio, reader.sampleRate));
        }

        return std::nullopt;
    }

    SampleLoadResult loadChecked (const juce::File& file, const juce::String& name, double maximumSeconds,
                                  const std::function<bool()>& shouldCancel)
    {
        if (const auto refusal = describeUnopenableFile (file); refusal.isNotEmpty())
            return SampleLoadResult::failure (1, refusal);

        if (! isSupportedAudioFile (file))
            return SampleLoadResult::failure (2, "Unsupported file type '" + file.getFileExtension().toLowerCase()
                                                     + "'. VANTIL loads WAV, AIFF, FLAC, MP3, OGG and WMA audio.");

        if (isCancelled (shouldCancel))
            return cancelledLoad (name);

        std::unique_ptr<juce::AudioFormatReader> reader (getSharedFormatManager().createReaderFor (file));

        if (reader == nullptr)
            return SampleLoadResult::failure (3, "Could not decode '" + name
                                                     + "'. The file may be corrupt or use an unsupported encoding.");

        // The header is not trusted: the length stays 64-bit until it is known to fit an int.
        const juce::int64 length = reader->lengthInSamples;
        const auto sampleRate = reader->sampleRate;

        if (length <= 0)
            return SampleLoadResult::failure (4, "'" + name + "' contains no audio.");

        // A header above the highest rate is forged or damaged, and trusting it would let a huge frame
        // count pass the duration check.
        if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || sampleRate > highestSampleRate)
            return SampleLoadResult::failure (3, "'" + name + "' reports an invalid sample rate.");

        const auto durationSeconds = (double) length / sampleRate;

        if (durationSeconds > maximumSeconds)
            return SampleLoadResult::failure (5, "'" + name + "' is " + juce::String (durationSeconds / 60.0, 1)
                                                     + " minutes long; the maximum is " + juce::String (maximumSeconds / 60.0)
                                                     + " minutes.");

        if (reader->numChannels == 0)
            return SampleLoadResult::failure (3, "'" + name + "' contains no audio channels.");

        if (length > (juce::int64) std::numeric_limits<int>::max())
            return readFailure (name);

        const auto fileBytes = file.getSize();
        const auto statedLength = checkStatedLength (*reader, fileBytes);

        if (statedLength == StatedLength::exceedsTheFile)
            return readFailure (name);

        const auto channelsUsed = (int) std::min (reader->numChannels, 2u);
        const auto frames = (int) length;

        ConcurrentFingerprint fingerprint (file);

        // One allocation for the record and its control block; filled completely before it is shared.
        auto data = std::make_shared<SampleData>();
        Analysis analysis { OverviewBuilder (channelsUsed, frames), {} };

        if (auto failed = readAudio (*reader, *data, channelsUsed, frames, statedLength, fileBytes, analysis, name, shouldCancel))
            return *failed;

        data->sampleRate = sampleRate;
        data->fullPath = file.getFullPathName();
        data->fileName = name;
        data->fileSize = fileBytes;
        data->originalNumChannels = (int) std::min (reader->numChannels, (unsigned int) std::numeric_limits<int>::max());
        reader.reset();

        if (isCancelled (shouldCancel))
            return cancelledLoad (name);

        if (! analysis.tempo.hasStarted())
            analysis.tempo.start (tempoOf (data->audio, sampleRate));

        // The fingerprint and the tempo have mostly finished beside the decoding by now.
        data->fingerprint = fingerprint.take();
        auto overview = analysis.overview.take();
        data->overviewBuckets = overview.bucketCount;
        data->overview = std::move (overview.channels);
        const auto tempo = analysis.tempo.take();
        data->detectedBpm = tempo.bpm;
        data->tempoConfidence = tempo.confidence;

        SampleLoadResult result;
        result.sample = std::move (data);
        return result;
    }
}

//==============================================================================
SampleLoadResult SampleLoadResult::failure (int code, const juce::String& message)
{
    SampleLoadResult result;
    result.code = code;
    result.message = message;
    return result;
}

juce::AudioFormatManager& getSharedFormatManager()
{
    // Built under the thread-safe static initialisation, then only read by any thread.
    struct SharedFormats
    {
        SharedFormats()
        {
            // The framework's basic formats in their order, but FLAC and Ogg Vorbis read through
            // readers that report a damaged or short stream, where the framework's pad it with silence.
            manager.registerFormat (new juce::WavAudioFormat(), true);
            manager.registerFormat (new juce::AiffAudioFormat(), false);
            manager.registerFormat (new CheckedFlacFormat(), false);
            manager.registerFormat (new CheckedOggVorbisFormat(), false);

            // MP3 and WMA: decoded through FFmpeg where no Windows Media runtime exists.
            manager.registerFormat (new FfmpegAudioFormat(), false);
        }

        juce::AudioFormatManager manager;
    };

    static SharedFormats formats;
    return formats.manager;
}

bool isSupportedAudioFile (const juce::File& file)
{
    // The extension only counts after the last separator: a dot in a folder name makes none.
    const auto extension = file.getFileExtension();
    return extension.isNotEmpty() && getSharedFormatManager().findFormatForFileExtension (extension) != nullptr;
}

juce::String getSupportedFileWildcard()
{
    return getSharedFormatManager().getWildcardForAllFormats();
}

juce::String hashFileContents (const juce::File& file)
{
    return hashFile (file, {}).value_or (juce::String());
}

WaveformOverview buildWaveformOverview (const juce::AudioBuffer<float>& buffer)
{
    OverviewBuilder builder (buffer.getNumChannels(), buffer.getNumSamples());
    builder.addFrames (buffer, buffer.getNumSamples());
    return builder.take();
}

juce::String describeUnopenableFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    std::error_code error;
    const auto status = std::filesystem::status (std::filesystem::u8path (path.toStdString()), error);

    if (path.isEmpty() || ! std::filesystem::exists (status))
        return "File not found: " + path;

    if (! std::filesystem::is_regular_file (status))
        return "'" + file.getFileName() + "' is not a regular file (a folder, a named pipe or a device), so it cannot be loaded as audio.";

    return {};
}

SampleLoadResult loadSampleFile (const juce::File& file, double maximumSeconds, const std::function<bool()>& shouldCancel)
{
    juce::String name;

    try
    {
        name = file.getFileName();
        return loadChecked (file, name, maximumSeconds, shouldCancel);
    }
    catch (const std::bad_alloc&)
    {
        // A very long sample that does not fit in memory: the document must still leave "loading".
        return readFailure (name);
    }
}

} // namespace tesseran
