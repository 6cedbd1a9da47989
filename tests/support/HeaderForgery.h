#pragma once

#include <juce_core/juce_core.h>

namespace tesseran::test
{

/** Rewrites the header of an encoded audio file, held in memory, so that it states statedFrames
    frames and, when statedRate is above 0, that sample rate; the audio itself is left as it is.
    Checksums that cover the changed bytes (Ogg pages) are recomputed, so that only the lie remains.

    The extension names the format and the fields changed:
    - .wav: the fmt chunk's rate and byte rate, the data chunk's size;
    - .aiff: the COMM chunk's frame count and rate, the SSND chunk's size;
    - .flac: the STREAMINFO block's rate and total frame count (0 states no length);
    - .ogg: the identification header's rate and the last page's granule position;
    - .mp3: the Xing header's frame count (MPEG-1 frames of 1152); its rate cannot be forged;
    - .wma: the ASF file properties' play duration and the audio stream's rate.
    Returns false when the fields are not found or the rate cannot be forged. */
bool forgeHeader (juce::MemoryBlock& bytes, const juce::String& extension, juce::int64 statedFrames,
                  juce::uint32 statedRate = 0);

/** Rewrites a FLAC file's STREAMINFO block to state that channel count (1 to 8) and sample size
    (4 to 32 bits); its frames keep their own. False when the block is not found. */
bool forgeFlacSampleFormat (juce::MemoryBlock& bytes, int channels, int bitsPerSample);

/** Changes one bit of the checksum that ends a FLAC frame, the first frame that ends after the
    middle of the file; the frame itself and every other byte stay whole. False when no frame is found. */
bool changeFlacFrameChecksum (juce::MemoryBlock& bytes);

/** Removes the first whole FLAC frame that starts after the middle of the file, as a faulty copy
    could; the frames around it stay whole. False when no frame is found. */
bool removeFlacFrame (juce::MemoryBlock& bytes);

/** Writes that frame twice in a row instead, as a faulty copy could. False when no frame is found. */
bool repeatFlacFrame (juce::MemoryBlock& bytes);

/** Fields of an MP3 frame's side information, which no checksum covers unless the frame carries one. */
enum class Mp3SideInformationField
{
    bigValues, // the count of value pairs in the big-values region: above 288 the decoder refuses the frame
    globalGain // the granule's gain, in steps of 1.5 dB: the frame still decodes
};

/** Adds change to a field of the first granule's first channel, held within the field's range, in
    the first MPEG-1 Layer III frame that starts after the middle of an MP3 file, as one damaged byte
    can. False when no such frame is found or the field does not change. */
bool changeMp3SideInformation (juce::MemoryBlock& bytes, Mp3SideInformationField field, int change);

/** The checksum of an Ogg page (CRC-32, polynomial 0x04c11db7, no reflection, initial value 0),
    taken over the page with its checksum field as zeros. */
juce::uint32 oggPageChecksum (const juce::uint8* page, size_t size);

} // namespace tesseran::test
