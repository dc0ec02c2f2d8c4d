/*
 * Turns each written block of 16-bit wide text into UTF-8 in a scratch block the stream owns, then
 * passes the encoded bytes on to the target. Each write calls EncodeUTF8 twice: once with no
 * output buffer to measure, then again to fill the scratch block. attach may replace the target;
 * the ownership flag decides whether the old target is deleted there or in the destructor.
 */
#include "ostrel/UTF8EncodingOutputStream.h"

#include <cstdlib>

#include "ostrel/Exception.h"
#include "ostrel/String.h"

namespace Ostrel {

DWFUTF8EncodingOutputStream::DWFUTF8EncodingOutputStream(DWFOutputStream* pTarget, bool bOwnTarget)
    : _pTarget(pTarget), _bOwnTarget(bOwnTarget), _nTotal(0), _pScratch(nullptr), _nScratchBytes(0) {}

DWFUTF8EncodingOutputStream::~DWFUTF8EncodingOutputStream() {
    if (_bOwnTarget) {
        // A target destructor that throws is swallowed, so the scratch block is still freed.
        try {
            delete _pTarget;
        } catch (...) {
        }
    }
    std::free(_pScratch);
}

void DWFUTF8EncodingOutputStream::attach(DWFOutputStream* pTarget, bool bOwnTarget) {
    // Attaching the same owned target again does not delete it.
    if (_bOwnTarget && _pTarget != pTarget) {
        delete _pTarget;
    }
    _pTarget = pTarget;
    _bOwnTarget = bOwnTarget;
}

void DWFUTF8EncodingOutputStream::flush() {
    if (_pTarget == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No stream to flush", "Ostrel::DWFUTF8EncodingOutputStream::flush");
    }
    _pTarget->flush();
}

size_t DWFUTF8EncodingOutputStream::write(const void* pBuffer, size_t nBytesToWrite) {
    if (_pTarget == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No stream to write to", "Ostrel::DWFUTF8EncodingOutputStream::write");
    }
    const DWFWChar* pText = static_cast<const DWFWChar*>(pBuffer);
    size_t nNeeded = DWFString::EncodeUTF8(pText, nBytesToWrite, nullptr, 0) + 1;
    if (_nScratchBytes < nNeeded) {
        // The scratch block only grows, by at least doubling, so steady output allocates nothing.
        size_t nNew = (nNeeded > 2 * _nScratchBytes) ? nNeeded : 2 * _nScratchBytes;
        // For example, 100 bytes held and 150 needed grows to 200; 100 held and 500 needed grows
        // to 500.
        unsigned char* pNew = static_cast<unsigned char*>(std::realloc(_pScratch, nNew));
        // When the grown size cannot be had, the old block is dropped and exactly the needed size
        // is tried. If that fails too, the scratch size is 0 before the exception, so a later
        // write tries again.
        if (pNew == nullptr) {
            std::free(_pScratch);
            _pScratch = static_cast<unsigned char*>(std::malloc(nNeeded));
            _nScratchBytes = _pScratch ? nNeeded : 0;
            if (_pScratch == nullptr) {
                OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer",
                              "Ostrel::DWFUTF8EncodingOutputStream::write");
            }
        } else {
            _pScratch = pNew;
            _nScratchBytes = nNew;
        }
    }
    size_t nEncoded = DWFString::EncodeUTF8(pText, nBytesToWrite, reinterpret_cast<char*>(_pScratch), _nScratchBytes);
    _nTotal += static_cast<uint32_t>(nEncoded);
    return _pTarget->write(_pScratch, nEncoded);
}

}  // namespace Ostrel
