#pragma once
// DWFDigestInputStream: reads from a source stream and feeds every byte read to a digest.
#include "ostrel/Digest.h"
#include "ostrel/InputStream.h"

namespace Ostrel {

// Every byte read through the stream is added to the digest engine. Without a source or
// an engine the stream refuses to read and to answer (DWFIllegalStateException).
class DWFDigestInputStream : public DWFInputStream {
public:
    // pEngine (owned, may be null) digests what is read from pSource (deleted with this
    // stream when bOwnSource is set; may be null and attached later).
    DWFDigestInputStream(DWFDigest* pEngine, DWFInputStream* pSource, bool bOwnSource);
    // Deletes an owned source and the engine.
    ~DWFDigestInputStream() override;

    DWFDigestInputStream(const DWFDigestInputStream&) = delete;
    DWFDigestInputStream& operator=(const DWFDigestInputStream&) = delete;

    // The source's count; 0 without a source.
    size_t available() const override;
    // Reads from the source and digests the bytes read; returns their count.
    size_t read(void* pBuffer, size_t nBytesToRead) override;
    // Moves the source's position; the digest keeps what it has seen.
    off_t seek(int eOrigin, off_t nOffset) override;

    // Replaces the source (deleting an owned previous one) and starts the digest over.
    virtual void attach(DWFInputStream* pSource, bool bOwnSource);
    // Whether the digest may be read while reading goes on.
    virtual bool isDigestProgressive();
    // The digest of the bytes read so far, as text, raw bytes (new array, caller deletes
    // it; returns the count) or Base64.
    virtual DWFString digest();
    virtual size_t digestRawBytes(unsigned char*& rpBytes);
    virtual DWFString digestBase64();

private:
    void _requireSource(const char* zFunction) const;
    void _requireEngine(const char* zFunction) const;

    DWFDigest* _pEngine;
    DWFInputStream* _pSource;
    bool _bOwnSource;
};

}  // namespace Ostrel
