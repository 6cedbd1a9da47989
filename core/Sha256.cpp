/*
 * Computes SHA-256 through OpenSSL's EVP interface, keeping the library's context behind a private
 * struct. The constructor initialises the digest, update feeds bytes, and finishAsHex ends it; one
 * failed flag, set by any library error or by finishing, makes every later call do nothing.
 */
#include "core/Sha256.h"

#include <openssl/evp.h>

namespace tesseran
{

struct Sha256::Context
{
    Context() : digest (EVP_MD_CTX_new()) {}
    ~Context() { EVP_MD_CTX_free (digest); }

    Context (const Context&) = delete;
    Context& operator= (const Context&) = delete;

    EVP_MD_CTX* const digest;
};

Sha256::Sha256() : context (std::make_unique<Context>())
{
    failed = context->digest == nullptr || EVP_DigestInit_ex (context->digest, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

void Sha256::update (const void* data, size_t numBytes)
{
    if (! failed && numBytes > 0)
        failed = EVP_DigestUpdate (context->digest, data, numBytes) != 1;
}

juce::String Sha256::finishAsHex()
{
    unsigned char bytes[EVP_MAX_MD_SIZE] {};
    unsigned int size = 0;

    if (failed || EVP_DigestFinal_ex (context->digest, bytes, &size) != 1)
    {
        failed = true;
        return {};
    }

    // The context is finalised, so a later update is ignored and a second finish returns empty.
    failed = true; // the context is spent
    // SHA-256 gives 32 bytes, hence 64 hex digits with no separators.
    return juce::String::toHexString (bytes, (int) size, 0);
}

} // namespace tesseran
