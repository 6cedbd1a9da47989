/*
 * Rewrites the header of an encoded audio file held in memory so that it states a different frame
 * count and, for most formats, a different sample rate, and damages FLAC and MP3 streams in small,
 * chosen ways. Each public function wraps the block in Bytes, finds what it needs by walking
 * chunks, Ogg pages or MP3 frames, or by searching for a marker, then edits fields in place with
 * the endian helpers; each read and write is range-checked through Bytes::has first. Ogg pages
 * carry their own checksum, so an edited page is resealed after the edit. A stated rate of 0
 * leaves the rate as it is, and a structure that is not found makes the function return false
 * before it writes anything.
 */
#include "support/HeaderForgery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace tesseran::test
{

namespace
{
    using juce::uint8;
    using juce::uint32;
    using juce::uint64;

    // has checks a range without computing offset + count, which could wrap: with size 10, has(8,
    // 2) holds while has(8, 3) and has(11, 0) do not.
    struct Bytes
    {
        uint8* data;
        size_t size;

        bool has (size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
    };

    Bytes view (juce::MemoryBlock& block) { return { static_cast<uint8*> (block.getData()), block.getSize() }; }

    // Returns the first match at or after from; the pattern's terminating zero is not compared.
    std::optional<size_t> find (Bytes bytes, const char* pattern, size_t from = 0)
    {
        const auto length = std::strlen (pattern);

        for (auto i = from; bytes.has (i, length); ++i)
            if (std::memcmp (bytes.data + i, pattern, length) == 0)
                return i;

        return std::nullopt;
    }

    // The same search for a 16-byte binary pattern, which may hold zero bytes and so cannot go
    // through strlen.
    std::optional<size_t> find (Bytes bytes, const uint8 (&pattern)[16])
    {
        for (size_t i = 0; bytes.has (i, sizeof (pattern)); ++i)
            if (std::memcmp (bytes.data + i, pattern, sizeof (pattern)) == 0)
                return i;

        return std::nullopt;
    }

    uint64 readLittleEndian (const uint8* p, int count)
    {
        uint64 value = 0;
        // The last byte is shifted in first and ends up most significant: bytes 34 12 with count 2
        // read as 0x1234.
        for (int i = count; --i >= 0;)
            value = (value << 8) | p[i];
        return value;
    }

    uint64 readBigEndian (const uint8* p, int count)
    {
        uint64 value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    void writeLittleEndian (uint8* p, uint64 value, int count)
    {
        // Lowest byte first; bits beyond count bytes are dropped, truncating the value to the
        // field's width.
        for (int i = 0; i < count; ++i, value >>= 8)
            p[i] = (uint8) (value & 0xff);
    }

    void writeBigEndian (uint8* p, uint64 value, int count)
    {
        for (int i = count; --i >= 0; value >>= 8)
            p[i] = (uint8) (value & 0xff);
    }

    // The chunk of that id among the chunks from `from` on: 4-byte id, 4-byte size, data padded to even.
    std::optional<size_t> findChunk (Bytes bytes, const char* id, size_t from, bool bigEndianSizes)
    {
        // Callers start at 12 to pass the file header (id, size, form type); a chunk not met
        // before the walk runs off the end gives nullopt.
        for (auto offset = from; bytes.has (offset, 8);)
        {
            if (std::memcmp (bytes.data + offset, id, 4) == 0)
                return offset;

            const auto size = bigEndianSizes ? readBigEndian (bytes.data + offset + 4, 4)
                                             : readLittleEndian (bytes.data + offset + 4, 4);
            // Chunk data is padded to an even length, so a chunk declaring 17 bytes advances the
            // walk by 8 + 17 + 1 = 26.
            offset += 8 + (size_t) size + (size_t) (size & 1);
        }

        return std::nullopt;
    }

    //==============================================================================
    bool forgeWav (Bytes bytes, juce::int64 frames, uint32 rate)
    {
        const auto fmt = findChunk (bytes, "fmt ", 12, false);
        const auto data = findChunk (bytes, "data", 12, false);

        // The fmt data must hold 16 bytes: rate, byte rate and block align sit 12, 16 and 20 bytes
        // from the chunk's id.
        if (! fmt || ! data || ! bytes.has (*fmt + 8, 16))
            return false;

        const auto blockAlign = readLittleEndian (bytes.data + *fmt + 20, 2);

        if (rate > 0)
        {
            writeLittleEndian (bytes.data + *fmt + 12, rate, 4);
            // The byte rate follows the new rate: 48000 with a block align of 4 gives 192000.
            writeLittleEndian (bytes.data + *fmt + 16, (uint64) rate * blockAlign, 4);
        }

        // The data size states the frame count in bytes, whatever audio follows: 1000 frames of
        // stereo 16-bit give 4000.
        writeLittleEndian (bytes.data + *data + 4, (uint64) frames * blockAlign, 4);
        return true;
    }

    // AIFF keeps its rate as an 80-bit extended float: exponent, then a 64-bit mantissa with its top bit set.
    void writeExtended (uint8* p, uint32 value)
    {
        // exponent stops at the highest set bit, so value must not be 0; the caller passes only
        // rates above 0.
        auto exponent = 31;
        while ((value & (1u << exponent)) == 0)
            --exponent;

        // For 44100 the highest bit is 15, so the exponent field is 16383 + 15 = 16398 and the
        // mantissa is 44100 shifted left by 48, its top bit at bit 63.
        writeBigEndian (p, (uint64) (16383 + exponent), 2);
        writeBigEndian (p + 2, (uint64) value << (63 - exponent), 8);
    }

    bool forgeAiff (Bytes bytes, juce::int64 frames, uint32 rate)
    {
        const auto comm = findChunk (bytes, "COMM", 12, true);
        const auto ssnd = findChunk (bytes, "SSND", 12, true);

        // COMM's data holds channels (2 bytes), frame count (4), sample size (2) and the 10-byte
        // rate, 18 bytes in all.
        if (! comm || ! ssnd || ! bytes.has (*comm + 8, 18))
            return false;

        const auto channels = readBigEndian (bytes.data + *comm + 8, 2);
        const auto bits = readBigEndian (bytes.data + *comm + 14, 2);

        writeBigEndian (bytes.data + *comm + 10, (uint64) frames, 4);
        // SSND's size covers its 8 bytes of offset and block size plus the samples: 100 frames of
        // stereo 16-bit give 8 + 400 = 408.
        writeBigEndian (bytes.data + *ssnd + 4, 8 + (uint64) frames * channels * (bits / 8), 4);

        if (rate > 0)
            writeExtended (bytes.data + *comm + 16, rate);

        return true;
    }

    // "fLaC", then the STREAMINFO block (always first): its rate (20 bits), channels less 1 (3 bits),
    // sample size less 1 (5 bits) and total frame count (36 bits) share one big-endian 64-bit word
    // 10 bytes into the block.
    constexpr size_t flacFieldsOffset = 4 + 4 + 10;

    bool hasFlacStreamInfo (Bytes bytes)
    {
        // Needs 26 bytes, the "fLaC" marker and a first metadata block of type 0; the top bit, the
        // last-block flag, is ignored.
        return bytes.has (0, flacFieldsOffset + 8) && std::memcmp (bytes.data, "fLaC", 4) == 0 && (bytes.data[4] & 0x7f) == 0;
    }

    bool forgeFlac (Bytes bytes, juce::int64 frames, uint32 rate)
    {
        constexpr auto word = flacFieldsOffset;

        if (! hasFlacStreamInfo (bytes))
            return false;

        auto fields = readBigEndian (bytes.data + word, 8);
        // Only the low 36 bits hold the count, so a larger count keeps just those bits; the rate
        // takes the top 20 bits, 44 to 63.
        const auto totalMask = (uint64 { 1 } << 36) - 1;
        fields = (fields & ~totalMask) | ((uint64) frames & totalMask);

        if (rate > 0)
            fields = (fields & ~(uint64 { 0xfffff } << 44)) | ((uint64) rate << 44);

        writeBigEndian (bytes.data + word, fields, 8);
        return true;
    }

    juce::uint8 flacHeaderChecksum (const uint8* header, size_t size)
    {
        juce::uint8 crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            // A bitwise CRC over the header bytes, most significant bit first, starting from zero.
            crc ^= header[i];

            for (int bit = 0; bit < 8; ++bit)
                crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }

        return crc;
    }

    // True when a FLAC frame header starts here: the sync code, then fields whose own checksum
    // (CRC-8 over the header) matches, which a chance pattern in the audio data hardly ever has.
    bool isFlacFrameHeader (Bytes bytes, size_t offset)
    {
        // The first byte and the second, its lowest bit masked, must form the sync code, with 16
        // bytes available for the fields.
        if (! bytes.has (offset, 16) || bytes.data[offset] != 0xff || (bytes.data[offset + 1] & 0xfe) != 0xf8)
            return false;

        const auto blockSizeCode = bytes.data[offset + 2] >> 4;
        const auto rateCode = bytes.data[offset + 2] & 0x0f;

        // The frame or sample number, UTF-8 coded: the leading ones of its first byte give its length.
        size_t numberBytes = 0;
        // A first byte of 0xC3 has two leading ones, so the number takes 2 bytes; a byte with none
        // still counts as 1 through the max below.
        for (auto lead = bytes.data[offset + 4]; (lead & 0x80) != 0; lead = (uint8) (lead << 1))
            ++numberBytes;

        // Four fixed bytes, the number, then the extra bytes that block-size codes 6 and 7 and
        // rate codes 12 to 14 add: a 2-byte number with codes 7 and 12 makes 4 + 2 + 2 + 1 = 9
        // bytes, and the checksum is the byte right after.
        auto size = 4 + std::max (numberBytes, (size_t) 1);
        size += blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
        size += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;

        return bytes.has (offset, size + 1) && flacHeaderChecksum (bytes.data + offset, size) == bytes.data[offset + size];
    }

    //==============================================================================
    struct OggPage
    {
        size_t offset, headerSize, size;
    };

    std::optional<OggPage> oggPageAt (Bytes bytes, size_t offset)
    {
        if (! bytes.has (offset, 27) || std::memcmp (bytes.data + offset, "OggS", 4) != 0)
            return std::nullopt;

        // Byte 26 counts the segment table's entries, whose sum is the body's length: segments of
        // 255, 255 and 10 give a 30-byte header and a 550-byte page.
        const auto segments = (size_t) bytes.data[offset + 26];
        if (! bytes.has (offset + 27, segments))
            return std::nullopt;

        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += bytes.data[offset + 27 + i];

        const OggPage page { offset, 27 + segments, 27 + segments + body };
        // A page whose body runs past the block's end does not count as a page.
        return bytes.has (offset, page.size) ? std::optional<OggPage> (page) : std::nullopt;
    }

    void resealOggPage (Bytes bytes, const OggPage& page)
    {
        auto* start = bytes.data + page.offset;
        // The checksum field must be zero while the checksum is computed, so it is cleared before
        // and filled after.
        writeLittleEndian (start + 22, 0, 4);
        writeLittleEndian (start + 22, oggPageChecksum (start, page.size), 4);
    }

    bool forgeOgg (Bytes bytes, juce::int64 frames, uint32 rate)
    {
        const auto first = oggPageAt (bytes, 0);
        if (! first)
            return false;

        auto last = *first;
        // Pages are walked while each parses; the last one that parses gets the frame count as its
        // granule position, 6 bytes in.
        for (auto page = first; page; page = oggPageAt (bytes, page->offset + page->size))
            last = *page;

        if (rate > 0)
        {
            // The identification header: packet type 1, "vorbis", version, channels, rate.
            const auto packet = first->offset + first->headerSize;
            // The rate sits 12 bytes into the identification packet: after the type byte,
            // "vorbis", a 4-byte version and the channel byte.
            if (! bytes.has (packet, 16) || bytes.data[packet] != 1 || std::memcmp (bytes.data + packet + 1, "vorbis", 6) != 0)
                return false;

            writeLittleEndian (bytes.data + packet + 12, rate, 4);
            // When the first page is also the last, the reseal below covers the granule change
            // too.
            resealOggPage (bytes, *first);
        }

        writeLittleEndian (bytes.data + last.offset + 6, (uint64) frames, 8);
        resealOggPage (bytes, last);
        return true;
    }

    //==============================================================================
    bool forgeMp3 (Bytes bytes, juce::int64 frames, uint32 rate)
    {
        if (rate > 0)
            return false;

        auto tag = find (bytes, "Xing");
        if (! tag)
            tag = find (bytes, "Info");

        // The flags word follows the tag's 4-byte name; its lowest bit says a frame count is
        // present at 8.
        if (! tag || ! bytes.has (*tag, 12) || (readBigEndian (bytes.data + *tag + 4, 4) & 1) == 0)
            return false;

        constexpr juce::int64 framesPerMpegFrame = 1152;
        // The tag counts MPEG frames of 1152 samples, rounded up: 44100 frames give 39.
        writeBigEndian (bytes.data + *tag + 8, (uint64) ((frames + framesPerMpegFrame - 1) / framesPerMpegFrame), 4);
        return true;
    }

    bool forgeWma (Bytes bytes, juce::int64 frames, uint32 rate)
    {
        // GUIDs as the file stores them.
        static const uint8 fileProperties[16] { 0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11,
                                                0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 };
        static const uint8 streamProperties[16] { 0x91, 0x07, 0xdc, 0xb7, 0xb7, 0xa9, 0xcf, 0x11,
                                                  0x8e, 0xe6, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 };

        // Each pattern is searched across the whole file, and its first match is used.
        const auto file = find (bytes, fileProperties);
        const auto stream = find (bytes, streamProperties);

        // The stream's type-specific data (a WAVEFORMATEX) starts 78 bytes into its object.
        if (! file || ! stream || ! bytes.has (*file, 88) || ! bytes.has (*stream + 78, 8))
            return false;

        auto* waveFormatRate = bytes.data + *stream + 78 + 4;

        // The rate is written before it is read back below, so a forged rate also shapes the
        // duration: 44100 frames at 44100 Hz give 10^7 units, and a 3000 ms preroll adds 3 * 10^7.
        if (rate > 0)
            writeLittleEndian (waveFormatRate, rate, 4);

        // Durations in 100 ns units, both including the preroll (milliseconds).
        const auto statedRate = (double) readLittleEndian (waveFormatRate, 4);
        const auto prerollMs = readLittleEndian (bytes.data + *file + 80, 8);
        const auto duration = (uint64) std::llround ((double) frames / statedRate * 1.0e7) + prerollMs * 10000;
        // Both durations, 64 and 72 bytes into the object, get the same value; the preroll's 8
        // bytes at 80 explain the 88-byte check.
        writeLittleEndian (bytes.data + *file + 64, duration, 8);
        writeLittleEndian (bytes.data + *file + 72, duration, 8);
        return true;
    }
}

//==============================================================================
bool forgeHeader (juce::MemoryBlock& block, const juce::String& extension, juce::int64 statedFrames, juce::uint32 statedRate)
{
    const auto bytes = view (block);
    // The extension is compared lower-cased and with its dot, so ".WAV" picks the WAV forger; any
    // other extension returns false.
    const auto kind = extension.toLowerCase();

    if (kind == ".wav")  return forgeWav (bytes, statedFrames, statedRate);
    if (kind == ".aiff" || kind == ".aif") return forgeAiff (bytes, statedFrames, statedRate);
    if (kind == ".flac") return forgeFlac (bytes, statedFrames, statedRate);
    if (kind == ".ogg")  return forgeOgg (bytes, statedFrames, statedRate);
    if (kind == ".mp3")  return forgeMp3 (bytes, statedFrames, statedRate);
    if (kind == ".wma")  return forgeWma (bytes, statedFrames, statedRate);

    return false;
}

bool forgeFlacSampleFormat (juce::MemoryBlock& block, int channels, int bitsPerSample)
{
    const auto bytes = view (block);

    if (! hasFlacStreamInfo (bytes))
        return false;

    // Channels less 1 take bits 41 to 43 and sample size less 1 bits 36 to 40, cleared first: 2
    // channels of 16 bits set 1 << 41 and 15 << 36.
    auto fields = readBigEndian (bytes.data + flacFieldsOffset, 8);
    fields &= ~(uint64 { 0xff } << 36);
    fields |= ((uint64) (channels - 1) << 41) | ((uint64) (bitsPerSample - 1) << 36);
    writeBigEndian (bytes.data + flacFieldsOffset, fields, 8);
    return true;
}

bool changeFlacFrameChecksum (juce::MemoryBlock& block)
{
    const auto bytes = view (block);

    // A frame's last byte is its checksum's, right before the next frame's header.
    for (auto offset = bytes.size / 2; bytes.has (offset, 16); ++offset)
    {
        // Starting from the middle puts the header found past the metadata with a frame before it;
        // one bit of that frame's last byte flips and the length stays.
        if (isFlacFrameHeader (bytes, offset))
        {
            bytes.data[offset - 1] ^= 0x01;
            return true;
        }
    }

    return false;
}

namespace
{
    // Where the first whole frame after the middle of the file starts and ends.
    std::optional<std::pair<size_t, size_t>> findFlacFrameAfterTheMiddle (Bytes bytes)
    {
        std::optional<size_t> start;

        // The first header at or after the middle starts the frame and the next header ends it;
        // without a next header there is no frame.
        for (auto offset = bytes.size / 2; bytes.has (offset, 16); ++offset)
        {
            if (! isFlacFrameHeader (bytes, offset))
                continue;

            if (start)
                return std::pair (*start, offset);

            start = offset;
        }

        return std::nullopt;
    }
}

bool removeFlacFrame (juce::MemoryBlock& block)
{
    const auto frame = findFlacFrameAfterTheMiddle (view (block));

    if (frame)
        block.removeSection (frame->first, frame->second - frame->first);

    return frame.has_value();
}

bool repeatFlacFrame (juce::MemoryBlock& block)
{
    const auto frame = findFlacFrameAfterTheMiddle (view (block));

    if (frame)
    {
        // The frame is copied out first, since insert may reallocate the block and leave a pointer
        // into it dangling; the copy goes right after the original.
        const juce::MemoryBlock copy (static_cast<const char*> (block.getData()) + frame->first, frame->second - frame->first);
        block.insert (copy.getData(), copy.getSize(), frame->second);
    }

    return frame.has_value();
}

namespace
{
    // An MPEG-1 Layer III frame header at the offset: its length in bytes, and where its side
    // information starts and whether it holds one channel.
    struct Mp3Frame
    {
        size_t length, sideInformation;
        bool mono;
    };

    std::optional<Mp3Frame> readMp3FrameHeader (Bytes bytes, size_t offset)
    {
        static constexpr int kilobitsPerSecond[16] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
        static constexpr int rates[4] { 44100, 48000, 32000, 0 };

        if (! bytes.has (offset, 4))
            return std::nullopt;

        const auto* header = bytes.data + offset;

        // The sync word, MPEG-1, Layer III.
        if (header[0] != 0xff || (header[1] & 0xfe) != 0xfa)
            return std::nullopt;

        const auto kilobits = kilobitsPerSecond[header[2] >> 4];
        const auto rate = rates[(header[2] >> 2) & 3];

        if (kilobits == 0 || rate == 0)
            return std::nullopt;

        const auto hasChecksum = (header[1] & 1) == 0;
        // The padding bit adds one byte: 128 kb/s at 44100 Hz gives 144000 * 128 / 44100 = 417
        // bytes in integer division, or 418 padded.
        const auto length = (size_t) (144000 * kilobits / rate + ((header[2] >> 1) & 1));
        // A cleared protection bit means a 2-byte checksum follows the 4-byte header, moving the
        // side information to 6 bytes in.
        return Mp3Frame { length, offset + (hasChecksum ? 6u : 4u), (header[3] >> 6) == 3 };
    }

    // Where the frames start: after an ID3v2 tag, whose size is stored in 7-bit bytes.
    size_t firstMp3FrameOffset (Bytes bytes)
    {
        constexpr size_t id3HeaderBytes = 10;

        if (! bytes.has (0, id3HeaderBytes) || std::memcmp (bytes.data, "ID3", 3) != 0)
            return 0;

        // Four 7-bit bytes: 00 00 02 01 give 2 * 128 + 1 = 257, so the frames start at 267.
        size_t size = 0;
        for (int i = 6; i < 10; ++i)
            size = (size << 7) | (bytes.data[i] & 0x7f);

        return id3HeaderBytes + size;
    }
}

bool changeMp3SideInformation (juce::MemoryBlock& block, Mp3SideInformationField field, int change)
{
    const auto bytes = view (block);

    for (auto offset = firstMp3FrameOffset (bytes); bytes.has (offset, 4);)
    {
        const auto frame = readMp3FrameHeader (bytes, offset);

        if (! frame)
            return false;

        // Frames in the first half are only passed over, so the change lands in the first frame
        // starting at or after the middle.
        if (offset < bytes.size / 2)
        {
            offset += frame->length;
            continue;
        }

        // The side information: main_data_begin (9 bits), private bits (5 mono, 3 stereo), the
        // scale-factor selection (4 bits a channel), then for the first granule's first channel
        // part2_3_length (12 bits), big_values (9 bits) and the global gain (8 bits).
        const auto bigValuesBit = 9 + (frame->mono ? 5 + 4 : 3 + 8) + 12;
        // Mono big_values starts at bit 9 + 9 + 12 = 30 and stereo at 9 + 11 + 12 = 32; the global
        // gain starts 9 bits later.
        const auto [firstBit, bits] = field == Mp3SideInformationField::bigValues ? std::pair (bigValuesBit, 9)
                                                                                  : std::pair (bigValuesBit + 9, 8);
        const auto fieldOffset = frame->sideInformation + (size_t) firstBit / 8;
        // Three bytes, read as one big-endian word, hold any field of 9 bits or fewer from any bit
        // of its first byte: mono big_values starts at byte 3, bit 6, so shift = 24 - 6 - 9 = 9.
        const auto shift = 24 - firstBit % 8 - bits;
        const auto mask = (1u << bits) - 1;

        if (! bytes.has (fieldOffset, 3))
            return false;

        auto word = (uint32) readBigEndian (bytes.data + fieldOffset, 3);
        const auto value = (word >> shift) & mask;
        // The new value is clamped to the field's range (0 to 511 or 0 to 255), and false comes
        // back when the clamp leaves it as it was.
        const auto changed = (uint32) juce::jlimit (0, (int) mask, (int) value + change);
        word = (word & ~(mask << shift)) | (changed << shift);
        writeBigEndian (bytes.data + fieldOffset, word, 3);
        return changed != value;
    }

    return false;
}

juce::uint32 oggPageChecksum (const juce::uint8* page, size_t size)
{
    // A bitwise CRC over the whole page, most significant bit first, starting from zero with no
    // final inversion; resealOggPage zeroes the stored checksum before calling it.
    uint32 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (uint32) page[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

} // namespace tesseran::test
