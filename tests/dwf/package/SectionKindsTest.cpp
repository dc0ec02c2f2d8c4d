// The 2D plot, data and custom section kinds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PackageTestSupport.h"
#include "dwf/package/CustomSection.h"
#include "dwf/package/DataSection.h"
#include "dwf/package/EPlotSection.h"
#include "dwf/package/Interface.h"
#include "dwf/package/Paper.h"
#include "ostrel/UUID.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

DWFString S(const char* z) { return DWFString(z); }

std::string descriptor(DWFXMLSerializable& rObject) {
    return packagetest::serialize(
        [&](Ostrel::DWFXMLSerializer& rSerializer) { rObject.serializeXML(rSerializer, DWFXMLSerializable::eDescriptor); });
}

}  // namespace

TEST(SectionKinds, PlotDescriptorWritesVersionColourAndPaper) {
    struct Row {
        std::uint32_t nColor;
        const char* zColorAttribute;  // empty: not written
    };
    const Row aRows[] = {{0x00FFFFFFu, ""}, {0x00102030u, " color=\"16 32 48\""}, {0u, " color=\"0 0 0\""}};
    for (const Row& rRow : aRows) {
        DWFEPlotSection oSection(S("Sheet"), S("plot-1"), 3.0, DWFSource(), rRow.nColor, nullptr);
        EXPECT_EQ(std::string("<ePlot:Page xmlns:ePlot=\"DWF-ePlot:1.2\" version=\"1.2\" objectId=\"plot-1\" "
                              "name=\"Sheet\" plotOrder=\"3\"") +
                      rRow.zColorAttribute + "/>",
                  descriptor(oSection));
    }
    const double adClip[4] = {0, 0, 10, 20};
    const DWFPaper oPaper(210, 297, 0, 0x00FFFFFFu, adClip, true);
    DWFEPlotSection oSection(S("Sheet"), S("plot-1"), 1.0, DWFSource(), 0x00FFFFFFu, &oPaper);
    const std::string zText = descriptor(oSection);
    EXPECT_NE(std::string::npos, zText.find("<ePlot:Paper")) << zText;
    const packagetest::XMLVerdict oVerdict = packagetest::checkXML(zText);
    EXPECT_EQ(0, oVerdict.nXmllint);
    EXPECT_TRUE(oVerdict.oErrors.empty());
    // The section keeps its own copy; setPaper(null) drops it.
    ASSERT_NE(nullptr, oSection.paper());
    EXPECT_NE(&oPaper, oSection.paper());
    oSection.setPaper(nullptr);
    EXPECT_EQ(nullptr, oSection.paper());
}

TEST(SectionKinds, DataDescriptorAndInterfaces) {
    DWFDataSection oData(S("Data"), S("data-1"), 2.0, DWFSource());
    EXPECT_EQ("<Data:Section xmlns:Data=\"DWF-Data:1.0\" version=\"1.0\" objectId=\"data-1\" name=\"Data\" "
              "plotOrder=\"2\"/>",
              descriptor(oData));
    DWFEPlotSection oPlot(S("P"), S("p"), 1.0, DWFSource(), 0, nullptr);
    struct Row {
        DWFSection* pSection;
        const char* zName;
        const char* zID;
    };
    const Row aRows[] = {{&oData, "Data", "12D1F3EE-1178-4C8F-A706-F27E156F7522"},
                         {&oPlot, "ePlot", "715941D4-1AC2-4545-8185-BC40E053B551"}};
    for (const Row& rRow : aRows) {
        std::unique_ptr<DWFInterface> pFirst(rRow.pSection->buildInterface());
        std::unique_ptr<DWFInterface> pSecond(rRow.pSection->buildInterface());
        ASSERT_NE(nullptr, pFirst);
        EXPECT_NE(pFirst.get(), pSecond.get());
        EXPECT_EQ(rRow.zName, packagetest::utf8(pFirst->name()));
        EXPECT_EQ(rRow.zID, packagetest::utf8(pFirst->objectID()));
    }
}

TEST(SectionKinds, CustomSectionHasNoDescriptorAndCopiesItsFlags) {
    DWFCustomSection oSection(S("com.example.custom"), S("Custom"), S("c-1"), 2.5, 7.0, DWFSource());
    const DWFSection::tBehavior tFlags = oSection.getBehavior();
    EXPECT_TRUE(tFlags.bRenameOnPublish);
    EXPECT_FALSE(tFlags.bPublishDescriptor);
    EXPECT_FALSE(tFlags.bPublishResourcesToManifest);
    EXPECT_EQ(nullptr, oSection.buildInterface());
    EXPECT_EQ(7.0, oSection.plotOrder());

    DWFSection::tBehavior tChanged = tFlags;
    tChanged.bRenameOnPublish = false;
    oSection.setBehavior(tChanged);
    DWFCustomSection oCopy(oSection);
    EXPECT_FALSE(oCopy.getBehavior().bRenameOnPublish);
    EXPECT_EQ("com.example.custom", packagetest::utf8(oCopy.type()));

    DWFCustomSection::Factory oFactory(S("com.example.custom"));
    std::unique_ptr<DWFSection> pBuilt(oFactory.build(S("n"), S("t"), nullptr));
    ASSERT_NE(nullptr, dynamic_cast<DWFCustomSection*>(pBuilt.get()));
    EXPECT_EQ("com.example.custom", packagetest::utf8(pBuilt->type()));
}
