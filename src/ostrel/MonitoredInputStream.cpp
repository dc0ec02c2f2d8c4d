/*
 * Forwards reads, seeks and size queries to a source and copies each byte read into an optional
 * output stream, flushing it after every read that returns data.
 */
#include "ostrel/MonitoredInputStream.h"

#include "ostrel/Exception.h"

namespace Ostrel {

DWFMonitoredInputStream::DWFMonitoredInputStream(DWFInputStream* pSource, bool bOwnSource)
    : _pSource(pSource), _pCopyStream(nullptr), _bOwnSource(bOwnSource), _bOwnCopyStream(false) {}

DWFMonitoredInputStream::~DWFMonitoredInputStream() {
    if (_bOwnCopyStream) {
        delete _pCopyStream;
    }
    if (_bOwnSource) {
        delete _pSource;
    }
}

void DWFMonitoredInputStream::attachOutputStream(DWFOutputStream* pStream, bool bOwnStream) {
    // A null pStream stops the copying; passing the stream already held keeps it alive.
    if (_bOwnCopyStream && _pCopyStream != pStream) {
        delete _pCopyStream;
    }
    _pCopyStream = pStream;
    _bOwnCopyStream = bOwnStream;
}

size_t DWFMonitoredInputStream::available() const {
    if (_pSource == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No underlying input stream",
                      "Ostrel::DWFMonitoredInputStream::available");
    }
    return _pSource->available();
}

size_t DWFMonitoredInputStream::read(void* pBuffer, size_t nBytesToRead) {
    if (_pSource == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No underlying input stream",
                      "Ostrel::DWFMonitoredInputStream::read");
    }
    size_t nRead = _pSource->read(pBuffer, nBytesToRead);
    // Nothing is written for a zero-byte read, and the copy gets exactly the nRead bytes the
    // caller received.
    if (_pCopyStream && nRead > 0) {
        _pCopyStream->write(pBuffer, nRead);
        _pCopyStream->flush();
    }
    return nRead;
}

off_t DWFMonitoredInputStream::seek(int eOrigin, off_t nOffset) {
    if (_pSource == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No underlying input stream",
                      "Ostrel::DWFMonitoredInputStream::seek");
    }
    // The copy stream is not told of seeks: bytes read again after a backward seek are copied
    // again, and bytes skipped are never copied.
    return _pSource->seek(eOrigin, nOffset);
}

}  // namespace Ostrel
