#pragma once
// DWFDigest: a digest engine, fed by the digest streams.
#include <cstddef>

#include "ostrel/CryptoEngine.h"
#include "ostrel/String.h"

namespace Ostrel {

// Computes a digest of the bytes it is given.
class DWFDigest : public DWFCryptoEngine {
public:
    ~DWFDigest() override {}

    // Adds nBytes bytes to the digest.
    virtual void addBytes(const void* pBytes, std::size_t nBytes) = 0;
    // True when the digest can be read while bytes are still being added.
    virtual bool isProgressive() const = 0;
    // The digest as text.
    virtual DWFString digest() = 0;
    // The digest's bytes in a new array (delete[] by the caller) stored in rpBytes; returns
    // their count.
    virtual std::size_t digestRawBytes(unsigned char*& rpBytes) = 0;
    // The digest as Base64 text.
    virtual DWFString digestBase64() = 0;
    // Starts over, as if no byte had been added.
    virtual void reset() = 0;
};

}  // namespace Ostrel
