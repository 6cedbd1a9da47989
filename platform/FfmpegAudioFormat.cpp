#include "platform/FfmpegAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tesseran
{

namespace
{
    // The only demuxers a file may reach: MPEG audio and the ASF container of Windows Media Audio.
    constexpr const char* allowedDemuxers = "mp3,asf";

    constexpr int ioBufferBytes = 64 * 1024;
    constexpr int maximumChannels = 64;
    constexpr int maximumSamplesPerDecodedFrame = 1 << 20;

    // Frames decoded and thrown away before a seek target, so that the decoder's bit reservoir and
    // overlap state are rebuilt before the first frame that is delivered.
    constexpr juce::int64 seekPrerollFrames = 8192;

    // A stream may end this many frames short of the length its header gives (codec padding and
    // rounding of container timestamps); a larger gap means the header promised audio that is missing.
    constexpr juce::int64 endPaddingToleranceFrames = 8192;

    // ASF objects start with a GUID and a 64-bit size; the header object holds the file properties,
    // which state the size of the whole file.
    constexpr juce::uint8 asfHeaderObject[16] { 0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
                                                0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c };
    constexpr juce::uint8 asfFileProperties[16] { 0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11,
                                                  0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 };
    constexpr int asfObjectHeaderBytes = 24, asfHeaderObjectBytes = 30, asfFileSizeOffset = 40;
    constexpr juce::uint32 maximumAsfHeaderObjects = 1024;

    juce::uint64 readLittleEndian64 (const juce::uint8* bytes)
    {
        juce::uint64 value = 0;
        for (int i = 8; --i >= 0;)
            value = (value << 8) | bytes[i];
        return value;
    }

    /** The size of the whole file that an ASF stream's header states, or nullopt when the stream is no
        ASF stream or states none. Reads from origin and leaves the position anywhere. */
    std::optional<juce::uint64> statedAsfFileBytes (juce::InputStream& in, juce::int64 origin)
    {
        juce::uint8 header[asfHeaderObjectBytes];

        if (! in.setPosition (origin) || in.read (header, asfHeaderObjectBytes) != asfHeaderObjectBytes
            || ! std::equal (header, header + 16, asfHeaderObject))
            return std::nullopt;

        const auto objects = std::min (juce::ByteOrder::littleEndianInt (header + 24), maximumAsfHeaderObjects);

        for (juce::uint32 i = 0; i < objects; ++i)
        {
            const auto start = in.getPosition();
            juce::uint8 object[asfFileSizeOffset + 8];

            if (in.read (object, asfObjectHeaderBytes) != asfObjectHeaderBytes)
                return std::nullopt;

            const auto size = readLittleEndian64 (object + 16);

            if (std::equal (object, object + 16, asfFileProperties))
            {
                const auto rest = (int) sizeof (object) - asfObjectHeaderBytes;
                return in.read (object + asfObjectHeaderBytes, rest) == rest ? std::optional (readLittleEndian64 (object + asfFileSizeOffset))
                                                                             : std::nullopt;
            }

            if (size < (juce::uint64) asfObjectHeaderBytes || size > (juce::uint64) std::numeric_limits<juce::int64>::max() - (juce::uint64) start
                || ! in.setPosition (start + (juce::int64) size))
                return std::nullopt;
        }

        return std::nullopt;
    }

    struct IoContextDeleter
    {
        void operator() (AVIOContext* context) const
        {
            av_freep (&context->buffer);
            avio_context_free (&context);
        }
    };

    struct FormatContextDeleter
    {
        void operator() (AVFormatContext* context) const { avformat_close_input (&context); }
    };

    struct CodecContextDeleter
    {
        void operator() (AVCodecContext* context) const { avcodec_free_context (&context); }
    };

    struct ResamplerDeleter
    {
        void operator() (SwrContext* context) const { swr_free (&context); }
    };

    struct PacketDeleter
    {
        void operator() (AVPacket* packet) const { av_packet_free (&packet); }
    };

    struct FrameDeleter
    {
        void operator() (AVFrame* frame) const { av_frame_free (&frame); }
    };

    struct ChannelLayout
    {
        ChannelLayout() = default;
        ~ChannelLayout() { av_channel_layout_uninit (&layout); }
        ChannelLayout (const ChannelLayout&) = delete;
        ChannelLayout& operator= (const ChannelLayout&) = delete;

        AVChannelLayout layout {};
    };

    // Library messages about damaged files would go to the host's standard error; failures are
    // reported through the reader instead.
    void silenceLibraryLog()
    {
        static std::once_flag once;
        std::call_once (once, [] { av_log_set_level (AV_LOG_QUIET); });
    }

    // A decoded sample more than 24 dB above full scale comes from a damaged frame (a corrupted gain
    // in its side information, which no checksum covers), not from a recording: a crude encoder's
    // overshoot of full-scale noise stays near 11 dB.
    constexpr float maximumDecodedLevel = 16.0f;

    /** True when the first numSamples of every channel are finite and within maximumDecodedLevel. */
    bool holdsRecordableLevels (const juce::AudioBuffer<float>& audio, int numSamples)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto* samples = audio.getReadPointer (ch);

            for (int i = 0; i < numSamples; ++i)
                if (! (std::abs (samples[i]) <= maximumDecodedLevel)) // NaN fails too
                    return false;
        }

        return true;
    }

    // MP3 files joined end to end carry the later files' ID3v2 tags between their frames, which the
    // demuxer passes on as packets of their own.
    bool isTagPacket (const AVPacket& packet)
    {
        return packet.size >= 3 && std::memcmp (packet.data, "ID3", 3) == 0;
    }

    //==============================================================================
    class FfmpegReader final : public ReadOnlyAudioFormat::Reader
    {
    public:
        explicit FfmpegReader (juce::InputStream* sourceStream)
            : ReadOnlyAudioFormat::Reader (sourceStream, FfmpegAudioFormat::formatName),
              streamOrigin (sourceStream->getPosition())
        {
        }

        /** Opens the container and decoder and decodes the first frame; false when the stream is not
            an MP3 or ASF stream with decodable audio. */
        bool open() override
        {
            // A file cut short keeps its header, which states the whole file's size. The container
            // library then no longer trusts the header's length and estimates it from what is there.
            const auto statedBytes = statedAsfFileBytes (*input, streamOrigin);
            const auto streamBytes = input->getTotalLength() - streamOrigin;
            lacksItsEnd = statedBytes.has_value() && streamBytes >= 0 && *statedBytes > (juce::uint64) streamBytes;

            if (! input->setPosition (streamOrigin) || ! openDemuxer() || ! openDecoder())
                return false;

            // Decoding the first frame proves that the stream decodes.
            if (decodeNextFrame() != DecodeResult::gotFrame)
                return false;

            const auto length = lengthFromHeader();
            lengthInSamples = length > 0 ? length : countFramesByDecoding();
            return lengthInSamples > 0;
        }

        bool readFrames (int* const* destSamples, int numDestChannels, int destOffset, juce::int64 position,
                         int remaining) override
        {
            const auto fillRest = [&] {
                clearDestination (destSamples, numDestChannels, destOffset, remaining);
            };

            if (broken || ! positionDecoderFor (position))
            {
                fillRest();
                return false;
            }

            auto rewound = false;

            while (remaining > 0)
            {
                if (readFromWindow (pendingAudio, pendingStart, pendingCount, destSamples, numDestChannels, position, destOffset, remaining))
                    continue;

                const auto result = position < pendingStart ? DecodeResult::positionLost : decodeNextFrame();

                if (result == DecodeResult::positionLost)
                {
                    // The seek landed after the target or somewhere never decoded before: decode again
                    // from the start, which is always exact. Once.
                    if (rewound || ! rewind())
                    {
                        fillRest();
                        return false;
                    }

                    rewound = true;
                    continue;
                }

                if (result == DecodeResult::endOfStream)
                {
                    fillRest();
                    return endIsPlausible();
                }

                if (result == DecodeResult::failed)
                {
                    broken = true;
                    fillRest();
                    return false;
                }
            }

            // The frames before the cut decode, but the stream's end is missing.
            return ! (lacksItsEnd && position >= lengthInSamples);
        }

    private:
        enum class DecodeResult { gotFrame, endOfStream, positionLost, failed };
        static constexpr int positionNotFound = -2;

        //==============================================================================
        bool openDemuxer()
        {
            auto* ioBuffer = static_cast<unsigned char*> (av_malloc ((size_t) ioBufferBytes));
            if (ioBuffer == nullptr)
                return false;

            auto* ioContext = avio_alloc_context (ioBuffer, ioBufferBytes, 0, this, readPacket, nullptr, seekStream);
            if (ioContext == nullptr)
            {
                av_free (ioBuffer);
                return false;
            }

            io.reset (ioContext);

            auto* context = avformat_alloc_context();
            if (context == nullptr)
                return false;

            context->pb = io.get();
            context->flags |= AVFMT_FLAG_CUSTOM_IO;

            AVDictionary* options = nullptr;
            av_dict_set (&options, "format_whitelist", allowedDemuxers, 0);
            const auto opened = avformat_open_input (&context, nullptr, nullptr, &options);
            av_dict_free (&options);

            if (opened < 0) // the library has freed the context
                return false;

            demuxer.reset (context);
            return avformat_find_stream_info (context, nullptr) >= 0;
        }

        bool openDecoder()
        {
            const AVCodec* codec = nullptr;
            streamIndex = av_find_best_stream (demuxer.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);

            if (streamIndex < 0 || codec == nullptr)
                return false;

            stream = demuxer->streams[streamIndex];

            for (unsigned int i = 0; i < demuxer->nb_streams; ++i)
                if ((int) i != streamIndex)
                    demuxer->streams[i]->discard = AVDISCARD_ALL;

            decoder.reset (avcodec_alloc_context3 (codec));
            if (decoder == nullptr || avcodec_parameters_to_context (decoder.get(), stream->codecpar) < 0)
                return false;

            decoder->pkt_timebase = stream->time_base;

            if (avcodec_open2 (decoder.get(), codec, nullptr) < 0)
                return false;

            const auto channels = decoder->ch_layout.nb_channels;
            if (channels < 1 || channels > maximumChannels || decoder->sample_rate <= 0)
                return false;

            numChannels = (unsigned int) channels;
            sampleRate = decoder->sample_rate;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            samplesTimeBase = AVRational { 1, decoder->sample_rate };

            av_channel_layout_default (&outputLayout.layout, channels);

            packet.reset (av_packet_alloc());
            frame.reset (av_frame_alloc());
            return packet != nullptr && frame != nullptr;
        }

        // The length the container states, unless it is only a guess from the bit rate.
        juce::int64 lengthFromHeader() const
        {
            if (demuxer->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
                return 0;

            auto duration = (int64_t) 0;

            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                duration = stream->duration;
            else if (demuxer->duration != AV_NOPTS_VALUE && demuxer->duration > 0)
                duration = av_rescale_q (demuxer->duration, AV_TIME_BASE_Q, stream->time_base);

            auto frames = duration > 0 ? av_rescale_q (duration, stream->time_base, samplesTimeBase) : (int64_t) 0;

            // The duration counts from the first packet, but the decoder drops the encoder's delay that
            // the stream asks it to skip (MP3 with a LAME header) before its first frame.
            if (startSkipFrames > 0 && startSkipFrames < frames)
                frames -= startSkipFrames;

            return frames;
        }

        // Without a stated length, the stream is decoded once to count its frames, then rewound.
        juce::int64 countFramesByDecoding()
        {
            DecodeResult result;

            while ((result = decodeNextFrame()) == DecodeResult::gotFrame) {}

            if (result == DecodeResult::failed)
                return 0;

            lengthWasCounted = true;
            const auto counted = pendingStart + pendingCount;
            return rewind() ? counted : 0;
        }

        //==============================================================================
        // Seeking. Decoded frames are placed by counting from the start of the stream, which is exact;
        // container timestamps are not (ASF keeps milliseconds). So every frame decoded at a counted
        // position leaves a checkpoint (its timestamp and frame index), a seek only ever goes to a
        // checkpoint's timestamp, and the first frame after it is placed by looking its timestamp up.
        // Regions never decoded are reached by decoding on from the furthest checkpoint.
        bool positionDecoderFor (juce::int64 target)
        {
            if (target >= pendingStart && positionKnown
                && (reachedEnd || pendingStart + pendingCount >= checkpointBefore (target).second))
                return true;

            return seekTo (target);
        }

        // The latest checkpoint from which decoding reaches the target with the preroll thrown away.
        std::pair<int64_t, juce::int64> checkpointBefore (juce::int64 target) const
        {
            const auto wanted = target - seekPrerollFrames;
            const auto after = std::upper_bound (checkpoints.begin(), checkpoints.end(), wanted,
                                                 [] (juce::int64 frameIndex, const auto& checkpoint)
                                                 { return frameIndex < checkpoint.second; });

            if (after == checkpoints.begin())
                return { AV_NOPTS_VALUE, 0 };

            return *std::prev (after);
        }

        bool seekTo (juce::int64 target)
        {
            const auto checkpoint = checkpointBefore (target);

            if (checkpoint.first == AV_NOPTS_VALUE || checkpoint.second <= 0)
                return rewind();

            if (av_seek_frame (demuxer.get(), streamIndex, checkpoint.first, AVSEEK_FLAG_BACKWARD) < 0)
                return rewind();

            restartDecoder();
            return true;
        }

        bool rewind()
        {
            const auto seeked = firstPacketTimestamp != AV_NOPTS_VALUE
                                    ? av_seek_frame (demuxer.get(), streamIndex, firstPacketTimestamp, AVSEEK_FLAG_BACKWARD)
                                    : -1;

            if (seeked < 0 && av_seek_frame (demuxer.get(), -1, 0, AVSEEK_FLAG_BYTE) < 0)
                return false;

            restartDecoder();
            rewinding = true;
            return true;
        }

        void restartDecoder()
        {
            avcodec_flush_buffers (decoder.get());
            draining = false;
            reachedEnd = false;
            rewinding = false;
            pendingStart = 0;
            pendingCount = 0;
            positionKnown = false;
        }

        std::optional<juce::int64> frameIndexAt (int64_t timestamp) const
        {
            const auto found = std::lower_bound (checkpoints.begin(), checkpoints.end(), timestamp,
                                                 [] (const auto& checkpoint, int64_t t) { return checkpoint.first < t; });

            if (found != checkpoints.end() && found->first == timestamp)
                return found->second;

            return std::nullopt;
        }

        void addCheckpoint (int64_t timestamp, juce::int64 frameIndex)
        {
            if (timestamp == AV_NOPTS_VALUE)
                return;

            if (checkpoints.empty() || (timestamp > checkpoints.back().first && frameIndex > checkpoints.back().second))
                checkpoints.emplace_back (timestamp, frameIndex);
        }

        //==============================================================================
        // A packet the decoder cannot decode fails the decoding when audio follows it: skipping it
        // would pass off a damaged file as a whole one, as the checked FLAC and Ogg Vorbis readers
        // never do. Passed over are only a tag between joined files and what cannot be decoded after
        // the last frame, which ends the stream: files often carry bytes after their audio (zeros, the
        // remains of a tag), and the length the stream states is still checked at its end.
        DecodeResult decodeNextFrame()
        {
            auto undecodable = false;

            for (;;)
            {
                const auto received = avcodec_receive_frame (decoder.get(), frame.get());

                if (received == 0)
                {
                    if (undecodable)
                    {
                        av_frame_unref (frame.get());
                        return DecodeResult::failed;
                    }

                    const auto taken = takeFrame();
                    av_frame_unref (frame.get());

                    if (taken == positionNotFound)
                        return DecodeResult::positionLost;

                    if (taken < 0)
                        return DecodeResult::failed;

                    if (taken > 0)
                        return DecodeResult::gotFrame;

                    continue;
                }

                // After the last packet, an error is the end too: nothing decodable follows it.
                if (received == AVERROR_EOF || draining)
                {
                    reachedEnd = true;
                    return DecodeResult::endOfStream;
                }

                if (received != AVERROR (EAGAIN))
                    undecodable = true;

                const auto read = av_read_frame (demuxer.get(), packet.get());

                if (read < 0)
                {
                    if (read != AVERROR_EOF)
                        streamFailed = true;

                    draining = true;
                    avcodec_send_packet (decoder.get(), nullptr);
                    continue;
                }

                if (packet->stream_index == streamIndex)
                {
                    if (firstPacketTimestamp == AV_NOPTS_VALUE && checkpoints.empty())
                        noteFirstPacket();

                    const auto sent = avcodec_send_packet (decoder.get(), packet.get());

                    if (sent == AVERROR_INVALIDDATA)
                    {
                        undecodable = undecodable || ! isTagPacket (*packet);
                    }
                    else if (sent < 0 && sent != AVERROR (EAGAIN))
                    {
                        av_packet_unref (packet.get());
                        return DecodeResult::failed;
                    }
                }

                av_packet_unref (packet.get());
            }
        }

        void noteFirstPacket()
        {
            firstPacketTimestamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;

            size_t size = 0;
            const auto* skip = av_packet_get_side_data (packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);

            if (skip != nullptr && size >= 4)
                startSkipFrames = (juce::int64) (skip[0] | (skip[1] << 8) | (skip[2] << 16) | ((uint32_t) skip[3] << 24));
        }

        // Converts the decoded frame into pending planar floats and works out where it starts.
        // Returns the number of frames now pending, 0 when the frame gave none, -1 on failure and
        // positionNotFound when a frame after a seek cannot be placed exactly.
        int takeFrame()
        {
            if (frame->nb_samples <= 0)
                return 0;

            if (frame->nb_samples > maximumSamplesPerDecodedFrame || frame->sample_rate <= 0
                || ! configureResampler())
                return -1;

            const auto capacity = swr_get_out_samples (resampler.get(), frame->nb_samples);
            if (capacity <= 0 || capacity > 2 * maximumSamplesPerDecodedFrame)
                return capacity == 0 ? 0 : -1;

            // The pending frames were all delivered or skipped before the decoder was asked for more.
            const auto previousEnd = pendingStart + pendingCount;

            if (pendingAudio.getNumSamples() < capacity || pendingAudio.getNumChannels() != (int) numChannels)
                pendingAudio.setSize ((int) numChannels, capacity, false, false, true);

            uint8_t* outputs[maximumChannels] {};
            for (int ch = 0; ch < (int) numChannels; ++ch)
                outputs[ch] = reinterpret_cast<uint8_t*> (pendingAudio.getWritePointer (ch));

            const auto converted = swr_convert (resampler.get(), outputs, capacity,
                                                const_cast<const uint8_t**> (frame->extended_data),
                                                frame->nb_samples);
            if (converted <= 0)
            {
                pendingCount = 0;
                pendingStart = previousEnd;
                return converted < 0 ? -1 : 0;
            }

            if (! holdsRecordableLevels (pendingAudio, converted))
                return -1;

            const auto timestamp = frame->best_effort_timestamp;

            if (! decodedAnyFrame)
            {
                // The first frame of the stream is frame 0.
                decodedAnyFrame = true;
                pendingStart = 0;
                positionKnown = true;
            }
            else if (! positionKnown)
            {
                const auto frameIndex = frameIndexAt (timestamp);

                if (! frameIndex.has_value() && ! rewinding)
                    return positionNotFound;

                // Right after a rewind, a stream without matching timestamps starts at frame 0.
                pendingStart = frameIndex.value_or (0);
                positionKnown = true;
                rewinding = false;
            }
            else
            {
                pendingStart = previousEnd;
            }

            addCheckpoint (timestamp, pendingStart);
            pendingCount = converted;
            return converted;
        }

        bool configureResampler()
        {
            const auto format = frame->format;
            const auto rate = frame->sample_rate;
            ChannelLayout frameLayout;

            if (av_channel_layout_check (&frame->ch_layout) && frame->ch_layout.nb_channels > 0)
                av_channel_layout_copy (&frameLayout.layout, &frame->ch_layout);
            else if (frame->ch_layout.nb_channels > 0 && frame->ch_layout.nb_channels <= maximumChannels)
                av_channel_layout_default (&frameLayout.layout, frame->ch_layout.nb_channels);
            else
                return false;

            if (resampler != nullptr && format == resamplerFormat && rate == resamplerRate
                && av_channel_layout_compare (&frameLayout.layout, &resamplerLayout.layout) == 0)
                return true;

            resampler.reset();
            SwrContext* context = nullptr;

            if (swr_alloc_set_opts2 (&context, &outputLayout.layout, AV_SAMPLE_FMT_FLTP, (int) sampleRate,
                                     &frameLayout.layout, (AVSampleFormat) format, rate, 0, nullptr) < 0)
                return false;

            resampler.reset (context);

            if (swr_init (context) < 0)
            {
                resampler.reset();
                return false;
            }

            resamplerFormat = format;
            resamplerRate = rate;
            av_channel_layout_uninit (&resamplerLayout.layout);
            av_channel_layout_copy (&resamplerLayout.layout, &frameLayout.layout);
            return true;
        }

        //==============================================================================
        bool endIsPlausible() const
        {
            if (lacksItsEnd)
                return false;

            if (lengthWasCounted)
                return true;

            const auto shortfall = lengthInSamples - (pendingStart + pendingCount);
            return shortfall <= 0 || (! streamFailed && shortfall <= endPaddingToleranceFrames);
        }

        //==============================================================================
        // Positions seen by the library are relative to where the stream stood when the reader opened.
        static int readPacket (void* opaque, uint8_t* buffer, int size)
        {
            auto& self = *static_cast<FfmpegReader*> (opaque);
            const auto bytesRead = self.input->read (buffer, size);
            return bytesRead > 0 ? bytesRead : AVERROR_EOF;
        }

        static int64_t seekStream (void* opaque, int64_t offset, int whence)
        {
            auto& self = *static_cast<FfmpegReader*> (opaque);
            auto& in = *self.input;
            const auto total = in.getTotalLength();
            const auto size = total >= self.streamOrigin ? total - self.streamOrigin : (juce::int64) -1;

            whence &= ~AVSEEK_FORCE;

            if (whence == AVSEEK_SIZE)
                return size >= 0 ? size : AVERROR (ENOSYS);

            juce::int64 base = 0;

            if (whence == SEEK_CUR)
                base = in.getPosition() - self.streamOrigin;
            else if (whence == SEEK_END)
                base = size;
            else if (whence != SEEK_SET)
                return AVERROR (EINVAL);

            if (base < 0 || (offset > 0 && base > std::numeric_limits<juce::int64>::max() - offset))
                return AVERROR (EINVAL);

            const auto target = base + offset;

            if (target < 0 || (size >= 0 && target > size))
                return AVERROR (EINVAL);

            return in.setPosition (self.streamOrigin + target) ? target : AVERROR (EIO);
        }

        //==============================================================================
        const juce::int64 streamOrigin;

        // Declared in the order of their dependencies, so that they are freed in reverse.
        std::unique_ptr<AVIOContext, IoContextDeleter> io;
        std::unique_ptr<AVFormatContext, FormatContextDeleter> demuxer;
        std::unique_ptr<AVCodecContext, CodecContextDeleter> decoder;
        std::unique_ptr<SwrContext, ResamplerDeleter> resampler;
        std::unique_ptr<AVPacket, PacketDeleter> packet;
        std::unique_ptr<AVFrame, FrameDeleter> frame;

        AVStream* stream = nullptr;
        int streamIndex = -1;
        AVRational samplesTimeBase { 1, 1 };
        ChannelLayout outputLayout, resamplerLayout;
        int resamplerFormat = -1, resamplerRate = 0;

        // Decoded frames not yet delivered: pendingCount frames starting at frame pendingStart.
        juce::AudioBuffer<float> pendingAudio;
        juce::int64 pendingStart = 0;
        int pendingCount = 0;

        std::vector<std::pair<int64_t, juce::int64>> checkpoints; // timestamp and frame index, both rising
        int64_t firstPacketTimestamp = AV_NOPTS_VALUE;
        juce::int64 startSkipFrames = 0;
        bool decodedAnyFrame = false, positionKnown = false, rewinding = false;
        bool draining = false, reachedEnd = false, streamFailed = false, broken = false;
        bool lengthWasCounted = false;
        bool lacksItsEnd = false; // the stream is shorter than its header says the file is

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegReader)
    };
}

//==============================================================================
FfmpegAudioFormat::FfmpegAudioFormat()
    : ReadOnlyAudioFormat (juce::String (formatName), juce::StringArray { ".mp3", ".wma" })
{
    silenceLibraryLog();
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

std::unique_ptr<ReadOnlyAudioFormat::Reader> FfmpegAudioFormat::makeReader (juce::InputStream* sourceStream)
{
    return std::make_unique<FfmpegReader> (sourceStream);
}

} // namespace tesseran
