/*
 * Implements the zip archive descriptor: one object either reads an archive, from a lent input
 * stream or a named file, through a reader handle, or writes one through a writer handle, as the
 * mode fixed at construction decides. open and openIndexed create the handle, locate and unzip
 * work on the reader, zip works on the writer, and close frees whichever handle is open. Each
 * entry stream handed out is recorded in one of two lists, and close and the destructor detach
 * every one before the handle goes, so a stream outliving the archive refuses use. A failed write
 * is only reported when close runs.
 */
#include "ostrel/zip/ZipFileDescriptor.h"

#include <algorithm>
#include <memory>
#include <new>

#include "ostrel/Exception.h"
#include "ostrel/zip/UnzippingInputStream.h"
#include "ostrel/zip/ZippingOutputStream.h"

namespace Ostrel {

// A lent stream always means reading: the file is empty and the mode is kModeRead, so openIndexed
// takes _pSource instead of a file name.
DWFZipFileDescriptor::DWFZipFileDescriptor(DWFInputStream* pSource)
    : DWFFileDescriptor(DWFFile()), _nMode(kModeRead), _nEntryKind(kEntryKindUnknown),
      _pWriter(nullptr), _pReader(nullptr), _pSource(pSource) {}

DWFZipFileDescriptor::DWFZipFileDescriptor(const DWFFile& rFile, int nMode)
    : DWFFileDescriptor(rFile), _nMode(nMode), _nEntryKind(kEntryKindUnknown),
      _pWriter(nullptr), _pReader(nullptr), _pSource(nullptr) {}

DWFZipFileDescriptor::~DWFZipFileDescriptor() {
    // Detaching first means the streams are already cut loose even if close throws below.
    _releaseEntryStreams();
    // Callers that need to know whether the archive was written call close first.
    try {
        // close throws when writing failed; a destructor must not let that escape, so the failure
        // is swallowed and lost here.
        close();
    } catch (...) {
    }
    try {
        _notifyDelete();
    } catch (...) {
    }
}

void DWFZipFileDescriptor::open() {
    openIndexed(&_oIndex);
}

void DWFZipFileDescriptor::openIndexed(ZipEntryIndex* pIndex) {
    if (_nMode == kModeRead) {
        if (_pReader) {
            OSTREL_THROW(DWFIOException, u"Zip archive already open for unzipping",
                          "Ostrel::DWFZipFileDescriptor::open");
        }
        // A lent stream takes precedence over the file name; pIndex is handed to the reader as it
        // is.
        _pReader = _pSource ? unzLocal_OpenStream(_pSource, pIndex)
                            : unzLocal_OpenFile(_oFile.name(), pIndex);
        if (_pReader == nullptr) {
            OSTREL_THROW(DWFIOException, u"Failed to open zip archive for unzipping",
                          "Ostrel::DWFZipFileDescriptor::open");
        }
    } else {
        if (_pWriter) {
            OSTREL_THROW(DWFIOException, u"Zip archive already open for zipping",
                          "Ostrel::DWFZipFileDescriptor::open");
        }
        // Writing always creates the named file, with no leading bytes before the archive.
        _pWriter = zipOpenFile(_oFile.name(), nullptr, 0);
        if (_pWriter == nullptr) {
            OSTREL_THROW(DWFIOException, u"Failed to open zip archive for zipping",
                          "Ostrel::DWFZipFileDescriptor::open");
        }
    }
}

void DWFZipFileDescriptor::_releaseEntryStreams() noexcept {
    // Each stream is told before the lists are cleared, so none is left pointing at a freed
    // handle.
    for (DWFUnzippingInputStream* pStream : _oUnzipping) pStream->_archiveGone();
    _oUnzipping.clear();
    for (DWFZippingOutputStream* pStream : _oZipping) pStream->_archiveGone();
    _oZipping.clear();
}

void DWFZipFileDescriptor::close() {
    _releaseEntryStreams();
    if (_pReader) {
        unzCloseArchive(_pReader);
        _pReader = nullptr;
    }
    if (_pWriter) {
        // A failure anywhere in the archive (kept by the writer until now) means the file
        // on disk is not a whole package; it must not pass as written.
        int nResult = zipCloseArchive(_pWriter);
        // The handle is nulled before any throw because zipCloseArchive frees it whatever the
        // result; a second close then does nothing.
        _pWriter = nullptr;
        if (nResult != kZipOk) {
            OSTREL_THROW(DWFIOException, u"Failed to close zip archive",
                          "Ostrel::DWFZipFileDescriptor::close");
        }
    }
}

size_t DWFZipFileDescriptor::size() {
    OSTREL_THROW(DWFNotImplementedException, u"Not implemented for all cases",
                  "Ostrel::DWFZipFileDescriptor::size");
}

size_t DWFZipFileDescriptor::read(void* pBuffer, size_t nBytesToRead) {
    if (_nMode != kModeRead || _pReader == nullptr) {
        OSTREL_THROW(DWFIOException, u"No archive open for unzipping",
                      "Ostrel::DWFZipFileDescriptor::read");
    }
    // These are raw archive bytes at the stream's position, not the decompressed bytes of an
    // entry.
    return unzArchiveStream(_pReader)->read(pBuffer, nBytesToRead);
}

off_t DWFZipFileDescriptor::seek(int eOrigin, off_t nOffset) {
    if (_nMode != kModeRead || _pReader == nullptr) {
        OSTREL_THROW(DWFIOException, u"No archive open for unzipping",
                      "Ostrel::DWFZipFileDescriptor::seek");
    }
    unzArchiveStream(_pReader)->seek(eOrigin, nOffset);
    // The return value is the open entry's delivered byte count, not the position the seek
    // reached.
    return static_cast<off_t>(unzEntryOutput(_pReader));
}

bool DWFZipFileDescriptor::locate(const DWFString& zName) {
    if (_pReader == nullptr) {
        OSTREL_THROW(DWFIOException, u"No archive open for unzipping",
                      "Ostrel::DWFZipFileDescriptor::locate");
    }
    if (unzFindEntry(_pReader, zName, 1) != kUnzOk) {
        return false;
    }
    // The kind is that of the located entry: package readers decide from it whether this
    // very entry needs a password.
    ZipEntryInfo oInfo;
    // Null buffers ask for the entry's fixed information only; a failure leaves the kind unknown,
    // yet locate still reports the entry as found.
    if (unzEntryInfo(_pReader, &oInfo, nullptr, 0, nullptr, 0, nullptr, 0) != kUnzOk) {
        _nEntryKind = kEntryKindUnknown;
    } else {
        // Bit 0 of the zip general-purpose flags marks an encrypted entry.
        _nEntryKind = (oInfo.flags & 0x1) ? kEntryEncrypted : kEntryNotEncrypted;
    }
    return true;
}

DWFUnzippingInputStream* DWFZipFileDescriptor::unzip(const DWFString& zName,
                                                     const DWFString& zPassword) {
    if (_pReader == nullptr) {
        OSTREL_THROW(DWFIOException, u"No archive open for unzipping",
                      "Ostrel::DWFZipFileDescriptor::unzip");
    }
    // With nothrow new and a unique_ptr, an exception from open deletes the stream before it is
    // registered.
    std::unique_ptr<DWFUnzippingInputStream> pStream(new (std::nothrow)
                                                         DWFUnzippingInputStream(_pReader));
    if (!pStream) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate unzipping reader stream",
                      "Ostrel::DWFZipFileDescriptor::unzip");
    }
    pStream->open(zName, zPassword);
    pStream->_pSource = this;
    // Registration follows a successful open, so the lists hold only opened streams.
    _oUnzipping.push_back(pStream.get());
    return pStream.release();
}

DWFZippingOutputStream* DWFZipFileDescriptor::zip(const DWFString& zName, int nLevel,
                                                  const DWFString& zPassword,
                                                  bool bStandardScheme) {
    if (_pWriter == nullptr) {
        OSTREL_THROW(DWFIOException, u"No archive open for zipping",
                      "Ostrel::DWFZipFileDescriptor::zip");
    }
    std::unique_ptr<DWFZippingOutputStream> pStream(new (std::nothrow)
                                                        DWFZippingOutputStream(_pWriter, nLevel));
    if (!pStream) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate zipping writer stream",
                      "Ostrel::DWFZipFileDescriptor::zip");
    }
    pStream->open(zName, zPassword, bStandardScheme);
    pStream->_pSource = this;
    _oZipping.push_back(pStream.get());
    return pStream.release();
}

DWFZippingOutputStream* DWFZipFileDescriptor::zip(const DWFString& zName,
                                                  const DWFString& zPassword,
                                                  bool bStandardScheme) {
    // In write mode the mode is the default level; in read mode _pWriter is null and zip throws.
    return zip(zName, _nMode, zPassword, bStandardScheme);
}

}  // namespace Ostrel
