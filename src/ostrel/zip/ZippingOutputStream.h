#pragma once
// Output stream that deflates its bytes into one entry of a zip archive being written.
#include <cstddef>
#include <cstdint>

#include "ostrel/OutputStream.h"
#include "ostrel/String.h"
#include "ostrel/zip/ZipArchiveWriter.h"

namespace Ostrel {

class DWFZipFileDescriptor;

// Writes one archive entry; deleting the stream ends the entry. The archive handle is not
// owned; a stream made by a descriptor lets it go when the descriptor closes the archive.
class DWFZippingOutputStream : public DWFOutputStream {
public:
    DWFZippingOutputStream(ZipArchiveWriter* pArchive, int nLevel);
    // Ends the entry when it is still the archive's open one; never throws.
    ~DWFZippingOutputStream() override;

    DWFZippingOutputStream(const DWFZippingOutputStream&) = delete;
    DWFZippingOutputStream& operator=(const DWFZippingOutputStream&) = delete;

    // Begins the entry zName (deflated, at the stream's level). bStandardScheme false adds
    // the package marker as local extra field.
    void open(const DWFString& zName, const DWFString& zPassword, bool bStandardScheme);

    // Does nothing: bytes leave when the archive's buffer fills or the entry ends.
    void flush() override {}
    size_t write(const void* pBuffer, size_t nBytesToWrite) override;

private:
    friend class DWFZipFileDescriptor;
    // The descriptor closes the archive: the handle goes, and the stream refuses from now.
    void _archiveGone() noexcept;

    ZipArchiveWriter* _pArchive;
    // The descriptor that made this stream and closes its archive, while both live.
    DWFZipFileDescriptor* _pSource = nullptr;
    int _nLevel;
    bool _bOpen;
    // The writer's number of this stream's entry: another stream's entry may have
    // replaced it, and then this one must neither write nor end it.
    uint32_t _nEntry;
};

}  // namespace Ostrel
