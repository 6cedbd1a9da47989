#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tesseran::test
{

/** What an intercepted write does once the handler has seen it. */
enum class WriteOutcome
{
    proceed,    // the write goes to the disk as it would have
    failNoSpace // nothing is written and the write fails with ENOSPC, as on a full disk
};

/** While alive, every write(2) of this process to a regular file first goes to the handler, on the
    writing thread, with the file, the file's position and the byte count; the handler may hold the
    thread there (to stop a writer at a known point) or fail the write. Writes to pipes and sockets,
    and writes the handler makes itself, pass untouched.

    Tests see through it what a product's worker does on the disk without any help from the product:
    the process's own definition of write() stands in front of the system's, and passes every call
    straight on while no interception is alive. One interception at a time; its destructor waits for
    calls still inside the handler. */
class ScopedWriteInterception
{
public:
    using Handler = std::function<WriteOutcome (const juce::File& file, juce::int64 position, size_t numBytes)>;

    explicit ScopedWriteInterception (Handler handler);
    ~ScopedWriteInterception();

    ScopedWriteInterception (const ScopedWriteInterception&) = delete;
    ScopedWriteInterception& operator= (const ScopedWriteInterception&) = delete;

private:
    const Handler handler;
};

} // namespace tesseran::test
