/*
 * Reads parts out of a zip archive and writes parts into one, through a zip file descriptor. The
 * reader registers itself as the descriptor's owner and hands out unzipping streams with the
 * descriptor attached. A stream read with bOwn takes the descriptor over: the reader is then told
 * it lost ownership, and it deletes itself once that descriptor is deleted. open must succeed on a
 * descriptor in read mode before parts are read, and close closes the archive. The writer copies a
 * caller's stream into a new archive entry in fixed-size chunks.
 */
#include "dwf/opc/PhysicalLayer.h"

#include <memory>

#include "ostrel/Exception.h"
#include "ostrel/zip/UnzippingInputStream.h"
#include "ostrel/zip/ZippingOutputStream.h"

using namespace Ostrel;

namespace Parvane {

OPCZipFileReader::OPCZipFileReader(DWFZipFileDescriptor* pDescriptor)
    : _pDescriptor(pDescriptor), _bOwnDescriptor(pDescriptor != nullptr) {
    // Makes the reader the descriptor's owner, the role whose callbacks onOwnershipLost and
    // onOwnableDeleted handle below.
    if (_pDescriptor != nullptr) {
        _pDescriptor->setOwner(this);
    }
}

OPCZipFileReader::~OPCZipFileReader() {
    if (_pDescriptor == nullptr) {
        return;
    }
    if (_bOwnDescriptor) {
        // The member is cleared before the delete. If deleting the descriptor calls back
        // onOwnableDeleted, the pointer no longer matches, so the reader does not delete itself in
        // the middle of its own destructor.
        DWFZipFileDescriptor* p = _pDescriptor;
        _pDescriptor = nullptr;
        delete p;
    } else {
        // The descriptor lives on with its stream: it must not tell a reader that is gone.
        _pDescriptor->removeObserver(this);
    }
}

void OPCZipFileReader::open() {
    if (_pDescriptor == nullptr) {
        return;
    }
    // A descriptor in any mode other than kModeRead is refused before it is opened.
    if (_pDescriptor->mode() != DWFZipFileDescriptor::kModeRead) {
        OSTREL_THROW(DWFIOException, u"This archive not open for reading.", "Parvane::OPCZipFileReader::open");
    }
    _pDescriptor->open();
}

DWFInputStream* OPCZipFileReader::read(const DWFString& zName, bool bOwn) {
    if (_pDescriptor == nullptr) {
        OSTREL_THROW(DWFIOException, u"No archive open for writing", "Parvane::OPCZipFileReader::read");
    }
    // An entry the archive lacks gives null, which the interface promises for a missing part,
    // rather than an exception.
    if (!_pDescriptor->locate(zName)) {
        return nullptr;
    }
    // Held in a unique_ptr so that an exception thrown by attach deletes the stream instead of
    // leaking it.
    std::unique_ptr<DWFUnzippingInputStream> pStream(_pDescriptor->unzip(zName, DWFString()));
    if (!pStream) {
        return nullptr;
    }
    // With bOwn the stream becomes the descriptor's owner. The reader learns of this through
    // onOwnershipLost and from then on only observes the descriptor.
    pStream->attach(_pDescriptor, bOwn);
    return pStream.release();
}

void OPCZipFileReader::close() {
    if (_pDescriptor != nullptr) {
        _pDescriptor->close();
    }
}

void OPCZipFileReader::onOwnershipLost(DWFOwnable* pOwnable) {
    // Notices about any other ownable are ignored; only the reader's own descriptor changes what
    // the destructor does.
    if (pOwnable == _pDescriptor) {
        _bOwnDescriptor = false;
    }
}

void OPCZipFileReader::onOwnableDeleted(DWFOwnable* pOwnable) {
    if (pOwnable == _pDescriptor) {
        // The stream that took the descriptor over has let it go: the reader goes with it.
        _pDescriptor = nullptr;
        // After this line the object is gone and no member may be touched. A reader that reaches
        // this point must have been made with new.
        delete this;
    }
}

void OPCZipFileWriter::write(const DWFString& zPartName, DWFInputStream& rStream) {
    DWFString zEntry(zPartName);
    // Only a slash at position 0 is stripped, so "/a/b.xml" becomes the entry "a/b.xml" and
    // "a/b.xml" is kept as it is.
    if (zEntry.find(u'/') == 0) {
        zEntry = zEntry.substring(1);
    }
    std::unique_ptr<DWFZippingOutputStream> pOut(_rDescriptor.zip(zEntry, DWFString(), true));
    char aBuffer[16384];
    for (;;) {
        // Copies until read returns 0. A 40000-byte part goes out as writes of 16384, 16384 and
        // 7232 bytes.
        const size_t n = rStream.read(aBuffer, sizeof aBuffer);
        if (n == 0) break;
        pOut->write(aBuffer, n);
    }
}

}  // namespace Parvane
