#pragma once
// Input stream over a memory block, or a pass-through in front of another input stream.
#include <cstdint>

#include "ostrel/InputStream.h"

namespace Ostrel {

// Reads a memory block (memory mode) or forwards every call to a chained stream
// (pass-through mode).
class DWFBufferInputStream : public DWFInputStream {
public:
    // Pass-through over pStream; deletes it with this stream when bOwnStream is set.
    DWFBufferInputStream(DWFInputStream* pStream, bool bOwnStream = false);

    // Memory mode over nBufferBytes bytes at pBuffer. An owned block must have been
    // allocated with new unsigned char[]; it is freed with delete[].
    DWFBufferInputStream(const void* pBuffer, size_t nBufferBytes, bool bOwnBuffer = false);

    ~DWFBufferInputStream() override;

    DWFBufferInputStream(const DWFBufferInputStream&) = delete;
    DWFBufferInputStream& operator=(const DWFBufferInputStream&) = delete;

    // Replaces the chained stream (deleting an owned previous one) and switches to pass-through mode.
    void chainInputStream(DWFInputStream* pStream, bool bOwnStream = false);

    size_t available() const override;
    size_t read(void* pBuffer, size_t nBytesToRead) override;

    // Memory mode keeps the position within 0 and the block size; from the end
    // (origin 2) the offset counts as in the C library (size + offset).
    off_t seek(int eOrigin, off_t nOffset) override;

private:
    const unsigned char* _pBuffer;
    size_t _nPosition;
    size_t _nSize;
    size_t _nAvailable;
    DWFInputStream* _pChainedStream;
    bool _bOwnChainedStream;
    bool _bOwnBuffer;
};

}  // namespace Ostrel
