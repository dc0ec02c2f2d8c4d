#pragma once
// Input filter that deciphers traditional zip encryption.
#include <cstddef>

#include "ostrel/InputStream.h"
#include "ostrel/String.h"
#include "ostrel/zip/ZipCryptKeys.h"

namespace Ostrel {

// Deciphers the bytes of an owned source with keys set up from a password (standard
// set-up). The keystream runs from the first byte read, so the stream cannot seek.
class DWFDecryptingInputStream : public DWFInputStream {
public:
    DWFDecryptingInputStream(DWFInputStream* pSource, const DWFString& zPassword);
    ~DWFDecryptingInputStream() override;

    DWFDecryptingInputStream(const DWFDecryptingInputStream&) = delete;
    DWFDecryptingInputStream& operator=(const DWFDecryptingInputStream&) = delete;

    size_t available() const override;
    size_t read(void* pBuffer, size_t nBytesToRead) override;
    // Only seek(1, 0), which does not move, is forwarded; a move would leave the keys out
    // of step and raises DWFNotImplementedException.
    off_t seek(int eOrigin, off_t nOffset) override;

private:
    DWFInputStream* _pSource;
    ZipCryptKeys _oKeys;
};

}  // namespace Ostrel
