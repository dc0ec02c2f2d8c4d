// A package file read as a zip archive: the directory, every entry's stream (stored,
// deflated, encrypted with the standard or the package keys) read to its end, entries
// located by name. The first input byte picks the password tried on encrypted entries.
#include <unistd.h>

#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/zip/UnzippingInputStream.h"
#include "ostrel/zip/ZipArchiveWriter.h"
#include "ostrel/zip/ZipCryptKeys.h"
#include "ostrel/zip/ZipFileDescriptor.h"

using namespace Ostrel;

namespace {

const char* const kPasswords[] = {"", "secret"};

// Writes a package of a few entries of each kind with the archive writer, returns its bytes.
std::string package() {
    char aPath[] = "/tmp/kestrin-fuzz-seed-XXXXXX";
    int hFile = mkstemp(aPath);
    if (hFile < 0) return std::string();
    close(hFile);
    ZipArchiveWriter* pWriter = zipOpenWithHeader(DWFString(aPath), 6, 21);
    std::string sText(600, 'x');
    for (std::size_t i = 0; i < sText.size(); ++i) sText[i] = char('a' + (i * 7) % 26);
    struct Entry {
        const char* zName;
        int nMethod;
        const char* zPassword;
        bool bMarker;
    } aEntries[] = {
        {"manifest.xml", kZipMethodDeflated, "", false},
        {"stored.bin", kZipMethodStored, "", false},
        {"dir/secret.w3d", kZipMethodDeflated, "secret", false},
        {"package.xml", kZipMethodDeflated, "secret", true},
    };
    for (const Entry& e : aEntries) {
        if (pWriter == nullptr) break;
        zipBeginEntry(pWriter, DWFString(e.zName), e.bMarker ? kZipPackageMarker : nullptr,
                      e.bMarker ? kZipPackageMarkerSize : 0, DWFString(""), e.nMethod, 6,
                      DWFString(e.zPassword));
        zipWriteEntry(pWriter, sText.data(), sText.size());
        zipEndEntry(pWriter);
    }
    if (pWriter) zipCloseArchive(pWriter);
    std::string sBytes;
    if (std::FILE* pFile = std::fopen(aPath, "rb")) {
        char aBuffer[4096];
        std::size_t n;
        while ((n = std::fread(aBuffer, 1, sizeof(aBuffer), pFile)) > 0) sBytes.append(aBuffer, n);
        std::fclose(pFile);
    }
    unlink(aPath);
    return sBytes;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    const std::string sPackage = package();
    return {std::string(1, '\0') + sPackage, std::string(1, '\1') + sPackage};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    fuzzsupport::Input oInput(pData, nSize);
    const DWFString zPassword(kPasswords[oInput.byte() % 2]);
    DWFBufferInputStream oSource(oInput.data(), oInput.size());
    ZipEntryIndex oIndex;
    DWFZipFileDescriptor oArchive(&oSource);
    try {
        oArchive.openIndexed(&oIndex);
    } catch (const DWFException&) {
        return 0;
    }
    for (const ZipIndexRecord& rRecord : oIndex.records) {
        try {
            DWFString zName(rRecord.name.c_str());
            (void)oArchive.locate(zName);
            std::unique_ptr<DWFUnzippingInputStream> oEntry(oArchive.unzip(zName, zPassword));
            if (!oEntry) continue;
            char aBuffer[1024];
            while (oEntry->read(aBuffer, sizeof(aBuffer)) > 0) {
            }
        } catch (const DWFException&) {
            // A damaged entry is refused; the next one is still read.
        }
    }
    return 0;
}
