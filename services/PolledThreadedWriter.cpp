#include "services/PolledThreadedWriter.h"

namespace tesseran
{

namespace
{
    // How long the writer thread sleeps while the FIFO is empty.
    constexpr int emptyFifoPollMs = 10;
} // namespace

PolledThreadedWriter::PolledThreadedWriter (juce::AudioFormatWriter* w, juce::TimeSliceThread& t, int fifoSamplesPerChannel)
    : fifo (fifoSamplesPerChannel),
      buffer ((int) w->getNumChannels(), fifoSamplesPerChannel),
      fifoChannels (buffer.getArrayOfWritePointers()),
      thread (t),
      writer (w),
      readPointers ((size_t) w->getNumChannels(), nullptr)
{
    buffer.clear();
    thread.addTimeSliceClient (this);
}

PolledThreadedWriter::~PolledThreadedWriter()
{
    // Once removed, the thread never calls this client again; the rest is written here.
    thread.removeTimeSliceClient (this);

    while (writePendingData())
    {
    }
}

bool PolledThreadedWriter::write (const float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return true;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    if (size1 + size2 < numSamples)
        return false;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        juce::FloatVectorOperations::copy (fifoChannels[channel] + start1, channels[channel], size1);
        juce::FloatVectorOperations::copy (fifoChannels[channel] + start2, channels[channel] + size1, size2);
    }

    fifo.finishedWrite (size1 + size2);
    return true;
}

int PolledThreadedWriter::useTimeSlice()
{
    return writePendingData() ? 0 : emptyFifoPollMs;
}

// Writer thread: a quarter of the FIFO at most per slice, so the other clients get their turn.
bool PolledThreadedWriter::writePendingData()
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getTotalSize() / 4, start1, size1, start2, size2);

    if (size1 <= 0)
        return false;

    writeFromFifo (start1, size1);
    writeFromFifo (start2, size2);
    fifo.finishedRead (size1 + size2);

    if (const auto interval = samplesPerFlush.load(); interval > 0 && ! failed.load())
    {
        samplesUntilFlush -= size1 + size2;

        if (samplesUntilFlush <= 0)
        {
            samplesUntilFlush = interval;

            if (! writer->flush())
                failed.store (true);
        }
    }

    return true;
}

void PolledThreadedWriter::writeFromFifo (int start, int numSamples)
{
    // After a refusal the file holds what reached it; nothing later may follow with a gap before it.
    if (numSamples <= 0 || failed.load())
        return;

    for (size_t channel = 0; channel < readPointers.size(); ++channel)
        readPointers[channel] = fifoChannels[channel] + start;

    if (! writer->writeFromFloatArrays (readPointers.data(), (int) readPointers.size(), numSamples))
        failed.store (true);
}

} // namespace tesseran
