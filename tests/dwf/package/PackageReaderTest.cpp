// The package reader: identification from the header table and the archive, member extraction
// with and without the temporary-file cache, password-protected DWF 6 packages made by zip,
// OPC files that are not DWFx, truncated files, and the section builder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dwf/opc/CoreProperties.h"
#include "dwf/package/DataSection.h"
#include "dwf/package/EModelSection.h"
#include "dwf/package/EPlotSection.h"
#include "dwf/package/GlobalSection.h"
#include "dwf/package/PackageTestSupport.h"
#include "dwf/package/SectionBuilder.h"
#include "dwf/package/reader/PackageReader.h"
#include "dwf/package/PackageReaderTestSupport.h"
#include "dwf/package/signature/SignatureSection.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

using namespace Parvane;
using Ostrel::DWFFile;
using Ostrel::DWFInputStream;
using Ostrel::DWFString;
using packagetest::ReadAll;
using packagetest::Utf8;

namespace {

using namespace packagereadertest;

// The header table, classified from 12 bytes alone and from whole files.
TEST_F(PackageReaderTest, HeadersAreClassifiedByTheTable) {
    // Each row pairs a 12-byte header with the kind and version the table must give. The version
    // is read from the digits, so "V06.20" gives 620. Even the refused "(W2D V05.00)" reports 500,
    // while a header that breaks the pattern, such as "V6.00" or "V06.0a", gives 0.
    struct Row {
        const char* zHeader;
        DWFPackageReader::PackageFileKind eKind;
        unsigned int nVersion;
    };
    const Row kRows[] = {
        {"(DWF V06.00)", DWFPackageReader::DwfPackage, 600},
        {"(DWF V06.20)", DWFPackageReader::DwfPackage, 620},
        {"(DWF V05.50)", DWFPackageReader::DwfStream, 550},
        {"(W2D V06.00)", DWFPackageReader::W2dStream, 600},
        {"(W2D V05.00)", DWFPackageReader::Unknown, 500},
        {"(DWF V6.00) ", DWFPackageReader::Unknown, 0},
        {"(DWF V06.0a)", DWFPackageReader::Unknown, 0},
        {"(DWF V06,00)", DWFPackageReader::Unknown, 0},
        {"(DWF V06.00]", DWFPackageReader::Unknown, 0},
        {"(dwf V06.00)", DWFPackageReader::Unknown, 0},
        {"PK\x03\x04 and more", DWFPackageReader::ZipFile, 0},
        {"PK\x05\x06 and more", DWFPackageReader::Unknown, 0},
        {"hello world!", DWFPackageReader::Unknown, 0},
    };
    // Each row is checked twice: once by the static classification of the bare bytes, and once
    // through a reader opened on a file that starts with those bytes.
    for (const Row& rRow : kRows) {
        SCOPED_TRACE(rRow.zHeader);
        Info oInfo;
        // The flag is set beforehand so that the check below can tell whether the static form
        // writes it.
        oInfo.bDWFSigned = true;
        // The static form reads the header straight from memory. Every zHeader is at least 12
        // characters long, so the bytes it reads are all in the row's string.
        DWFPackageReader::getPackageInfo(reinterpret_cast<const unsigned char*>(rRow.zHeader), oInfo);
        EXPECT_EQ(rRow.eKind, oInfo.eKind);
        EXPECT_EQ(rRow.nVersion, oInfo.nVersion);
        EXPECT_TRUE(oInfo.bDWFSigned);  // the static form leaves the flag alone

        // A file with the header and a few bytes more reads the same (the DWF 6 rows need an
        // archive behind the header: they are tested below).
        if (rRow.eKind == DWFPackageReader::DwfPackage || rRow.eKind == DWFPackageReader::ZipFile) continue;
        const std::string zPath = oDir.file("header.bin");
        // Exactly the first 12 bytes of the row are written, followed by other bytes. A match with
        // the static result shows that identification looks at the header alone.
        testsupport::writeFile(zPath, std::string(rRow.zHeader, 12) + "stream bytes follow");
        DWFPackageReader oReader(DWFFile(zPath.c_str()));
        Info oFile;
        oReader.getPackageInfo(oFile);
        EXPECT_EQ(rRow.eKind, oFile.eKind);
        EXPECT_EQ(rRow.nVersion, oFile.nVersion);
        EXPECT_FALSE(oFile.bDWFSigned);
        // Neither a stream nor an unknown file is a package to extract from.
        EXPECT_EQ("Not a package format", messageOf([&] { delete oReader.extract(DWFString("a")); }));
        // Manifest lookup refuses these files with a message of its own, different from the one
        // extract raises.
        EXPECT_EQ("Not a package file format", messageOf([&] { oReader.getManifest(); }));
    }
}

// Identification and extraction must raise, never succeed, when the bytes are too few or the
// archive behind the header is incomplete.
TEST_F(PackageReaderTest, ShortAndTruncatedPackagesRaise) {
    const std::string zPackage =
        dwf6("whole.dwf", {{"manifest.xml", text(3000, "<manifest/>")}, {"other.bin", text(500, "x")}});
    // The cut files below are prefixes of this whole, valid package.
    const std::vector<unsigned char> oBytes = testsupport::readFile(zPackage);

    // Fewer than 12 bytes, from a file and from a stream.
    const std::string zShort = oDir.file("short.dwf");
    // Eleven bytes is one short of the 12-byte header that identification reads.
    testsupport::writeFile(zShort, std::string(oBytes.begin(), oBytes.begin() + 11));
    DWFPackageReader oShortFile(DWFFile(zShort.c_str()));
    Info oInfo;
    // The same too-short input gets a different message depending on whether it comes from a file
    // or from a stream.
    EXPECT_EQ("Invalid DWF file", messageOf([&] { oShortFile.getPackageInfo(oInfo); }));
    Ostrel::DWFBufferInputStream oShortStream(oBytes.data(), 11);
    DWFPackageReader oShortReader(oShortStream);
    // The stream holds only the first 11 of the package's bytes.
    EXPECT_EQ("Invalid DWF stream", messageOf([&] { oShortReader.getPackageInfo(oInfo); }));
    DWFPackageReader oMissing(DWFFile(oDir.file("missing.dwf").c_str()));
    // For a file that does not exist, only that some message is raised is checked, not its text.
    EXPECT_NE("", messageOf([&] { oMissing.getPackageInfo(oInfo); }));

    // The header in front of something that is not an archive, and an archive cut in its
    // central directory or before it: the package does not open, on every call.
    const std::size_t kCuts[] = {12, 40, oBytes.size() / 2, oBytes.size() - 30, oBytes.size() - 1};
    // The cuts run from the bare header (12), through the middle of the archive, to a single byte
    // short of the whole file.
    for (std::size_t nCut : kCuts) {
        SCOPED_TRACE(nCut);
        const std::string zCut = oDir.file("cut.dwf");
        testsupport::writeFile(zCut, std::string(oBytes.begin(), oBytes.begin() + nCut));
        DWFPackageReader oReader(DWFFile(zCut.c_str()));
        // The second call must fail again, so a failed identification is not kept as a success.
        for (int nCall = 0; nCall < 2; ++nCall) {
            Info oCut;
            EXPECT_NE("", messageOf([&] { oReader.getPackageInfo(oCut); }));
        }
        // Wrapping the call in delete lets the same expression work whether extract returns a
        // stream or raises.
        EXPECT_NE("", messageOf([&] { delete oReader.extract(DWFString("manifest.xml")); }));
    }
}

// A plain DWF 6 package must give back every member byte for byte, read through a file and through
// an in-memory stream alike.
TEST_F(PackageReaderTest, DWF6MembersAreExtractedFromFilesAndStreams) {
    const std::string zManifest = text(5000, "<manifest version=\"6.0\"/>");
    const std::string zData = text(70000, "resource bytes");
    const std::string zPath = dwf6("plain.dwf", {{"manifest.xml", zManifest}, {"data.bin", zData}});
    std::string zOut;
    // The archive is first checked with the external unzip tool. A failure further on then points
    // at the reader, not at the fixture.
    ASSERT_EQ(0, testsupport::run("unzip -tq '" + zPath + "'", &zOut)) << zOut;

    const std::vector<unsigned char> oBytes = testsupport::readFile(zPath);
    // The stream reader gets the same bytes as the file reader, and the loop puts both through
    // identical checks.
    Ostrel::DWFBufferInputStream oStream(oBytes.data(), oBytes.size());
    DWFPackageReader oFromFile(DWFFile(zPath.c_str()));
    DWFPackageReader oFromStream(oStream);
    for (DWFPackageReader* pReader : {&oFromFile, &oFromStream}) {
        // The first extract identifies the package itself.
        EXPECT_EQ(zData, ReadAll(pReader->extract(DWFString("data.bin"))));
        Info oInfo;
        pReader->getPackageInfo(oInfo);
        EXPECT_EQ(DWFPackageReader::DwfPackage, oInfo.eKind);
        EXPECT_EQ(600u, oInfo.nVersion);
        // The manifest is extracted after identification has already taken place, and must match
        // as well.
        EXPECT_EQ(zManifest, ReadAll(pReader->extract(DWFString("manifest.xml"))));
        // A missing member in a DWF 6 package raises this message. The OPC test below shows that a
        // missing part there gives nullptr instead.
        EXPECT_EQ("Requested archive not found in DWF package",
                  messageOf([&] { delete pReader->extract(DWFString("absent.xml")); }));
        // Two members open at once read independently.
        std::unique_ptr<DWFInputStream> pFirst(pReader->extract(DWFString("data.bin")));
        std::unique_ptr<DWFInputStream> pSecond(pReader->extract(DWFString("manifest.xml")));
        // Reading 1000 bytes of the first stream before the second is drained shows that the two
        // keep separate positions in the archive.
        const std::string zHead = readSome(*pFirst, 1000);
        EXPECT_EQ(zManifest, ReadAll(pSecond.release()));
        EXPECT_EQ(zData, zHead + ReadAll(pFirst.release()));
    }
    // Extracts made without the cache flag leave no temporary files behind.
    EXPECT_EQ(0, cachedFiles());
}

// The true second argument to extract asks for a cached copy. The copy may only be served later if
// some reader went through the member to its end.
TEST_F(PackageReaderTest, CachedMembersAreServedOnlyWhenReadWhole) {
    const std::string zData = text(90000, "cached member");
    const std::string zPath = dwf6("cache.dwf", {{"manifest.xml", text(2000, "<m/>")}, {"data.bin", zData}});
    DWFPackageReader oReader(DWFFile(zPath.c_str()));

    // A member read only in part and let go is not served from its partial copy.
    {
        std::unique_ptr<DWFInputStream> pPartial(oReader.extract(DWFString("data.bin"), true));
        EXPECT_EQ(zData.substr(0, 1234), readSome(*pPartial, 1234));
        // Reading part of a member through the cache already makes one temporary file.
        EXPECT_EQ(1, cachedFiles());
    }
    // While one caller reads through the cache, another gets the whole member afresh, and the
    // first caller's stream goes on unharmed.
    std::unique_ptr<DWFInputStream> pFilling(oReader.extract(DWFString("data.bin"), true));
    EXPECT_EQ(zData.substr(0, 777), readSome(*pFilling, 777));
    // A second cached extract, made while the first is only part-way through, still returns all of
    // the member.
    EXPECT_EQ(zData, ReadAll(oReader.extract(DWFString("data.bin"), true)));
    // The first stream picks up at byte 777 and delivers the rest, so together the two reads make
    // the whole member.
    EXPECT_EQ(zData.substr(777), ReadAll(pFilling.release()));

    // Read to its end, the member comes back from the copy, even with the package gone.
    ASSERT_EQ(0, ::unlink(zPath.c_str()));
    EXPECT_EQ(zData, ReadAll(oReader.extract(DWFString("data.bin"))));
    // Without the flag or with it, the member comes from the copy, because the package file has
    // already been deleted.
    EXPECT_EQ(zData, ReadAll(oReader.extract(DWFString("data.bin"), true)));
    // The manifest was never read whole through the cache, so it needs the archive and raises.
    EXPECT_NE("", messageOf([&] { delete oReader.extract(DWFString("manifest.xml")); }));
}

// A cached copy that was dropped unread, or read only in part, must never answer for the member.
// The reader must remove its copies when it is destroyed.
TEST_F(PackageReaderTest, AbandonedCacheEntriesAreNeverServed) {
    const std::string zData = text(40000, "abandoned");
    const std::string zPath = dwf6("abandon.dwf", {{"manifest.xml", text(2000, "<m/>")}, {"data.bin", zData}});
    {
        DWFPackageReader oReader(DWFFile(zPath.c_str()));
        // This cached extract is deleted before any byte is read.
        delete oReader.extract(DWFString("data.bin"), true);
        {
            std::unique_ptr<DWFInputStream> pPartial(oReader.extract(DWFString("data.bin"), true));
            readSome(*pPartial, 100);
        }
        // The package is copied aside so that it can be put back after the deletion below.
        const std::string zCopy = oDir.file("kept.dwf");
        testsupport::run("cp '" + zPath + "' '" + zCopy + "'");
        ASSERT_EQ(0, ::unlink(zPath.c_str()));
        // Only the archive could answer now, and it is gone.
        EXPECT_NE("", messageOf([&] { delete oReader.extract(DWFString("data.bin")); }));
        // The package is restored. A whole read through the cache then leaves exactly one cache
        // file, so the abandoned copies do not pile up.
        testsupport::run("mv '" + zCopy + "' '" + zPath + "'");
        EXPECT_EQ(zData, ReadAll(oReader.extract(DWFString("data.bin"), true)));
        EXPECT_EQ(1, cachedFiles());
    }
    // The reader takes its copies with it.
    EXPECT_EQ(0, cachedFiles());
}

// A DWF 6 package whose members are zip-encrypted opens only with the right password. The
// deciphered bytes never reach the temporary-file cache.
TEST_F(PackageReaderTest, PasswordProtectedPackagesFromZip) {
    const std::string zManifest = text(4000, "<manifest/>");
    const std::string zData = text(20000, "secret data");
    const std::string zPath =
        dwf6("enc.dwf", {{"manifest.xml", zManifest}, {"data.bin", zData}}, "pw", "(DWF V06.00)");
    std::string zOut;
    // unzip with -P confirms that the fixture is encrypted with this password before the reader is
    // tried on it.
    ASSERT_EQ(0, testsupport::run("unzip -P pw -tq '" + zPath + "'", &zOut)) << zOut;

    DWFPackageReader oRight(DWFFile(zPath.c_str()), DWFString("pw"));
    Info oInfo;
    oRight.getPackageInfo(oInfo);
    EXPECT_EQ(DWFPackageReader::DwfPackageEncrypted, oInfo.eKind);
    EXPECT_EQ(600u, oInfo.nVersion);
    DWFString zPassword;
    // The size counts two bytes per UTF-16 character, so "pw" gives 2 × 2 = 4.
    EXPECT_EQ(4u, oRight.getPackagePassword(zPassword));  // two UTF-16 characters
    EXPECT_EQ("pw", Utf8(zPassword));
    EXPECT_EQ(zManifest, ReadAll(oRight.extract(DWFString("manifest.xml"))));
    // Deciphered bytes are never copied to disk, with or without the cache flag.
    std::unique_ptr<DWFInputStream> pCached(oRight.extract(DWFString("data.bin"), true));
    EXPECT_EQ(zData.substr(0, 100), readSome(*pCached, 100));
    // Even while the member is being read through the cache flag, no temporary file appears.
    EXPECT_EQ(0, cachedFiles());
    EXPECT_EQ(zData.substr(100), ReadAll(pCached.release()));
    EXPECT_EQ(zData, ReadAll(oRight.extract(DWFString("data.bin"), true)));
    EXPECT_EQ(0, cachedFiles());

    // Both the empty password and "PW" are refused, so the comparison is exact and case-sensitive.
    for (const char* zWrong : {"", "wrong", "PW"}) {
        SCOPED_TRACE(zWrong);
        DWFPackageReader oWrong(DWFFile(zPath.c_str()), DWFString(zWrong));
        Info oWrongInfo;
        // Identification succeeds without the right password. Only reading a member fails, and it
        // fails with the typed exception checked below.
        oWrong.getPackageInfo(oWrongInfo);
        EXPECT_EQ(DWFPackageReader::DwfPackageEncrypted, oWrongInfo.eKind);
        EXPECT_THROW(ReadAll(oWrong.extract(DWFString("manifest.xml"))), Ostrel::DWFInvalidPasswordException);
    }
    // The password can be given afterwards.
    DWFPackageReader oLate(DWFFile(zPath.c_str()));
    // The password is set after construction and before the first read, and that is enough for
    // extraction.
    oLate.setPackagePassword(DWFString("pw"));
    EXPECT_EQ(zData, ReadAll(oLate.extract(DWFString("data.bin"))));
}

// The fixtures are OPC and zip files that are not DWFx: a plain zip, and documents with their own
// parts and signatures.
TEST_F(PackageReaderTest, ZipArchivesAndOPCFilesThatAreNotDWFx) {
    const std::string zFolder = opcFixtures();

    DWFPackageReader oZip(DWFFile((zFolder + "/plain.zip").c_str()));
    // Asking twice gives the same answer both times.
    for (int nCall = 0; nCall < 2; ++nCall) {
        Info oInfo;
        oZip.getPackageInfo(oInfo);
        EXPECT_EQ(DWFPackageReader::ZipFile, oInfo.eKind);
        EXPECT_EQ(0u, oInfo.nVersion);
    }
    // A plain zip is identified as a zip file but cannot be extracted from.
    EXPECT_EQ("Not a package format", messageOf([&] { delete oZip.extract(DWFString("a.txt")); }));
    // A zip without OPC structure has no core properties.
    EXPECT_EQ(nullptr, oZip.getCoreProperties());

    // A word-processing document is an OPC package: identified as DWFx, its parts readable,
    // its core properties found, but it has no manifest.
    DWFPackageReader oDocx(DWFFile((zFolder + "/report.docx").c_str()));
    for (int nCall = 0; nCall < 2; ++nCall) {
        Info oInfo;
        oDocx.getPackageInfo(oInfo);
        EXPECT_EQ(DWFPackageReader::DwfxPackage, oInfo.eKind);
        EXPECT_EQ(700u, oInfo.nVersion);
        EXPECT_FALSE(oInfo.bDWFSigned);
    }
    EXPECT_EQ("<w:document xmlns:w=\"urn:w\"><w:body/></w:document>",
              ReadAll(oDocx.extract(DWFString("/word/document.xml"))));
    // A missing part of an OPC package gives nullptr rather than an exception.
    EXPECT_EQ(nullptr, oDocx.extract(DWFString("/word/absent.xml")));
    EXPECT_EQ(nullptr, oDocx.getDWFProperties());
    EXPECT_EQ(nullptr, oDocx.getCustomProperties());
    OPCCoreProperties* pCore = oDocx.getCoreProperties();
    ASSERT_NE(nullptr, pCore);
    // A second call returns the same object, so the parsed properties are kept by the reader.
    EXPECT_EQ(pCore, oDocx.getCoreProperties());
    EXPECT_EQ("Report", Utf8(pCore->title()));
    EXPECT_EQ("Ada", Utf8(pCore->creator()));
    // Both calls raise, so the missing manifest is reported every time rather than only on the
    // first call.
    EXPECT_NE("", messageOf([&] { oDocx.getManifest(); }));
    EXPECT_NE("", messageOf([&] { oDocx.getManifest(); }));
}

TEST_F(PackageReaderTest, SignaturesTellDWFFromXPS) {
    const std::string zFolder = opcFixtures();
    struct Row {
        const char* zFile;
        bool bDWFSigned;
    };
    // Only a signature of the DWF kind sets the flag. An XPS signature, or an empty signature
    // part, leaves it false.
    const Row kRows[] = {{"xps-signed.docx", false}, {"dwf-signed.docx", true}, {"empty-signature.docx", false}};
    for (const Row& rRow : kRows) {
        SCOPED_TRACE(rRow.zFile);
        DWFPackageReader oReader(DWFFile((zFolder + "/" + rRow.zFile).c_str()));
        Info oInfo;
        oReader.getPackageInfo(oInfo);
        EXPECT_EQ(DWFPackageReader::DwfxPackage, oInfo.eKind);
        EXPECT_EQ(rRow.bDWFSigned, oInfo.bDWFSigned);
    }
}

// The returned size is the byte count of the stored UTF-16 form, not of its UTF-8 rendering.
TEST_F(PackageReaderTest, PasswordSizeCountsBytesOfItsForm) {
    DWFPackageReader oReader;
    DWFString zPassword;
    // A reader given no password reports size 0 and an empty string.
    EXPECT_EQ(0u, oReader.getPackagePassword(zPassword));
    EXPECT_TRUE(zPassword.empty());
    oReader.setPackagePassword(DWFString(u"p\u00e4ss"));
    EXPECT_EQ(8u, oReader.getPackagePassword(zPassword));
    EXPECT_EQ("p\xc3\xa4ss", Utf8(zPassword));
}

TEST_F(PackageReaderTest, SectionBuilderMakesTheKnownSectionKinds) {
    DWFPackageReader oReader;
    // Every call returns the same builder, as the check below requires.
    DWFSectionBuilder* pBuilder = oReader.getSectionBuilder();
    ASSERT_NE(nullptr, pBuilder);
    EXPECT_EQ(pBuilder, oReader.getSectionBuilder());
    struct Row {
        const char* zType;
        // Captureless lambdas convert to this plain function pointer. Each one tests the section's
        // dynamic type with dynamic_cast.
        bool (*bIsKind)(DWFSection*);
    };
    const Row kRows[] = {
        {DWFEPlotSection::kType, [](DWFSection* p) { return dynamic_cast<DWFEPlotSection*>(p) != nullptr; }},
        {DWFEModelSection::kType, [](DWFSection* p) { return dynamic_cast<DWFEModelSection*>(p) != nullptr; }},
        {DWFDataSection::kType, [](DWFSection* p) { return dynamic_cast<DWFDataSection*>(p) != nullptr; }},
        {DWFSignatureSection::kType, [](DWFSection* p) { return dynamic_cast<DWFSignatureSection*>(p) != nullptr; }},
        {DWFEPlotGlobalSection::kType,
         [](DWFSection* p) { return dynamic_cast<DWFEPlotGlobalSection*>(p) != nullptr; }},
        {DWFEModelGlobalSection::kType,
         [](DWFSection* p) { return dynamic_cast<DWFEModelGlobalSection*>(p) != nullptr; }},
    };
    for (const Row& rRow : kRows) {
        SCOPED_TRACE(rRow.zType);
        // The type string picks the class to build. The same reader is passed in for every row.
        std::unique_ptr<DWFSection> pSection(
            pBuilder->build(DWFString(rRow.zType), DWFString("n"), DWFString("t"), &oReader));
        ASSERT_NE(nullptr, pSection);
        EXPECT_TRUE(rRow.bIsKind(pSection.get()));
        // Each built section keeps the reader it was built for.
        EXPECT_EQ(&oReader, pSection->packageReader());
    }
}

}  // namespace
