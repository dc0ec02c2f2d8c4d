#pragma once
// DWFPackageFileDescriptor: the zip archive of a DWF 6 package behind its version header.
#include <cstdint>

#include "ostrel/File.h"
#include "ostrel/zip/ZipFileDescriptor.h"

namespace Parvane {

// A zip archive written behind the 12-byte header "(DWF Vmm.nn)" of the package version.
class DWFPackageFileDescriptor : public Ostrel::DWFZipFileDescriptor {
public:
    // nMode is the zip descriptor's mode: for writing, the default deflate level of members.
    DWFPackageFileDescriptor(const Ostrel::DWFFile& rFile, int nMode, std::uint16_t nMajor, std::uint16_t nMinor)
        : Ostrel::DWFZipFileDescriptor(rFile, nMode), _nMajor(nMajor), _nMinor(nMinor), _nMembers(0), _hFile(-1) {}
    // Writes into hFile, a file the caller made and keeps (its own copy of the descriptor is
    // used), never opening rFile by name; rFile names it in the messages.
    DWFPackageFileDescriptor(const Ostrel::DWFFile& rFile, int hFile, int nMode, std::uint16_t nMajor,
                             std::uint16_t nMinor)
        : Ostrel::DWFZipFileDescriptor(rFile, nMode), _nMajor(nMajor), _nMinor(nMinor), _nMembers(0), _hFile(hFile) {}
    ~DWFPackageFileDescriptor() override {}

    // Writing: opens the archive behind the header. DWFIOException "Zip archive already open
    // for zipping" when it is open, "Failed to open DWF package for writing" when the file
    // cannot be made. The read mode does nothing here.
    void open() override;

    // A new member, as the zip descriptor makes it. The archive's count of members is a
    // 16-bit field: a member beyond 65,535 raises DWFOverflowException before anything of it
    // is written.
    Ostrel::DWFZippingOutputStream* zip(const Ostrel::DWFString& zName, int nLevel, const Ostrel::DWFString& zPassword,
                                        bool bStandardScheme) override;
    using Ostrel::DWFZipFileDescriptor::zip;

    std::uint16_t majorVersion() const { return _nMajor; }
    std::uint16_t minorVersion() const { return _nMinor; }
    // The default deflate level of members.
    int defaultLevel() const { return _nMode; }

private:
    std::uint16_t _nMajor;
    std::uint16_t _nMinor;
    std::uint32_t _nMembers;
    int _hFile;
};

}  // namespace Parvane
