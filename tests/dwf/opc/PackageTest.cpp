// The package: construction, writing through a physical layer, reading back from a zip.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OPCTestUtil.h"
#include "dwf/opc/Constants.h"
#include "dwf/opc/Package.h"
#include "dwf/opc/PartName.h"
#include "dwf/opc/PhysicalLayer.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Keeps every part it is given, in order.
class RecordingWriter : public OPCPhysicalLayerWriter {
public:
    // Records the part name in UTF-8 with every byte of its stream, in the order serialize hands
    // them over. Nothing goes to any file.
    void write(const DWFString& zPartName, DWFInputStream& rStream) override {
        oParts.emplace_back(opctest::utf8(zPartName), opctest::readAll(rStream));
    }
    std::vector<std::pair<std::string, std::string> > oParts;
};

// An OPCPart with nothing added, so its content can come only from setInputStream.
class PlainPart : public OPCPart {};

std::string readEntry(OPCZipFileReader& rReader, const char* zName) {
    std::unique_ptr<DWFInputStream> p(rReader.read(DWFString(zName)));
    return p ? opctest::readAll(*p) : std::string("<none>");
}

}  // namespace

TEST(OPCPackageTest, NewPackageWritesItsThreeStandardParts) {
    OPCPackage oPackage;
    oPackage.contentTypes()->setUseTempFile(false);
    RecordingWriter oWriter;
    // A fresh package must hand over exactly three parts: relationships, then content types, then
    // core properties. The relationships name has no leading slash, while the other two do.
    oPackage.serialize(oWriter);
    ASSERT_EQ(oWriter.oParts.size(), 3u);
    EXPECT_EQ(oWriter.oParts[0].first, "_rels/.rels");
    EXPECT_EQ(oWriter.oParts[1].first, "/[Content_Types].xml");
    EXPECT_EQ(oWriter.oParts[2].first, "/CoreProperties.xml");
    // The root relationship targets the core-properties part with a generated id that starts with
    // an underscore.
    EXPECT_NE(oWriter.oParts[0].second.find(
                  "<Relationship Target=\"/CoreProperties.xml\" Id=\"_"),
              std::string::npos)
        << oWriter.oParts[0].second;
    EXPECT_NE(oWriter.oParts[0].second.find(OPCXML::kCorePropertiesRelationshipType), std::string::npos);
    // The content types hold only the rels default and an override for the core-properties part.
    EXPECT_EQ(oWriter.oParts[1].second,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Override PartName=\"/CoreProperties.xml\" "
              "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>");
    EXPECT_NE(oWriter.oParts[2].second.find("<coreProperties xmlns="), std::string::npos);

    // A part without content cannot be written.
    oPackage.addPart(new PlainPart, true);
    // Neither this part nor the unnamed one added just before has any content. Serializing again
    // must throw DWFException. oWriter still holds the three parts from the first run.
    PlainPart* pEmpty = new PlainPart;
    pEmpty->setPath(DWFString("/"));
    pEmpty->setName(DWFString("empty.bin"));
    oPackage.addPart(pEmpty, true);
    EXPECT_THROW(oPackage.serialize(oWriter), DWFException);
}

TEST(OPCPackageTest, CorePropertiesAndThumbnailAreReplaced) {
    OPCPackage oPackage;
    // Parts are identified by address, so the checks compare pointers to these stack objects.
    PlainPart oThumb1, oThumb2, oLinked;
    oThumb1.setPath(DWFString("/"));
    oThumb1.setName(DWFString("t1.png"));
    oThumb2.setPath(DWFString("/"));
    oThumb2.setName(DWFString("t2.png"));
    // Gives the old core-properties part one relationship, to check that it carries over to the
    // replacement.
    oPackage.coreProperties()->addRelationship(&oLinked, DWFString("x"));
    oPackage.setThumbnail(&oThumb1);
    // The second thumbnail replaces the first: nothing targets oThumb1 any more, and the
    // thumbnail-type lookup finds oThumb2.
    oPackage.setThumbnail(&oThumb2);
    EXPECT_EQ(oPackage.relationshipsByTarget(&oThumb1), nullptr);
    std::unique_ptr<OPCRelationshipIterator> pThumb(oPackage.relationshipsByType(DWFString(OPCXML::kThumbnailRelationshipType)));
    ASSERT_TRUE(pThumb);
    EXPECT_EQ(pThumb->get()->target(), &oThumb2);

    OPCCoreProperties* pNew = new OPCCoreProperties;
    pNew->setTitle(DWFString("new"));
    // The replacement takes the old part's relationships and its name /CoreProperties.xml. The
    // package's single core-properties relationship must now target it, with no second match.
    oPackage.setCoreProperties(pNew, true);
    EXPECT_EQ(oPackage.coreProperties(), pNew);
    EXPECT_EQ(pNew->relationshipCount(), 1u);  // carried over from the old part
    EXPECT_EQ(oPackage.findPart(DWFString("/CoreProperties.xml")), pNew);
    std::unique_ptr<OPCRelationshipIterator> pCore(
        oPackage.relationshipsByType(DWFString(OPCXML::kCorePropertiesRelationshipType)));
    ASSERT_TRUE(pCore);
    EXPECT_EQ(pCore->get()->target(), pNew);
    EXPECT_FALSE(pCore->next());
    // A null core-properties part is refused with DWFNullPointerException.
    EXPECT_THROW(oPackage.setCoreProperties(nullptr, true), DWFNullPointerException);
}

TEST(OPCPackageTest, ZipPackageOpensOutsideAndReadsBack) {
    testsupport::TempDir oDir;
    const std::string sPath = oDir.file("package.zip");
    {
        // The package lives only inside this block, so everything checked afterwards comes from
        // the file.
        OPCPackage oPackage;
        oPackage.coreProperties()->setTitle(DWFString("Round trip"));
        oPackage.coreProperties()->setCreated(2007, 3, 5);
        PlainPart* pDoc = new PlainPart;
        pDoc->setPath(DWFString("/dwf"));
        pDoc->setName(DWFString("doc.xml"));
        // Six bytes, the length passed on the next line; the terminating zero is not part of the
        // entry.
        static const char kDoc[] = "<doc/>";
        pDoc->setInputStream(new DWFBufferInputStream(kDoc, 6), 0, true);
        PlainPart* pImage = new PlainPart;
        pImage->setPath(DWFString("/dwf/media"));
        pImage->setName(DWFString("a.png"));
        pImage->setInputStream(new DWFBufferInputStream("PNG", 3), 0, true);
        oPackage.addPart(pDoc, true);
        oPackage.addPart(pImage, true);
        // Ids are set by hand so the outside script can find each relationship. The document's own
        // relationship goes into a rels part of its own.
        oPackage.addRelationship(pDoc, DWFString("http://schemas.example.com/document"))->setId(DWFString("rDoc"));
        pDoc->addRelationship(pImage, DWFString("http://schemas.example.com/image"))->setId(DWFString("rImg"));
        oPackage.contentTypes()->addDefault(DWFString("xml"), DWFString("application/xml"));
        oPackage.contentTypes()->addDefault(DWFString("png"), DWFString("image/png"));

        // The descriptor is opened before the writer is built on it, and closed only after
        // serialize has written every part.
        DWFZipFileDescriptor oZip(DWFFile(sPath.c_str()), 6);
        oZip.open();
        OPCZipFileWriter oWriter(oZip);
        oPackage.serialize(oWriter);
        oZip.close();
    }

    std::string sOut;
    // An outside zip reader must report no bad entries. Entry names have no leading slash, and the
    // document's relationships sit at dwf/_rels/doc.xml.rels. Targets are written absolute, as
    // /dwf/doc.xml and /dwf/media/a.png.
    ASSERT_EQ(testsupport::runPython(R"(
import sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(sorted(z.namelist()))
R = '{http://schemas.openxmlformats.org/package/2006/relationships}'
ct = ET.fromstring(z.read('[Content_Types].xml'))
print(sorted(d.get('Extension') for d in ct.findall('{http://schemas.openxmlformats.org/package/2006/content-types}Default')))
for r in ET.fromstring(z.read('_rels/.rels')).findall(R + 'Relationship'):
    if r.get('Id') == 'rDoc': print(r.get('Target'))
rel = ET.fromstring(z.read('dwf/_rels/doc.xml.rels')).find(R + 'Relationship')
print(rel.get('Id'), rel.get('Target'))
core = ET.fromstring(z.read('CoreProperties.xml'))
print(core.find('{http://purl.org/dc/elements/1.1/}title').text)
)", {sPath}, &sOut), 0) << sOut;
    EXPECT_EQ(sOut,
              "['CoreProperties.xml', '[Content_Types].xml', '_rels/.rels', 'dwf/_rels/doc.xml.rels', "
              "'dwf/doc.xml', 'dwf/media/a.png']\n['png', 'rels', 'xml']\n/dwf/doc.xml\nrImg /dwf/media/a.png\n"
              "Round trip\n");

    // Read back into fresh objects.
    OPCZipFileReader* pReader =
        new OPCZipFileReader(new DWFZipFileDescriptor(DWFFile(sPath.c_str()), DWFZipFileDescriptor::kModeRead));
    // Opened before any read, as every reader in these tests is.
    pReader->open();
    OPCPackage oRead;
    oRead.readRelationships(pReader);
    // Two root relationships come back: the document one and the core-properties one the package
    // adds by itself.
    EXPECT_EQ(oRead.relationshipCount(), 2u);
    std::unique_ptr<OPCRelationshipIterator> pDoc(oRead.relationshipsByTargetUri(DWFString("/dwf/doc.xml")));
    ASSERT_TRUE(pDoc);
    EXPECT_EQ(opctest::utf8(pDoc->get()->id()), "rDoc");
    EXPECT_EQ(readEntry(*pReader, "dwf/doc.xml"), "<doc/>");
    EXPECT_EQ(readEntry(*pReader, "no/such.xml"), "<none>");

    OPCCoreProperties oCore;
    std::unique_ptr<DWFInputStream> pCoreStream(pReader->read(DWFString("CoreProperties.xml")));
    ASSERT_TRUE(pCoreStream);
    oCore.loadProperties(*pCoreStream);
    EXPECT_EQ(opctest::utf8(oCore.title()), "Round trip");
    // The created date comes back exactly as written, with no time zone suffix.
    EXPECT_EQ(opctest::utf8(oCore.created()), "2007-03-05T00:00:00");
    // The entry stream is released before the reader is closed and deleted.
    pCoreStream.reset();
    pReader->close();
    delete pReader;
}

TEST(OPCPackageTest, ReadsAnOfficeDocumentMadeOutside) {
    testsupport::TempDir oDir;
    const std::string sPath = oDir.file("made.docx");
    // The archive is built by an outside tool with three root relationships in the order rId3,
    // rId1, rId9; the last aims above the package root. The document also has an external
    // hyperlink.
    ASSERT_EQ(testsupport::runPython(R"(
import sys, zipfile
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/><Relationship Id="rId1" Type="' + R + '/officeDocument" Target="word/document.xml"/><Relationship Id="rId9" Type="x" Target="../../etc/passwd"/></Relationships>')
    z.writestr('docProps/core.xml', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>Made outside</dc:title><dc:creator>Tester</dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">2024-05-06T07:08:09Z</dcterms:created></cp:coreProperties>')
    z.writestr('word/document.xml', '<w:document xmlns:w="x"/>')
    z.writestr('word/_rels/document.xml.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId5" Type="' + R + '/hyperlink" Target="https://example.com/" TargetMode="External"/></Relationships>')
)", {sPath}), 0);

    OPCZipFileReader* pReader =
        new OPCZipFileReader(new DWFZipFileDescriptor(DWFFile(sPath.c_str()), DWFZipFileDescriptor::kModeRead));
    pReader->open();
    OPCPackage oPackage;
    oPackage.readRelationships(pReader);
    // All three relationships load, including the one that leaves the package; that one is only
    // rejected when resolved.
    ASSERT_EQ(oPackage.relationshipCount(), 3u);

    // Every target is resolved as a part name before it is used; the one that leaves the
    // package names nothing.
    std::unique_ptr<OPCRelationshipIterator> pIt(oPackage.relationships());
    std::vector<std::string> oNames;
    for (; pIt->valid(); pIt->next()) {
        // Targets are resolved against the root /. For example, docProps/core.xml becomes
        // /docProps/core.xml, while ../../etc/passwd climbs above the root and resolves to an
        // empty name.
        oNames.push_back(opctest::utf8(OPCPartName::resolve(DWFString("/"), pIt->get()->targetUri())));
    }
    // Order follows the file, so the core-properties target comes first.
    EXPECT_EQ(oNames, (std::vector<std::string>{"/docProps/core.xml", "/word/document.xml", ""}));

    std::unique_ptr<OPCRelationshipIterator> pCoreRel(
        oPackage.relationshipsByType(DWFString(OPCXML::kCorePropertiesRelationshipType)));
    ASSERT_TRUE(pCoreRel);
    const DWFString zCoreName = OPCPartName::resolve(DWFString("/"), pCoreRel->get()->targetUri());
    OPCCoreProperties oCore;
    {
        // substring(1) strips the leading slash, leaving the zip entry name docProps/core.xml.
        std::unique_ptr<DWFInputStream> p(pReader->read(zCoreName.substring(1)));
        ASSERT_TRUE(p);
        oCore.loadProperties(*p);
    }
    EXPECT_EQ(opctest::utf8(oCore.title()), "Made outside");
    EXPECT_EQ(opctest::utf8(oCore.creator()), "Tester");
    EXPECT_EQ(opctest::utf8(oCore.created()), "2024-05-06T07:08:09Z");

    PlainPart oDocument;
    oDocument.setPath(DWFString("/word"));
    oDocument.setName(DWFString("document.xml"));
    {
        // For /word/document.xml, relationshipUri() must name the entry under word/_rels, or the
        // assert below fails.
        std::unique_ptr<DWFInputStream> p(pReader->read(oDocument.relationshipUri().substring(1)));
        ASSERT_TRUE(p);
        oDocument.loadRelationships(*p);
    }
    std::unique_ptr<OPCRelationshipIterator> pLink(oDocument.relationships());
    ASSERT_TRUE(pLink);
    // The TargetMode attribute is read, giving eExternal for the hyperlink.
    EXPECT_EQ(pLink->get()->targetMode(), OPCRelationship::eExternal);
    delete pReader;
}

TEST(OPCPackageTest, MissingOrMalformedRootRelationships) {
    testsupport::TempDir oDir;
    const std::string sNone = oDir.file("none.zip"), sBad = oDir.file("bad.zip");
    ASSERT_EQ(testsupport::runPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('a.xml', '<a/>')
with zipfile.ZipFile(sys.argv[2], 'w') as z: z.writestr('_rels/.rels', '<Relationships><Relationship Id="a"')
)", {sNone, sBad}), 0);

    // A null reader is refused before anything is read.
    OPCPackage oPackage;
    EXPECT_THROW(oPackage.readRelationships(nullptr), DWFInvalidArgumentException);
    OPCZipFileReader* pNone = new OPCZipFileReader(new DWFZipFileDescriptor(DWFFile(sNone.c_str()), DWFZipFileDescriptor::kModeRead));
    pNone->open();
    // Reading replaces the package's relationships. The one a fresh package holds (see oOther
    // below) is gone, and an archive without _rels/.rels leaves none without raising an error.
    oPackage.readRelationships(pNone);
    EXPECT_EQ(oPackage.relationshipCount(), 0u);
    delete pNone;

    OPCPackage oOther;
    OPCZipFileReader* pBad = new OPCZipFileReader(new DWFZipFileDescriptor(DWFFile(sBad.c_str()), DWFZipFileDescriptor::kModeRead));
    pBad->open();
    // The truncated rels part throws, and the failed read leaves the package's existing
    // relationship in place.
    EXPECT_THROW(oOther.readRelationships(pBad), DWFException);
    EXPECT_EQ(oOther.relationshipCount(), 1u);  // unchanged
    delete pBad;

    // A writing descriptor is refused for reading.
    OPCZipFileReader* pWriting = new OPCZipFileReader(new DWFZipFileDescriptor(DWFFile(oDir.file("w.zip").c_str()), 6));
    // A descriptor made with the writing mode number used above must be refused by open() with
    // this exact message.
    try {
        pWriting->open();
        ADD_FAILURE() << "a writing archive must be refused";
    } catch (const DWFIOException& e) {
        EXPECT_EQ(opctest::utf8(DWFString(e.message())), "This archive not open for reading.");
    }
    delete pWriting;
    // A reader with no descriptor throws DWFIOException on read.
    OPCZipFileReader oEmpty(nullptr);
    EXPECT_THROW(oEmpty.read(DWFString("a")), DWFIOException);
}

TEST(OPCZipFileReaderTest, DeletionOrders) {
    testsupport::TempDir oDir;
    const std::string sPath = oDir.file("a.zip");
    ASSERT_EQ(testsupport::runPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('a.xml', '<a/>')
)", {sPath}), 0);
    // Each block gets its own opened reader over the same one-entry archive.
    auto makeReader = [&] {
        OPCZipFileReader* p =
            new OPCZipFileReader(new DWFZipFileDescriptor(DWFFile(sPath.c_str()), DWFZipFileDescriptor::kModeRead));
        p->open();
        return p;
    };
    // The stream takes the descriptor over; deleting the stream releases descriptor and reader.
    {
        OPCZipFileReader* pReader = makeReader();
        // pReader is not deleted in this block; releasing pStream at the block's end frees it.
        std::unique_ptr<DWFInputStream> pStream(pReader->read(DWFString("a.xml"), true));
        ASSERT_TRUE(pStream);
        EXPECT_EQ(opctest::readAll(*pStream), "<a/>");
    }
    // The reader deleted first, after a stream took the descriptor: it stops observing it.
    {
        OPCZipFileReader* pReader = makeReader();
        std::unique_ptr<DWFInputStream> pStream(pReader->read(DWFString("a.xml"), true));
        delete pReader;
        // The stream still reads the whole entry after its reader is gone.
        EXPECT_EQ(opctest::readAll(*pStream), "<a/>");
    }
    // The reader keeps the descriptor; a stream outliving it is told and refuses further use.
    {
        OPCZipFileReader* pReader = makeReader();
        std::unique_ptr<DWFInputStream> pStream(pReader->read(DWFString("a.xml"), false));
        delete pReader;
        // The first read inside readAll throws instead of returning zero bytes.
        EXPECT_THROW(opctest::readAll(*pStream), DWFException);
    }
}
