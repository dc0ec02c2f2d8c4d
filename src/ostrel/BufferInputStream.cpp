/*
 * Reads from a memory block, tracking the read position and the bytes left after it, or forwards
 * available, read and seek to a chained stream. Once a chained stream is set, every one of those
 * calls goes to it, and the memory block is no longer read. The ownership flags decide what the
 * destructor frees: the chained stream with delete, the block with delete[].
 */
#include "ostrel/BufferInputStream.h"

#include <cstdio>
#include <cstring>

namespace Ostrel {

DWFBufferInputStream::DWFBufferInputStream(DWFInputStream* pStream, bool bOwnStream)
    : _pBuffer(nullptr),
      _nPosition(0),
      _nSize(0),
      _nAvailable(0),
      _pChainedStream(pStream),
      _bOwnChainedStream(bOwnStream),
      _bOwnBuffer(false) {}

// A null block gives size and available 0 whatever nBufferBytes says, so reads answer 0 and seeks
// stay at 0.
DWFBufferInputStream::DWFBufferInputStream(const void* pBuffer, size_t nBufferBytes, bool bOwnBuffer)
    : _pBuffer(static_cast<const unsigned char*>(pBuffer)),
      _nPosition(0),
      _nSize(pBuffer ? nBufferBytes : 0),
      _nAvailable(pBuffer ? nBufferBytes : 0),
      _pChainedStream(nullptr),
      _bOwnChainedStream(false),
      _bOwnBuffer(bOwnBuffer) {}

DWFBufferInputStream::~DWFBufferInputStream() {
    if (_bOwnChainedStream) {
        delete _pChainedStream;
    }
    if (_bOwnBuffer) {
        delete[] _pBuffer;
    }
}

void DWFBufferInputStream::chainInputStream(DWFInputStream* pStream, bool bOwnStream) {
    // The old stream is deleted only when it differs from the new one, so chaining the same owned
    // pointer again does not free it.
    if (_bOwnChainedStream && _pChainedStream != pStream) {
        delete _pChainedStream;
    }
    _pChainedStream = pStream;
    _bOwnChainedStream = bOwnStream;
}

size_t DWFBufferInputStream::available() const {
    return _pChainedStream ? _pChainedStream->available() : _nAvailable;
}

size_t DWFBufferInputStream::read(void* pBuffer, size_t nBytesToRead) {
    if (_pChainedStream) {
        return _pChainedStream->read(pBuffer, nBytesToRead);
    }
    // With 10 bytes left, asking for 16 copies 10 and answers 10; at the end it answers 0 and
    // leaves pBuffer untouched.
    size_t nCount = (nBytesToRead < _nAvailable) ? nBytesToRead : _nAvailable;
    if (nCount > 0) {
        std::memcpy(pBuffer, _pBuffer + _nPosition, nCount);
        _nPosition += nCount;
        _nAvailable -= nCount;
    }
    return nCount;
}

off_t DWFBufferInputStream::seek(int eOrigin, off_t nOffset) {
    if (_pChainedStream) {
        return _pChainedStream->seek(eOrigin, nOffset);
    }
    // Answers the position before the move. With size 100 and position 40, SEEK_END with +5 gives
    // 105, clamped to 100: available becomes 0 and 40 is answered.
    const off_t nOld = static_cast<off_t>(_nPosition);
    const off_t nSize = static_cast<off_t>(_nSize);
    off_t nNew = nOld;
    switch (eOrigin) {
        case SEEK_SET: nNew = nOffset; break;
        case SEEK_CUR: nNew = nOld + nOffset; break;
        // From the end the offset counts as in the C library, so a negative
        // offset moves back and a positive one stops at the end.
        case SEEK_END: nNew = nSize + nOffset; break;
        // An unknown origin keeps the position.
        default: break;
    }
    if (nNew < 0) {
        nNew = 0;
    } else if (nNew > nSize) {
        nNew = nSize;
    }
    _nPosition = static_cast<size_t>(nNew);
    // Available is recomputed from the clamped position so the next read starts there.
    _nAvailable = _nSize - _nPosition;
    return nOld;
}

}  // namespace Ostrel
