// Section descriptors read into a section of the kind the first byte picks (data, 2D plot,
// 3D model, or either global kind), twice in a row through the same section (so what a
// failed document leaves must not spoil the next), then the section's descriptor written
// back from what it kept.
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "PackageFuzzSupport.h"
#include "dwf/package/Bookmark.h"
#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Paper.h"
#include "dwf/package/Units.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Takes the kind byte modulo 5, so bytes 0, 5, 10 and so on give the data section and any
// remainder of 4 falls to the global eModel section. For example, byte 7 gives 7 % 5 = 2, the
// eModel section. The caller owns the returned object.
DWFSection* sectionOfKind(std::uint8_t nKind, DWFPackageReader* pPackage) {
    const DWFString zName("fuzz"), zTitle("");
    switch (nKind % 5) {
        case 0: return new DWFDataSection(zName, zTitle, pPackage);
        case 1: return new DWFEPlotSection(zName, zTitle, pPackage);
        case 2: return new DWFEModelSection(zName, zTitle, pPackage);
        case 3: return new DWFEPlotGlobalSection(zName, zTitle, pPackage);
        default: return new DWFEModelGlobalSection(zName, zTitle, pPackage);
    }
}

// A resource with bytes, so that its size can be written.
template <class T>
T* withBytes(T* pResource) {
    // The stream is given the 5-byte text "bytes" and a size of 5, so the recorded size matches
    // what the stream holds.
    pResource->setInputStream(new DWFBufferInputStream("bytes", 5, false), 5);
    return pResource;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    fuzzsupport::Input oInput(pData, nSize);
    const std::uint8_t nKind = oInput.byte();
    // The kind byte has already been taken, so the document holds only the remaining bytes. It is
    // copied once and parsed unchanged on both passes.
    const std::string zDocument(reinterpret_cast<const char*>(oInput.data()), oInput.size());
    fuzzsupport::MemoryPackage oPackage;
    // The package is declared before the section, so it is destroyed after it and stays alive for
    // as long as the section holds its pointer.
    std::unique_ptr<DWFSection> pSection(sectionOfKind(nKind, &oPackage));
    for (int nPass = 0; nPass < 2; ++nPass) {
        // Each pass has its own try, so a document refused on the first pass is still parsed again
        // on the second.
        try {
            // The parse reaches the section through its XML callback interface, and the section's
            // own handlers receive the elements.
            fuzzsupport::MemoryPackage::parse(*dynamic_cast<DWFXMLCallback*>(pSection.get()), zDocument);
        } catch (const DWFException&) {
        }
    }
    // Both writes share one try, so if the descriptor write throws, the manifest write is skipped
    // for that input.
    try {
        fuzzsupport::written(*pSection, DWFXMLSerializable::eDescriptor);
        fuzzsupport::written(*pSection, DWFXMLSerializable::eManifest);
    } catch (const DWFException&) {
    }
    return 0;
}

// Each seed starts with the byte that makes sectionOfKind build the kind that wrote it: 1 for
// plot, 2 for model, 0 for data and 3 for plot global.
std::vector<std::string> FuzzSeeds() {
    std::vector<std::string> oSeeds;
    const double adOrigin[3] = {1, 2, 3};
    // This is the 3×3 identity, so the coordinate system has no rotation.
    const double adRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // These are four x,y pairs, the corners (0,0), (1,0), (1,1) and (0,1) of a unit square.
    const double adClip[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    {
        DWFPaper oPaper(210, 297, 0, 0x00FFFFFF, adClip, true);
        DWFEPlotSection oPlot(DWFString("Sheet"), DWFString("plot-id"), 2.0, DWFSource(), 0x00102030, &oPaper);
        oPlot.setLabel(DWFString("label"));
        oPlot.addProperty(DWFString("p"), DWFString("v"), DWFString("c"));
        DWFGraphicResource* pGraphic =
            withBytes(new DWFGraphicResource(DWFString("g"), DWFString("2d streaming graphics"), DWFString("x")));
        DWFCoordinateSystem* pSystem =
            new DWFCoordinateSystem(0, adOrigin, adRotation, DWFString("cs"), DWFString("cs-id"));
        pSystem->addProperty(DWFString("q"), DWFString("1"), DWFString(""));
        pGraphic->addCoordinateSystem(pSystem);
        pGraphic->setObjectID(DWFString("graphic-id"));
        oPlot.addResource(pGraphic, true);
        DWFImageResource* pImage =
            withBytes(new DWFImageResource(DWFString("i"), DWFString("thumbnail"), DWFString("image/png")));
        // Linking the image to the graphic added above puts a relationship between two resources
        // into the written descriptor.
        pImage->addRelationship(pGraphic, DWFString("thumbnail of"));
        oPlot.addResource(pImage, true);
        oPlot.addResource(withBytes(new DWFFontResource(1, 0, 1, DWFString("Sans"), DWFString("Sans"))), true);
        oSeeds.push_back(std::string(1, '\1') + fuzzsupport::written(oPlot, DWFXMLSerializable::eDescriptor));
    }
    {
        DWFUnits oUnits(0);
        DWFEModelSection oModel(DWFString("Space"), DWFString(""), 1.0, DWFSource(), &oUnits);
        oModel.addResource(withBytes(new DWFGraphicResource(DWFString("g"), DWFString("3d streaming graphics"),
                                                            DWFString("application/x-w3d"))),
                           true);
        oSeeds.push_back(std::string(1, '\2') + fuzzsupport::written(oModel, DWFXMLSerializable::eDescriptor) );
        // This descriptor is written by hand rather than by a section, with a backslash in href
        // and a contentIds attribute.
        oSeeds.push_back(std::string(1, '\2') +
                         "<eModel:Space xmlns:eModel=\"DWF-eModel:1.0\" version=\"1.0\"><eModel:Resources>"
                         "<eModel:Resource role=\"content definition\" mime=\"text/xml\" href=\"s\\c.xml\" "
                         "objectId=\"R\" contentIds=\"C1\"/></eModel:Resources></eModel:Space>");
    }
    {
        DWFDataSection oData(DWFString("Data"), DWFString("data-id"), 1.0, DWFSource());
        oData.addProperty(DWFString("rows"), DWFString("4"), DWFString("t"));
        oData.addResource(withBytes(new DWFResource(DWFString("r"), DWFString("metadata"), DWFString("text/csv"))), true);
        oSeeds.push_back(std::string(1, '\0') + fuzzsupport::written(oData, DWFXMLSerializable::eDescriptor));
    }
    {
        DWFEPlotGlobalSection oGlobal(DWFString("global"), DWFString("Global"), DWFSource());
        // This builds a three-level tree, R over A over A1, and hands its root to the section.
        DWFBookmark* pRoot = new DWFBookmark(DWFString("R"), DWFString(""));
        DWFBookmark* pChild = new DWFBookmark(DWFString("A"), DWFString("#a"));
        pChild->addChild(new DWFBookmark(DWFString("A1"), DWFString("#a1")));
        pRoot->addChild(pChild);
        oGlobal.setBookmark(pRoot);
        oGlobal.addProperty(DWFString("p"), DWFString("v"), DWFString("c"));
        oSeeds.push_back(std::string(1, '\3') + fuzzsupport::written(oGlobal, DWFXMLSerializable::eDescriptor));
    }
    {
        // Bookmarks nested deeper than recursion would survive in a sanitized build.
        std::string zDeep = "<ePlot:Global xmlns:ePlot=\"DWF-ePlot:1.2\" version=\"1.2\">";
        // 5000 opening tags followed by 5000 closing tags give one chain of bookmarks nested 5000
        // deep inside the Global element.
        for (int i = 0; i < 5000; ++i) zDeep += "<ePlot:Bookmark name=\"b\">";
        for (int i = 0; i < 5000; ++i) zDeep += "</ePlot:Bookmark>";
        oSeeds.push_back(std::string(1, '\3') + zDeep + "</ePlot:Global>");
    }
    return oSeeds;
}
