// The package publisher's own behaviour: metadata versions and visitors, plots with and
// without a stream, and the resource hook.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/W3DCamera.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/PackageTestSupport.h"
#include "dwf/package/Property.h"
#include "dwf/package/Section.h"
#include "dwf/presentation/ContentPresentationResource.h"
#include "dwf/publisher/Data.h"
#include "dwf/publisher/EmbeddedFont.h"
#include "dwf/publisher/Image.h"
#include "dwf/publisher/PublisherTestSupport.h"
#include "dwf/publisher/impl/DWF6PackagePublisher.h"
#include "dwf/publisher/impl/ImplTestSupport.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "dwf/publisher/model/Segment.h"
#include "dwf/publisher/plot/Plot.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

// Converts a DWFString to a std::string through packagetest::utf8, so that gtest comparisons and
// failure messages show readable text.
std::string text(const DWFString& z) { return packagetest::utf8(z); }

}  // namespace

// A newly made publisher starts at metadata version 0. Rejected versions leave that version in
// place, and visiting a published object before anything has been published throws.
TEST(PackagePublisher, MetadataVersionsAndVisitors) {
    testsupport::TempDir oOut;
    DWF6PackagePublisher oPublisher{Ostrel::DWFFile(DWFString(oOut.file("v.dwf").c_str()))};
    EXPECT_EQ(0, oPublisher.getVersion());
    DWFPublishedObject::Visitor* pVisitor = oPublisher.getPublishedObjectVisitor();
    ASSERT_NE(nullptr, dynamic_cast<DWFPublishedContentElement::Visitor*>(pVisitor));
    EXPECT_NE(nullptr, oPublisher.getPropertyVisitor());
    // The publisher itself serves as the embedded-font visitor, so the getter returns the
    // publisher seen through that base class.
    EXPECT_EQ(static_cast<DWFEmbeddedFontVisitor*>(&oPublisher), oPublisher.getEmbeddedFontVisitor());
    // The current version keeps its visitor.
    oPublisher.setVersion(0);
    // Pointer equality shows that setting the version it already has creates no new visitor.
    EXPECT_EQ(pVisitor, oPublisher.getPublishedObjectVisitor());
    // A version above the known ones and a negative one are both refused. The check after the loop
    // shows that neither refusal changed the stored version.
    for (int nVersion : {2, -1}) {
        publishtest::expectThrow<Ostrel::DWFUnexpectedException>(
            [&] { oPublisher.setVersion(nVersion); },
            u"The provided metadata version is not recognized by the package publisher");
    }
    EXPECT_EQ(0, oPublisher.getVersion());
    // Visiting needs a section.
    DWFPublishedContentElement oObject(1, DWFString("x"));
    // Nothing has been published yet, so there is no section for the object to go into.
    publishtest::expectThrow<Ostrel::DWFUnexpectedException>([&] { oPublisher.visitPublishedObject(oObject); },
                                                   u"No current section");
}

namespace {

// Swaps every thumbnail for a resource of its own and notes the roles offered.
class SwappingHook : public DWFPackagePublisher::ResourceHook {
public:
    // Records every offered role in order. A thumbnail is deleted and replaced by a new resource
    // titled "swapped", and whatever is returned is what the section keeps. Any other role is
    // passed through unchanged.
    DWFResource* processResource(DWFSection&, DWFResource* pResource) override {
        oRoles.push_back(text(pResource->role()));
        if (pResource->role() == DWFString("thumbnail")) {
            delete pResource;
            return new DWFImageResource(DWFString("swapped"), DWFString("thumbnail"), DWFString("image/png"));
        }
        return pResource;
    }
    std::vector<std::string> oRoles;
};

// A stub font implementation with fixed face names and a one-byte stream, so a plot can embed a
// font without loading a real one.
class NamedFont : public DWFEmbeddedFontImpl {
public:
    void addCharacters(const DWFString&) override {}
    void embed() override {}
    Ostrel::DWFInputStream* getInputStream() override { return new Ostrel::DWFBufferInputStream("F", 1); }
    DWFString getFaceName() override { return DWFString("Face"); }
    DWFString getLogfontName() override { return DWFString("Face"); }
    std::int32_t getRequest() override { return 0; }
    int getPrivilege() override { return 1; }
    int getCharacterCode() override { return 1; }
    void load() override {}
    DWFString loadedFontName() override { return DWFString("Face"); }
    void unload() override {}
};

}  // namespace

// Publishes one plot without a stream and one with a stream and a thumbnail. The hook swaps the
// thumbnail, and the test checks where the replacement ends up.
TEST(PackagePublisher, PlotsWithAndWithoutStreamAndTheResourceHook) {
    testsupport::TempDir oOut;
    DWF6PackagePublisher oPublisher{Ostrel::DWFFile(DWFString(oOut.file("p.dwf").c_str()))};
    SwappingHook oHook;
    oPublisher.setResourceHook(&oHook);

    // Without a stream the plot gives its section nothing, and its fonts reach no later section.
    {
        DWFPlot oPlot(DWFString("Empty"));
        oPlot.embedFont(new DWFEmbeddedFont(new NamedFont()));
        oPlot.addResource(new DWFImage(DWFString("image/png"), DWFImage::eThumbnail, 24, 1, 1));
        oPlot.publish(oPublisher);
        EXPECT_EQ(nullptr, oPublisher.getGraphicResource());
    }
    // No roles were recorded, so the streamless plot never offered its thumbnail or font resources
    // to the hook.
    EXPECT_TRUE(oHook.oRoles.empty());

    DWFPlot oPlot(DWFString("Sheet"));
    // The buffer length 12 is exactly the character count of the header text.
    oPlot.attach(new Ostrel::DWFBufferInputStream("(W2D V06.00)", 12), true);
    DWFImage* pThumbnail = new DWFImage(DWFString("image/png"), DWFImage::eThumbnail, 24, 1, 1);
    pThumbnail->attach(new Ostrel::DWFBufferInputStream("png", 3), true);
    oPlot.addResource(pThumbnail);
    DWFSection* pSection = nullptr;
    // Wraps the swapping hook so that the section being filled is also recorded. The roles still
    // reach the inner hook's list.
    struct Catch : DWFPackagePublisher::ResourceHook {
        SwappingHook* pInner;
        DWFSection** ppSection;
        DWFResource* processResource(DWFSection& rSection, DWFResource* pResource) override {
            *ppSection = &rSection;
            return pInner->processResource(rSection, pResource);
        }
    } oCatch;
    oCatch.pInner = &oHook;
    oCatch.ppSection = &pSection;
    oPublisher.setResourceHook(&oCatch);
    oPlot.publish(oPublisher);
    ASSERT_NE(nullptr, pSection);
    // The descriptor shows up in the section but not in this list, so it is added without passing
    // through the hook.
    EXPECT_EQ((std::vector<std::string>{"2d streaming graphics", "thumbnail"}), oHook.oRoles);
    // The replacement took the thumbnail's place.
    EXPECT_EQ((std::vector<std::string>{"2d streaming graphics", "descriptor", "thumbnail"}), impltest::roles(*pSection));
    std::unique_ptr<DWFResourceContainer::ResourceIterator> pThumbnails(
        pSection->findResourcesByRole(DWFString("thumbnail")));
    ASSERT_TRUE(pThumbnails->valid());
    EXPECT_EQ("swapped", text(pThumbnails->get()->title()));
    // The empty plot's publish also counts, so two plots give a count of 2.
    EXPECT_EQ(2u, oPublisher.getSectionCount());
}

