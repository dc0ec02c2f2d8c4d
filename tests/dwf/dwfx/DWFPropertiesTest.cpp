// The DWF properties part: its eight properties written and read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DWFXTestUtil.h"
#include "dwf/dwfx/DWFProperties.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Serializes the part. Temp-file use is turned off, then its input stream, freed by unique_ptr, is
// read to the end.
std::string written(OPCXMLPart& rPart) {
    rPart.setUseTempFile(false);
    std::unique_ptr<DWFInputStream> p(rPart.getInputStream());
    return dwfxtest::readAll(*p);
}

// Every getter, as "name=value" lines for the non-empty ones.
std::string summary(DWFXDWFProperties& r) {
    std::string s;
    auto add = [&s](const char* zName, const DWFString& z) {
        // Empty values are left out, so an unset or emptied property leaves no line. The lines
        // follow this fixed getter order, not document order.
        if (!z.empty()) s += std::string(zName) + "=" + dwfxtest::utf8(z) + "\n";
    };
    add("SourceProductVendor", r.sourceProductVendor());
    add("SourceProductName", r.sourceProductName());
    add("SourceProductVersion", r.sourceProductVersion());
    add("DWFProductVendor", r.dwfProductVendor());
    add("DWFProductVersion", r.dwfProductVersion());
    add("ParvaneVersion", r.parvaneVersion());
    add("DWFFormatVersion", r.dwfFormatVersion());
    add("_PasswordEncryptedDocument", r.passwordEncryptedDocument());
    return s;
}

}  // namespace

TEST(DWFXDWFPropertiesTest, WrittenAndReadIntoAFreshPart) {
    DWFXDWFProperties oWritten;
    // A fresh part carries this fixed set ID before anything is set, and it has no label.
    EXPECT_EQ(dwfxtest::utf8(oWritten.getSetID()), "6B241FB6-E174-4B01-9685-60381F320DA7");
    EXPECT_EQ(dwfxtest::utf8(oWritten.getLabel()), "");
    // Values with & and < make the writer escape them, and the read side must give them back as
    // written.
    oWritten.setSourceProductVendor(DWFString("Vendor & Co"));
    oWritten.setSourceProductName(DWFString("Maker <3>"));
    oWritten.setSourceProductVersion(DWFString("1.2"));
    oWritten.setDWFProductVendor(DWFString("Kestrin"));
    oWritten.setDWFProductVersion(DWFString("7"));
    oWritten.setParvaneVersion(DWFString("7.7.0"));
    oWritten.setDWFFormatVersion(DWFString("7.25"));
    oWritten.setPasswordEncryptedDocument(DWFString("false"));
    oWritten.setDWFFormatVersion(DWFString("7.1"));  // the last value set stays
    const std::string sXML = written(oWritten);
    EXPECT_EQ(sXML.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?><DWFProperties>", 0), 0u) << sXML;
    // The & reaches the text as &amp; inside the value attribute, and each property is a
    // self-closing Property element.
    EXPECT_NE(sXML.find("<Property name=\"SourceProductVendor\" value=\"Vendor &amp; Co\"/>"), std::string::npos)
        << sXML;

    DWFXDWFProperties oRead;
    dwfxtest::TextStream oStream(sXML);
    oRead.loadProperties(oStream);
    // The read part is compared with the written part's own summary first, then with literal text.
    // A getter that writes and reads wrongly in the same way still fails the second check.
    EXPECT_EQ(summary(oRead), summary(oWritten));
    EXPECT_EQ(summary(oRead),
              "SourceProductVendor=Vendor & Co\nSourceProductName=Maker <3>\nSourceProductVersion=1.2\n"
              "DWFProductVendor=Kestrin\nDWFProductVersion=7\nParvaneVersion=7.7.0\nDWFFormatVersion=7.1\n"
              "_PasswordEncryptedDocument=false\n");
}

// Only the name attribute picks the property, matched in exact case, on unprefixed Property
// elements anywhere in the document. Other attributes are ignored.
TEST(DWFXDWFPropertiesTest, ReadsOnlyTheEightNamesExactly) {
    struct tCase {
        const char* zName;
        const char* zDocument;
        const char* zSummary;
    };
    const tCase kCases[] = {
        {"a format version", "<DWFProperties><Property name=\"DWFFormatVersion\" value=\"7.1\"/></DWFProperties>",
         "DWFFormatVersion=7.1\n"},
        {"an empty value stores nothing", "<P><Property name=\"DWFFormatVersion\" value=\"\"/></P>", ""},
        {"lower case is another name", "<P><Property name=\"dwfformatversion\" value=\"7.1\"/></P>", ""},
        {"without a value or a name", "<P><Property name=\"DWFFormatVersion\"/><Property value=\"7\"/></P>", ""},
        {"at any depth, root or not", "<Property name=\"ParvaneVersion\" value=\"1\"><a><Property "
                                      "name=\"_PasswordEncryptedDocument\" value=\"TRUE\"/></a></Property>",
         "ParvaneVersion=1\n_PasswordEncryptedDocument=TRUE\n"},
        {"prefixed elements are not properties", "<P><dwf:Property name=\"DWFFormatVersion\" value=\"7.1\"/></P>", ""},
        {"other attributes and category", "<P><Property category=\"c\" name=\"SourceProductName\" x=\"y\" value=\"n\"/></P>",
         "SourceProductName=n\n"},
        {"unknown names are ignored", "<P><Property name=\"Colour\" value=\"red\"/></P>", ""},
    };
    // Every case reads into a fresh part, so values from one document never carry into another
    // case's summary.
    for (const tCase& r : kCases) {
        DWFXDWFProperties oRead;
        dwfxtest::TextStream oStream(r.zDocument);
        oRead.loadProperties(oStream);
        EXPECT_EQ(summary(oRead), r.zSummary) << r.zName;
    }
}

TEST(DWFXDWFPropertiesTest, FilterSeesEveryValueFirst) {
    struct Filter : DWFXDWFPropertiesReader {
        // Replaces whatever the document holds with 9.9.
        DWFString provideDWFFormatVersion(const DWFString&) override { return DWFString("9.9"); }
        // Returning an empty string leaves SourceProductName empty, so its line is missing from
        // the summary.
        DWFString provideSourceProductName(const DWFString&) override { return DWFString(); }
    } oFilter;
    DWFXDWFProperties oRead;
    oRead.setFilter(&oFilter);
    dwfxtest::TextStream oStream(
        "<P><Property name=\"DWFFormatVersion\" value=\"7.1\"/><Property name=\"SourceProductName\" value=\"n\"/>"
        "<Property name=\"SourceProductVendor\" value=\"v\"/></P>");
    oRead.loadProperties(oStream);
    // SourceProductVendor, which the filter does not override, passes through unchanged. The lines
    // follow summary's order, not the document's.
    EXPECT_EQ(summary(oRead), "SourceProductVendor=v\nDWFFormatVersion=9.9\n");

    // A reader with bit 0 clear reads nothing.
    struct Off : DWFXDWFPropertiesReader {
        Off() : DWFXDWFPropertiesReader(0x02) {}
        DWFString provideDWFFormatVersion(const DWFString& z) override {
            ++n;
            return z;
        }
        int n = 0;
    } oOff;
    // Driven straight through a parser with no part around it, so the count shows only what the
    // reader itself does with the element.
    DWFXMLParser oParser(&oOff);
    dwfxtest::TextStream oAgain("<P><Property name=\"DWFFormatVersion\" value=\"7.1\"/></P>");
    oParser.parseDocument(oAgain);
    // The property is in the document, yet the counting override is never called.
    EXPECT_EQ(oOff.n, 0);
}

TEST(DWFXDWFPropertiesTest, MalformedDocumentsRaise) {
    // The four documents are empty input, a root never closed, a duplicated name attribute and an
    // undefined entity. Each must throw DWFException.
    for (const char* z : {"", "<P><Property name=\"DWFFormatVersion\" value=\"7.1\"/>",
                          "<P><Property name=\"a\" name=\"b\" value=\"1\"/></P>", "<P>&undefined;</P>"}) {
        DWFXDWFProperties oRead;
        dwfxtest::TextStream oStream(z);
        EXPECT_THROW(oRead.loadProperties(oStream), DWFException) << z;
    }
}
