#pragma once
// Output stream over a file descriptor.
#include "ostrel/FileDescriptor.h"
#include "ostrel/OutputStream.h"

namespace Ostrel {

// Writes through an attached descriptor, optionally owning it. It never opens
// the descriptor itself.
class DWFFileOutputStream : public DWFOutputStream {
public:
    DWFFileOutputStream();
    ~DWFFileOutputStream() override;

    DWFFileOutputStream(const DWFFileOutputStream&) = delete;
    DWFFileOutputStream& operator=(const DWFFileOutputStream&) = delete;

    // Writes to pDescriptor from now on; deletes it with this stream when bOwnDescriptor is set.
    void attach(DWFFileDescriptor* pDescriptor, bool bOwnDescriptor);

    // The attached descriptor, or null.
    DWFFileDescriptor* descriptor() const { return _pDescriptor; }

    void flush() override;
    size_t write(const void* pBuffer, size_t nBytesToWrite) override;

private:
    bool _bOwnDescriptor;
    DWFFileDescriptor* _pDescriptor;
};

}  // namespace Ostrel
