// The package reader on DWFx packages made by Python's zipfile: format versions and the
// password marker, the manifest found through the document sequence, the property parts,
// parts and resources held inline by fixed pages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/dwfx/CustomProperties.h"
#include "dwf/dwfx/DWFProperties.h"
#include "dwf/opc/CoreProperties.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/PackageReaderTestSupport.h"
#include "dwf/package/Property.h"
#include "dwf/package/Resource.h"
#include "dwf/package/Section.h"
#include "ostrel/BufferInputStream.h"

using namespace Parvane;
using Ostrel::DWFFile;
using Ostrel::DWFInputStream;
using Ostrel::DWFString;

namespace {

using namespace packagereadertest;

class DWFXReaderTest : public PackageReaderTest {
protected:
    std::string path(const std::string& zName) const { return oDir.file(zName); }
};

TEST_F(DWFXReaderTest, FormatVersionsAndThePasswordMarker) {
    struct Row {
        const char* zVersion;  // "-": no DWFFormatVersion property
        const char* zMarker;   // "-": no _PasswordEncryptedDocument property
        DWFPackageReader::PackageFileKind eKind;
        unsigned int nVersion;  // what the reader keeps
        const char* zMessage;   // what the first identification raises
    };
    const char* const kBelow = "Unexpected DWFx Package version < 7.00";
    const Row kRows[] = {
        {"7.25", "-", DWFPackageReader::DwfxPackage, 725, ""},
        {"7", "-", DWFPackageReader::DwfxPackage, 700, ""},
        {"8.03", "-", DWFPackageReader::DwfxPackage, 803, ""},
        {"-", "-", DWFPackageReader::DwfxPackage, 700, ""},
        {"", "-", DWFPackageReader::DwfxPackage, 700, ""},  // an empty value is not stored
        {"6.5", "-", DWFPackageReader::DwfxPackage, 650, kBelow},
        // What cannot be read as a version of 0 or more counts as 0: refused on every call.
        {"-1", "-", DWFPackageReader::DwfxPackage, 0, kBelow},
        {"1e400", "-", DWFPackageReader::DwfxPackage, 0, kBelow},
        {"abc", "-", DWFPackageReader::DwfxPackage, 0, kBelow},
        {"nan", "-", DWFPackageReader::DwfxPackage, 0, kBelow},
        {"0", "-", DWFPackageReader::DwfxPackage, 0, kBelow},
        {" +7.5", "-", DWFPackageReader::DwfxPackage, 750, ""},
        {"1e30", "-", DWFPackageReader::DwfxPackage, 0, "DWFx Package version out of range"},
        {"1e300", "-", DWFPackageReader::DwfxPackage, 0, "DWFx Package version out of range"},
        {"42949672.96", "-", DWFPackageReader::DwfxPackage, 0, "DWFx Package version out of range"},
        {"7.1", "TRUE", DWFPackageReader::DwfxPackageEncrypted, 710, ""},
        {"-", "true", DWFPackageReader::DwfxPackageEncrypted, 700, ""},
        {"-", "false", DWFPackageReader::DwfxPackage, 700, ""},
        {"-", "yes", DWFPackageReader::DwfxPackage, 700, ""},
    };
    std::vector<std::string> oSpecs;
    for (std::size_t i = 0; i < sizeof(kRows) / sizeof(*kRows); ++i) {
        oSpecs.push_back("v" + std::to_string(i) + ".dwfx|" + kRows[i].zVersion + "|" + kRows[i].zMarker + "|");
    }
    dwfxFixtures(oSpecs);
    for (std::size_t i = 0; i < sizeof(kRows) / sizeof(*kRows); ++i) {
        const Row& rRow = kRows[i];
        SCOPED_TRACE(std::string(rRow.zVersion) + " " + rRow.zMarker);
        DWFPackageReader oReader(DWFFile(path("v" + std::to_string(i) + ".dwfx").c_str()));
        Info oInfo;
        EXPECT_EQ(rRow.zMessage, messageOf([&] { oReader.getPackageInfo(oInfo); }));
        // A refused version is kept with the kind, as found; a version of 0 leaves the
        // package unidentified, so it is refused again.
        Info oKept;
        EXPECT_EQ(rRow.nVersion == 0 ? rRow.zMessage : "", messageOf([&] { oReader.getPackageInfo(oKept); }));
        if (rRow.nVersion == 0) continue;
        EXPECT_EQ(rRow.eKind, oKept.eKind);
        EXPECT_EQ(rRow.nVersion, oKept.nVersion);
        EXPECT_FALSE(oKept.bDWFSigned);
        // The property getters answer for plain DWFx packages only.
        if (rRow.eKind == DWFPackageReader::DwfxPackageEncrypted) {
            EXPECT_EQ(nullptr, oReader.getDWFProperties());
            EXPECT_EQ(nullptr, oReader.getCustomProperties());
            EXPECT_EQ(nullptr, oReader.getCoreProperties());
        } else {
            ASSERT_NE(nullptr, oReader.getDWFProperties());
            EXPECT_EQ("Kestrin tests", Utf8(oReader.getDWFProperties()->sourceProductName()));
        }
    }
}

TEST_F(DWFXReaderTest, TheManifestAndPropertiesAreFoundThroughTheDocumentSequence) {
    dwfxFixtures({"d.dwfx|7.25|-|"});
    const std::vector<unsigned char> oBytes = testsupport::readFile(path("d.dwfx"));
    Ostrel::DWFBufferInputStream oStream(oBytes.data(), oBytes.size());
    DWFPackageReader oFromFile(DWFFile(path("d.dwfx").c_str()));
    DWFPackageReader oFromStream(oStream);
    for (DWFPackageReader* pReader : {&oFromFile, &oFromStream}) {
        // The first request of a fresh reader identifies the package under the extraction
        // lock, and identification extracts again.
        EXPECT_EQ(nullptr, pReader->extract(DWFString("/dwf/documents/D1/absent.xml")));
        Info oInfo;
        pReader->getPackageInfo(oInfo);
        EXPECT_EQ(DWFPackageReader::DwfxPackage, oInfo.eKind);
        EXPECT_EQ(725u, oInfo.nVersion);

        // The first manifest reference names the manifest.
        DWFManifest* pManifest = pReader->getManifest();
        ASSERT_NE(nullptr, pManifest);
        EXPECT_EQ(pManifest, pReader->getManifest());
        EXPECT_NE(std::string::npos,
                  ReadAll(pReader->extract(DWFString("/dwf/documents/D1/manifest.xml"))).find("objectId=\"M1\""));

        DWFXDWFProperties* pDWF = pReader->getDWFProperties();
        ASSERT_NE(nullptr, pDWF);
        EXPECT_EQ(pDWF, pReader->getDWFProperties());
        EXPECT_EQ("7.25", Utf8(pDWF->dwfFormatVersion()));
        EXPECT_EQ("", Utf8(pDWF->passwordEncryptedDocument()));
        // The custom properties hang from the manifest by a relative target.
        DWFXCustomProperties* pCustom = pReader->getCustomProperties();
        ASSERT_NE(nullptr, pCustom);
        const DWFProperty* pClient = pCustom->findProperty(DWFString("Client"), DWFString("Job"));
        ASSERT_NE(nullptr, pClient);
        EXPECT_EQ("Acme", Utf8(pClient->value()));
        OPCCoreProperties* pCore = pReader->getCoreProperties();
        ASSERT_NE(nullptr, pCore);
        EXPECT_EQ("Bridge", Utf8(pCore->title()));
    }
}

TEST_F(DWFXReaderTest, MissingPiecesOfTheStructure) {
    dwfxFixtures({"noseq.dwfx|-|-|noseq", "norefs.dwfx|-|-|norefs", "escape.dwfx|-|-|escape",
                  "noprops.dwfx|7.5|-|noprops"});
    struct Row {
        const char* zFile;
        const char* zManifestMessage;
    };
    const Row kRows[] = {
        {"noseq.dwfx", "Unable to locate document sequence part"},
        {"norefs.dwfx", "Unable to locate manifest"},
        {"escape.dwfx", "Unable to locate manifest"},
        {"noprops.dwfx", ""},
    };
    for (const Row& rRow : kRows) {
        SCOPED_TRACE(rRow.zFile);
        DWFPackageReader oReader(DWFFile(path(rRow.zFile).c_str()));
        // Without a manifest or its relationships there are no property parts, and the
        // package is still a DWFx package of the archive's version.
        Info oInfo;
        oReader.getPackageInfo(oInfo);
        EXPECT_EQ(DWFPackageReader::DwfxPackage, oInfo.eKind);
        EXPECT_EQ(700u, oInfo.nVersion);
        EXPECT_EQ(nullptr, oReader.getDWFProperties());
        EXPECT_EQ(nullptr, oReader.getCustomProperties());
        EXPECT_NE(nullptr, oReader.getCoreProperties());
        for (int nCall = 0; nCall < 2; ++nCall) {
            EXPECT_EQ(rRow.zManifestMessage, messageOf([&] { oReader.getManifest(); }));
        }
    }
}

TEST_F(DWFXReaderTest, FixedPagesHandOutTheirResourcesAfterOneParse) {
    dwfxFixtures({"p.dwfx|-|-|"});
    DWFPackageReader oReader(DWFFile(path("p.dwfx").c_str()));
    const std::string zPage = "/dwf/documents/D1/page.fpage";
    EXPECT_EQ("<Path Data=\"M 0,0 L 1,1\" Fill=\"#FF000000\"/>",
              ReadAll(oReader.extract(DWFString((zPage + "?dwfresource_A").c_str()))));
    // The page stays parsed: its other resources come without the archive.
    ASSERT_EQ(0, ::unlink(path("p.dwfx").c_str()));
    EXPECT_EQ("<Canvas><Glyphs UnicodeString=\"x\"/></Canvas>",
              ReadAll(oReader.extract(DWFString((zPage + "?dwfresource_B").c_str()))));
    EXPECT_EQ(nullptr, oReader.extract(DWFString((zPage + "?other").c_str())));
    EXPECT_EQ(nullptr, oReader.extract(DWFString((zPage + "?dwfresource_C").c_str())));
    // A page the package does not have gives no stream (and needs the archive).
    dwfxFixtures({"p.dwfx|-|-|"});
    EXPECT_EQ(nullptr, oReader.extract(DWFString("/dwf/documents/D1/absent.fpage?dwfresource_A")));
    EXPECT_EQ(0, cachedFiles());
    // Cached part extraction serves the copy once the part was read whole.
    const std::string zManifest = ReadAll(oReader.extract(DWFString("/dwf/documents/D1/manifest.xml"), true));
    EXPECT_EQ(1, cachedFiles());
    ASSERT_EQ(0, ::unlink(path("p.dwfx").c_str()));
    EXPECT_EQ(zManifest, ReadAll(oReader.extract(DWFString("/dwf/documents/D1/manifest.xml"))));
}

}  // namespace

namespace {

using namespace packagereadertest;

// A resource of the package as the manifest would name it.
std::unique_ptr<DWFResource> resource(DWFPackageReader& rReader, const char* zRole, const char* zMIME,
                                      const char* zHRef) {
    std::unique_ptr<DWFResource> pResource(new DWFResource(&rReader));
    const char* kAttributes[] = {"role", zRole, "mime", zMIME, "href", zHRef, nullptr};
    pResource->parseAttributeList(kAttributes);
    return pResource;
}

TEST_F(PackageReaderTest, EncryptedDWFxResourcesOpenWithThePackagePassword) {
    dwfxFixtures({"probe3d.dwfx|-|TRUE|probe3d"});
    DWFPackageReader oRight(DWFFile(oDir.file("probe3d.dwfx").c_str()), DWFString("pw"));
    Info oInfo;
    oRight.getPackageInfo(oInfo);
    EXPECT_EQ(DWFPackageReader::DwfxPackageEncrypted, oInfo.eKind);
    std::unique_ptr<DWFResource> pGraphics(
        resource(oRight, "3d streaming graphics", "application/x-w3d-p", "/dwf/documents/D1/g.w3d"));
    EXPECT_TRUE(pGraphics->encryptedEntry());
    EXPECT_EQ("HSF V95.00 " + std::string(3000, 'x'), ReadAll(pGraphics->getInputStream()));
    // The cache holds the member as stored; deciphering happens above it, for every reader.
    EXPECT_EQ("HSF V95.00 " + std::string(3000, 'x'), ReadAll(pGraphics->getInputStream(true)));
    EXPECT_EQ(1, cachedFiles());

    DWFPackageReader oWrong(DWFFile(oDir.file("probe3d.dwfx").c_str()), DWFString("wrong"));
    std::unique_ptr<DWFResource> pWrong(
        resource(oWrong, "3d streaming graphics", "application/x-w3d-p", "/dwf/documents/D1/g.w3d"));
    std::string zRead;
    try {
        zRead = ReadAll(pWrong->getInputStream());
    } catch (const Ostrel::DWFException&) {
    }
    EXPECT_EQ(std::string::npos, zRead.find("HSF"));
}

}  // namespace

namespace {

using namespace packagereadertest;

// The manifest of a password-marked DWFx package is only kept when the password deciphers
// one of its first section's resources into what that resource must hold.
TEST_F(PackageReaderTest, ThePasswordOfAnEncryptedDWFxPackageIsCheckedOnItsManifest) {
    dwfxFixtures({"probe3d.dwfx|-|TRUE|probe3d", "probexml.dwfx|-|true|probexml", "probenone.dwfx|-|true|probenone",
                  "plain.dwfx|-|false|probe3d"});
    struct Row {
        const char* zFile;
        const char* zPassword;
        const char* zMessage;
    };
    const Row kRows[] = {
        {"probe3d.dwfx", "pw", ""},
        {"probe3d.dwfx", "wrong", "Bad password provided"},
        {"probe3d.dwfx", "", "Bad password provided"},
        // Beside a rights document the object definition is tested, not the 3D stream.
        {"probexml.dwfx", "pw", ""},
        {"probexml.dwfx", "wrong", "Bad password provided"},
        // Nothing to test the password on: the manifest is kept.
        {"probenone.dwfx", "wrong", ""},
        // A package not marked encrypted is not tested.
        {"plain.dwfx", "wrong", ""},
    };
    for (const Row& rRow : kRows) {
        SCOPED_TRACE(std::string(rRow.zFile) + " " + rRow.zPassword);
        DWFPackageReader oReader(DWFFile(oDir.file(rRow.zFile).c_str()), DWFString(rRow.zPassword));
        for (int nCall = 0; nCall < 2; ++nCall) {
            EXPECT_EQ(rRow.zMessage, messageOf([&] { oReader.getManifest(); }));
        }
        if (*rRow.zMessage != 0) continue;
        DWFManifest* pManifest = oReader.getManifest();
        std::unique_ptr<DWFManifest::SectionIterator> pSections(pManifest->getSections());
        ASSERT_TRUE(pSections->valid());
        EXPECT_EQ("s1", Utf8(pSections->get()->name()));
    }
}

}  // namespace
