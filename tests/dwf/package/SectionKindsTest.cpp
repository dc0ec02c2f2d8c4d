// The data, 2D plot and custom section kinds: descriptors, interfaces, factories, the paper.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "PackageTestSupport.h"
#include "dwf/package/CustomSection.h"
#include "dwf/package/DataSection.h"
#include "dwf/package/EModelSection.h"
#include "dwf/package/EPlotSection.h"
#include "dwf/package/Interface.h"
#include "dwf/package/Paper.h"
#include "dwf/package/Property.h"
#include "dwf/package/SectionBuilder.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLCallback.h"
#include "support/TestSupport.h"

using namespace Parvane;
using packagetest::expectPythonTree;
using Ostrel::DWFString;

namespace {

DWFString S(const char* z) { return DWFString(z); }

// Writes the section's descriptor XML to a string.
std::string descriptor(DWFSection& rSection) {
    return packagetest::serialize(
        [&](Ostrel::DWFXMLSerializer& rSerializer) { rSection.serializeXML(rSerializer, DWFXMLSerializable::eDescriptor); });
}

TEST(EPlotSection, PageDescriptorWithColourPaperAndPrefixedChildren) {
    const double aClip[4] = {1, 2, 3, 4};
    // A 210 × 297 mm paper that is white, clipped by aClip, with the final flag set.
    DWFPaper oPaper(210.0, 297.0, DWFPaper::eMillimeters, 0x00FFFFFF, aClip, true);
    // The "<" in the title checks escaping: the document must stay well formed and read back as
    // "Sheet <1>". The colour 0x00102030 is expected to be written as "16 32 48", and the plot
    // order 2.0 as "2".
    DWFEPlotSection oSection(S("Sheet <1>"), S("plot-1"), 2.0, DWFSource(), 0x00102030, &oPaper);
    oSection.addProperty(S("Author"), S("me"));
    oSection.setLabel(S("L"));
    const std::string zDocument = descriptor(oSection);
    packagetest::expectWellFormed(zDocument);
    // The Python script checks the parsed root, prints its list of mismatches, and exits non-zero
    // if any were found.
    expectPythonTree(zDocument,
                     "NS = '{DWF-ePlot:1.2}'\n"
                     "bad = []\n"
                     "if root.tag != NS + 'Page': bad.append(root.tag)\n"
                     "want = {'version': '1.2', 'objectId': 'plot-1', 'name': 'Sheet <1>', 'plotOrder': '2', 'color': '16 32 48'}\n"
                     "for k, v in want.items():\n"
                     "    if root.get(k) != v: bad.append((k, root.get(k)))\n"
                     "if root.find(NS + 'Paper') is None: bad.append('no paper')\n"
                     "if root.find(NS + 'Properties') is None: bad.append('no properties')\n"
                     "if [c.tag for c in root][0] != NS + 'Paper': bad.append('paper not first')\n"
                     "print(bad); sys.exit(1 if bad else 0)\n");
    // Position 0 means the document starts right at the root, with its namespace, version and
    // objectId in this order.
    EXPECT_EQ(0, zDocument.find("<ePlot:Page xmlns:ePlot=\"DWF-ePlot:1.2\" version=\"1.2\" objectId=\"plot-1\""))
        << zDocument;
}

TEST(EPlotSection, WhiteWritesNoColourAndPaperFollowsSetPaper) {
    // White (0x00FFFFFF) writes no color attribute, and a null paper writes no Paper element.
    DWFEPlotSection oSection(S("A"), S("id"), 1.0, DWFSource(), 0x00FFFFFF, nullptr);
    std::string zDocument = descriptor(oSection);
    EXPECT_EQ(std::string::npos, zDocument.find("color=")) << zDocument;
    EXPECT_EQ(std::string::npos, zDocument.find("Paper")) << zDocument;
    {
        DWFPaper oPaper(1.0, 2.0, DWFPaper::eInches, 0, nullptr, true);
        // oPaper is destroyed before the section is read, yet height 2.0 is still expected, so the
        // section is expected to hold its own paper.
        oSection.setPaper(&oPaper);
    }
    ASSERT_NE(nullptr, oSection.paper());
    EXPECT_EQ(2.0, oSection.paper()->height());
    EXPECT_NE(std::string::npos, descriptor(oSection).find("<ePlot:Paper")) << descriptor(oSection);
    oSection.setPaper(nullptr);
    EXPECT_EQ(nullptr, oSection.paper());
    // Black is a colour like any other.
    DWFEPlotSection oBlack(S("A"), S("id"), 1.0, DWFSource(), 0, nullptr);
    EXPECT_NE(std::string::npos, descriptor(oBlack).find("color=\"0 0 0\"")) << descriptor(oBlack);
}

TEST(DataSection, SectionDescriptorCarriesItsObjectIdAndDataPrefix) {
    DWFDataSection oSection(S("Numbers"), S("data-1"), 3.0, DWFSource());
    oSection.addProperty(S("Rows"), S("12"));
    const std::string zDocument = descriptor(oSection);
    packagetest::expectWellFormed(zDocument);
    // The property list's generated id is left out of the comparison.
    EXPECT_EQ(1, std::regex_match(zDocument, std::regex(".*<Data:Properties id=\"[0-9A-Za-z+_]{22}\">.*")));
    // With every id attribute stripped, the rest must match exactly, including the attribute order
    // and the empty-free layout.
    EXPECT_EQ("<Data:Section xmlns:Data=\"DWF-Data:1.0\" version=\"1.0\" objectId=\"data-1\" name=\"Numbers\" "
              "plotOrder=\"3\"><Data:Properties><Data:Property name=\"Rows\" value=\"12\"/></Data:Properties>"
              "</Data:Section>",
              std::regex_replace(zDocument, std::regex(" id=\"[^\"]*\""), ""));
}

TEST(SectionKinds, InterfacesAreFreshAndNamedByKind) {
    struct Row {
        std::unique_ptr<DWFSection> pSection;
        const char* zName;
        const char* zID;
    };
    Row aRows[] = {
        {std::unique_ptr<DWFSection>(new DWFDataSection(S(""), S(""), 1.0, DWFSource())), "Data",
         "12D1F3EE-1178-4C8F-A706-F27E156F7522"},
        {std::unique_ptr<DWFSection>(new DWFEPlotSection(S(""), S(""), 1.0, DWFSource(), 0, nullptr)), "ePlot",
         "715941D4-1AC2-4545-8185-BC40E053B551"},
        {std::unique_ptr<DWFSection>(new DWFEModelSection(S(""), S(""), 1.0, DWFSource(), nullptr)), "eModel",
         "75E513A9-6C41-4C91-BAA6-81E593FAAC10"},
    };
    for (Row& rRow : aRows) {
        SCOPED_TRACE(rRow.zName);
        // Two calls must return two distinct objects, and each is freed by its unique_ptr.
        std::unique_ptr<DWFInterface> pFirst(rRow.pSection->buildInterface());
        std::unique_ptr<DWFInterface> pSecond(rRow.pSection->buildInterface());
        ASSERT_TRUE(pFirst && pSecond);
        EXPECT_NE(pFirst.get(), pSecond.get());
        EXPECT_EQ(S(rRow.zName), pFirst->name());
        EXPECT_EQ(S(rRow.zID), pFirst->objectID());
        // Compares the last 8 characters, the length of "/viewers".
        EXPECT_EQ("/viewers", packagetest::utf8(pFirst->href()).substr(packagetest::utf8(pFirst->href()).size() - 8));
        const DWFSection::tBehavior tFlags = rRow.pSection->getBehavior();
        EXPECT_TRUE(tFlags.bRenameOnPublish && tFlags.bPublishDescriptor && tFlags.bPublishResourcesToManifest);
    }
    DWFCustomSection oCustom(S("my.type"), S("t"), S("o"), 2.5, 4.0, DWFSource());
    // A custom section builds no interface and publishes neither its descriptor nor its resources
    // to the manifest, but it is still renamed on publish.
    EXPECT_EQ(nullptr, oCustom.buildInterface());
    const DWFSection::tBehavior tFlags = oCustom.getBehavior();
    EXPECT_TRUE(tFlags.bRenameOnPublish);
    EXPECT_FALSE(tFlags.bPublishDescriptor);
    EXPECT_FALSE(tFlags.bPublishResourcesToManifest);
    // The copy keeps both the type and the behaviour flags.
    DWFCustomSection oCopy(oCustom);
    EXPECT_FALSE(oCopy.getBehavior().bPublishDescriptor);
    EXPECT_EQ(S("my.type"), oCopy.type());
}

TEST(SectionKinds, FactoriesBuildTheirKinds) {
    DWFSectionBuilder oBuilder;
    // The builder chooses a factory by type string. The custom factory is registered for "my.type"
    // only.
    oBuilder.addFactory(new DWFDataSection::Factory());
    oBuilder.addFactory(new DWFEPlotSection::Factory());
    oBuilder.addFactory(new DWFCustomSection::Factory(S("my.type")));
    std::unique_ptr<DWFSection> pData(oBuilder.build(S("com.velmora.dwf.Data"), S("n"), S("t"), nullptr));
    EXPECT_NE(nullptr, dynamic_cast<DWFDataSection*>(pData.get()));
    std::unique_ptr<DWFSection> pPlot(oBuilder.build(S("com.velmora.dwf.ePlot"), S("n"), S("t"), nullptr));
    EXPECT_NE(nullptr, dynamic_cast<DWFEPlotSection*>(pPlot.get()));
    std::unique_ptr<DWFSection> pCustom(oBuilder.build(S("my.type"), S("n"), S("t"), nullptr));
    ASSERT_NE(nullptr, dynamic_cast<DWFCustomSection*>(pCustom.get()));
    EXPECT_EQ(S("my.type"), pCustom->type());
    EXPECT_FALSE(pCustom->getBehavior().bPublishDescriptor);
    DWFEPlotSection::Factory oPlotFactory;
    // Asked for a type that is not its own, the ePlot factory still returns a section: a plain one
    // carrying the requested type.
    std::unique_ptr<DWFSection> pPlain(oPlotFactory.build(S("other"), S("n"), S("t"), nullptr));
    EXPECT_EQ(nullptr, dynamic_cast<DWFEPlotSection*>(pPlain.get()));
    EXPECT_EQ(S("other"), pPlain->type());
}

TEST(SectionKinds, ReadValuesAreKept) {
    DWFEPlotSection oPlot(S("n"), S(""), nullptr);
    // The provide methods called directly store what they are given. The test hands over new
    // objects and does not free them itself.
    oPlot.provideName("Title");
    oPlot.provideObjectID("OID");
    oPlot.providePlotOrder(5.0);
    oPlot.provideColor(0x00010203);
    oPlot.providePaper(new DWFPaper());
    oPlot.provideProperty(new DWFProperty(S("_Label"), S("Shown")));
    EXPECT_EQ(S("Title"), oPlot.title());
    EXPECT_EQ(S("OID"), oPlot.objectID());
    EXPECT_EQ(5.0, oPlot.plotOrder());
    EXPECT_EQ(0x00010203u, oPlot.color());
    EXPECT_NE(nullptr, oPlot.paper());
    // The property named "_Label" also sets the label.
    EXPECT_EQ(S("Shown"), oPlot.label());
    EXPECT_NE(nullptr, oPlot.findProperty(S("_Label")));
    DWFDataSection oData(S("n"), S(""), nullptr);
    oData.provideObjectID("D");
    oData.provideVersion(1.0);
    EXPECT_EQ(S("D"), oData.objectID());
    EXPECT_EQ(1.0, oData.version());
}

// Counts the root elements of the documents it is given.
struct Roots : Ostrel::DWFXMLCallback {
    std::vector<std::string> oRoots;
    int nDepth = 0;
    void notifyStartElement(const char* zName, const char**) override {
        // Only depth-0 elements are recorded, so one callback collects one root per document
        // across several documents.
        if (nDepth++ == 0) oRoots.push_back(zName);
    }
    void notifyEndElement(const char*) override { --nDepth; }
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}
};

DWFResource* xmlResource(const char* zRole, const std::string& zDocument) {
    DWFResource* pResource = new DWFResource(S(""), S(zRole), S("text/xml"));
    // A heap copy, so the bytes outlive zDocument. The stream is created with the byte count as
    // the resource's size.
    char* pCopy = new char[zDocument.size()];
    std::memcpy(pCopy, zDocument.data(), zDocument.size());
    pResource->setInputStream(new Ostrel::DWFBufferInputStream(pCopy, zDocument.size(), true), zDocument.size());
    return pResource;
}

TEST(Section, ObjectDefinitionsAndPresentationsAreReadByRole) {
    DWFEModelSection oSection(S("n"), S(""), nullptr);
    oSection.addResource(xmlResource("object definition", "<A/>"), true);
    oSection.addResource(xmlResource("content presentation", "<P/>"), true);
    oSection.addResource(xmlResource("markup object definition", "<B/>"), true);
    oSection.addResource(xmlResource("markup content presentation", "<Q/>"), true);
    oSection.addResource(xmlResource("texture", "<T/>"), true);
    Roots oObjects;
    // Both object definition roles are read, the markup one first (B before A). The presentations
    // come plain first (P before Q). Neither read touches the texture.
    oSection.readObjectDefinition(oObjects);
    EXPECT_EQ((std::vector<std::string>{"B", "A"}), oObjects.oRoots);
    Roots oPresentations;
    oSection.readContentPresentations(oPresentations);
    EXPECT_EQ((std::vector<std::string>{"P", "Q"}), oPresentations.oRoots);
    // Each stream was handed out once: a second read finds no bytes and says so.
    DWFResource* pOne = xmlResource("object definition", "<C/>");
    oSection.addResource(pOne, true);
    Roots oOne;
    // Reads only the resource that is named.
    oSection.readObjectDefinition(oOne, pOne);
    EXPECT_EQ((std::vector<std::string>{"C"}), oOne.oRoots);
    EXPECT_THROW(oSection.readObjectDefinition(oOne, pOne), Ostrel::DWFIOException);
}

}  // namespace
