#pragma once
// DWFDigestOutputStream: passes bytes on to a target stream and feeds them to a digest.
#include "ostrel/Digest.h"
#include "ostrel/OutputStream.h"

namespace Ostrel {

// Every byte the target accepts is added to the digest engine. Without a target or an
// engine the stream refuses to write and to answer (DWFIllegalStateException).
class DWFDigestOutputStream : public DWFOutputStream {
public:
    // pEngine (owned, may be null) digests what goes to pTarget (deleted with this stream
    // when bOwnTarget is set; may be null and attached later).
    DWFDigestOutputStream(DWFDigest* pEngine, DWFOutputStream* pTarget, bool bOwnTarget);
    // Deletes an owned target and the engine.
    ~DWFDigestOutputStream() override;

    DWFDigestOutputStream(const DWFDigestOutputStream&) = delete;
    DWFDigestOutputStream& operator=(const DWFDigestOutputStream&) = delete;

    // Flushes the target, if any.
    void flush() override;
    // Writes to the target and digests the bytes it took; returns their count.
    size_t write(const void* pBuffer, size_t nBytesToWrite) override;

    // Replaces the target (deleting an owned previous one) and starts the digest over.
    virtual void attach(DWFOutputStream* pTarget, bool bOwnTarget);
    // Whether the digest may be read while writing goes on.
    virtual bool isDigestProgressive();
    // The digest of the bytes written so far, as text, raw bytes (new array, caller
    // deletes it; returns the count) or Base64.
    virtual DWFString digest();
    virtual size_t digestRawBytes(unsigned char*& rpBytes);
    virtual DWFString digestBase64();

private:
    void _requireTarget(const char* zFunction) const;
    void _requireEngine(const char* zFunction) const;

    DWFDigest* _pEngine;
    DWFOutputStream* _pTarget;
    bool _bOwnTarget;
};

}  // namespace Ostrel
