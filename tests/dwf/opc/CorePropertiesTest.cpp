// The core-properties part and its reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OPCTestUtil.h"
#include "dwf/opc/CoreProperties.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Serializes the part with the temp file turned off and returns every byte of the stream.
std::string written(OPCCoreProperties& rProperties) {
    rProperties.setUseTempFile(false);
    std::unique_ptr<DWFInputStream> pStream(rProperties.getInputStream());
    return opctest::readAll(*pStream);
}

// Feeds sXML to loadProperties through a buffer stream over its bytes. An empty string gives a
// zero-length stream.
void load(OPCCoreProperties& rProperties, const std::string& sXML) {
    DWFBufferInputStream oStream(sXML.data(), sXML.size());
    rProperties.loadProperties(oStream);
}

}  // namespace

TEST(OPCCorePropertiesTest, EmptyPartAndFirstValueStays) {
    OPCCoreProperties oProperties;
    EXPECT_EQ(opctest::utf8(oProperties.uri()), "/CoreProperties.xml");
    // With nothing set there is no property iterator at all, and the written part is just the
    // empty namespaced root.
    EXPECT_EQ(oProperties.properties(), nullptr);
    EXPECT_EQ(written(oProperties),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?><coreProperties "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\"/>");
    oProperties.setTitle(DWFString("first"));
    // The second set does not overwrite; the first value stays.
    oProperties.setTitle(DWFString("second"));
    EXPECT_EQ(opctest::utf8(oProperties.title()), "first");
    // Title belongs to the Dublin Core group, so the core group is still empty while the Dublin
    // Core iterator yields title first.
    EXPECT_EQ(oProperties.coreProperties(), nullptr);
    std::unique_ptr<OPCPropertyIterator> pDC(oProperties.dublinCoreProperties());
    ASSERT_TRUE(pDC);
    EXPECT_EQ(opctest::utf8(pDC->key()), "title");
}

TEST(OPCCorePropertiesTest, Dates) {
    struct Row {
        int nYear, nMonth, nDay;
        const char* zResult;  // or the error text
        bool bRaises;
    };
    // Month must be 1 to 12 and day 1 to 31, or the general message results. Within that range,
    // April 31 fails as a bad day. February fails from 30 on with its own message and has no
    // leap-year rule, so 2003-02-29 passes. Years are padded to four digits, so 812 becomes 0812.
    const Row aRows[] = {
        {2007, 3, 5, "2007-03-05T00:00:00", false},
        {2004, 2, 29, "2004-02-29T00:00:00", false},
        {2003, 2, 29, "2003-02-29T00:00:00", false},  // 29 is always accepted
        {812, 12, 31, "0812-12-31T00:00:00", false},
        {2004, 2, 30, "Invalid value for day in February.", true},
        {2004, 4, 31, "Invalid value for day.", true},
        {2004, 13, 1, "Invalid value for month or day.", true},
        {2004, 0, 1, "Invalid value for month or day.", true},
        {2004, 1, 0, "Invalid value for month or day.", true},
        {2004, 1, 32, "Invalid value for month or day.", true},
    };
    for (const Row& r : aRows) {
        OPCCoreProperties oProperties;
        // A row that should throw fails at EXPECT_FALSE if setCreated returns normally. A row that
        // should not throw fails in the catch.
        try {
            oProperties.setCreated(r.nYear, r.nMonth, r.nDay);
            EXPECT_FALSE(r.bRaises) << r.zResult;
            EXPECT_EQ(opctest::utf8(oProperties.created()), r.zResult);
        } catch (const DWFInvalidArgumentException& e) {
            EXPECT_TRUE(r.bRaises) << r.zResult;
            EXPECT_EQ(opctest::utf8(DWFString(e.message())), r.zResult);
        }
    }
}

TEST(OPCCorePropertiesTest, WrittenPartReadsBackIntoFreshPartAndOutside) {
    OPCCoreProperties oWritten;
    // Each of the sixteen setters is called once, so the round trip covers every property.
    oWritten.setKeywords(DWFString("a b"));
    oWritten.setContentType(DWFString("application/x-dwf"));
    oWritten.setCategory(DWFString("c"));
    oWritten.setVersion(DWFString("1.0"));
    oWritten.setRevision(DWFString("7"));
    oWritten.setLastModifiedBy(DWFString("someone"));
    oWritten.setLastPrinted(DWFString("2007-01-01T00:00:00"));
    oWritten.setContentStatus(DWFString("draft"));
    // The creator holds a non-ASCII letter and the XML specials &, < and >. These must be escaped
    // on write and restored on read.
    oWritten.setCreator(DWFString(u"J\u00f6rg & <co>"));
    oWritten.setIdentifier(DWFString("id-1"));
    oWritten.setTitle(DWFString("Title"));
    oWritten.setSubject(DWFString("Subject"));
    oWritten.setDescription(DWFString("Description"));
    oWritten.setLanguage(DWFString("en-US"));
    oWritten.setCreated(2007, 3, 5);
    oWritten.setModified(2008, 12, 31);
    const std::string sXML = written(oWritten);

    OPCCoreProperties oRead;
    load(oRead, sXML);
    std::unique_ptr<OPCPropertyIterator> pWritten(oWritten.properties());
    std::unique_ptr<OPCPropertyIterator> pRead(oRead.properties());
    ASSERT_TRUE(pRead);
    int n = 0;
    // Both iterators advance together. The fresh part must yield the same keys and values in the
    // same order, and end exactly when the written one ends.
    for (; pWritten->valid(); pWritten->next(), pRead->next(), ++n) {
        ASSERT_TRUE(pRead->valid());
        EXPECT_EQ(opctest::utf8(pRead->key()), opctest::utf8(pWritten->key()));
        EXPECT_EQ(opctest::utf8(pRead->value()), opctest::utf8(pWritten->value()));
    }
    EXPECT_EQ(n, 16);
    EXPECT_FALSE(pRead->valid());

    testsupport::TempDir oDir;
    const std::string sPath = oDir.file("core.xml");
    testsupport::writeFile(sPath, sXML);
    std::string sOut;
    // An outside parser must see the creator as its UTF-8 text, and the created date in the
    // dcterms namespace typed dcterms:W3CDTF.
    ASSERT_EQ(testsupport::runPython(R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
dc = '{http://purl.org/dc/elements/1.1/}'
t = '{http://purl.org/dc/terms/}'
xsi = '{http://www.w3.org/2001/XMLSchema-instance}'
print(root.find(dc + 'creator').text)
print(root.find(t + 'created').text, root.find(t + 'created').get(xsi + 'type'))
)", {sPath}, &sOut), 0) << sOut;
    EXPECT_EQ(sOut, "J\xc3\xb6rg & <co>\n2007-03-05T00:00:00 dcterms:W3CDTF\n");
    // Runs only where xmllint is installed. --nonet keeps it off the network, and a nonzero status
    // fails the test.
    if (testsupport::haveTool("xmllint")) {
        EXPECT_EQ(testsupport::run("xmllint --noout --nonet '" + sPath + "'", &sOut), 0) << sOut;
    }
}

TEST(OPCCorePropertiesTest, ReadsAnOfficeStyleDocument) {
    // Shaped like the core properties of a word processor's file, prefixes bound as it binds them.
    const std::string sXML =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<dc:title>Report</dc:title><cp:revision>3</cp:revision>"
        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-01-02T03:04:05Z</dcterms:created>"
        "<cp:unknown>x</cp:unknown><dc:title>Second</dc:title>"
        "<dc:creator>A<![CDATA[ & ]]>B</dc:creator>"
        "</cp:coreProperties>";
    OPCCoreProperties oRead;
    load(oRead, sXML);
    // Elements are matched by namespace, not by prefix. The first title wins over the later
    // Second, the unknown element is dropped, and the created value keeps its trailing Z as given.
    EXPECT_EQ(opctest::utf8(oRead.title()), "Report");
    EXPECT_EQ(opctest::utf8(oRead.revision()), "3");
    EXPECT_EQ(opctest::utf8(oRead.created()), "2024-01-02T03:04:05Z");
    // Text around the CDATA section joins with it, so A, " & " and B read as one value.
    EXPECT_EQ(opctest::utf8(oRead.creator()), "A & B");
    std::unique_ptr<OPCPropertyIterator> pAll(oRead.properties());
    int n = 0;
    for (; pAll->valid(); pAll->next()) ++n;
    // Only title, revision, created and creator count; the unknown element and the repeated title
    // add nothing.
    EXPECT_EQ(n, 4);
}

TEST(OPCCorePropertiesTest, HostileDocuments) {
    struct Row {
        const char* zName;
        const char* zXML;
        bool bRaises;
    };
    // Empty, truncated and mismatched documents must throw, but an unexpected element nested
    // inside title must not. The entity chain grows tenfold per level: a is 10 characters, b is
    // 100, and so on until h is 10^8 and the title 10^9. The reader must throw DWFException rather
    // than expand it.
    const Row aRows[] = {
        {"empty", "", true},
        {"truncated", "<coreProperties><title>abc", true},
        {"mismatched", "<coreProperties><title>abc</subject></coreProperties>", true},
        {"title without end in other", "<coreProperties><title><x>a</x></title></coreProperties>", false},
        {"entity bomb", "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
                        "<coreProperties><title>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</title></coreProperties>",
         true},
    };
    for (const Row& r : aRows) {
        SCOPED_TRACE(r.zName);
        OPCCoreProperties oRead;
        if (r.bRaises) {
            EXPECT_THROW(load(oRead, r.zXML), DWFException);
        } else {
            EXPECT_NO_THROW(load(oRead, r.zXML));
        }
    }
}
