/*
 * Opens a package's zip archive for writing, behind its version header, and counts members as they
 * are made so the archive's 16-bit member count cannot overflow. The archive is written either
 * through a descriptor the caller already holds or by opening the file by name. open must run
 * before zip, and on a read-mode descriptor open does nothing.
 */
#include "dwf/package/writer/PackageFileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "ostrel/Exception.h"
#include "ostrel/posix/StandardFileDescriptor.h"
#include "ostrel/zip/ZipArchiveWriter.h"
#include "ostrel/zip/ZippingOutputStream.h"

using namespace Ostrel;

namespace Parvane {

void DWFPackageFileDescriptor::open() {
    if (_nMode == kModeRead) {
        return;
    }
    if (_pWriter != nullptr) {
        OSTREL_THROW(DWFIOException, u"Zip archive already open for zipping", "Parvane::DWFPackageFileDescriptor::open");
    }
    if (_hFile >= 0) {
        // The archive closes its descriptor when it ends; the caller's stays open.
        const int hOwn = ::fcntl(_hFile, F_DUPFD_CLOEXEC, 0);
        DWFStandardFileDescriptor* pDescriptor =
            hOwn >= 0 ? new (std::nothrow) DWFStandardFileDescriptor(_oFile, hOwn) : nullptr;
        // When duplicating the descriptor or allocating its wrapper fails, _pWriter stays null so
        // the check below raises. A duplicate that was made is closed here so it does not leak.
        if (pDescriptor != nullptr) {
            _pWriter = zipOpenWithHeader(pDescriptor, _nMajor, _nMinor);
        } else if (hOwn >= 0) {
            ::close(hOwn);
        }
    } else {
        _pWriter = zipOpenWithHeader(_oFile.name(), _nMajor, _nMinor);
    }
    if (_pWriter == nullptr) {
        OSTREL_THROW(DWFIOException, u"Failed to open DWF package for writing",
                     "Parvane::DWFPackageFileDescriptor::open");
    }
}

DWFZippingOutputStream* DWFPackageFileDescriptor::zip(const DWFString& zName, int nLevel, const DWFString& zPassword,
                                                     bool bStandardScheme) {
    // With 65,535 members already made, the next one would need a count of 65,536, which the
    // 16-bit field cannot hold.
    if (_nMembers >= 0xFFFFu) {
        OSTREL_THROW(DWFOverflowException, u"A package holds at most 65535 members",
                     "Parvane::DWFPackageFileDescriptor::zip");
    }
    DWFZippingOutputStream* pStream = DWFZipFileDescriptor::zip(zName, nLevel, zPassword, bStandardScheme);
    // The count rises only after the base zip returns, so a member whose stream fails to open is
    // not counted.
    ++_nMembers;
    return pStream;
}

}  // namespace Parvane
