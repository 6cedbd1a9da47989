#include "core/SampleFiles.h"

#include "core/SampleRate.h"
#include "core/TempoEstimate.h"
#include "platform/CheckedFlacFormat.h"
#include "platform/CheckedOggVorbisFormat.h"
#include "platform/FfmpegAudioFormat.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace tesseran
{

namespace
{
    constexpr int maximumOverviewBuckets = 2048;

    // About a second of audio per chunk: a cancelled load stops within one chunk.
    constexpr int decodeChunkFrames = 1 << 16;
    constexpr int hashChunkBytes = 1 << 20;
    constexpr int overviewBucketsPerCancelCheck = 64;

    bool isCancelled (const std::function<bool()>& shouldCancel)
    {
        return shouldCancel != nullptr && shouldCancel();
    }

    /** Hands the file to the hash in large chunks, and ends the stream early once cancelled. */
    class CancellableChunkedInput final : public juce::InputStream
    {
    public:
        CancellableChunkedInput (juce::InputStream& sourceToUse, const std::function<bool()>& shouldCancelToUse)
            : source (sourceToUse), shouldCancel (shouldCancelToUse), chunk ((size_t) hashChunkBytes)
        {
        }

        bool wasCancelled() const noexcept { return cancelled; }

        juce::int64 getTotalLength() override { return source.getTotalLength(); }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64) override { return false; }
        bool isExhausted() override { return cancelled || (chunkOffset == chunkFilled && source.isExhausted()); }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            auto* dest = static_cast<char*> (destBuffer);
            int copied = 0;

            while (copied < maxBytesToRead)
            {
                if (chunkOffset == chunkFilled && ! refill())
                    break;

                const auto count = std::min (maxBytesToRead - copied, chunkFilled - chunkOffset);
                std::copy_n (chunk.data() + chunkOffset, count, dest + copied);
                chunkOffset += count;
                copied += count;
            }

            position += copied;
            return copied;
        }

    private:
        bool refill()
        {
            if (cancelled || isCancelled (shouldCancel))
            {
                cancelled = true;
                return false;
            }

            chunkOffset = 0;
            chunkFilled = std::max (0, source.read (chunk.data(), (int) chunk.size()));
            return chunkFilled > 0;
        }

        juce::InputStream& source;
        const std::function<bool()>& shouldCancel;
        std::vector<char> chunk;
        int chunkOffset = 0, chunkFilled = 0;
        juce::int64 position = 0;
        bool cancelled = false;
    };

    // Empty when the file cannot be opened; nullopt when cancelled.
    std::optional<juce::String> hashFile (const juce::File& file, const std::function<bool()>& shouldCancel)
    {
        juce::FileInputStream stream (file);

        if (stream.failedToOpen())
            return juce::String();

        CancellableChunkedInput chunked (stream, shouldCancel);
        const juce::SHA256 digest (chunked);

        if (chunked.wasCancelled())
            return std::nullopt;

        return digest.toHexString();
    }

    std::optional<WaveformOverview> buildOverview (const juce::AudioBuffer<float>& buffer,
                                                   const std::function<bool()>& shouldCancel)
    {
        WaveformOverview overview;
        const auto n = (juce::int64) buffer.getNumSamples();
        const auto channels = buffer.getNumChannels();

        if (n <= 0 || channels <= 0)
            return overview;

        const auto buckets = (int) std::min (n, (juce::int64) maximumOverviewBuckets);
        overview.bucketCount = buckets;
        overview.channels.assign ((size_t) channels, std::vector<WaveformBucket> ((size_t) buckets));

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* samples = buffer.getReadPointer (ch);
            auto& channelBuckets = overview.channels[(size_t) ch];

            for (int j = 0; j < buckets; ++j)
            {
                if (j % overviewBucketsPerCancelCheck == 0 && isCancelled (shouldCancel))
                    return std::nullopt;

                // 64-bit products: a 30-minute sample times 2047 exceeds 32 bits.
                const auto start = ((juce::int64) j * n) / buckets;
                const auto end = std::max (((juce::int64) (j + 1) * n) / buckets, start + 1);
                const auto range = juce::FloatVectorOperations::findMinAndMax (samples + start, (int) (end - start));
                channelBuckets[(size_t) j] = { range.getStart(), range.getEnd() };
            }
        }

        return overview;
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

    // Reads every stated frame into the sample's audio, chunk by chunk. A reader reports a stream that
    // ends before its stated length, or is damaged, as a failed read. nullopt on success.
    std::optional<SampleLoadResult> readAudio (juce::AudioFormatReader& reader, SampleData& data, int channels,
                                               int frames, StatedLength statedLength, juce::int64 fileBytes,
                                               const juce::String& name, const std::function<bool()>& shouldCancel)
    {
        auto& audio = data.audio;
        StorageGrowth growth (frames, fileBytes);
        audio.setSize (channels, statedLength == StatedLength::fitsTheFile ? frames : std::min (frames, decodeChunkFrames));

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

            // Float files may hold NaN or infinity, which would poison every engine and meter.
            zeroNonFiniteSamples (audio, start, count);
        }

        return std::nullopt;
    }

    SampleLoadResult loadChecked (const juce::File& file, const juce::String& name, double maximumSeconds,
                                  const std::function<bool()>& shouldCancel)
    {
        const auto path = file.getFullPathName();

        if (path.isEmpty() || ! file.existsAsFile())
            return SampleLoadResult::failure (1, "File not found: " + path);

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

        // One allocation for the record and its control block; filled completely before it is shared.
        auto data = std::make_shared<SampleData>();

        if (auto failed = readAudio (*reader, *data, channelsUsed, frames, statedLength, fileBytes, name, shouldCancel))
            return *failed;

        data->sampleRate = sampleRate;
        data->fullPath = path;
        data->fileName = name;
        data->fileSize = fileBytes;
        data->originalNumChannels = (int) std::min (reader->numChannels, (unsigned int) std::numeric_limits<int>::max());
        reader.reset(); // closes the file before it is read a second time

        auto fingerprint = hashFile (file, shouldCancel);
        if (! fingerprint.has_value())
            return cancelledLoad (name);

        data->fingerprint = *fingerprint;

        auto overview = buildOverview (data->audio, shouldCancel);
        if (! overview.has_value())
            return cancelledLoad (name);

        data->overviewBuckets = overview->bucketCount;
        data->overview = std::move (overview->channels);

        if (isCancelled (shouldCancel))
            return cancelledLoad (name);

        const auto tempo = estimateTempo (data->audio, data->sampleRate);
        data->detectedBpm = tempo.bpm;
        data->tempoConfidence = tempo.confidence;

        if (isCancelled (shouldCancel))
            return cancelledLoad (name);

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
    return buildOverview (buffer, {}).value_or (WaveformOverview {});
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
