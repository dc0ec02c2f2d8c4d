#pragma once
// Filter stream that escapes XML special characters on their way to another stream.
#include <cstdint>

#include "ostrel/OutputStream.h"

namespace Ostrel {

// Escapes each written block (16-bit wide text, or 8-bit text) and writes the
// escaped form to its target. With wide input every character below 0x20 or
// above 0x7F becomes a numeric character reference.
class DWFXMLEncodingOutputStream : public DWFOutputStream {
public:
    // pTarget may be null and attached later; deleted with this stream when bOwnTarget is set.
    DWFXMLEncodingOutputStream(DWFOutputStream* pTarget, bool bOwnTarget, bool bWideInput = true);
    ~DWFXMLEncodingOutputStream() override;

    DWFXMLEncodingOutputStream(const DWFXMLEncodingOutputStream&) = delete;
    DWFXMLEncodingOutputStream& operator=(const DWFXMLEncodingOutputStream&) = delete;

    // Replaces the target, deleting an owned previous one.
    void attach(DWFOutputStream* pTarget, bool bOwnTarget);

    void flush() override;
    // Returns what the target took of the escaped bytes.
    size_t write(const void* pBuffer, size_t nBytesToWrite) override;

private:
    DWFOutputStream* _pTarget;
    bool _bOwnTarget;
    bool _bWideInput;
    uint32_t _nTotal;
    unsigned char* _pScratch;
    size_t _nScratchBytes;
};

}  // namespace Ostrel
