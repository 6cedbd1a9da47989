#include "support/NearlyFullVolume.h"

#include <atomic>
#include <thread>

#include <dlfcn.h>
#include <sys/vfs.h>

namespace
{
    using StatfsFunction = int (*) (const char*, struct statfs*);

    StatfsFunction systemStatfs()
    {
        static const auto function = reinterpret_cast<StatfsFunction> (::dlsym (RTLD_NEXT, "statfs"));
        return function;
    }

    std::atomic<const tesseran::test::ScopedNearlyFullVolume*> activeVolume { nullptr };
    std::atomic<int> callsInside { 0 };

    constexpr juce::int64 folderBytes = 4096;
} // namespace

// Stands in front of the C library's statfs for the whole test program (the framework asks it for a
// volume's free space and size), and only calls through for a path that no volume stands in for.
extern "C" int statfs (const char* path, struct statfs* info)
{
    const auto result = systemStatfs() (path, info);

    if (result != 0 || path == nullptr || path[0] != '/')
        return result;

    ++callsInside;

    if (const auto* volume = activeVolume.load(); volume != nullptr && volume->holds (juce::File (juce::String::fromUTF8 (path))))
    {
        // In blocks of one byte, so that the figures are exact.
        info->f_bsize = 1;
        info->f_frsize = 1;
        info->f_blocks = (decltype (info->f_blocks)) volume->getSizeBytes();
        info->f_bfree = info->f_bavail = (decltype (info->f_bavail)) volume->getFreeBytes();
    }

    --callsInside;
    return result;
}

namespace tesseran::test
{

ScopedNearlyFullVolume::ScopedNearlyFullVolume (const juce::File& volumeFolder, juce::int64 freeBytes)
    : folder (volumeFolder),
      sizeBytes (usedBytes() + freeBytes),
      writes ([this] (const juce::File& file, juce::int64 position, size_t numBytes) { return admit (file, position, numBytes); })
{
    const ScopedNearlyFullVolume* expected = nullptr;
    const auto installed = activeVolume.compare_exchange_strong (expected, this);
    jassert (installed); // one volume at a time, as one interception
    juce::ignoreUnused (installed);
}

ScopedNearlyFullVolume::~ScopedNearlyFullVolume()
{
    activeVolume.store (nullptr);

    while (callsInside.load() > 0)
        std::this_thread::yield();
}

bool ScopedNearlyFullVolume::holds (const juce::File& file) const
{
    return file == folder || file.isAChildOf (folder);
}

juce::int64 ScopedNearlyFullVolume::getFreeBytes() const
{
    return juce::jmax ((juce::int64) 0, sizeBytes - usedBytes());
}

juce::int64 ScopedNearlyFullVolume::usedBytes() const
{
    // The folder itself takes a block, as on a disk: so even a volume with nothing free has a size,
    // which tells it from a volume that gives no figure.
    juce::int64 total = folderBytes;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        total += juce::jmax ((juce::int64) 0, file.getSize());

    return total;
}

WriteOutcome ScopedNearlyFullVolume::admit (const juce::File& file, juce::int64 position, size_t numBytes) const
{
    if (! holds (file))
        return WriteOutcome::proceed;

    // Only bytes past a file's end take new room; a write over its own bytes needs none.
    const auto growth = juce::jmax ((juce::int64) 0, position + (juce::int64) numBytes - file.getSize());
    return growth > getFreeBytes() ? WriteOutcome::failNoSpace : WriteOutcome::proceed;
}

} // namespace tesseran::test
