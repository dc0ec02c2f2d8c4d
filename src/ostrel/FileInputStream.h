#pragma once
// Input stream over a file descriptor.
#include "ostrel/FileDescriptor.h"
#include "ostrel/InputStream.h"

namespace Ostrel {

// Reads through an attached descriptor, optionally owning it.
class DWFFileInputStream : public DWFInputStream {
public:
    DWFFileInputStream();
    ~DWFFileInputStream() override;

    DWFFileInputStream(const DWFFileInputStream&) = delete;
    DWFFileInputStream& operator=(const DWFFileInputStream&) = delete;

    // Reads from pDescriptor from now on (it must be open or open itself on first
    // use); deletes it with this stream when bOwnDescriptor is set.
    void attach(DWFFileDescriptor* pDescriptor, bool bOwnDescriptor);

    size_t available() const override;
    size_t read(void* pBuffer, size_t nBytesToRead) override;
    // Returns what the descriptor returns; a refused move (-1) changes nothing.
    off_t seek(int eOrigin, off_t nOffset) override;

private:
    bool _bOwnDescriptor;
    size_t _nAvailable;
    DWFFileDescriptor* _pDescriptor;
};

}  // namespace Ostrel
