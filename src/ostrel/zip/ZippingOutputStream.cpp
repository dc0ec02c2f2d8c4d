/*
 * Deflates a caller's bytes into one entry of a zip archive being written, through the archive
 * writer's begin, write and end calls. open begins the entry and records the writer's number for
 * it. write and the destructor act only while that number is still the writer's open entry, so a
 * stream whose entry another stream has since replaced neither writes into it nor ends it. A
 * descriptor that closes the archive calls _archiveGone, after which open and write throw.
 */
#include "ostrel/zip/ZippingOutputStream.h"

#include <algorithm>

#include "ostrel/Exception.h"
#include "ostrel/zip/ZipFileDescriptor.h"
#include "ostrel/zip/ZipCryptKeys.h"

namespace Ostrel {

DWFZippingOutputStream::DWFZippingOutputStream(ZipArchiveWriter* pArchive, int nLevel)
    : _pArchive(pArchive), _nLevel(nLevel), _bOpen(false), _nEntry(0) {}

DWFZippingOutputStream::~DWFZippingOutputStream() {
    // Ending the entry is how a caller finishes it; a failure stays in the archive and is
    // reported when the archive closes.
    if (_bOpen && _pArchive && zipOpenEntryNumber(_pArchive) == _nEntry) {
        zipEndEntry(_pArchive);
    }
    // Takes this stream off its descriptor's list, so the descriptor never calls _archiveGone on a
    // stream that no longer exists.
    if (_pSource) {
        auto& rStreams = _pSource->_oZipping;
        rStreams.erase(std::remove(rStreams.begin(), rStreams.end(), this), rStreams.end());
    }
}

void DWFZippingOutputStream::_archiveGone() noexcept {
    _pArchive = nullptr;
    _pSource = nullptr;
    _bOpen = false;
}

void DWFZippingOutputStream::open(const DWFString& zName, const DWFString& zPassword,
                                  bool bStandardScheme) {
    if (_pArchive == nullptr) {
        OSTREL_THROW(DWFIOException, u"No archive open for zipping",
                      "Ostrel::DWFZippingOutputStream::open");
    }
    // Cleared before beginning, so a failed zipBeginEntry leaves the stream refusing writes
    // instead of still bound to its earlier entry.
    _bOpen = false;
    int nResult = zipBeginEntry(_pArchive, zName, bStandardScheme ? nullptr : kZipPackageMarker,
                                bStandardScheme ? 0 : static_cast<uint16_t>(kZipPackageMarkerSize),
                                DWFString(), kZipMethodDeflated, _nLevel, zPassword);
    if (nResult != kZipOk) {
        OSTREL_THROW(DWFIOException, u"Failed to open new file in archive",
                      "Ostrel::DWFZippingOutputStream::open");
    }
    _nEntry = zipOpenEntryNumber(_pArchive);
    _bOpen = true;
}

size_t DWFZippingOutputStream::write(const void* pBuffer, size_t nBytesToWrite) {
    if (!_bOpen || _pArchive == nullptr || zipOpenEntryNumber(_pArchive) != _nEntry) {
        OSTREL_THROW(DWFIOException, u"No file open for zipping",
                      "Ostrel::DWFZippingOutputStream::write");
    }
    if (zipWriteEntry(_pArchive, pBuffer, nBytesToWrite) != kZipOk) {
        OSTREL_THROW(DWFIOException, u"Failed to deflate bytes",
                      "Ostrel::DWFZippingOutputStream::write");
    }
    // The whole count is reported: the writer either accepted every byte or the call has already
    // thrown.
    return nBytesToWrite;
}

}  // namespace Ostrel
