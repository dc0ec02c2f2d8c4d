#pragma once
// A zip archive behind the descriptor interface, handing out one stream per entry.
#include <cstddef>
#include <vector>

#include "ostrel/FileDescriptor.h"
#include "ostrel/InputStream.h"
#include "ostrel/Ownable.h"
#include "ostrel/String.h"
#include "ostrel/zip/ZipArchiveReader.h"
#include "ostrel/zip/ZipArchiveWriter.h"

namespace Ostrel {

class DWFUnzippingInputStream;
class DWFZippingOutputStream;

// One zip archive, opened for reading (one unzipping stream per entry) or for writing (one
// zipping stream per entry). Its archive must stay open while its entry streams are used.
class DWFZipFileDescriptor : public DWFFileDescriptor, public DWFOwnable {
public:
    // The mode that opens the archive for reading; any other mode writes and is the
    // default deflate level.
    static constexpr int kModeRead = -2;

    // What locate learnt about the located entry.
    static constexpr int kEntryEncrypted = 0;
    static constexpr int kEntryNotEncrypted = 1;
    static constexpr int kEntryKindUnknown = 2;

    // Reads the archive in a lent stream, which must outlive the descriptor.
    explicit DWFZipFileDescriptor(DWFInputStream* pSource);
    // The archive file rFile, read (kModeRead) or written with nMode as default level.
    DWFZipFileDescriptor(const DWFFile& rFile, int nMode);
    // Closes an open archive without reporting, tells observers, frees the index.
    ~DWFZipFileDescriptor() override;

    DWFZipFileDescriptor(const DWFZipFileDescriptor&) = delete;
    DWFZipFileDescriptor& operator=(const DWFZipFileDescriptor&) = delete;

    // openIndexed with the descriptor's own index. Subclasses may replace it to write
    // leading bytes before the archive.
    void open() override;
    // Opens the archive; a read opening fills pIndex when it is still empty.
    virtual void openIndexed(ZipEntryIndex* pIndex);
    // Closes the open archive; raises DWFIOException "Failed to close zip archive" when
    // writing it failed anywhere (a short write, a full disk, a limit of the format).
    void close() override;
    // Raises DWFNotImplementedException: the size of an archive being built is unknown.
    size_t size() override;
    // Raw bytes of the archive's stream at its current position (read mode).
    size_t read(void* pBuffer, size_t nBytesToRead) override;
    // Moves the archive's stream and returns the bytes the open entry has delivered
    // (-102 when none is open).
    off_t seek(int eOrigin, off_t nOffset) override;

    // True when the archive holds zName; records whether that entry is encrypted.
    virtual bool locate(const DWFString& zName);
    // The kind recorded by the last locate.
    int entryKind() const { return _nEntryKind; }
    // The mode given at construction (kModeRead for reading).
    int mode() const { return _nMode; }

    // A new stream (owned by the caller, not attached) opened on the entry zName.
    virtual DWFUnzippingInputStream* unzip(const DWFString& zName, const DWFString& zPassword);
    // A new stream (owned by the caller) writing the new entry zName at nLevel. With
    // bStandardScheme false the entry carries the package marker and, with a password,
    // gets the package-specific keys. Deleting the stream ends the entry.
    virtual DWFZippingOutputStream* zip(const DWFString& zName, int nLevel,
                                        const DWFString& zPassword, bool bStandardScheme);
    // The same at the descriptor's default level.
    virtual DWFZippingOutputStream* zip(const DWFString& zName, const DWFString& zPassword,
                                        bool bStandardScheme);

protected:
    // Lets every entry stream handed out go before the archive handle does: each then
    // refuses further use instead of reaching freed memory.
    void _releaseEntryStreams() noexcept;

    int _nMode;
    int _nEntryKind;
    ZipArchiveWriter* _pWriter;
    ZipArchiveReader* _pReader;
    DWFInputStream* _pSource;
    ZipEntryIndex _oIndex;

private:
    friend class DWFUnzippingInputStream;
    friend class DWFZippingOutputStream;
    // Entry streams made by unzip and zip that are still alive (not owned).
    std::vector<DWFUnzippingInputStream*> _oUnzipping;
    std::vector<DWFZippingOutputStream*> _oZipping;
};

}  // namespace Ostrel
