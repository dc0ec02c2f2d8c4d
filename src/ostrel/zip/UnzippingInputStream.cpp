/*
 * Streams one archive entry through a shared ZipArchiveReader. open positions the reader on the
 * entry by case-sensitive name, records its uncompressed size and opens it; read pulls bytes from
 * unzReadEntry, counts the size down and checks the CRC when it reaches zero. The reader holds one
 * open entry at a time, so the stream keeps the serial unzOpenEntrySerial returned at open. Once
 * that serial differs, reads are refused and closing is skipped. _release, run by the destructor,
 * unlinks the stream from its source descriptor and either deletes or stops observing the attached
 * descriptor.
 */
#include "ostrel/zip/UnzippingInputStream.h"

#include <algorithm>

#include "ostrel/Exception.h"
#include "ostrel/zip/ZipFileDescriptor.h"

namespace Ostrel {

DWFUnzippingInputStream::DWFUnzippingInputStream(ZipArchiveReader* pArchive)
    : _bOpen(false), _nAvailable(0), _pArchive(pArchive), _pDescriptor(nullptr),
      _bOwnDescriptor(false), _nEntry(0) {}

DWFUnzippingInputStream::~DWFUnzippingInputStream() {
    _release();
}

void DWFUnzippingInputStream::_release() noexcept {
    // The reader holds only one open entry; closing only while its serial still matches ours keeps
    // this stream from closing an entry another stream opened later.
    if (_bOpen && _pArchive && unzOpenEntrySerial(_pArchive) == _nEntry) {
        unzCloseEntry(_pArchive);
    }
    _bOpen = false;
    if (_pSource) {
        // Removing this stream from the descriptor's list stops the descriptor from calling
        // _archiveGone on it after destruction.
        auto& rStreams = _pSource->_oUnzipping;
        rStreams.erase(std::remove(rStreams.begin(), rStreams.end(), this), rStreams.end());
        _pSource = nullptr;
    }
    DWFZipFileDescriptor* pDescriptor = _pDescriptor;
    _pDescriptor = nullptr;
    if (pDescriptor) {
        if (_bOwnDescriptor) {
            delete pDescriptor;
        } else {
            pDescriptor->removeObserver(this);
        }
    }
}

void DWFUnzippingInputStream::attach(DWFZipFileDescriptor* pDescriptor, bool bOwn) {
    _pDescriptor = pDescriptor;
    _bOwnDescriptor = bOwn;
    if (pDescriptor) {
        if (bOwn) {
            pDescriptor->setOwner(this);
        } else {
            pDescriptor->addObserver(this);
        }
    }
}

void DWFUnzippingInputStream::open(const DWFString& zName, const DWFString& zPassword) {
    // Cleared first, so any failure below leaves read and available refusing.
    _bOpen = false;
    if (_pArchive == nullptr) {
        OSTREL_THROW(DWFIOException, u"No archive open for unzipping",
                      "Ostrel::DWFUnzippingInputStream::open");
    }
    // Mode 1 makes unzFindEntry compare names case-sensitively; on success it also positions the
    // reader on the entry that unzOpenEntry then opens.
    if (unzFindEntry(_pArchive, zName, 1) != kUnzOk) {
        OSTREL_THROW(DWFIOException, u"File not found in archive",
                      "Ostrel::DWFUnzippingInputStream::open");
    }
    ZipEntryInfo oInfo;
    if (unzEntryInfo(_pArchive, &oInfo, nullptr, 0, nullptr, 0, nullptr, 0) != kUnzOk ||
        unzOpenEntry(_pArchive, zPassword, zName) != kUnzOk) {
        OSTREL_THROW(DWFIOException, u"Failed to open archived file",
                      "Ostrel::DWFUnzippingInputStream::open");
    }
    // Taken after the open so it identifies this entry; read compares it with the reader's current
    // serial.
    _nEntry = unzOpenEntrySerial(_pArchive);
    _nAvailable = oInfo.uncompressedSize;
    _bOpen = true;
}

size_t DWFUnzippingInputStream::available() const {
    if (!_bOpen) {
        OSTREL_THROW(DWFIOException, u"No file open for unzipping",
                      "Ostrel::DWFUnzippingInputStream::available");
    }
    return _nAvailable;
}

size_t DWFUnzippingInputStream::read(void* pBuffer, size_t nBytesToRead) {
    // A different serial means another open has replaced this entry in the shared reader.
    if (!_bOpen || _pArchive == nullptr || unzOpenEntrySerial(_pArchive) != _nEntry) {
        OSTREL_THROW(DWFIOException, u"No file open for unzipping",
                      "Ostrel::DWFUnzippingInputStream::read");
    }
    int nResult = unzReadEntry(_pArchive, pBuffer, nBytesToRead);
    if (nResult == kUnzBadPassword) {
        OSTREL_THROW(DWFInvalidPasswordException, u"Bad password provided",
                      "Ostrel::DWFUnzippingInputStream::read");
    }
    if (nResult < 0) {
        OSTREL_THROW(DWFIOException, u"Internal zip library error occured",
                      "Ostrel::DWFUnzippingInputStream::read");
    }
    const size_t nRead = static_cast<size_t>(nResult);
    // Clamped at zero in case the entry yields more bytes than its recorded size.
    _nAvailable = nRead < _nAvailable ? _nAvailable - nRead : 0;
    // Corrupt data that still inflates shows only in the CRC: check it at the last byte.
    if (nRead > 0 && _nAvailable == 0 && unzEntryVerify(_pArchive) == kUnzCrcError) {
        OSTREL_THROW(DWFIOException, u"Archived file failed its CRC check",
                      "Ostrel::DWFUnzippingInputStream::read");
    }
    return nRead;
}

off_t DWFUnzippingInputStream::seek(int, off_t) {
    OSTREL_THROW(DWFNotImplementedException, u"Seeking not permitted on this stream",
                  "Ostrel::DWFUnzippingInputStream::seek");
}

void DWFUnzippingInputStream::onOwnershipLost(DWFOwnable*) {
    // From now on _release no longer deletes the descriptor.
    _bOwnDescriptor = false;
}

void DWFUnzippingInputStream::_archiveGone() noexcept {
    _pArchive = nullptr;
    _pSource = nullptr;
    _bOpen = false;
}

void DWFUnzippingInputStream::onOwnableDeleted(DWFOwnable*) {
    // The descriptor closed the archive before telling us: the handle is gone too.
    _pDescriptor = nullptr;
    _pArchive = nullptr;
    _bOpen = false;
}

}  // namespace Ostrel
