#pragma once
// Growable memory output stream, or a write-behind buffer in front of another output stream.
#include <sys/types.h>

#include "ostrel/OutputStream.h"

namespace Ostrel {

// Collects written bytes in a block that doubles as it fills (memory mode), or
// gathers small writes into large ones for a chained stream (write-behind mode).
class DWFBufferOutputStream : public DWFOutputStream {
public:
    // Memory mode. The first write allocates nInitialBufferBytes (0 makes every
    // write fail); nMaxBufferBytes of 0 or below means unlimited growth.
    explicit DWFBufferOutputStream(size_t nInitialBufferBytes = 16384, off_t nMaxBufferBytes = -1);

    // Write-behind mode in front of pStream, unlimited; deletes pStream with this
    // stream when bOwnStream is set.
    DWFBufferOutputStream(DWFOutputStream* pStream, bool bOwnStream, size_t nBufferBytes = 16384);

    // Delivers what is still buffered to a chained stream; never throws.
    ~DWFBufferOutputStream() override;

    DWFBufferOutputStream(const DWFBufferOutputStream&) = delete;
    DWFBufferOutputStream& operator=(const DWFBufferOutputStream&) = delete;

    // Write-behind mode: delivers the buffered bytes and flushes the chained stream.
    // Memory mode: nothing (the stream keeps its bytes).
    void flush() override;

    size_t write(const void* pBuffer, size_t nBytesToWrite) override;

    // The number of bytes held.
    virtual size_t bytes() const;

    // Stores a new copy of the held bytes (allocated with new unsigned char[], owned
    // by the caller) in *ppBuffer and returns its size; null and 0 before any write.
    virtual size_t buffer(void** ppBuffer) const;

    // The held bytes themselves, owned by the stream; valid until the next write.
    virtual const void* rawBuffer() const;

private:
    void _deliver();

    unsigned char* _pBuffer;
    size_t _nUsed;
    size_t _nCapacity;
    size_t _nFree;
    DWFOutputStream* _pChainedStream;
    bool _bOwnChainedStream;
    off_t _nMaxBufferBytes;
    size_t _nInitialBufferBytes;
};

}  // namespace Ostrel
