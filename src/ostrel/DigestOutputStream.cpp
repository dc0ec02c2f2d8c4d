/*
 * Passes writes to a target output stream and adds to an owned digest engine only the bytes the
 * target accepted, so the digest matches what reached the target. attach swaps the target and
 * restarts the digest, and flush forwards when a target exists. Writes and digest queries raise
 * DWFIllegalStateException without a target or an engine.
 */
#include "ostrel/DigestOutputStream.h"

#include "ostrel/Exception.h"

namespace Ostrel {

DWFDigestOutputStream::DWFDigestOutputStream(DWFDigest* pEngine, DWFOutputStream* pTarget,
                                             bool bOwnTarget)
    : _pEngine(pEngine), _pTarget(pTarget), _bOwnTarget(bOwnTarget) {}

DWFDigestOutputStream::~DWFDigestOutputStream() {
    // The owned target goes first, then the engine; exceptions are dropped so destruction never
    // throws.
    try {
        if (_bOwnTarget) {
            delete _pTarget;
        }
        delete _pEngine;
    } catch (...) {
    }
}

void DWFDigestOutputStream::_requireTarget(const char* zFunction) const {
    if (_pTarget == nullptr) {
        OSTREL_THROW(DWFIllegalStateException,
                      u"An output stream has not been linked to the digest stream.", zFunction);
    }
}

void DWFDigestOutputStream::_requireEngine(const char* zFunction) const {
    if (_pEngine == nullptr) {
        OSTREL_THROW(DWFIllegalStateException,
                      u"A digest engine has not been attached to the digest stream.", zFunction);
    }
}

void DWFDigestOutputStream::flush() {
    // Unlike write, flush with no target is quietly a no-op.
    if (_pTarget) {
        _pTarget->flush();
    }
}

size_t DWFDigestOutputStream::write(const void* pBuffer, size_t nBytesToWrite) {
    _requireTarget("Ostrel::DWFDigestOutputStream::write");
    _requireEngine("Ostrel::DWFDigestOutputStream::write");
    size_t nWritten = _pTarget->write(pBuffer, nBytesToWrite);
    // Only what the target took is part of the stream, so only that is digested.
    if (nWritten > nBytesToWrite) {
        // A target reporting 12 for a write of 8 counts as 8, so the engine never reads past
        // pBuffer.
        nWritten = nBytesToWrite;
    }
    if (nWritten > 0) {
        _pEngine->addBytes(pBuffer, nWritten);
    }
    return nWritten;
}

void DWFDigestOutputStream::attach(DWFOutputStream* pTarget, bool bOwnTarget) {
    // Deleting only an owned, different target lets the same stream be re-attached with new
    // ownership without being freed.
    if (_bOwnTarget && _pTarget != pTarget) {
        delete _pTarget;
    }
    _pTarget = pTarget;
    _bOwnTarget = bOwnTarget;
    // The bytes digested so far went to the old target, so the digest starts over.
    if (_pEngine) {
        _pEngine->reset();
    }
}

bool DWFDigestOutputStream::isDigestProgressive() {
    _requireEngine("Ostrel::DWFDigestOutputStream::isDigestProgressive");
    return _pEngine->isProgressive();
}

DWFString DWFDigestOutputStream::digest() {
    _requireTarget("Ostrel::DWFDigestOutputStream::digest");
    _requireEngine("Ostrel::DWFDigestOutputStream::digest");
    return _pEngine->digest();
}

size_t DWFDigestOutputStream::digestRawBytes(unsigned char*& rpBytes) {
    _requireTarget("Ostrel::DWFDigestOutputStream::digestRawBytes");
    _requireEngine("Ostrel::DWFDigestOutputStream::digestRawBytes");
    return _pEngine->digestRawBytes(rpBytes);
}

DWFString DWFDigestOutputStream::digestBase64() {
    _requireTarget("Ostrel::DWFDigestOutputStream::digestBase64");
    _requireEngine("Ostrel::DWFDigestOutputStream::digestBase64");
    return _pEngine->digestBase64();
}

}  // namespace Ostrel
