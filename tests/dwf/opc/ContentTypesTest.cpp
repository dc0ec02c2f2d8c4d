// The content-types part.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OPCTestUtil.h"
#include "dwf/opc/ContentTypes.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace Parvane;

TEST(OPCContentTypesTest, DefaultsAndOverrides) {
    OPCContentTypes oTypes;
    EXPECT_EQ(opctest::utf8(oTypes.uri()), "/[Content_Types].xml");
    // Repeating an identical default is accepted. Giving the same extension a different type is
    // refused, and the first type stays.
    EXPECT_TRUE(oTypes.addDefault(DWFString("xml"), DWFString("application/xml")));
    EXPECT_TRUE(oTypes.addDefault(DWFString("xml"), DWFString("application/xml")));
    EXPECT_FALSE(oTypes.addDefault(DWFString("xml"), DWFString("text/xml")));
    EXPECT_EQ(opctest::utf8(oTypes.defaultContentType(DWFString("xml"))), "application/xml");
    // Overrides follow the same rule, keyed by part name.
    EXPECT_TRUE(oTypes.addOverride(DWFString("/a/special.xml"), DWFString("application/x-special")));
    EXPECT_FALSE(oTypes.addOverride(DWFString("/a/special.xml"), DWFString("application/x-other")));

    struct Row {
        const char* zPartName;
        const char* zType;
    };
    // An override beats the default for its part. A trailing dot, no extension or an unmapped
    // extension each give an empty type. The extension is taken from the last segment, so the dot
    // in a.dir does not count.
    const Row aRows[] = {
        {"/a/b.xml", "application/xml"},      {"/a/special.xml", "application/x-special"},
        {"/a/b.", ""},                        {"/a/b", ""},
        {"/a/b.png", ""},                     {"/a.dir/b.xml", "application/xml"},
    };
    for (const Row& r : aRows) {
        EXPECT_EQ(opctest::utf8(oTypes.partContentType(DWFString(r.zPartName))), r.zType) << r.zPartName;
    }
}

TEST(OPCContentTypesTest, WrittenInCodeUnitOrderAndReadableOutside) {
    OPCContentTypes oTypes;
    oTypes.setUseTempFile(false);
    oTypes.addDefault(DWFString("xml"), DWFString("application/xml"));
    oTypes.addDefault(DWFString("Z"), DWFString("application/z"));
    oTypes.addDefault(DWFString("rels"), DWFString("application/vnd.openxmlformats-package.relationships+xml"));
    oTypes.addOverride(DWFString("/b.xml"), DWFString("application/b"));
    oTypes.addOverride(DWFString("/a.xml"), DWFString("application/a"));
    std::unique_ptr<DWFInputStream> pStream(oTypes.getInputStream());
    const std::string sXML = opctest::readAll(*pStream);
    // Entries are sorted by code unit, not insertion order. Z comes before rels because uppercase
    // letters sort below lowercase ones, and /a.xml comes before /b.xml although /b.xml was added
    // first.
    EXPECT_EQ(sXML,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"Z\" ContentType=\"application/z\"/>"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/a.xml\" ContentType=\"application/a\"/>"
              "<Override PartName=\"/b.xml\" ContentType=\"application/b\"/>"
              "</Types>");
    testsupport::TempDir oDir;
    const std::string sPath = oDir.file("[Content_Types].xml");
    testsupport::writeFile(sPath, sXML);
    std::string sOut;
    // An independent XML parser must accept the part and find three Default and two Override
    // elements in the content-types namespace. If the script exits nonzero, its output is shown.
    ASSERT_EQ(testsupport::runPython(R"(
import sys, xml.etree.ElementTree as ET
ns = '{http://schemas.openxmlformats.org/package/2006/content-types}'
root = ET.parse(sys.argv[1]).getroot()
print(len(root.findall(ns + 'Default')), len(root.findall(ns + 'Override')))
)", {sPath}, &sOut), 0) << sOut;
    EXPECT_EQ(sOut, "3 2\n");
}
