// The 2D plot publishable: configuration, its stream, its fonts and resources, and the order
// in which it drives a publisher.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dwf/package/Paper.h"
#include "dwf/publisher/Data.h"
#include "dwf/publisher/EmbeddedFont.h"
#include "dwf/publisher/Image.h"
#include "dwf/publisher/Publisher.h"
#include "dwf/publisher/plot/Plot.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

// Records the calls a publishable makes.
class RecordingPublisher : public DWFPublisher, public DWFEmbeddedFontVisitor {
public:
    // bFontVisitor decides whether the publisher offers itself as the font visitor or returns
    // null.
    explicit RecordingPublisher(bool bFontVisitor) : _bFontVisitor(bFontVisitor) {}
    void publish() override {}
    DWFPublishedObject::Visitor* getPublishedObjectVisitor() override { return nullptr; }
    DWFPropertyVisitor* getPropertyVisitor() override { return nullptr; }
    DWFEmbeddedFontVisitor* getEmbeddedFontVisitor() override { return _bFontVisitor ? this : nullptr; }
    void preprocess(DWFPublishable*) override { oCalls.push_back("pre"); }
    void postprocess(DWFPublishable*) override { oCalls.push_back("post"); }
    void visitEmbeddedFont(DWFEmbeddedFont& rFont) override {
        // A font is reported as 1 when its address equals nFirstFont, and as 2 otherwise.
        oCalls.push_back("font " + std::to_string(reinterpret_cast<std::uintptr_t>(&rFont) == nFirstFont ? 1 : 2));
    }
    std::vector<std::string> oCalls;
    std::uintptr_t nFirstFont = 0;

private:
    bool _bFontVisitor;
};

std::string readAll(Ostrel::DWFInputStream& rStream) {
    std::string zBytes;
    // A 3-byte buffer forces many reads: the 19 bytes below take 6 full reads, then 1 byte, then a
    // read of 0.
    char acBuffer[3];
    for (std::size_t n; (n = rStream.read(acBuffer, sizeof acBuffer)) > 0;) {
        zBytes.append(acBuffer, n);
    }
    return zBytes;
}

}  // namespace

TEST(Plot, ConfigureCopiesPaperAndAppendsExtentsAndClip) {
    DWFPlot oPlot(DWFString("Sheet"));
    EXPECT_TRUE(oPlot.getType() == DWFString("com.velmora.dwf.ePlot"));
    EXPECT_TRUE(oPlot.getMIMEType() == DWFString("application/x-w2d"));
    // The expected value is the float 1.21 widened to double, which is not the double literal
    // 1.21.
    EXPECT_DOUBLE_EQ(static_cast<double>(1.21f), oPlot.getVersion());
    double adTransform[16];
    oPlot.getTransform(adTransform);
    for (int i = 0; i < 16; ++i) {
        // The indices with i % 5 == 0 are 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix, so the
        // default transform is the identity.
        EXPECT_EQ(i % 5 == 0 ? 1.0 : 0.0, adTransform[i]) << i;
    }

    const double adExtents[4] = {1, 2, 3, 4};
    const double adClip[4] = {5, 6, 7, 8};
    double adScale[16] = {};
    // A uniform scale by 2 on x, y and z, with 1 in the homogeneous corner.
    adScale[0] = adScale[5] = adScale[10] = 2.0;
    adScale[15] = 1.0;
    const DWFPaper oPaper(8.5, 11, 0, 0x00FFFFFFu, nullptr, true);
    oPlot.configure(oPaper, adScale, adExtents, adClip);
    // A second configure with null transform and clip appends the extents again (1 to 4 twice) but
    // leaves the clip and the scale from the first call.
    oPlot.configure(oPaper, nullptr, adExtents, nullptr);

    std::vector<double> oExtents, oClip;
    oPlot.getExtents(oExtents);
    oPlot.getClip(oClip);
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 1, 2, 3, 4}), oExtents);
    EXPECT_EQ((std::vector<double>{5, 6, 7, 8}), oClip);
    oPlot.getTransform(adTransform);
    EXPECT_EQ(2.0, adTransform[0]);
    EXPECT_EQ(1.0, adTransform[15]);
    EXPECT_EQ(8.5, oPlot.getPaper().width());
    EXPECT_EQ(11.0, oPlot.getPaper().height());
}

TEST(Plot, StreamIsServedFromItsStartEachTime) {
    DWFPlot oPlot(DWFString("Sheet"));
    EXPECT_FALSE(oPlot.hasInputStream());
    EXPECT_EQ(nullptr, oPlot.getInputStream());
    try {
        oPlot.attach(nullptr, true);
        ADD_FAILURE() << "no exception";
    } catch (const Ostrel::DWFInvalidArgumentException& e) {
        // Attaching null throws an invalid-argument exception with this exact message.
        EXPECT_EQ(std::u16string(u"No stream provided"), std::u16string(e.message()));
    }
    // An owned stream replaced by another is deleted (the sanitizer build sees a leak otherwise).
    oPlot.attach(new Ostrel::DWFBufferInputStream("old", 3), true);
    static const char kBytes[] = "(W2D V06.00)abcdefg";
    // sizeof minus 1 drops the terminating NUL, so the stream holds the 19 visible bytes.
    oPlot.attach(new Ostrel::DWFBufferInputStream(kBytes, sizeof kBytes - 1), true);
    ASSERT_TRUE(oPlot.hasInputStream());
    std::unique_ptr<Ostrel::DWFInputStream> pFirst(oPlot.getInputStream());
    EXPECT_EQ(std::string(kBytes), readAll(*pFirst));
    // A second stream starts from the beginning again rather than where the first one stopped.
    std::unique_ptr<Ostrel::DWFInputStream> pSecond(oPlot.getInputStream());
    EXPECT_EQ(std::string(kBytes), readAll(*pSecond));
}

TEST(Plot, PublishVisitsFontsInOrderBetweenPreAndPostprocess) {
    DWFPlot oPlot(DWFString("Sheet"));
    DWFEmbeddedFont* pFirst = new DWFEmbeddedFont();
    oPlot.embedFont(pFirst);
    oPlot.embedFont(new DWFEmbeddedFont());
    oPlot.addResource(new DWFImage(DWFString("image/png"), DWFImage::eThumbnail, 32, 4, 4));
    std::unique_ptr<DWFPublishableSection::ResourceIterator> pResources(oPlot.getResources());
    // The one image added is the only resource: the iterator is valid at first and has no next.
    ASSERT_TRUE(pResources->valid());
    EXPECT_FALSE(pResources->next());

    RecordingPublisher oWithFonts(true);
    // The first font's address lets visitEmbeddedFont tell it from the second, so the order of
    // visits is checked.
    oWithFonts.nFirstFont = reinterpret_cast<std::uintptr_t>(pFirst);
    oPlot.publish(oWithFonts);
    EXPECT_EQ((std::vector<std::string>{"pre", "font 1", "font 2", "post"}), oWithFonts.oCalls);

    RecordingPublisher oWithoutFonts(false);
    // Without a font visitor, publishing still calls pre and post but visits no fonts.
    oPlot.publish(oWithoutFonts);
    EXPECT_EQ((std::vector<std::string>{"pre", "post"}), oWithoutFonts.oCalls);
}

TEST(Data, HasNoStreamAndRefusesExtraResources) {
    DWFData oData(DWFString("Table"), DWFString("provider"), DWFString("obj"));
    EXPECT_EQ(nullptr, oData.getInputStream());
    EXPECT_DOUBLE_EQ(1.0, oData.getVersion());
    // The cast picks the resource overload, so the call reaches the throwing addResource.
    EXPECT_THROW(oData.addResource(static_cast<DWFPublishableResource*>(nullptr)), Ostrel::DWFNotImplementedException);
    RecordingPublisher oPublisher(true);
    oData.publish(oPublisher);
    EXPECT_EQ((std::vector<std::string>{"pre", "post"}), oPublisher.oCalls);
}
