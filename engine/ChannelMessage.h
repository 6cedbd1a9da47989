#pragma once

#include <juce_core/juce_core.h>

namespace tesseran
{

/** A MIDI channel message read from raw bytes, on any channel. Only three-byte messages count:
    longer ones are SysEx and shorter ones carry no note or controller. Audio thread; allocates
    nothing. */
struct ChannelMessage
{
    // The high nibble of the status byte is the message kind, the low one the channel; data bytes
    // carry seven bits.
    static constexpr int kindMask = 0xf0, dataMask = 0x7f;
    static constexpr int noteOffKind = 0x80, noteOnKind = 0x90, controllerKind = 0xb0;
    static constexpr int modWheelController = 1, allSoundOffController = 120, allNotesOffController = 123;
    static constexpr int numBytes = 3;
    static constexpr float largestDataValue = 127.0f;

    int kind = 0, number = 0, value = 0;

    /** False, leaving the message as it was, for anything but a three-byte message. */
    bool read (const juce::uint8* data, int size) noexcept
    {
        if (data == nullptr || size != numBytes)
            return false;

        kind = data[0] & kindMask;
        number = data[1] & dataMask;
        value = data[2] & dataMask;
        return true;
    }

    bool isNoteOn() const noexcept { return kind == noteOnKind && value > 0; }
    /** A note-off, or a note-on of velocity 0. */
    bool isNoteOff() const noexcept { return kind == noteOffKind || (kind == noteOnKind && value == 0); }
    bool isController (int controller) const noexcept { return kind == controllerKind && number == controller; }
    /** CC 123 (all notes off) or CC 120 (all sound off). */
    bool isAllNotesOff() const noexcept { return isController (allNotesOffController) || isController (allSoundOffController); }
};

} // namespace tesseran
