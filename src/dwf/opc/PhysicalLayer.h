#pragma once
// The physical layer of a package: where part bytes are fetched from and written to.
#include "ostrel/InputStream.h"
#include "ostrel/Owner.h"
#include "ostrel/String.h"
#include "ostrel/zip/ZipFileDescriptor.h"

namespace Parvane {

// Fetches parts by archive entry name.
class OPCPhysicalLayerReader {
public:
    virtual ~OPCPhysicalLayerReader() {}
    virtual void open() = 0;
    // A new stream over the part, or null when there is no such part.
    virtual Ostrel::DWFInputStream* read(const Ostrel::DWFString& zName) = 0;
    virtual void close() = 0;
};

// Takes parts by part name; the stream stays the caller's.
class OPCPhysicalLayerWriter {
public:
    virtual ~OPCPhysicalLayerWriter() {}
    virtual void write(const Ostrel::DWFString& zPartName, Ostrel::DWFInputStream& rStream) = 0;
};

// Reads parts out of a zip archive. The reader owns the descriptor until a stream read with
// ownership takes it over; when that stream deletes the descriptor the reader deletes itself,
// so such a reader must be made with new and not be deleted by anyone else afterwards.
class OPCZipFileReader : public OPCPhysicalLayerReader, public Ostrel::DWFOwner {
public:
    // Becomes the owner of pDescriptor (may be null).
    explicit OPCZipFileReader(Ostrel::DWFZipFileDescriptor* pDescriptor);
    // Deletes a descriptor it still owns, else stops observing it.
    ~OPCZipFileReader() override;

    OPCZipFileReader(const OPCZipFileReader&) = delete;
    OPCZipFileReader& operator=(const OPCZipFileReader&) = delete;

    // DWFIOException "This archive not open for reading." for a writing descriptor.
    void open() override;
    Ostrel::DWFInputStream* read(const Ostrel::DWFString& zName) override { return read(zName, false); }
    // A new unzipping stream with the descriptor attached (owned by the stream with bOwn),
    // or null when the archive has no such entry. Without a descriptor:
    // DWFIOException "No archive open for writing".
    Ostrel::DWFInputStream* read(const Ostrel::DWFString& zName, bool bOwn);
    void close() override;

    void onOwnershipLost(Ostrel::DWFOwnable* pOwnable) override;
    void onOwnableDeleted(Ostrel::DWFOwnable* pOwnable) override;

private:
    Ostrel::DWFZipFileDescriptor* _pDescriptor;
    bool _bOwnDescriptor;
};

// Writes parts as entries of a zip archive opened for writing (entry name: the part name
// without its leading '/').
class OPCZipFileWriter : public OPCPhysicalLayerWriter {
public:
    // rDescriptor is not owned and must be open for writing.
    explicit OPCZipFileWriter(Ostrel::DWFZipFileDescriptor& rDescriptor) : _rDescriptor(rDescriptor) {}
    void write(const Ostrel::DWFString& zPartName, Ostrel::DWFInputStream& rStream) override;

private:
    Ostrel::DWFZipFileDescriptor& _rDescriptor;
};

}  // namespace Parvane
