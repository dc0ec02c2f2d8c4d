/*
 * Keeps a byte stream in one heap array that can be written and repositioned but never read back.
 * _nPosition is the write cursor, _nEnd is the furthest byte written and is what size reports, and
 * _nCapacity is the allocated length. open starts a zero-filled array of the initial size. write
 * grows the array when needed, and seek keeps the cursor between 0 and the end.
 */
#include "ostrel/StreamOutputBufferDescriptor.h"

#include <cstdio>
#include <cstring>

#include "ostrel/Exception.h"

namespace Ostrel {

DWFStreamOutputBufferDescriptor::DWFStreamOutputBufferDescriptor(size_t nInitialBytes)
    : DWFFileDescriptor(DWFFile()),
      _nInitialBytes(nInitialBytes),
      _pBuffer(nullptr),
      _nPosition(0),
      _nEnd(0),
      _nCapacity(0) {}

DWFStreamOutputBufferDescriptor::~DWFStreamOutputBufferDescriptor() {
    delete[] _pBuffer;
}

void DWFStreamOutputBufferDescriptor::open() {
    delete[] _pBuffer;
    _pBuffer = nullptr;
    _nPosition = _nEnd = _nCapacity = 0;
    // At least one byte is allocated, so the pointer is non-null even for a zero initial size. The
    // capacity still records zero, so the first write grows the array.
    _pBuffer = new (std::nothrow) unsigned char[_nInitialBytes > 0 ? _nInitialBytes : 1];
    if (_pBuffer == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer", "Ostrel::DWFStreamOutputBufferDescriptor::open");
    }
    _nCapacity = _nInitialBytes;
    std::memset(_pBuffer, 0, _nCapacity);
}

void DWFStreamOutputBufferDescriptor::close() {}

void DWFStreamOutputBufferDescriptor::flush() {}

size_t DWFStreamOutputBufferDescriptor::size() {
    return _nEnd;
}

size_t DWFStreamOutputBufferDescriptor::read(void*, size_t) {
    OSTREL_THROW(DWFNotImplementedException, u"Not implemented.", "Ostrel::DWFStreamOutputBufferDescriptor::read");
}

off_t DWFStreamOutputBufferDescriptor::seek(int eOrigin, off_t nOffset) {
    const off_t nOld = static_cast<off_t>(_nPosition);
    const off_t nEnd = static_cast<off_t>(_nEnd);
    off_t nNew = nOld;
    // With end 100, SEEK_END 30 moves to 70 and SEEK_SET 150 to 100. An unknown origin keeps the
    // cursor.
    switch (eOrigin) {
        case SEEK_SET: nNew = (nOffset < 0) ? 0 : (nOffset < nEnd ? nOffset : nEnd); break;
        case SEEK_CUR: nNew = nOld + nOffset; break;
        // A positive offset moves back from the end.
        case SEEK_END: nNew = (nOffset < 0) ? nEnd : nEnd - nOffset; break;
        default: break;
    }
    if (nNew < 0) {
        nNew = 0;
    } else if (nNew > nEnd) {
        nNew = nEnd;
    }
    _nPosition = static_cast<size_t>(nNew);
    return nOld;
}

size_t DWFStreamOutputBufferDescriptor::write(const void* pBuffer, size_t nBytesToWrite) {
    if (nBytesToWrite == 0) {
        return 0;
    }
    // A null buffer means write came before open, which allocates here as well.
    if (_pBuffer == nullptr || _nCapacity - _nPosition < nBytesToWrite) {
        size_t nWanted = _nPosition + 2 * nBytesToWrite;
        size_t nDoubled = 2 * _nCapacity;
        // With capacity 16 and cursor 10, writing 10 bytes gives 32 and writing 20 gives 50.
        size_t nNewCapacity = (nWanted > nDoubled) ? nWanted : nDoubled;
        unsigned char* pNew = new (std::nothrow) unsigned char[nNewCapacity];
        if (pNew == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer",
                          "Ostrel::DWFStreamOutputBufferDescriptor::write");
        }
        std::memset(pNew, 0, nNewCapacity);
        // Only bytes up to the end hold data; the rest of the new array stays zeroed.
        if (_pBuffer && _nEnd > 0) {
            std::memcpy(pNew, _pBuffer, _nEnd);
        }
        delete[] _pBuffer;
        _pBuffer = pNew;
        _nCapacity = nNewCapacity;
    }
    std::memcpy(_pBuffer + _nPosition, pBuffer, nBytesToWrite);
    _nPosition += nBytesToWrite;
    // Writing over earlier data leaves the end unchanged.
    if (_nPosition > _nEnd) {
        _nEnd = _nPosition;
    }
    return nBytesToWrite;
}

}  // namespace Ostrel
