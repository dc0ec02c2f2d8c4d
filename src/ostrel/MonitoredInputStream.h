#pragma once
// Pass-through input stream that copies every byte it reads to an output stream.
#include "ostrel/InputStream.h"
#include "ostrel/OutputStream.h"

namespace Ostrel {

// Reads from a source and writes what it read to an optional copy stream, so an
// archive entry can be extracted to a file while a caller reads it.
class DWFMonitoredInputStream : public DWFInputStream {
public:
    // Deletes pSource with this stream when bOwnSource is set.
    DWFMonitoredInputStream(DWFInputStream* pSource, bool bOwnSource = false);
    ~DWFMonitoredInputStream() override;

    DWFMonitoredInputStream(const DWFMonitoredInputStream&) = delete;
    DWFMonitoredInputStream& operator=(const DWFMonitoredInputStream&) = delete;

    // Sets the stream that receives a copy of every read (deleting an owned previous one).
    void attachOutputStream(DWFOutputStream* pStream, bool bOwnStream = false);

    size_t available() const override;
    size_t read(void* pBuffer, size_t nBytesToRead) override;
    off_t seek(int eOrigin, off_t nOffset) override;

private:
    DWFInputStream* _pSource;
    DWFOutputStream* _pCopyStream;
    bool _bOwnSource;
    bool _bOwnCopyStream;
};

}  // namespace Ostrel
