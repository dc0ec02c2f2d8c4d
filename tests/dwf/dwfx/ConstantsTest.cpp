// The role table: resource roles and DWFx relationship types, both ways.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "DWFXTestUtil.h"
#include "dwf/dwfx/Constants.h"

using namespace Ostrel;
using namespace Parvane;

// Starts from one role, "descriptor", goes to its relationship type and back again, so both
// directions of one entry are checked before the whole table is.
TEST(DWFXXMLTest, RolesAndRelationshipTypesLookEachOtherUp) {
    const DWFString* pType = DWFXXML::lookup(DWFString("descriptor"));
    ASSERT_NE(pType, nullptr);
    // The type is the relationships namespace with the role's suffix appended, here the namespace
    // followed by "descriptorresource".
    EXPECT_EQ(dwfxtest::utf8(*pType), std::string(DWFXXML::kRelationshipsNamespace) + "descriptorresource");
    const DWFString* pRole = DWFXXML::lookup(*pType);
    ASSERT_NE(pRole, nullptr);
    EXPECT_EQ(dwfxtest::utf8(*pRole), "descriptor");

    // The whole table, as packages name them (a misspelt type matches nothing in a real package).
    const char* const kPairs[][2] = {
        {"2d streaming graphics", "graphics2dresource"},
        {"3d streaming graphics", "3dstreaminggraphicsresource"},
        {"descriptor", "descriptorresource"},
        {"thumbnail", "thumbnailresource"},
        {"2d vector overlay", "2dvectoroverlayresource"},
        {"2d vector markup", "2dvectormarkupresource"},
        {"RML markup", "RMLmarkupresource"},
        {"preview", "previewresource"},
        {"overlay preview", "overlaypreviewresource"},
        {"markup preview", "markuppreviewresource"},
        {"raster overlay", "rasteroverlayresource"},
        {"raster markup", "rastermarkupresource"},
        {"font", "fontresource"},
        {"metadata", "metadataresource"},
        {"object definition", "objectdefinitionresource"},
        {"markup object definition", "markupobjectdefinitionresource"},
        {"texture", "textureresource"},
        {"content presentation", "contentpresentationresource"},
        {"markup content presentation", "markupcontentpresentationresource"},
        {"animation", "animationresource"},
        {"note", "noteresource"},
        {"3D markup graphics", "3Dmarkupgraphicsresource"},
        {"content definition", "contentdefinitionresource"},
        {"icon", "iconresource"},
        {"observation mesh", "observationmeshresource"},
        {"geographic coordinate system", "geographiccoordinatesystemresource"},
        {"2d graphics extension", "graphics2dextensionresource"},
        {"2d graphics dictionary", "graphics2ddictionaryresource"},
        {"raster reference", "rasterreferenceresource"},
    };
    // Each row is checked both ways, role to full type and full type back to role. ASSERT_NE stops
    // at the first missing entry so utf8 never dereferences a null pointer, and the streamed text
    // names the row that failed.
    for (const auto& r : kPairs) {
        const std::string sType = std::string(DWFXXML::kRelationshipsNamespace) + r[1];
        const DWFString* p = DWFXXML::lookup(DWFString(r[0]));
        ASSERT_NE(p, nullptr) << r[0];
        EXPECT_EQ(dwfxtest::utf8(*p), sType);
        p = DWFXXML::lookup(DWFString(sType.c_str()));
        ASSERT_NE(p, nullptr) << sType;
        EXPECT_EQ(dwfxtest::utf8(*p), r[0]);
    }
    // Pins the row count at 29, so a row dropped from kPairs fails here instead of quietly
    // shrinking what the loop checks.
    EXPECT_EQ(sizeof kPairs / sizeof kPairs[0], 29u);
    // Lookups are exact. A role in another letter case, a bare suffix without the namespace, an
    // unknown word and the empty string all give null.
    for (const char* z : {"foo", "", "Descriptor", "descriptorresource", "3d Streaming Graphics"}) {
        EXPECT_EQ(DWFXXML::lookup(DWFString(z)), nullptr) << z;
    }
    // The wide-character pointer overload takes a null pointer and returns null for it.
    EXPECT_EQ(DWFXXML::lookup(static_cast<const DWFWChar*>(nullptr)), nullptr);
    // Structure types are not resource roles.
    EXPECT_EQ(DWFXXML::lookup(DWFString(DWFXXML::kDocumentSequenceRelationshipType)), nullptr);
}

TEST(DWFXXMLTest, FirstLookupsOnManyThreadsSeeOneTable) {
    std::vector<const DWFString*> oFound(8, nullptr);
    std::vector<std::thread> oThreads;
    for (std::size_t i = 0; i < oFound.size(); ++i) {
        oThreads.emplace_back([&oFound, i] { oFound[i] = DWFXXML::lookup(DWFString("texture")); });
    }
    for (std::thread& r : oThreads) r.join();
    // Eight threads make their first lookups together. Each must get a non-null pointer equal to
    // the first thread's, so all of them see the same table entry.
    for (const DWFString* p : oFound) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, oFound[0]);
    }
}
