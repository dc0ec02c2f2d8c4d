#include "dwf/package/writer/PackageFileDescriptor.h"

#include "ostrel/Exception.h"
#include "ostrel/zip/ZipArchiveWriter.h"

using namespace Ostrel;

namespace Parvane {

void DWFPackageFileDescriptor::open() {
    if (_nMode == kModeRead) {
        return;
    }
    if (_pWriter != nullptr) {
        OSTREL_THROW(DWFIOException, u"Zip archive already open for zipping", "Parvane::DWFPackageFileDescriptor::open");
    }
    _pWriter = zipOpenWithHeader(_oFile.name(), _nMajor, _nMinor);
    if (_pWriter == nullptr) {
        OSTREL_THROW(DWFIOException, u"Failed to open DWF package for writing",
                     "Parvane::DWFPackageFileDescriptor::open");
    }
}

}  // namespace Parvane
