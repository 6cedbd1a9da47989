#include "support/WriteInterception.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace
{
    using WriteFunction = ssize_t (*) (int, const void*, size_t);

    WriteFunction systemWrite()
    {
        static const auto function = reinterpret_cast<WriteFunction> (::dlsym (RTLD_NEXT, "write"));
        return function;
    }

    std::atomic<const tesseran::test::ScopedWriteInterception::Handler*> activeHandler { nullptr };
    std::atomic<int> callsInside { 0 };
    thread_local bool insideHandler = false;

    // The regular file behind a descriptor; an empty File for a pipe, a socket or a descriptor that is
    // gone.
    juce::File regularFileOf (int descriptor)
    {
        char link[64] = {};
        std::snprintf (link, sizeof (link), "/proc/self/fd/%d", descriptor);

        char target[4096] = {};
        const auto length = ::readlink (link, target, sizeof (target) - 1);

        if (length <= 0 || target[0] != '/')
            return {};

        const juce::File file (juce::String::fromUTF8 (target, (int) length));
        return file.existsAsFile() ? file : juce::File();
    }

    tesseran::test::WriteOutcome askHandler (int descriptor, size_t numBytes)
    {
        using tesseran::test::WriteOutcome;

        if (insideHandler)
            return WriteOutcome::proceed;

        ++callsInside;
        auto outcome = WriteOutcome::proceed;

        if (const auto* handler = activeHandler.load())
        {
            insideHandler = true;

            if (const auto file = regularFileOf (descriptor); file != juce::File())
                outcome = (*handler) (file, (juce::int64) ::lseek (descriptor, 0, SEEK_CUR), numBytes);

            insideHandler = false;
        }

        --callsInside;
        return outcome;
    }
} // namespace

// Stands in front of the C library's write for the whole test program (the framework's file streams
// call it), and is nothing but a call through while no interception is alive.
extern "C" ssize_t write (int descriptor, const void* data, size_t numBytes)
{
    if (askHandler (descriptor, numBytes) == tesseran::test::WriteOutcome::failNoSpace)
    {
        errno = ENOSPC;
        return -1;
    }

    return systemWrite() (descriptor, data, numBytes);
}

namespace tesseran::test
{

ScopedWriteInterception::ScopedWriteInterception (Handler handlerToUse) : handler (std::move (handlerToUse))
{
    const Handler* expected = nullptr;
    const auto installed = activeHandler.compare_exchange_strong (expected, &handler);
    jassert (installed); // one interception at a time
    juce::ignoreUnused (installed);
}

ScopedWriteInterception::~ScopedWriteInterception()
{
    activeHandler.store (nullptr);

    while (callsInside.load() > 0)
        std::this_thread::yield();
}

} // namespace tesseran::test
