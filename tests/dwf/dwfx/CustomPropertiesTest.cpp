// The custom properties part: any properties, written as one property set and read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DWFXTestUtil.h"
#include "dwf/dwfx/CustomProperties.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Serializes a part to a string. Temp-file use is turned off first, then the part's input stream,
// owned here through unique_ptr, is read to its end.
std::string written(OPCXMLPart& rPart) {
    rPart.setUseTempFile(false);
    std::unique_ptr<DWFInputStream> p(rPart.getInputStream());
    return dwfxtest::readAll(*p);
}

// "category/name=value [type, units]" for every property, in order of addition.
std::vector<std::string> listed(DWFPropertyContainer& r) {
    // The caller owns the iterator that getPropertiesInOrder returns, and unique_ptr deletes it
    // when the listing is done.
    std::unique_ptr<DWFIterator<DWFProperty*> > p(r.getPropertiesInOrder());
    std::vector<std::string> o;
    for (; p->valid(); p->next()) {
        DWFProperty* q = p->get();
        // Empty fields stay visible in the line: no category gives a leading "/", and no type or
        // units give " [, ]". Two properties that differ only there still list differently.
        o.push_back(dwfxtest::utf8(q->category()) + "/" + dwfxtest::utf8(q->name()) + "=" +
                    dwfxtest::utf8(q->value()) + " [" + dwfxtest::utf8(q->type()) + ", " +
                    dwfxtest::utf8(q->units()) + "]");
    }
    return o;
}

}  // namespace

TEST(DWFXCustomPropertiesTest, WrittenAndReadIntoAFreshPart) {
    DWFXCustomProperties oWritten;
    oWritten.addProperty(DWFString("Project"), DWFString("Bridge \"North\""), DWFString("General"));
    oWritten.addProperty(DWFString("Length"), DWFString("12.5"), DWFString("Size"), DWFString("double"), DWFString("m"));
    // Added as a ready-made property with the flag true. The test never deletes it itself.
    DWFProperty* pOwnedElsewhere = new DWFProperty(DWFString("Owner"), DWFString("\xC3\xA9quipe"));
    oWritten.addProperty(pOwnedElsewhere, true);
    EXPECT_EQ(oWritten.findProperty(DWFString("Length"), DWFString("Size"))->value(), DWFString("12.5"));
    const std::string sXML = written(oWritten);
    // rfind at position 0 is a prefix test. The output must open with the XML declaration and a
    // Properties root that carries an id attribute.
    EXPECT_EQ(sXML.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?><Properties id=\"", 0), 0u) << sXML;

    DWFXCustomProperties oRead;
    dwfxtest::TextStream oStream(sXML);
    oRead.loadProperties(oStream);
    // The read part must give the same lines in the same order, with the quotes in the project
    // value surviving the trip through XML.
    EXPECT_EQ(listed(oRead), listed(oWritten));
    EXPECT_EQ(listed(oRead), (std::vector<std::string>{"General/Project=Bridge \"North\" [, ]",
                                                       "Size/Length=12.5 [double, m]", "/Owner=\xC3\xA9quipe [, ]"}));
    // Iterating only the Size category reaches Length, and a read property's owner is the part
    // that read it.
    std::unique_ptr<DWFIterator<DWFProperty*> > pSize(oRead.getPropertiesInOrder(DWFString("Size")));
    ASSERT_TRUE(pSize->valid());
    EXPECT_EQ(pSize->get()->getOwner(), static_cast<DWFOwner*>(&oRead));

    // Removing through the part.
    oRead.removeProperty(oRead.findProperty(DWFString("Project"), DWFString("General")), true);
    EXPECT_EQ(oRead.findProperty(DWFString("Project"), DWFString("General")), nullptr);
}

TEST(DWFXCustomPropertiesTest, ReadsEveryPropertyElementOnce) {
    struct tCase {
        const char* zName;
        const char* zDocument;
        std::vector<std::string> oListed;
    };
    const std::vector<tCase> kCases = {
        {"properties under any root, at any depth",
         "<X><Property name=\"a\" value=\"1\"/><deep><Property name=\"b\" value=\"2\" category=\"c\"/></deep></X>",
         {"/a=1 [, ]", "c/b=2 [, ]"}},
        {"a later property of the same name and category replaces the first",
         "<X><Property name=\"a\" value=\"1\"/><Property name=\"a\" value=\"2\"/></X>", {"/a=2 [, ]"}},
        {"a property inside another: both are kept",
         "<X><Property name=\"outer\" value=\"1\"><Property name=\"inner\" value=\"2\"/></Property></X>",
         {"/outer=1 [, ]", "/inner=2 [, ]"}},
        {"names are exact", "<X><property name=\"a\" value=\"1\"/><p:Property name=\"b\" value=\"2\"/></X>", {}},
        {"a property with no attributes", "<X><Property/></X>", {"/= [, ]"}},
    };
    // Each case reads into a fresh part, so properties from one document cannot show up in the
    // next case's listing.
    for (const tCase& r : kCases) {
        DWFXCustomProperties oRead;
        dwfxtest::TextStream oStream(r.zDocument);
        oRead.loadProperties(oStream);
        EXPECT_EQ(listed(oRead), r.oListed) << r.zName;
    }
}

TEST(DWFXCustomPropertiesTest, PropertiesNobodyKeepsAreReleased) {
    // The plain reader keeps nothing: what it reads must not leak (the leak checker runs).
    struct Counting : DWFXCustomPropertiesReader {
        DWFProperty* provideProperty(DWFProperty* p) override {
            ++n;
            return p;
        }
        int n = 0;
    } oReader;
    // Parsed with the bare reader instead of a part. provideProperty counts once per Property
    // element and returns it unchanged.
    DWFXMLParser oParser(&oReader);
    dwfxtest::TextStream oStream("<X><Property name=\"a\" value=\"1\"/><Property name=\"b\" value=\"2\"><a/></Property></X>");
    oParser.parseDocument(oStream);
    // The count is two, not three, because the empty child element inside the second property is
    // not a Property element and is never offered.
    EXPECT_EQ(oReader.n, 2);

    // A filter sees each property first; the part keeps what the filter hands on.
    struct Renaming : DWFXCustomPropertiesReader {
        DWFProperty* provideProperty(DWFProperty* p) override {
            // The filter rewrites the value before handing the property back, and the part stores
            // the rewritten one.
            p->setValue(DWFString("filtered"));
            return p;
        }
    } oFilter;
    DWFXCustomProperties oRead;
    oRead.setFilter(&oFilter);
    dwfxtest::TextStream oAgain("<X><Property name=\"a\" value=\"1\"/></X>");
    oRead.loadProperties(oAgain);
    EXPECT_EQ(listed(oRead), (std::vector<std::string>{"/a=filtered [, ]"}));

    // A document cut inside a property element leaves nothing behind either.
    DWFXCustomProperties oCut;
    dwfxtest::TextStream oTruncated("<X><Property name=\"a\" value=\"1\"><b>");
    // A document that ends inside open elements throws DWFException out of loadProperties.
    EXPECT_THROW(oCut.loadProperties(oTruncated), DWFException);
}

TEST(DWFXCustomPropertiesTest, AFilterRaisingInsideTheParserStopsItCleanly) {
    struct Raising : DWFXCustomPropertiesReader {
        DWFProperty* provideProperty(DWFProperty* p) override {
            if (p->name() == DWFString("bad")) {
                OSTREL_THROW(DWFInvalidArgumentException, u"Refused", "test");
            }
            return p;
        }
    } oFilter;
    DWFXCustomProperties oRead;
    oRead.setFilter(&oFilter);
    dwfxtest::TextStream oStream(
        "<X><Property name=\"a\" value=\"1\"/><Property name=\"bad\" value=\"2\"/><Property name=\"c\"/></X>");
    // Caught by hand instead of with EXPECT_THROW so the exception's message can be compared.
    // ADD_FAILURE is reached only when the parse returns normally.
    try {
        oRead.loadProperties(oStream);
        ADD_FAILURE() << "the filter's exception must pass out of the parse";
    } catch (const DWFInvalidArgumentException& e) {
        EXPECT_EQ(dwfxtest::utf8(DWFString(e.message())), "Refused");
    }
    // The property read before the throw stays in the part, while bad and the later c are never
    // added.
    EXPECT_EQ(listed(oRead), (std::vector<std::string>{"/a=1 [, ]"}));
}
