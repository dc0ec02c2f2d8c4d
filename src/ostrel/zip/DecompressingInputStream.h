#pragma once
// Input filter that inflates raw deflate data.
#include <cstddef>
#include <zlib.h>

#include "ostrel/InputStream.h"

namespace Ostrel {

// Inflates raw deflate bytes (no zlib wrapper) taken from a source stream. Output made
// ahead of demand waits in a spill buffer and is served first by the next read.
class DWFDecompressingInputStream : public DWFInputStream {
public:
    // Deletes pSource with this stream when bOwnSource is set.
    DWFDecompressingInputStream(DWFInputStream* pSource, bool bOwnSource);
    ~DWFDecompressingInputStream() override;

    DWFDecompressingInputStream(const DWFDecompressingInputStream&) = delete;
    DWFDecompressingInputStream& operator=(const DWFDecompressingInputStream&) = delete;

    size_t available() const override;
    // Raises DWFZlibDataException for corrupt data, and for data cut short: the source
    // ended before the end of the deflate stream and nothing more could be delivered.
    size_t read(void* pBuffer, size_t nBytesToRead) override;
    // Raises DWFNotImplementedException.
    off_t seek(int eOrigin, off_t nOffset) override;

private:
    DWFInputStream* _pSource;
    bool _bOwnSource;
    bool _bReady;
    bool _bEnded;
    bool _bSourceDone;
    z_stream _oInflater;
    unsigned char* _pInput;
    size_t _nInputSize;
    unsigned char* _pSpill;
    size_t _nSpillSize;
    size_t _nSpillPos;
    size_t _nSpillCount;
};

}  // namespace Ostrel
