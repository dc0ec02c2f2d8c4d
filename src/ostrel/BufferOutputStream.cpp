/*
 * Collects written bytes in a growing memory block, or buffers them in front of a chained output
 * stream. The block is allocated on the first write, sized by the initial size. When a write does
 * not fit, chained mode first delivers what it holds, and then the block grows to at least twice
 * its capacity. Memory mode can cap that growth with nMaxBufferBytes. buffer answers a copy of the
 * bytes, while rawBuffer answers the live block.
 */
#include "ostrel/BufferOutputStream.h"

#include <cstring>

#include "ostrel/Exception.h"

namespace Ostrel {

DWFBufferOutputStream::DWFBufferOutputStream(size_t nInitialBufferBytes, off_t nMaxBufferBytes)
    : _pBuffer(nullptr),
      _nUsed(0),
      _nCapacity(0),
      _nFree(0),
      _pChainedStream(nullptr),
      _bOwnChainedStream(false),
      _nMaxBufferBytes(nMaxBufferBytes),
      _nInitialBufferBytes(nInitialBufferBytes) {}

DWFBufferOutputStream::DWFBufferOutputStream(DWFOutputStream* pStream, bool bOwnStream, size_t nBufferBytes)
    : _pBuffer(nullptr),
      _nUsed(0),
      _nCapacity(0),
      _nFree(0),
      _pChainedStream(pStream),
      _bOwnChainedStream(bOwnStream),
      _nMaxBufferBytes(-1),
      _nInitialBufferBytes(nBufferBytes) {}

DWFBufferOutputStream::~DWFBufferOutputStream() {
    // Bytes still buffered belong to the chained stream; a failure to deliver them
    // cannot be reported from here, so it is dropped rather than ending the process.
    try {
        // Only flushes when a chained stream exists and a write has allocated the block.
        if (_pChainedStream && _pBuffer) {
            flush();
        }
    } catch (...) {
    }
    delete[] _pBuffer;
    if (_bOwnChainedStream) {
        try {
            delete _pChainedStream;
        } catch (...) {
        }
    }
}

void DWFBufferOutputStream::_deliver() {
    if (_nUsed > 0) {
        // If the chained write throws, the counters below are not reset, so the held bytes stay
        // buffered.
        _pChainedStream->write(_pBuffer, _nUsed);
    }
    _nUsed = 0;
    _nFree = _nCapacity;
}

void DWFBufferOutputStream::flush() {
    if (_pChainedStream == nullptr || _pBuffer == nullptr) {
        return;
    }
    _deliver();
    _pChainedStream->flush();
}

size_t DWFBufferOutputStream::write(const void* pBuffer, size_t nBytesToWrite) {
    if (_pBuffer == nullptr) {
        // A zero initial size throws on any write, even one of zero bytes, because this check
        // comes before the zero-length return.
        if (_nInitialBufferBytes == 0) {
            OSTREL_THROW(DWFNullPointerException, u"No buffer provided", "Ostrel::DWFBufferOutputStream::write");
        }
        _pBuffer = new (std::nothrow) unsigned char[_nInitialBufferBytes];
        if (_pBuffer == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer", "Ostrel::DWFBufferOutputStream::write");
        }
        _nCapacity = _nFree = _nInitialBufferBytes;
    }
    if (nBytesToWrite == 0) {
        return 0;
    }

    // Only chained mode with held bytes delivers; memory mode keeps everything and grows instead.
    if (nBytesToWrite > _nFree && _pChainedStream && _nUsed > 0) {
        // Empty the buffer into the chained stream first; the write then fits or grows the buffer.
        _deliver();
    }
    if (nBytesToWrite > _nFree) {
        // With capacity 16 and 10 bytes used, writing 20 gives max(60, 32) = 60. In chained mode,
        // delivery first leaves 0 used, so the result is max(40, 32) = 40.
        size_t nWanted = 2 * (_nUsed + nBytesToWrite);
        size_t nDoubled = 2 * _nCapacity;
        size_t nNewCapacity = (nWanted > nDoubled) ? nWanted : nDoubled;
        // A size that wrapped on doubling comes out smaller than needed and is refused.
        if (nNewCapacity < _nUsed + nBytesToWrite) {
            OSTREL_THROW(DWFMemoryException, u"Failed to resize buffer", "Ostrel::DWFBufferOutputStream::write");
        }
        // The cap applies only when positive; the chained constructor sets -1, so chained buffers
        // have no cap.
        if (_nMaxBufferBytes > 0 && nNewCapacity > static_cast<size_t>(_nMaxBufferBytes)) {
            OSTREL_THROW(DWFIOException, u"Cannot resize stream buffer - exceeded requested maximum",
                          "Ostrel::DWFBufferOutputStream::write");
        }
        unsigned char* pNew = new (std::nothrow) unsigned char[nNewCapacity];
        if (pNew == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to resize buffer", "Ostrel::DWFBufferOutputStream::write");
        }
        if (_nUsed > 0) {
            std::memcpy(pNew, _pBuffer, _nUsed);
        }
        delete[] _pBuffer;
        _pBuffer = pNew;
        _nCapacity = nNewCapacity;
        _nFree = _nCapacity - _nUsed;
    }

    std::memcpy(_pBuffer + _nUsed, pBuffer, nBytesToWrite);
    _nUsed += nBytesToWrite;
    _nFree -= nBytesToWrite;
    return nBytesToWrite;
}

size_t DWFBufferOutputStream::bytes() const {
    return _nUsed;
}

size_t DWFBufferOutputStream::buffer(void** ppBuffer) const {
    if (ppBuffer == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No buffer provided", "Ostrel::DWFBufferOutputStream::buffer");
    }
    if (_pBuffer == nullptr) {
        *ppBuffer = nullptr;
        return 0;
    }
    // The caller owns the copy and frees it with delete[]. When the block exists but holds no
    // bytes, a 1-byte block is answered with length 0.
    unsigned char* pCopy = new (std::nothrow) unsigned char[_nUsed > 0 ? _nUsed : 1];
    if (pCopy == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate new buffer", "Ostrel::DWFBufferOutputStream::buffer");
    }
    if (_nUsed > 0) {
        std::memcpy(pCopy, _pBuffer, _nUsed);
    }
    *ppBuffer = pCopy;
    return _nUsed;
}

// Null before the first write; a later write that grows the block frees it.
const void* DWFBufferOutputStream::rawBuffer() const {
    return _pBuffer;
}

}  // namespace Ostrel
