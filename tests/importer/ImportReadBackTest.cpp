// The import's own package opened again by the package reader: the sample model imported in
// this process, then every member read back and compared with what Python's zipfile finds in
// the file.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "dwf/package/reader/PackageReader.h"
#include "importer/ImportContext.h"
#include "importer/ImportState.h"
#include "support/TestSupport.h"

using namespace Parvane;

namespace {

const std::string kSample = std::string(KESTRIN_EXAMPLES_DIR) + "/bicycle.jt";

// One line per member of the archive: its name, size and CRC-32.
const char* const kMemberTable = R"PY(
import sys, zipfile, zlib
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    data = zipfile.ZipFile(sys.argv[1]).read(info.filename)
    print('%s|%d|%08x' % (info.filename, len(data), zlib.crc32(data)))
)PY";

std::set<std::string> lines(const std::string& zText) {
    std::set<std::string> oLines;
    std::istringstream oIn(zText);
    for (std::string zLine; std::getline(oIn, zLine);) oLines.insert(zLine);
    return oLines;
}

// Size and CRC-32 of all the bytes a stream gives (the stream is deleted).
std::string sizeAndCrc(Ostrel::DWFInputStream* pStream) {
    std::unique_ptr<Ostrel::DWFInputStream> pHeld(pStream);
    if (!pHeld) return "no stream";
    uLong nCrc = crc32(0L, Z_NULL, 0);
    std::size_t nSize = 0;
    unsigned char a[8192];
    for (std::size_t n; (n = pHeld->read(a, sizeof a)) > 0;) {
        nCrc = crc32(nCrc, a, static_cast<uInt>(n));
        nSize += n;
    }
    char z[40];
    std::snprintf(z, sizeof z, "%zu|%08lx", nSize, static_cast<unsigned long>(nCrc));
    return z;
}

// The sample imported once in this process for every test here.
class ImportReadBack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pDir = new testsupport::TempDir;
        testsupport::TempDir oTmp;
        const char* zOldTmp = std::getenv("TMP");
        const std::string zSavedTmp = zOldTmp != nullptr ? zOldTmp : "";
        ::setenv("TMP", oTmp.path().c_str(), 1);
        zPackage = pDir->file("bicycle.dwf");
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
            const std::string zName = zLine.substr(0, zLine.find('|'));
            oRead.insert(zName + "|" + sizeAndCrc(oReader.extract(Ostrel::DWFString(zName.c_str()), true)));
        }
        EXPECT_EQ(oExpected, oRead);
    }
}

}  // namespace
