#pragma once

namespace tesseran
{

/** The audition command word (`transportCommand`): the editor writes it, the audio callback takes it
    with an exchange against `none` once per block and hands it to the trigger driver. Plain ints, as
    the word is an atomic int. */
struct TransportCommand
{
    enum : int
    {
        none = 0,
        play = 1,             // from the start
        pause = 2,
        resume = 3,
        playFromPosition = 4, // from `requestedPosition`
        cueAtPosition = 5,    // at `requestedPosition`, staying paused (preset application only)
        stop = -1             // release the voice
    };
};

/** The audition state word (`transportState`): set by the editor's commands to the state they lead
    to, and from playing back to stopped by the audio callback once the voice has ended. */
struct TransportState
{
    enum : int
    {
        stopped = 0,
        playing = 1,
        paused = 2
    };
};

} // namespace tesseran
