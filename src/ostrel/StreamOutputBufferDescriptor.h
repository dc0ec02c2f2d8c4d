#pragma once
// A write-only file held in memory.
#include "ostrel/FileDescriptor.h"

namespace Ostrel {

// Collects written bytes in memory with seekable overwrite; has no path.
class DWFStreamOutputBufferDescriptor : public DWFFileDescriptor {
public:
    explicit DWFStreamOutputBufferDescriptor(size_t nInitialBytes);
    ~DWFStreamOutputBufferDescriptor() override;

    // Starts a fresh, empty, zero-filled buffer.
    void open() override;
    void close() override;
    // The end of the data written so far.
    size_t size() override;
    // Always raises: the descriptor is write-only.
    size_t read(void* pBuffer, size_t nBytesToRead) override;
    // Returns the position before the move; from the end (origin 2) a positive
    // offset moves back.
    off_t seek(int eOrigin, off_t nOffset) override;
    size_t write(const void* pBuffer, size_t nBytesToWrite) override;
    void flush() override;

    // The bytes written (size() of them), owned by the descriptor.
    const void* buffer() const { return _pBuffer; }

private:
    size_t _nInitialBytes;
    unsigned char* _pBuffer;
    size_t _nPosition;
    size_t _nEnd;
    size_t _nCapacity;
};

}  // namespace Ostrel
