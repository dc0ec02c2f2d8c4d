// The package reader over any bytes held in a stream: identification, the manifest (found
// through the document sequence for DWFx packages), the property parts, and members read
// with and without the cache, among them resources held inline by a fixed page.
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "FuzzSupport.h"
#include "dwf/opc/PhysicalLayer.h"
#include "dwf/package/EPlotSection.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/reader/PackageReader.h"
#include "dwf/package/writer/DWF6PackageWriter.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/zip/ZipFileDescriptor.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

std::string fileBytes(const std::string& zPath) {
    std::string zBytes;
    if (std::FILE* pFile = std::fopen(zPath.c_str(), "rb")) {
        char a[4096];
        for (std::size_t n; (n = std::fread(a, 1, sizeof a, pFile)) > 0;) zBytes.append(a, n);
        std::fclose(pFile);
    }
    return zBytes;
}

// Takes ownership of the stream, so each extracted stream is freed here even if a read throws. A
// null stream is ignored. Reading stops at the first read that returns zero.
void drain(DWFInputStream* pStream) {
    std::unique_ptr<DWFInputStream> pHeld(pStream);
    if (!pHeld) return;
    char a[4096];
    while (pHeld->read(a, sizeof a) > 0) {
    }
}

// A DWF 6 package of one plot section, written by the package writer.
std::string dwf6Seed() {
    // mkdtemp rewrites the trailing X characters in place, so the array must be writable. If no
    // folder can be made, the seed is empty.
    char zFolder[] = "/tmp/kestrin-fuzz-seed-XXXXXX";
    if (::mkdtemp(zFolder) == nullptr) return std::string();
    const std::string zPath = std::string(zFolder) + "/seed.dwf";
    // A writer failure is swallowed. Whatever reached the file, possibly nothing, is still read
    // back below.
    try {
        // The writer is scoped to the try block, so it is destroyed before the file is read back.
        DWF6PackageWriter oWriter{DWFFile(zPath.c_str())};
        oWriter.addSection(new DWFEPlotSection(DWFString("plot"), DWFString("P1"), 0.0, DWFSource(), 0x00FFFFFF, nullptr));
        oWriter.write(DWFString(""), DWFString(""), DWFString(""), DWFString(""), DWFString(""), 9);
    } catch (const DWFException&) {
    }
    // The bytes are copied out before unlink and rmdir remove the file and its folder. An
    // unreadable file yields an empty string.
    const std::string zBytes = fileBytes(zPath);
    ::unlink(zPath.c_str());
    ::rmdir(zFolder);
    return zBytes;
}

// A DWFx package: root relationships, document sequence, manifest with its relationships,
// DWF properties and a fixed page with an inline resource, written by the OPC zip writer.
std::string dwfxSeed() {
    char zFolder[] = "/tmp/kestrin-fuzz-seed-XXXXXX";
    if (::mkdtemp(zFolder) == nullptr) return std::string();
    const std::string zPath = std::string(zFolder) + "/seed.dwfx";
    // Shared opening tag, so both relationships parts use the same namespace.
    const char* const kRels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Pairs of part name and contents. The chain runs from the root relationships to the document
    // sequence to the manifest, whose own relationships name the properties part. The manifest's
    // resource href names the fixed page with "?dwfresource_A", which matches the Canvas Name
    // inside that page.
    const std::pair<const char*, std::string> kParts[] = {
        {"/_rels/.rels", std::string(kRels) +
                             "<Relationship Id=\"a\" Type=\"http://schemas.kestrin.invalid/dwfx/2007/relationships/"
                             "documentsequence\" Target=\"/DWFDocumentSequence.dwfseq\"/></Relationships>"},
        {"/DWFDocumentSequence.dwfseq",
         "<DWFDocumentSequence xmlns=\"http://schemas.kestrin.invalid/dwfx/2006/11\">"
         "<ManifestReference Source=\"/dwf/documents/D/manifest.xml\"/></DWFDocumentSequence>"},
        {"/dwf/documents/D/manifest.xml",
         "<dwf:Manifest xmlns:dwf=\"DWF-Manifest:7.0\" dwf:version=\"7.0\" objectId=\"M\"><dwf:Sections>"
         "<dwf:Section name=\"s\" type=\"com.velmora.dwf.ePlot\" title=\"t\"><dwf:Resources>"
         "<dwf:Resource role=\"2d streaming graphics\" mime=\"application/x-w2d\" "
         "href=\"/dwf/documents/D/page.fpage?dwfresource_A\"/></dwf:Resources></dwf:Section></dwf:Sections>"
         "</dwf:Manifest>"},
        {"/dwf/documents/D/_rels/manifest.xml.rels",
         std::string(kRels) +
             "<Relationship Id=\"p\" Type=\"http://schemas.kestrin.invalid/dwfx/2007/relationships/dwfproperties\" "
             "Target=\"/DWFProperties.xml\"/></Relationships>"},
        {"/DWFProperties.xml",
         "<DWFProperties><Property name=\"DWFFormatVersion\" value=\"7.25\"/>"
         "<Property name=\"_PasswordEncryptedDocument\" value=\"false\"/></DWFProperties>"},
        {"/dwf/documents/D/page.fpage",
         "<FixedPage><Canvas Name=\"dwfresource_A\"><Path Data=\"M 0,0\"/></Canvas></FixedPage>"},
    };
    try {
        // Parts go through one writer over the open descriptor in array order, and the descriptor
        // is closed after the last part.
        DWFZipFileDescriptor oDescriptor(DWFFile(zPath.c_str()), 6);
        oDescriptor.open();
        OPCZipFileWriter oWriter(oDescriptor);
        for (const auto& rPart : kParts) {
            // The stream covers the part's text only, with no terminator.
            DWFBufferInputStream oStream(rPart.second.data(), rPart.second.size());
            oWriter.write(DWFString(rPart.first), oStream);
        }
        oDescriptor.close();
    } catch (const DWFException&) {
    }
    const std::string zBytes = fileBytes(zPath);
    ::unlink(zPath.c_str());
    ::rmdir(zFolder);
    return zBytes;
}

}  // namespace

// Each package is seeded twice, once behind option byte 0 and once behind 3. Byte 3 sets bits 1
// and 2, so both extraction loops ask for the cache, while 0 asks for it in neither. No seed sets
// bit 4, the password.
std::vector<std::string> FuzzSeeds() {
    std::vector<std::string> oSeeds;
    for (std::string zPackage : {dwf6Seed(), dwfxSeed()}) {
        oSeeds.push_back(std::string(1, '\0') + zPackage);
        oSeeds.push_back(std::string(1, '\3') + zPackage);
    }
    // A bare header string with no package behind it, so identification runs on bytes that are not
    // a zip.
    oSeeds.push_back(std::string(1, '\0') + "(DWF V05.50)");
    return oSeeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    fuzzsupport::Input oInput(pData, nSize);
    // The first byte holds option bits: 1 caches resources extracted from the manifest, 2 caches
    // the named extractions, and 4 supplies a password. The remaining bytes are the package.
    const std::uint8_t nOptions = oInput.byte();
    DWFBufferInputStream oStream(oInput.data(), oInput.size());
    // When bit 4 is clear, an empty DWFString is passed as the password.
    DWFPackageReader oReader(oStream, (nOptions & 4) ? DWFString("pw") : DWFString());
    // Each stage has its own try block, so a refused stage does not stop the later ones.
    try {
        DWFPackageReader::PackageInfo oInfo;
        oReader.getPackageInfo(oInfo);
    } catch (const DWFException&) {
    }
    try {
        // If getManifest throws, the whole section walk is skipped.
        DWFManifest* pManifest = oReader.getManifest();
        std::unique_ptr<DWFManifest::SectionIterator> pSections(pManifest->getSections());
        for (; pSections->valid(); pSections->next()) {
            std::unique_ptr<DWFResourceContainer::ResourceKVIterator> pResources(
                pSections->get()->getResourcesByHREF());
            // A section may give no resource iterator, so it is checked before use.
            for (; pResources && pResources->valid(); pResources->next()) {
                // Each resource is extracted by its href key and read to the end, then freed.
                drain(oReader.extract(pResources->key(), (nOptions & 1) != 0));
            }
        }
    } catch (const DWFException&) {
    }
    try {
        oReader.getDWFProperties();
        oReader.getCustomProperties();
        oReader.getCoreProperties();
    } catch (const DWFException&) {
    }
    // Two fixed names, the bare manifest name and the inline-resource reference from the DWFx
    // seed, are each extracted twice. With bit 2 set, the second extraction follows one that may
    // have filled the cache.
    for (const char* zName : {"manifest.xml", "/dwf/documents/D/page.fpage?dwfresource_A"}) {
        for (int nPass = 0; nPass < 2; ++nPass) {
            try {
                drain(oReader.extract(DWFString(zName), (nOptions & 2) != 0));
            } catch (const DWFException&) {
            }
        }
    }
    return 0;
}
