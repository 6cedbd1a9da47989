#include "platform/CheckedOggVorbisFormat.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace tesseran
{

namespace
{
    constexpr int pageCheckChunkBytes = 1 << 16;

    /** Walks every page of the stream (from origin to its end) and says whether the stream is whole:
        no bytes between or inside the pages of an open logical stream fail their checksum, no page
        of one is missing (page numbers run on), and every stream that begins also ends with a page
        that closes it. The decoder itself skips a damaged page without a word, and a file cut short
        simply ends. Bytes outside every stream (a tag after the last one) are allowed. Leaves the
        position anywhere. */
    bool pagesAreWhole (juce::InputStream& in, juce::int64 origin)
    {
        if (! in.setPosition (origin))
            return false;

        ogg_sync_state sync;
        ogg_sync_init (&sync);

        // Each open stream's serial number and the page number that must come next.
        std::vector<std::pair<int, long>> openStreams;
        auto whole = true;

        const auto checkPage = [&openStreams] (ogg_page& page)
        {
            const auto serial = ogg_page_serialno (&page);
            const auto number = ogg_page_pageno (&page);
            auto found = std::find_if (openStreams.begin(), openStreams.end(), [serial] (const auto& s) { return s.first == serial; });

            if (ogg_page_bos (&page) != 0)
            {
                if (found != openStreams.end())
                    return false;

                found = openStreams.emplace (openStreams.end(), serial, number);
            }
            else if (found == openStreams.end() || found->second != number)
            {
                return false;
            }

            ++found->second;

            if (ogg_page_eos (&page) != 0)
                openStreams.erase (found);

            return true;
        };

        for (;;)
        {
            ogg_page page;
            const auto result = ogg_sync_pageseek (&sync, &page);

            if (result > 0)
                whole = checkPage (page);
            else if (result < 0)
                whole = openStreams.empty();
            else if (auto* buffer = ogg_sync_buffer (&sync, pageCheckChunkBytes))
            {
                const auto got = in.read (buffer, pageCheckChunkBytes);

                if (got <= 0)
                    break;

                ogg_sync_wrote (&sync, got);
            }
            else
            {
                whole = false;
            }

            if (! whole)
                break;
        }

        ogg_sync_clear (&sync);
        return whole && openStreams.empty();
    }

    //==============================================================================
    class VorbisReader final : public ReadOnlyAudioFormat::Reader
    {
    public:
        explicit VorbisReader (juce::InputStream* sourceStream)
            : ReadOnlyAudioFormat::Reader (sourceStream, CheckedOggVorbisFormat::formatName),
              streamOrigin (sourceStream->getPosition())
        {
            usesFloatingPointData = true;
            bitsPerSample = 32;
        }

        ~VorbisReader() override
        {
            if (opened)
                ov_clear (&file);
        }

        /** Opens the stream; false when it is no seekable Vorbis stream with one rate and channel count,
            or when a damaged stream has not one whole frame. */
        bool open() override
        {
            damaged = ! pagesAreWhole (*input, streamOrigin);

            if (! input->setPosition (streamOrigin))
                return false;

            const ov_callbacks callbacks { readInput, seekInput, nullptr, tellInput };

            if (ov_open_callbacks (this, &file, nullptr, 0, callbacks) != 0)
                return false; // the library has cleared the file

            opened = true;
            const auto* first = ov_info (&file, 0);

            if (ov_seekable (&file) == 0 || first == nullptr || first->channels < 1 || first->rate < 1)
                return false;

            for (long link = 1; link < ov_streams (&file); ++link)
            {
                const auto* info = ov_info (&file, (int) link);

                if (info == nullptr || info->channels != first->channels || info->rate != first->rate)
                    return false;
            }

            const auto total = ov_pcm_total (&file, -1);

            if (total < 0 || (damaged && total == 0))
                return false;

            numChannels = (unsigned int) first->channels;
            sampleRate = (double) first->rate;
            lengthInSamples = total;
            return true;
        }

        bool readFrames (int* const* destSamples, int numDestChannels, int destOffset, juce::int64 startSampleInFile,
                         int remaining) override
        {
            if (! damaged && startSampleInFile != position)
            {
                position = ov_pcm_seek (&file, startSampleInFile) == 0 ? startSampleInFile : -1;
                damaged = position < 0;
            }

            while (remaining > 0 && ! damaged)
            {
                float** pcm = nullptr;
                int link = 0;
                const auto got = ov_read_float (&file, &pcm, remaining, &link);

                // 0 is the end of the stream, before the length its last page states.
                if (got <= 0)
                {
                    damaged = got < 0;
                    break;
                }

                for (int ch = 0; ch < juce::jmin (numDestChannels, (int) numChannels); ++ch)
                    if (auto* dest = reinterpret_cast<float*> (destSamples[ch]))
                        juce::FloatVectorOperations::copy (dest + destOffset, pcm[ch], (int) got);

                position += got;
                destOffset += (int) got;
                remaining -= (int) got;
            }

            if (remaining > 0)
            {
                clearDestination (destSamples, numDestChannels, destOffset, remaining);
                return false;
            }

            return true;
        }

    private:

        //==============================================================================
        // The library's callbacks. Positions it sees are relative to where the stream stood at opening.
        static VorbisReader& self (void* dataSource) { return *static_cast<VorbisReader*> (dataSource); }

        static size_t readInput (void* buffer, size_t size, size_t count, void* dataSource)
        {
            if (size == 0)
                return 0;

            const auto wanted = (int) std::min (size * count, (size_t) std::numeric_limits<int>::max());
            const auto got = self (dataSource).input->read (buffer, wanted);
            return got > 0 ? (size_t) got / size : 0;
        }

        static int seekInput (void* dataSource, ogg_int64_t offset, int whence)
        {
            auto& reader = self (dataSource);
            auto& in = *reader.input;
            juce::int64 base = 0;

            if (whence == SEEK_CUR)
                base = in.getPosition() - reader.streamOrigin;
            else if (whence == SEEK_END)
                base = in.getTotalLength() - reader.streamOrigin;
            else if (whence != SEEK_SET)
                return -1;

            const auto target = base + offset;
            return target >= 0 && in.setPosition (reader.streamOrigin + target) ? 0 : -1;
        }

        static long tellInput (void* dataSource)
        {
            auto& reader = self (dataSource);
            return (long) (reader.input->getPosition() - reader.streamOrigin);
        }

        //==============================================================================
        const juce::int64 streamOrigin;
        OggVorbis_File file {};
        bool opened = false;
        bool damaged = false; // once known, no read succeeds: which frames the damage touched is unknown
        juce::int64 position = 0; // the frame the decoder delivers next

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorbisReader)
    };
}

//==============================================================================
CheckedOggVorbisFormat::CheckedOggVorbisFormat()
    : ReadOnlyAudioFormat (juce::String (formatName), juce::StringArray { ".ogg" })
{
}

CheckedOggVorbisFormat::~CheckedOggVorbisFormat() = default;

std::unique_ptr<ReadOnlyAudioFormat::Reader> CheckedOggVorbisFormat::makeReader (juce::InputStream* sourceStream)
{
    return std::make_unique<VorbisReader> (sourceStream);
}

} // namespace tesseran
