// The import's own package opened again by the package reader: the sample model imported in
// this process, then every member, and the manifest's sections, resources (with their bytes)
// and properties read back and compared with what Python's zipfile and ElementTree find.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "dwf/package/Manifest.h"
#include "dwf/package/Property.h"
#include "dwf/package/Resource.h"
#include "dwf/package/Section.h"
#include "dwf/package/reader/PackageReader.h"
#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "support/TestSupport.h"

using namespace Parvane;

namespace {

// Built from KESTRIN_EXAMPLES_DIR. SetUpTestSuite widens each byte of this path to one UTF-16 unit
// before passing it to RunImport.
const std::string kSample = std::string(KESTRIN_EXAMPLES_DIR) + "/bicycle.jt";

// One line per section, per resource of a section (its manifest entry and its descriptor
// together, by href, with the member's size and CRC-32) and per manifest property.
const char* const kPackageTable = R"PY(
import sys, zipfile, zlib, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
def local(tag):
    return tag.rsplit('}', 1)[-1].rsplit(':', 1)[-1]
manifest = ET.fromstring(z.read('manifest.xml'))
for element in manifest.iter():
    if local(element.tag) == 'Property' and element.get('name') is not None:
        print('property %s|%s|%s' % (element.get('name'), element.get('category', ''), element.get('value', '')))
for section in manifest.iter():
    if local(section.tag) not in ('Section', 'GlobalSection'):
        continue
    print('section %s|%s|%s' % (section.get('type', ''), section.get('name', ''), section.get('title', '')))
    resources = {}
    elements = [e for e in section.iter() if local(e.tag).endswith('Resource')]
    for e in list(elements):
        if e.get('role') == 'descriptor':
            elements += [d for d in ET.fromstring(z.read(e.get('href'))).iter() if local(d.tag).endswith('Resource')]
    for e in elements:
        href = e.get('href')
        if href and href not in resources:
            data = z.read(href)
            resources[href] = '%s|%s|%s|%d|%08x' % (e.get('role'), e.get('mime'), href, len(data), zlib.crc32(data))
    for line in sorted(resources.values()):
        print('resource %s|%s' % (section.get('name'), line))
)PY";

// One line per member of the archive: its name, size and CRC-32.
const char* const kMemberTable = R"PY(
import sys, zipfile, zlib
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    data = zipfile.ZipFile(sys.argv[1]).read(info.filename)
    print('%s|%d|%08x' % (info.filename, len(data), zlib.crc32(data)))
)PY";

// Splitting the script output into a set drops order and duplicates, so the tables compare by
// content whatever order Python or the reader lists things in.
std::set<std::string> lines(const std::string& zText) {
    std::set<std::string> oLines;
    std::istringstream oIn(zText);
    for (std::string zLine; std::getline(oIn, zLine);) oLines.insert(zLine);
    return oLines;
}

// An empty string returns at once without calling getUTF8. Otherwise the n bytes that getUTF8
// hands back are copied out and its buffer is freed with delete[].
std::string utf8(const Ostrel::DWFString& zText) {
    if (zText.chars() == 0) return std::string();
    char* p = nullptr;
    const std::size_t n = zText.getUTF8(&p);
    std::string z(p, n);
    delete[] p;
    return z;
}

// Size and CRC-32 of all the bytes a stream gives (the stream is deleted).
std::string sizeAndCrc(Ostrel::DWFInputStream* pStream) {
    // Taking ownership deletes the stream on every return. A null stream gives "no stream", which
    // no Python line matches, so it shows up as a mismatch.
    std::unique_ptr<Ostrel::DWFInputStream> pHeld(pStream);
    if (!pHeld) return "no stream";
    // This is zlib's starting value. The running CRC then covers the whole stream in 8 KiB reads
    // and stops at the first read that returns 0.
    uLong nCrc = crc32(0L, Z_NULL, 0);
    std::size_t nSize = 0;
    unsigned char a[8192];
    for (std::size_t n; (n = pHeld->read(a, sizeof a)) > 0;) {
        nCrc = crc32(nCrc, a, static_cast<uInt>(n));
        nSize += n;
    }
    char z[40];
    // This matches the Python '%d|%08x' layout: a 1234-byte member gives "1234|" followed by eight
    // zero-padded lowercase hex digits.
    std::snprintf(z, sizeof z, "%zu|%08lx", nSize, static_cast<unsigned long>(nCrc));
    return z;
}

void addSection(std::set<std::string>& rLines, DWFSection* pSection) {
    rLines.insert("section " + utf8(pSection->type()) + "|" + utf8(pSection->name()) + "|" + utf8(pSection->title()));
    // The Python table also adds the resources a descriptor lists, so the descriptor is read
    // before the resources are listed.
    pSection->readDescriptor();
    // Resources are keyed by href, so one listed both in the manifest and in its descriptor gives
    // a single line, as the Python dictionary keyed by href does.
    std::unique_ptr<DWFResourceContainer::ResourceKVIterator> pResources(pSection->getResourcesByHREF());
    for (; pResources && pResources->valid(); pResources->next()) {
        DWFResource* pResource = pResources->value();
        rLines.insert("resource " + utf8(pSection->name()) + "|" + utf8(pResource->role()) + "|" +
                      utf8(pResource->mime()) + "|" + utf8(pResources->key()) + "|" +
                      sizeAndCrc(pResource->getInputStream()));
    }
}

// The sample imported once in this process for every test here.
class ImportReadBack : public ::testing::Test {
protected:
    // This imports the sample once for the whole suite. TMP points at oTmp while the import runs,
    // and oTmp is removed when this function returns. TMP is then restored, or unset if it was
    // unset before.
    static void SetUpTestSuite() {
        pDir = new testsupport::TempDir;
        testsupport::TempDir oTmp;
        const char* zOldTmp = std::getenv("TMP");
        // The value is copied because setenv may invalidate the pointer that getenv returned.
        const std::string zSavedTmp = zOldTmp != nullptr ? zOldTmp : "";
        ::setenv("TMP", oTmp.path().c_str(), 1);
        zPackage = pDir->file("bicycle.dwf");
        // No host is given. BeginImport and EndImport bracket the one RunImport call, whose result
        // is kept for SetUp.
        ImportState::BeginImport(nullptr);
        nResult = RunImport(std::u16string(kSample.begin(), kSample.end()),
                            std::u16string(zPackage.begin(), zPackage.end()));
        ImportState::EndImport();
        if (zOldTmp != nullptr) {
            ::setenv("TMP", zSavedTmp.c_str(), 1);
        } else {
            ::unsetenv("TMP");
        }
    }
    static void TearDownTestSuite() {
        delete pDir;
        pDir = nullptr;
    }
    // If the import failed, every test here fails at this point instead of comparing against a
    // package that was never written.
    void SetUp() override { ASSERT_EQ(S_OK, nResult); }

    static testsupport::TempDir* pDir;
    static std::string zPackage;
    static HRESULT nResult;
};

testsupport::TempDir* ImportReadBack::pDir = nullptr;
std::string ImportReadBack::zPackage;
HRESULT ImportReadBack::nResult = E_FAIL;

TEST_F(ImportReadBack, EveryMemberReadsBackThroughThePackageReader) {
    std::string zTable;
    ASSERT_EQ(0, testsupport::runPython(kMemberTable, {zPackage}, &zTable)) << zTable;
    const std::set<std::string> oExpected = lines(zTable);
    // Requiring more than three members keeps a nearly empty archive from passing.
    ASSERT_LT(3u, oExpected.size());
    DWFPackageReader oReader(Ostrel::DWFFile(zPackage.c_str()));
    DWFPackageReader::PackageInfo oInfo;
    oReader.getPackageInfo(oInfo);
    EXPECT_EQ(DWFPackageReader::DwfPackage, oInfo.eKind);
    EXPECT_EQ(620u, oInfo.nVersion);
    // Twice through the cache: the second pass is served from the copies.
    for (int nPass = 0; nPass < 2; ++nPass) {
        std::set<std::string> oRead;
        for (const std::string& zLine : oExpected) {
            // The member name is everything before the first '|' of the Python line. The rebuilt
            // line must then equal the Python line exactly.
            const std::string zName = zLine.substr(0, zLine.find('|'));
            oRead.insert(zName + "|" + sizeAndCrc(oReader.extract(Ostrel::DWFString(zName.c_str()), true)));
        }
        EXPECT_EQ(oExpected, oRead);
    }
}

TEST_F(ImportReadBack, SectionsResourcesAndPropertiesEqualWhatWasPublished) {
    std::string zTable;
    // The script output goes into the failure message, so a Python error is shown as it stands.
    ASSERT_EQ(0, testsupport::runPython(kPackageTable, {zPackage}, &zTable)) << zTable;
    const std::set<std::string> oExpected = lines(zTable);
    std::set<std::string> oRead;
    {
        DWFPackageReader oReader(Ostrel::DWFFile(zPackage.c_str()));
        DWFManifest* pManifest = oReader.getManifest();
        ASSERT_NE(nullptr, pManifest);
        std::unique_ptr<Ostrel::DWFIterator<DWFProperty*> > pProperties(pManifest->getPropertiesInOrder());
        for (; pProperties->valid(); pProperties->next()) {
            DWFProperty* p = pProperties->get();
            oRead.insert("property " + utf8(p->name()) + "|" + utf8(p->category()) + "|" + utf8(p->value()));
        }
        // Global sections and ordinary sections both go through addSection. Each iterator is owned
        // by pHeld and freed when its loop ends.
        for (DWFManifest::SectionIterator* pSections : {pManifest->getGlobalSections(), pManifest->getSections()}) {
            std::unique_ptr<DWFManifest::SectionIterator> pHeld(pSections);
            for (; pHeld->valid(); pHeld->next()) addSection(oRead, pHeld->get());
        }
    }
    // This guards against an empty Python table, since two empty sets would compare equal.
    EXPECT_NE(0u, oExpected.size());
    EXPECT_EQ(oExpected, oRead);
}

}  // namespace
