/*
 * Wraps a source input stream so that each read also feeds the bytes read to an owned digest
 * engine, while seek passes straight through. The source may be null at construction and attached
 * later, and attach restarts the digest. Reads, seeks and digest queries first check for a source
 * and an engine and raise DWFIllegalStateException when either is missing.
 */
#include "ostrel/DigestInputStream.h"

#include "ostrel/Exception.h"

namespace Ostrel {

DWFDigestInputStream::DWFDigestInputStream(DWFDigest* pEngine, DWFInputStream* pSource,
                                           bool bOwnSource)
    : _pEngine(pEngine), _pSource(pSource), _bOwnSource(bOwnSource) {}

DWFDigestInputStream::~DWFDigestInputStream() {
    try {
        if (_bOwnSource) {
            delete _pSource;
        }
        delete _pEngine;
    } catch (...) {
    }
}

void DWFDigestInputStream::_requireSource(const char* zFunction) const {
    if (_pSource == nullptr) {
        OSTREL_THROW(DWFIllegalStateException,
                      u"An input stream has not been linked to the digest stream.", zFunction);
    }
}

void DWFDigestInputStream::_requireEngine(const char* zFunction) const {
    if (_pEngine == nullptr) {
        OSTREL_THROW(DWFIllegalStateException,
                      u"A digest engine has not been attached to the digest stream.", zFunction);
    }
}

// Having no source is not an error here: the count is simply 0.
size_t DWFDigestInputStream::available() const {
    return _pSource ? _pSource->available() : 0;
}

size_t DWFDigestInputStream::read(void* pBuffer, size_t nBytesToRead) {
    _requireSource("Ostrel::DWFDigestInputStream::read");
    _requireEngine("Ostrel::DWFDigestInputStream::read");
    size_t nRead = _pSource->read(pBuffer, nBytesToRead);
    // Clamps an overlong count so the engine never reads past the caller's buffer; a source
    // reporting 12 for a request of 8 gives 8.
    if (nRead > nBytesToRead) {
        nRead = nBytesToRead;
    }
    if (nRead > 0) {
        _pEngine->addBytes(pBuffer, nRead);
    }
    return nRead;
}

off_t DWFDigestInputStream::seek(int eOrigin, off_t nOffset) {
    _requireSource("Ostrel::DWFDigestInputStream::seek");
    _requireEngine("Ostrel::DWFDigestInputStream::seek");
    return _pSource->seek(eOrigin, nOffset);
}

void DWFDigestInputStream::attach(DWFInputStream* pSource, bool bOwnSource) {
    // Only an owned source that is being replaced is deleted, so re-attaching the same stream with
    // new ownership does not free it.
    if (_bOwnSource && _pSource != pSource) {
        delete _pSource;
    }
    _pSource = pSource;
    _bOwnSource = bOwnSource;
    // The digest so far covered the old source, so it starts over.
    if (_pEngine) {
        _pEngine->reset();
    }
}

bool DWFDigestInputStream::isDigestProgressive() {
    _requireEngine("Ostrel::DWFDigestInputStream::isDigestProgressive");
    return _pEngine->isProgressive();
}

DWFString DWFDigestInputStream::digest() {
    // The digest queries also demand a source, though only the engine answers.
    _requireSource("Ostrel::DWFDigestInputStream::digest");
    _requireEngine("Ostrel::DWFDigestInputStream::digest");
    return _pEngine->digest();
}

size_t DWFDigestInputStream::digestRawBytes(unsigned char*& rpBytes) {
    _requireSource("Ostrel::DWFDigestInputStream::digestRawBytes");
    _requireEngine("Ostrel::DWFDigestInputStream::digestRawBytes");
    return _pEngine->digestRawBytes(rpBytes);
}

DWFString DWFDigestInputStream::digestBase64() {
    _requireSource("Ostrel::DWFDigestInputStream::digestBase64");
    _requireEngine("Ostrel::DWFDigestInputStream::digestBase64");
    return _pEngine->digestBase64();
}

}  // namespace Ostrel
