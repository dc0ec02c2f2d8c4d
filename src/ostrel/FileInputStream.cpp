/*
 * Reads through an attached descriptor while counting the bytes left: attach sets the count to the
 * file size, read lowers it and seek recomputes it from the new position. Available, read and seek
 * throw DWFInvalidArgumentException until a descriptor is attached.
 */
#include "ostrel/FileInputStream.h"

#include <cstdio>

#include "ostrel/Exception.h"

namespace Ostrel {

DWFFileInputStream::DWFFileInputStream() : _bOwnDescriptor(false), _nAvailable(0), _pDescriptor(nullptr) {}

DWFFileInputStream::~DWFFileInputStream() {
    if (_bOwnDescriptor) {
        delete _pDescriptor;
    }
}

void DWFFileInputStream::attach(DWFFileDescriptor* pDescriptor, bool bOwnDescriptor) {
    if (pDescriptor == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No file provided", "Ostrel::DWFFileInputStream::attach");
    }
    // The size is taken before the old descriptor goes, so a failing size() leaves the stream as
    // it was; re-attaching the descriptor already held never deletes it.
    size_t nSize = pDescriptor->size();
    if (_bOwnDescriptor && _pDescriptor != pDescriptor) {
        delete _pDescriptor;
    }
    _pDescriptor = pDescriptor;
    _bOwnDescriptor = bOwnDescriptor;
    _nAvailable = nSize;
}

size_t DWFFileInputStream::available() const {
    if (_pDescriptor == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No file currently attached",
                      "Ostrel::DWFFileInputStream::available");
    }
    return _nAvailable;
}

size_t DWFFileInputStream::read(void* pBuffer, size_t nBytesToRead) {
    if (_pDescriptor == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No file currently attached", "Ostrel::DWFFileInputStream::read");
    }
    size_t nRead = _pDescriptor->read(pBuffer, nBytesToRead);
    // Subtracts without wrapping: a read returning more than the count leaves 0.
    _nAvailable = (nRead < _nAvailable) ? _nAvailable - nRead : 0;
    return nRead;
}

off_t DWFFileInputStream::seek(int eOrigin, off_t nOffset) {
    if (_pDescriptor == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No file currently attached", "Ostrel::DWFFileInputStream::seek");
    }
    off_t nResult = _pDescriptor->seek(eOrigin, nOffset);
    if (nResult < 0) {
        // The descriptor refused the move and the position stands: so does what is left.
        return nResult;
    }
    // What is left is counted from the new position; offsets past either end
    // leave nothing or everything, never a wrapped count.
    const off_t nSize = static_cast<off_t>(_pDescriptor->size());
    off_t nLeft = static_cast<off_t>(_nAvailable);
    // With size 100 and 40 left: SEEK_SET 120 gives -20, clamped to 0; SEEK_CUR 10 gives 30;
    // SEEK_END -30 gives 30. An unknown origin keeps the count.
    switch (eOrigin) {
        case SEEK_SET: nLeft = nSize - nOffset; break;
        case SEEK_CUR: nLeft = nLeft - nOffset; break;
        case SEEK_END: nLeft = -nOffset; break;
        default: break;
    }
    if (nLeft < 0) {
        nLeft = 0;
    } else if (nLeft > nSize) {
        nLeft = nSize;
    }
    // The clamp above keeps the count between 0 and the size, so this cast cannot wrap.
    _nAvailable = static_cast<size_t>(nLeft);
    return nResult;
}

}  // namespace Ostrel
