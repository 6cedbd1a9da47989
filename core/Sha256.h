#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace tesseran
{

/** SHA-256 of a stream of bytes fed in pieces, through OpenSSL's libcrypto (which uses the processor's
    SHA instructions where it has them, several times faster than the framework's own digest).

    Not thread-safe: one digest is fed by one thread at a time. */
class Sha256
{
public:
    Sha256();
    ~Sha256();

    Sha256 (const Sha256&) = delete;
    Sha256& operator= (const Sha256&) = delete;

    /** Adds bytes to the digest. */
    void update (const void* data, size_t numBytes);

    /** The digest of everything added, as 64 lower-case hexadecimal digits; empty when the library
        failed. Ends the digest: nothing may be added afterwards. */
    juce::String finishAsHex();

private:
    struct Context;
    std::unique_ptr<Context> context;
    bool failed = false;
};

} // namespace tesseran
