#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "services/ExportRequest.h"

namespace tesseran
{

/** Offline render to WAV files and the export cache that the drag-out WAV reuses.

    The static functions below are the stateless side: planning a render from a snapshot and a
    request, the cache's content key and file names, the test of a usable WAV, and measuring, clearing
    and pruning the cache. They keep nothing between calls and are reentrant: planning and the key run
    on the message thread and on the export worker; the cache functions touch only the file system and
    may meet a render writing into the folder (a file still open there is left). */
class AudioExportManager
{
public:
    //==============================================================================
    /** The durations and the estimated size of a render; the default plan (not valid) when there is no
        sample with frames and a rate, or the state is not a readable project state. */
    static ExportPlan planExport (const ExportSnapshot& snapshot, const ExportRequest& request);

    /** The rate of the render: the processor's rate, or the sample's own when the request asks for it,
        held inside 8000 .. 768000 Hz; 0 when that rate is not a finite number. */
    static double resolveSampleRate (const ExportSnapshot& snapshot, const ExportRequest& request);

    /** Source seconds after the time stretch of the engine that the state selects. */
    static double stretchedSeconds (const juce::ValueTree& state, double sourceSeconds);

    /** The effect tail after the body: none, the manual length, or an estimate from the delay and
        reverb settings of the state; never more than the request's maximum or a minute. */
    static double estimateTailSeconds (const juce::ValueTree& state, const ExportRequest& request);

    /** The value when it is finite and above 0, else the fallback. */
    static double positiveOr (double value, double fallback) noexcept;

    //==============================================================================
    /** "VANTIL"/"ExportCache" under the user's temporary folder; an empty File when there is no such
        folder, and then every cache function below skips or fails with its own text. */
    static juce::File exportCacheFolder();

    /** SHA-256 of everything that decides a render's audio: the state blob, the sample file's
        fingerprint, the processor's rate and every request field but the destination. 64 lower-case
        hexadecimal digits. */
    static juce::String exportCacheKey (const ExportSnapshot& snapshot, const ExportRequest& request);

    /** The cache file for a key (created folder, legal base name, "_", the key's first 20 digits or a
        fresh random suffix for an empty key, ".wav"); an empty File when there is no cache folder. */
    static juce::File exportCacheFile (const juce::String& key, const juce::String& baseName);

    /** A file that opens as a WAV with frames, a rate and a channel, larger than a bare header. */
    static bool isUsableWavFile (const juce::File& file);

    /** Bytes of the "*.wav" files directly in the cache folder. */
    static juce::int64 exportCacheSize();

    /** Deletes every file directly in the cache folder, stopping at the first that cannot be deleted
        ("One or more export-cache files are still in use"). The folder stays. */
    static juce::Result clearExportCache();

    /** Deletes cached WAVs older than the maximum age, then, newest first, every WAV older than ten
        minutes that would take the cache above 512 MiB. Failures are passed over. */
    static void pruneExportCache (double maximumAgeSeconds);
};

} // namespace tesseran
