#pragma once
// Input stream of one entry's uncompressed, deciphered bytes from a zip archive.
#include <cstddef>
#include <cstdint>

#include "ostrel/InputStream.h"
#include "ostrel/Owner.h"
#include "ostrel/String.h"
#include "ostrel/zip/ZipArchiveReader.h"

namespace Ostrel {

class DWFZipFileDescriptor;

// Reads one archive entry through the archive handle of a descriptor (not owned). Attaching
// the descriptor decides who deletes it and lets the stream forget one deleted first.
class DWFUnzippingInputStream : public DWFInputStream, public DWFOwner {
public:
    explicit DWFUnzippingInputStream(ZipArchiveReader* pArchive);
    // Closes its entry, then deletes an owned descriptor or stops observing one.
    ~DWFUnzippingInputStream() override;

    DWFUnzippingInputStream(const DWFUnzippingInputStream&) = delete;
    DWFUnzippingInputStream& operator=(const DWFUnzippingInputStream&) = delete;

    // Records pDescriptor; bOwn makes the stream its owner, otherwise an observer.
    void attach(DWFZipFileDescriptor* pDescriptor, bool bOwn);

    // Opens the entry zName (exact case) with zPassword.
    void open(const DWFString& zName, const DWFString& zPassword);

    // Uncompressed bytes not yet read.
    size_t available() const override;
    // Raises DWFInvalidPasswordException for a wrong password and DWFIOException for
    // corrupt data, a CRC mismatch at the entry's last byte included.
    size_t read(void* pBuffer, size_t nBytesToRead) override;
    // Raises DWFNotImplementedException.
    off_t seek(int eOrigin, off_t nOffset) override;

    void onOwnershipLost(DWFOwnable* pOwnable) override;
    // The descriptor has closed the archive: the handle goes with it.
    void onOwnableDeleted(DWFOwnable* pOwnable) override;

private:
    friend class DWFZipFileDescriptor;
    void _release() noexcept;
    // The descriptor closes the archive: the handle goes, and the stream refuses from now.
    void _archiveGone() noexcept;

    bool _bOpen;
    size_t _nAvailable;
    ZipArchiveReader* _pArchive;
    DWFZipFileDescriptor* _pDescriptor;
    bool _bOwnDescriptor;
    // The reader's serial of this stream's open entry (another stream may open another).
    uint32_t _nEntry;
    // The descriptor that made this stream and closes its archive, while both live.
    DWFZipFileDescriptor* _pSource = nullptr;
};

}  // namespace Ostrel
