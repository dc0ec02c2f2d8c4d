/*
 * Escapes each block written to it into a scratch buffer that only grows, then forwards the
 * escaped bytes to the target stream. write first asks for the escaped length with a counting
 * call, makes the scratch block big enough, then escapes into it. Wide or 8-bit input is chosen
 * once at construction. The target can be swapped with attach, and an owned target is deleted when
 * it is replaced or when the stream is destroyed.
 */
#include "ostrel/XMLEncodingOutputStream.h"

#include <cstdlib>

#include "ostrel/Exception.h"
#include "ostrel/String.h"

namespace Ostrel {

namespace {

// Makes the scratch block at least nNeeded bytes: it only ever grows, by at least doubling.
bool GrowScratch(unsigned char*& pScratch, size_t& nScratchBytes, size_t nNeeded) {
    if (nScratchBytes >= nNeeded) {
        return true;
    }
    // Example: with 100 bytes held, a need of 150 grows the block to 200, and a need of 500 grows
    // it to 500.
    size_t nNew = (nNeeded > 2 * nScratchBytes) ? nNeeded : 2 * nScratchBytes;
    unsigned char* pNew = static_cast<unsigned char*>(std::realloc(pScratch, nNew));
    // A failed realloc leaves the old block valid, so it is freed and a fresh block of exactly
    // nNeeded is tried; if that fails, pointer and size are both empty.
    if (pNew == nullptr) {
        std::free(pScratch);
        pScratch = static_cast<unsigned char*>(std::malloc(nNeeded));
        nScratchBytes = pScratch ? nNeeded : 0;
        return pScratch != nullptr;
    }
    pScratch = pNew;
    nScratchBytes = nNew;
    return true;
}

}  // namespace

DWFXMLEncodingOutputStream::DWFXMLEncodingOutputStream(DWFOutputStream* pTarget, bool bOwnTarget, bool bWideInput)
    : _pTarget(pTarget), _bOwnTarget(bOwnTarget), _bWideInput(bWideInput), _nTotal(0), _pScratch(nullptr),
      _nScratchBytes(0) {}

DWFXMLEncodingOutputStream::~DWFXMLEncodingOutputStream() {
    if (_bOwnTarget) {
        // A destructor must not throw, so a failure while deleting the target is dropped.
        try {
            delete _pTarget;
        } catch (...) {
        }
    }
    std::free(_pScratch);
}

void DWFXMLEncodingOutputStream::attach(DWFOutputStream* pTarget, bool bOwnTarget) {
    // Re-attaching the same target must not delete it.
    if (_bOwnTarget && _pTarget != pTarget) {
        delete _pTarget;
    }
    _pTarget = pTarget;
    _bOwnTarget = bOwnTarget;
}

void DWFXMLEncodingOutputStream::flush() {
    if (_pTarget == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No stream to flush", "Ostrel::DWFXMLEncodingOutputStream::flush");
    }
    _pTarget->flush();
}

size_t DWFXMLEncodingOutputStream::write(const void* pBuffer, size_t nBytesToWrite) {
    if (_pTarget == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No stream to write to", "Ostrel::DWFXMLEncodingOutputStream::write");
    }
    size_t nEscaped = 0;
    if (_bWideInput) {
        const DWFWChar* pText = static_cast<const DWFWChar*>(pBuffer);
        // With no output buffer the call only reports the escaped length; one extra character of
        // room is added.
        size_t nNeeded = DWFString::EncodeXML(pText, nBytesToWrite, nullptr, 0, true) + sizeof(DWFWChar);
        if (!GrowScratch(_pScratch, _nScratchBytes, nNeeded)) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer", "Ostrel::DWFXMLEncodingOutputStream::write");
        }
        nEscaped = DWFString::EncodeXML(pText, nBytesToWrite, reinterpret_cast<DWFWChar*>(_pScratch), _nScratchBytes,
                                        true);
    } else {
        const char* pText = static_cast<const char*>(pBuffer);
        size_t nNeeded = DWFString::EncodeXML(pText, nBytesToWrite, nullptr, 0) + 1;
        if (!GrowScratch(_pScratch, _nScratchBytes, nNeeded)) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer", "Ostrel::DWFXMLEncodingOutputStream::write");
        }
        nEscaped = DWFString::EncodeXML(pText, nBytesToWrite, reinterpret_cast<char*>(_pScratch), _nScratchBytes);
    }
    // The running total counts escaped bytes, not the bytes the caller passed in.
    _nTotal += static_cast<uint32_t>(nEscaped);
    return _pTarget->write(_pScratch, nEscaped);
}

}  // namespace Ostrel
