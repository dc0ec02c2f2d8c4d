#pragma once
// Filter stream that turns 16-bit wide text into UTF-8 on its way to another stream.
#include <cstdint>

#include "ostrel/OutputStream.h"

namespace Ostrel {

// Encodes each written block of UTF-16 units as UTF-8 and writes it to its target.
class DWFUTF8EncodingOutputStream : public DWFOutputStream {
public:
    // pTarget may be null and attached later; deleted with this stream when bOwnTarget is set.
    DWFUTF8EncodingOutputStream(DWFOutputStream* pTarget, bool bOwnTarget);
    ~DWFUTF8EncodingOutputStream() override;

    DWFUTF8EncodingOutputStream(const DWFUTF8EncodingOutputStream&) = delete;
    DWFUTF8EncodingOutputStream& operator=(const DWFUTF8EncodingOutputStream&) = delete;

    // Replaces the target, deleting an owned previous one.
    void attach(DWFOutputStream* pTarget, bool bOwnTarget);

    void flush() override;
    // Returns what the target took of the encoded bytes.
    size_t write(const void* pBuffer, size_t nBytesToWrite) override;

private:
    DWFOutputStream* _pTarget;
    bool _bOwnTarget;
    uint32_t _nTotal;
    unsigned char* _pScratch;
    size_t _nScratchBytes;
};

}  // namespace Ostrel
