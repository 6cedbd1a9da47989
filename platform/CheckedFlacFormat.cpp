#include "platform/CheckedFlacFormat.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace tesseran
{

namespace
{
    constexpr unsigned int maximumChannels = 8; // FLAC__MAX_CHANNELS

    struct DecoderDeleter
    {
        void operator() (FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete (decoder); }
    };

    //==============================================================================
    class FlacReader final : public ReadOnlyAudioFormat::Reader
    {
    public:
        explicit FlacReader (juce::InputStream* sourceStream)
            : ReadOnlyAudioFormat::Reader (sourceStream, CheckedFlacFormat::formatName),
              streamOrigin (sourceStream->getPosition())
        {
            usesFloatingPointData = true;
        }

        /** Reads the stream's header; false when it is no FLAC stream this reader can deliver. */
        bool open() override
        {
            decoder.reset (FLAC__stream_decoder_new());

            if (decoder == nullptr
                || FLAC__stream_decoder_init_stream (decoder.get(), readInput, seekInput, tellInput, lengthOfInput,
                                                     inputIsExhausted, takeFrame, takeMetadata, noteError, this)
                       != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return false;

            if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) || ! hasStreamInfo)
                return false;

            const auto& info = streamInfo;

            if (info.channels < 1 || info.channels > maximumChannels || info.sample_rate == 0
                || info.bits_per_sample < 4 || info.bits_per_sample > 32)
                return false;

            numChannels = info.channels;
            sampleRate = info.sample_rate;
            bitsPerSample = info.bits_per_sample;
            sampleScale = std::ldexp (1.0f, 1 - (int) info.bits_per_sample);
            lengthInSamples = (juce::int64) info.total_samples;
            audioStarted = true;

            // A stream written without knowing its length (piped from an encoder) states 0.
            return lengthInSamples > 0 || countFramesByDecoding();
        }

        bool readFrames (int* const* destSamples, int numDestChannels, int destOffset, juce::int64 position,
                         int remaining) override
        {
            while (remaining > 0)
            {
                if (readFromWindow (decoded, decodedStart, decodedCount, destSamples, numDestChannels, position, destOffset, remaining))
                    continue;

                if (! decodeFrameHolding (position))
                {
                    clearDestination (destSamples, numDestChannels, destOffset, remaining);
                    return false;
                }
            }

            return true;
        }

    private:
        //==============================================================================
        bool decodeFrameHolding (juce::int64 position)
        {
            if (damaged)
                return false;

            // One call may deliver more than one frame (the decoder makes up for a damaged one):
            // they are gathered from here on.
            decodedCount = 0;

            if (position != nextFrameStart)
                return seekTo (position);

            const auto before = nextFrameStart;

            // At the end of the stream the decoder returns without a frame: the stated length was not there.
            return FLAC__stream_decoder_process_single (decoder.get()) && ! damaged && nextFrameStart > before;
        }

        bool seekTo (juce::int64 target)
        {
            seeking = true;
            const auto found = FLAC__stream_decoder_seek_absolute (decoder.get(), (FLAC__uint64) target);
            seeking = false;

            if (! found)
            {
                // The decoder must be flushed after a failed seek; the next read seeks again.
                FLAC__stream_decoder_flush (decoder.get());
                forgetPosition();
                return false;
            }

            return ! damaged && decodedStart == target && decodedCount > 0;
        }

        bool countFramesByDecoding()
        {
            counting = true;
            const auto reachedEnd = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
            counting = false;

            if (! reachedEnd || damaged || nextFrameStart <= 0)
                return false;

            lengthInSamples = nextFrameStart;

            // Back to the first frame: reset rewinds the input and the header is read again.
            audioStarted = false;
            const auto rewound = FLAC__stream_decoder_reset (decoder.get())
                                 && FLAC__stream_decoder_process_until_end_of_metadata (decoder.get());
            audioStarted = true;
            forgetPosition();
            nextFrameStart = 0;
            return rewound;
        }

        void forgetPosition()
        {
            decodedStart = 0;
            decodedCount = 0;
            nextFrameStart = -1;
            lastFramePosition.reset();
        }

        // The byte offset up to which the decoder has decoded the stream.
        std::optional<FLAC__uint64> decodePosition() const
        {
            FLAC__uint64 position = 0;
            return FLAC__stream_decoder_get_decode_position (decoder.get(), &position) ? std::optional (position) : std::nullopt;
        }

        //==============================================================================
        FLAC__StreamDecoderWriteStatus acceptFrame (const FLAC__Frame& frame, const FLAC__int32* const* samples)
        {
            const auto& header = frame.header;

            const auto frameStart = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                        ? (juce::int64) header.number.sample_number
                                        : nextFrameStart;

            // A seek lands on its target; otherwise each frame follows on from the one before (a frame
            // written twice does not), read from bytes after the frame before's: for a missing frame
            // (and after one that fails its checksum) the decoder makes up frames of silence, without
            // a word, all at one position in the stream.
            const auto position = decodePosition();
            const auto followsOn = frameStart == nextFrameStart && (! position.has_value() || position != lastFramePosition);
            const auto fits = header.channels == numChannels && header.bits_per_sample == bitsPerSample
                              && header.sample_rate == streamInfo.sample_rate && header.blocksize > 0
                              && (seeking || followsOn);
            lastFramePosition = position;

            if (! fits)
            {
                damaged = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            const auto frames = (int) header.blocksize;
            nextFrameStart = frameStart + frames;

            if (counting)
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

            // Frames after the first of one call follow on from it (checked above, or the seek's target).
            if (decodedCount == 0 || seeking)
            {
                decodedStart = frameStart;
                decodedCount = 0;
            }

            if (decoded.getNumSamples() < decodedCount + frames)
                decoded.setSize ((int) numChannels, decodedCount + frames, true, false, true);

            for (int ch = 0; ch < (int) numChannels; ++ch)
            {
                auto* out = decoded.getWritePointer (ch, decodedCount);
                const auto* in = samples[ch];

                for (int i = 0; i < frames; ++i)
                    out[i] = (float) in[i] * sampleScale;
            }

            decodedCount += frames;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        //==============================================================================
        // The library's callbacks. Positions it sees are relative to where the stream stood at opening.
        static FlacReader& self (void* clientData) { return *static_cast<FlacReader*> (clientData); }

        static FLAC__StreamDecoderReadStatus readInput (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* clientData)
        {
            const auto wanted = (int) std::min (*bytes, (size_t) std::numeric_limits<int>::max());
            const auto got = wanted > 0 ? self (clientData).input->read (buffer, wanted) : 0;
            *bytes = (size_t) std::max (0, got);
            return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static FLAC__StreamDecoderSeekStatus seekInput (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData)
        {
            auto& reader = self (clientData);

            if (offset > (FLAC__uint64) (std::numeric_limits<juce::int64>::max() - reader.streamOrigin))
                return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;

            return reader.input->setPosition (reader.streamOrigin + (juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                                         : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamDecoderTellStatus tellInput (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData)
        {
            auto& reader = self (clientData);
            const auto position = reader.input->getPosition() - reader.streamOrigin;

            if (position < 0)
                return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;

            *offset = (FLAC__uint64) position;
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        static FLAC__StreamDecoderLengthStatus lengthOfInput (const FLAC__StreamDecoder*, FLAC__uint64* length, void* clientData)
        {
            auto& reader = self (clientData);
            const auto total = reader.input->getTotalLength();

            if (total < reader.streamOrigin)
                return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

            *length = (FLAC__uint64) (total - reader.streamOrigin);
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool inputIsExhausted (const FLAC__StreamDecoder*, void* clientData)
        {
            return self (clientData).input->isExhausted();
        }

        static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* clientData)
        {
            return self (clientData).acceptFrame (*frame, buffer);
        }

        static void takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
        {
            auto& reader = self (clientData);

            // The header is read again after a count; the first reading stays.
            if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO && ! reader.hasStreamInfo)
            {
                reader.streamInfo = metadata->data.stream_info;
                reader.hasStreamInfo = true;
            }
        }

        static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* clientData)
        {
            auto& reader = self (clientData);

            // A damaged tag block is no damage to the audio; while seeking the decoder probes
            // positions between frames, where losing the frame sync is expected.
            if (reader.audioStarted && ! reader.seeking)
                reader.damaged = true;
        }

        //==============================================================================
        const juce::int64 streamOrigin;
        std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder;

        FLAC__StreamMetadata_StreamInfo streamInfo {};
        bool hasStreamInfo = false;
        float sampleScale = 1.0f;

        // The last decoded frame: decodedCount frames from frame decodedStart. The decoder delivers
        // nextFrameStart next, or stands nowhere known when it is -1.
        juce::AudioBuffer<float> decoded;
        juce::int64 decodedStart = 0, nextFrameStart = 0;
        int decodedCount = 0;
        std::optional<FLAC__uint64> lastFramePosition; // where in the stream the last frame came from

        bool audioStarted = false, seeking = false, counting = false, damaged = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlacReader)
    };
}

//==============================================================================
CheckedFlacFormat::CheckedFlacFormat()
    : ReadOnlyAudioFormat (juce::String (formatName), juce::StringArray { ".flac" })
{
}

CheckedFlacFormat::~CheckedFlacFormat() = default;

std::unique_ptr<ReadOnlyAudioFormat::Reader> CheckedFlacFormat::makeReader (juce::InputStream* sourceStream)
{
    return std::make_unique<FlacReader> (sourceStream);
}

} // namespace tesseran
