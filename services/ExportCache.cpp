// The export cache: finished WAV files under the user's temporary folder, found again by a key of
// their content, measured, cleared and pruned.

#include "services/AudioExportManager.h"

#include "platform/UserFolders.h"
#include "services/DatedFiles.h"
#include "services/FileInUse.h"
#include "services/WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

namespace tesseran
{

namespace
{
    constexpr int keySuffixDigits = 20;
    const juce::String defaultRenderBaseName { "VANTIL_Render" };
    const juce::String cacheWildcard { "*.wav" };

    // The drag-out WAV of the last few renders fits; older ones beyond it go first.
    constexpr juce::int64 cacheBudgetBytes = 512 * 1024 * 1024;
    // A file this young may still be written or dragged out, so the budget never deletes it.
    constexpr juce::int64 youngestPrunableAgeMs = 600 * 1000;

    void writeFlag (juce::OutputStream& stream, bool flag)
    {
        stream.writeByte (flag ? 1 : 0);
    }
} // namespace

juce::File AudioExportManager::exportCacheFolder()
{
    const auto temporaryFolder = userTemporaryFolder();

    if (temporaryFolder == juce::File())
        return {};

    return temporaryFolder.getChildFile ("VANTIL").getChildFile ("ExportCache");
}

juce::String AudioExportManager::exportCacheKey (const ExportSnapshot& snapshot, const ExportRequest& request)
{
    // Every value in a fixed order and width, little-endian, so that equal renders give equal bytes
    // on every machine. The destination is not among them: it only says where the audio goes.
    juce::MemoryOutputStream stream;
    stream.write (snapshot.state.getData(), snapshot.state.getSize());
    stream.writeString (snapshot.sample != nullptr ? snapshot.sample->fingerprint : juce::String()); // UTF-8 and a zero byte
    stream.writeDouble (snapshot.sampleRate);

    for (const auto mode : { request.scope, request.bitDepth, request.sampleRate, request.length, request.ending })
        stream.writeInt (mode);

    for (const auto value : { request.seconds, request.bars, request.maximumSeconds, request.loopCycles, request.bpm })
        stream.writeDouble (value);

    stream.writeInt (request.beatsPerBar);
    writeFlag (stream, request.normalize);
    writeFlag (stream, request.includeTail);
    writeFlag (stream, request.autoTail);

    for (const auto value : { request.tailSeconds, request.maximumTailSeconds, request.fadeSeconds })
        stream.writeDouble (value);

    return juce::SHA256 (stream.getData(), stream.getDataSize()).toHexString();
}

juce::File AudioExportManager::exportCacheFile (const juce::String& key, const juce::String& baseName)
{
    const auto folder = exportCacheFolder();

    if (folder == juce::File())
        return {};

    folder.createDirectory();

    const auto base = juce::File::createLegalFileName (baseName.isNotEmpty() ? baseName : defaultRenderBaseName);
    const auto suffix = key.isNotEmpty() ? key.substring (0, keySuffixDigits) : juce::Uuid().toString();
    return folder.getChildFile (base + "_" + suffix + ".wav");
}

bool AudioExportManager::isUsableWavFile (const juce::File& file)
{
    // The size comes first: it also keeps anything that is not a regular file with contents (a pipe
    // would block the reader) from being opened.
    if (file == juce::File() || ! file.existsAsFile() || file.getSize() <= bareWavHeaderBytes)
        return false;

    const auto reader = openWavReader (file);
    return reader != nullptr && reader->lengthInSamples > 0 && reader->sampleRate > 0.0 && reader->numChannels >= 1;
}

juce::int64 AudioExportManager::exportCacheSize()
{
    juce::int64 total = 0;

    for (const auto& cached : listDatedFiles (exportCacheFolder(), cacheWildcard))
        total += juce::jmax ((juce::int64) 0, cached.bytes);

    return total;
}

juce::Result AudioExportManager::clearExportCache()
{
    const auto folder = exportCacheFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return juce::Result::ok();

    // A running job's staging or temporary file counts as one that cannot be deleted.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (! FileInUse::deleteUnlessInUse (file))
            return juce::Result::fail ("One or more export-cache files are still in use");

    return juce::Result::ok();
}

void AudioExportManager::pruneExportCache (double maximumAgeSeconds)
{
    const auto folder = exportCacheFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return;

    const auto nowMs = juce::Time::currentTimeMillis();
    const auto oldestKeptMs = (double) nowMs - maximumAgeSeconds * 1000.0;

    for (const auto& cached : listDatedFiles (folder, cacheWildcard))
        if ((double) cached.modifiedMs < oldestKeptMs)
            FileInUse::deleteUnlessInUse (cached.file);

    auto remaining = listDatedFiles (folder, cacheWildcard);
    sortNewestFirst (remaining);
    juce::int64 keptBytes = 0;

    // A file that cannot be deleted (a running job's among them) is not counted either.
    for (const auto& cached : remaining)
    {
        const auto bytes = juce::jmax ((juce::int64) 0, cached.bytes);

        if (cached.modifiedMs < nowMs - youngestPrunableAgeMs && keptBytes + bytes > cacheBudgetBytes)
            FileInUse::deleteUnlessInUse (cached.file);
        else
            keptBytes += bytes;
    }
}

} // namespace tesseran
