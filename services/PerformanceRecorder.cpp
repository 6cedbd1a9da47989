#include "services/PerformanceRecorder.h"

#include "core/SampleRate.h"
#include "platform/UserFolders.h"
#include "platform/VolumeSpace.h"
#include "services/DatedFiles.h"
#include "services/WavFiles.h"

#include <cmath>

namespace tesseran
{

namespace
{
    constexpr double shortestLimitSeconds = 0.01, longestLimitSeconds = 3600.0;

    constexpr int takeChannels = 2, takeBitsPerSample = 24;
    constexpr juce::int64 bytesPerTakeFrame = takeChannels * takeBitsPerSample / 8;
    constexpr int streamBufferBytes = 32768;
    // Several seconds of audio at ordinary rates, so that a slow disk never stalls the audio thread.
    constexpr int fifoSamplesPerChannel = 262144;

    // Takes pile up in the temporary folder: a week's worth, within 1 GiB, but never one of the last
    // hour, which the user may still be dragging out or saving.
    constexpr double takeCacheMaximumAgeSeconds = 7 * 24 * 3600.0;
    constexpr juce::int64 takeCacheBudgetBytes = 1024 * 1024 * 1024;
    constexpr double youngestPrunableAgeSeconds = 3600.0;

    constexpr int recentTakeCount = 5;
    constexpr int shutdownWaitMs = 10000;

    // A take needs room for its first second at least (all of a shorter one): on a disk with less it
    // would be cut off as it starts, so the start is refused as on a full disk.
    constexpr double leastRoomSeconds = 1.0;

    const juce::String takeWildcard { "*.wav" };

    // Frames of audio that a closed take really holds: the WAV header's count, but no more than the
    // bytes after the header can carry, since the header may count audio that the disk then refused.
    juce::int64 framesOnDisk (const juce::File& file, juce::int64 dataStartBytes)
    {
        const auto reader = openWavReader (file);

        if (reader == nullptr)
            return 0;

        const auto framesInData = juce::jmax ((juce::int64) 0, file.getSize() - dataStartBytes) / bytesPerTakeFrame;
        return juce::jmin (reader->lengthInSamples, framesInData);
    }

    // Waits until the audio thread no longer names the writer. The feed holds it for one block's copy
    // into the FIFO, so the wait is short; the caller is never the audio thread.
    void waitUntilLeft (const std::atomic<PolledThreadedWriter*>& inUse,
                        const PolledThreadedWriter* writer)
    {
        while (inUse.load() == writer)
            juce::Thread::yield();
    }
} // namespace

PerformanceRecorder::PerformanceRecorder()
{
    writerThread.startThread();

    // JUCE 7's pool names its threads "Pool"; its one thread takes the finalizer's name first thing.
    finalizerPool.addJob ([] { juce::Thread::setCurrentThreadName ("VANTIL Take Finalizer"); });
}

PerformanceRecorder::~PerformanceRecorder()
{
    activeWriter.store (nullptr);

    while (writerInUse.load() != nullptr)
        juce::Thread::yield();

    currentTake.reset();
    finalizerPool.removeAllJobs (false, shutdownWaitMs);
    writerThread.stopThread (shutdownWaitMs);
}

//==============================================================================
juce::Result PerformanceRecorder::start (double rate, double limitSeconds)
{
    const auto current = state.load();

    if (current == PerformanceRecorderState::recording || current == PerformanceRecorderState::finalizing)
        return juce::Result::fail ("A performance take is already active");

    if (! std::isfinite (rate) || rate < lowestSampleRate || rate > highestSampleRate)
        return juce::Result::fail ("The audio sample rate is not ready");

    if (! std::isfinite (limitSeconds) || limitSeconds <= 0.0)
        return juce::Result::fail ("The recording limit is invalid");

    const auto limitFrames = (std::int64_t) std::ceil (rate * juce::jlimit (shortestLimitSeconds, longestLimitSeconds, limitSeconds));

    pruneTakeCache (takeCacheMaximumAgeSeconds);

    const auto folder = getTakeCacheFolder();

    if (folder == juce::File() || folder.createDirectory().failed())
        return juce::Result::fail ("Could not create the VANTIL take cache");

    // The header's flush below finds a disk full to the byte; this finds one nearly full.
    const auto leastRoomFrames = juce::jmin (limitFrames, (std::int64_t) std::ceil (rate * leastRoomSeconds));

    if (! volumeMayHold (folder, bareWavHeaderBytes + leastRoomFrames * bytesPerTakeFrame))
        return juce::Result::fail ("There is not enough free disk space for a performance take");

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
    const auto file = folder.getNonexistentChildFile ("VANTIL_Take_" + stamp, ".wav");

    auto stream = std::make_unique<juce::FileOutputStream> (file, streamBufferBytes);

    if (! stream->openedOk())
        return juce::Result::fail ("Could not create the performance WAV");

    // The writer owns the stream once it exists; without one the stream goes and its empty file stays.
    juce::WavAudioFormat wav;
    auto* const rawStream = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (rawStream, rate, takeChannels, takeBitsPerSample, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("Could not start the 24-bit WAV writer");

    stream.release();

    // The header goes to the disk now: a full disk, or a folder that takes new files but no bytes, is
    // told at the start, in its own words, and the take of before stays the last one.
    rawStream->flush();

    if (const auto written = rawStream->getStatus(); written.failed())
    {
        writer.reset();
        file.deleteFile();
        return juce::Result::fail ("Could not write the performance WAV to the disk: " + written.getErrorMessage());
    }

    auto take = std::make_shared<Session>();
    take->file = file;
    take->dataStartBytes = rawStream->getPosition(); // the header is written; the audio follows
    take->sampleRate = rate;
    take->writer = std::make_unique<PolledThreadedWriter> (writer.release(), writerThread, fifoSamplesPerChannel);
    take->writer->setFlushInterval (juce::roundToInt (rate)); // the header is brought up to date about once a second

    {
        const juce::ScopedLock sl (lock);
        lastError.clear();
        lastErrorIsTheDisk = false;
    }

    auto* const takeWriter = take->writer.get();
    currentTake = std::move (take);

    // Every word the feed reads is in place before the writer makes the take visible to it.
    samplesWritten.store (0);
    sampleLimit.store (limitFrames);
    failedWrites.store (0);
    stopRequested.store (false);
    sampleRate.store (rate);
    state.store (PerformanceRecorderState::recording);
    activeWriter.store (takeWriter);
    return juce::Result::ok();
}

void PerformanceRecorder::stop()
{
    if (state.load() != PerformanceRecorderState::recording)
        return;

    // The audio thread writes no further block of this take.
    activeWriter.store (nullptr);
    stopRequested.store (false);

    auto take = std::move (currentTake);

    if (take == nullptr)
    {
        setError ("The active performance take was lost");
        return;
    }

    state.store (PerformanceRecorderState::finalizing);
    finalizerPool.addJob ([this, take] { finalizeTake (take); });
}

void PerformanceRecorder::handleStopRequest()
{
    // A take that reached its limit has had its writer detached by the feed. A request met by a
    // writer still in place was raised late by a block of the take before, preempted between its
    // detach and its request while that take was stopped and this one started; it is not this take's.
    if (stopRequested.exchange (false) && activeWriter.load() == nullptr)
        stop();
}

//==============================================================================
void PerformanceRecorder::pushBlock (const juce::AudioBuffer<float>& block) noexcept
{
    auto* writer = activeWriter.load();
    const auto numSamples = block.getNumSamples();
    const auto numChannels = block.getNumChannels();

    if (writer == nullptr || numSamples <= 0 || numChannels <= 0)
        return;

    // Both words keep their sequentially consistent order: a stopping take clears activeWriter and then
    // looks at writerInUse, this feed announces writerInUse and then looks at activeWriter, so at
    // least one side sees the other.
    writerInUse.store (writer);

    // The take may have been stopped between the two reads; its writer is then no longer ours.
    if (activeWriter.load() == writer)
    {
        // Once the disk has refused what the writer thread wrote, this block is lost with the rest and
        // the take ends here, as at its limit, so that it stops counting time that it does not hold.
        const auto diskFailed = writer->hasFailed();
        const auto room = diskFailed ? 0 : sampleLimit.load() - samplesWritten.load();
        const auto length = room < 0 ? 0 : (int) juce::jmin ((std::int64_t) numSamples, room);

        if (length > 0)
        {
            const float* channels[] = { block.getReadPointer (0), block.getReadPointer (juce::jmin (numChannels - 1, 1)) };

            if (writer->write (channels, length))
                samplesWritten.fetch_add (length);
            else
                failedWrites.fetch_add (1);
        }

        if (diskFailed)
            failedWrites.fetch_add (1);

        // Only this writer is detached, and the stop is asked for only when this feed detached it: a
        // take stopped and started again meanwhile has a newer writer that this block must not end.
        if (length < numSamples || samplesWritten.load() >= sampleLimit.load())
            if (activeWriter.compare_exchange_strong (writer, nullptr))
                stopRequested.store (true);
    }

    writerInUse.store (nullptr);
}

//==============================================================================
void PerformanceRecorder::finalizeTake (std::shared_ptr<Session> take)
{
    waitUntilLeft (writerInUse, take->writer.get());
    take->writer.reset();

    const auto& file = take->file;
    const auto written = samplesWritten.load();

    if (written <= 0 || ! file.existsAsFile() || file.getSize() <= bareWavHeaderBytes)
    {
        file.deleteFile();
        setError ("No audio reached the performance recorder");
        return;
    }

    // The disk may have refused part of what was written, so the file itself is counted.
    const auto framesKept = framesOnDisk (file, take->dataStartBytes);

    if (framesKept >= written)
    {
        endTake (file, {}, false);
        return;
    }

    // A volume with less room left than the audio it refused has run out of space, and the failure
    // names that first.
    const auto cause = fullDiskCause (file, (written - framesKept) * bytesPerTakeFrame);

    // A take that fell short is still the user's performance: it stays, with a header that counts
    // the frames really there (the writer's own may count more, and no reader takes such a file),
    // and the failure says so. One that cannot be made whole goes.
    const auto kept = trimWavToFramesOnDisk (file, take->dataStartBytes, { take->sampleRate, takeChannels, takeBitsPerSample });

    if (kept <= 0)
    {
        file.deleteFile();
        samplesWritten.store (0);
        endTake ({}, cause + "The performance take could not be written to the disk and was deleted", true);
        return;
    }

    samplesWritten.store (kept);
    endTake (file, cause + "Part of the performance take could not be written to the disk; what was written is kept", true);
}

void PerformanceRecorder::endTake (const juce::File& kept, const juce::String& failure, bool refusedByTheDisk)
{
    {
        const juce::ScopedLock sl (lock);

        if (kept != juce::File())
            lastTakeFile = kept;

        lastError = failure;
        lastErrorIsTheDisk = refusedByTheDisk;
    }

    state.store (failure.isEmpty() ? PerformanceRecorderState::finished : PerformanceRecorderState::failed);
}

void PerformanceRecorder::setError (const juce::String& message)
{
    endTake ({}, message, false);
}

//==============================================================================
double PerformanceRecorder::getRecordedSeconds() const noexcept
{
    const auto rate = sampleRate.load();
    return rate > 0.0 ? (double) samplesWritten.load() / rate : 0.0;
}

juce::File PerformanceRecorder::getLastTakeFile() const
{
    const juce::ScopedLock sl (lock);
    return lastTakeFile;
}

juce::String PerformanceRecorder::getLastError() const
{
    const juce::ScopedLock sl (lock);
    return lastError;
}

bool PerformanceRecorder::diskRefusedLastTake() const
{
    const juce::ScopedLock sl (lock);
    return lastErrorIsTheDisk;
}

//==============================================================================
juce::File PerformanceRecorder::getTakeCacheFolder()
{
    const auto temporaryFolder = userTemporaryFolder();

    if (temporaryFolder == juce::File())
        return {};

    return temporaryFolder.getChildFile ("VANTIL").getChildFile ("PerformanceTakes");
}

void PerformanceRecorder::pruneTakeCache (double maximumAgeSeconds)
{
    const auto folder = getTakeCacheFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return;

    // Each file's time and size are read once, so the sort and the walk agree on every file.
    auto takes = listDatedFiles (folder, takeWildcard);
    sortOldestFirst (takes);

    juce::int64 totalBytes = 0;

    for (const auto& take : takes)
        totalBytes += juce::jmax ((juce::int64) 0, take.bytes);

    const auto nowMs = juce::Time::currentTimeMillis();

    for (const auto& take : takes)
    {
        const auto ageSeconds = (double) (nowMs - take.modifiedMs) * 0.001;
        const auto overAgeOrBudget = ageSeconds > maximumAgeSeconds || totalBytes > takeCacheBudgetBytes;

        if (overAgeOrBudget && ageSeconds > youngestPrunableAgeSeconds && take.file.deleteFile())
            totalBytes -= juce::jmax ((juce::int64) 0, take.bytes);
    }
}

juce::Array<juce::File> PerformanceRecorder::getRecentTakes()
{
    auto takes = listDatedFiles (getTakeCacheFolder(), takeWildcard);
    sortNewestFirst (takes);

    juce::Array<juce::File> recent;

    for (const auto& take : takes)
    {
        if (recent.size() >= recentTakeCount)
            break;

        // The listing may be older than the folder: a take deleted since is passed over.
        if (take.bytes > bareWavHeaderBytes && take.file.existsAsFile())
            recent.add (take.file);
    }

    return recent;
}

} // namespace tesseran
