// Manifests read into a manifest of a package in memory (its section builder knows every
// section kind), twice in a row through the same manifest (so what a failed document leaves
// must not spoil the next), then the manifest written back from what it kept and every
// section's descriptor read from the package. The input holds the manifest and, after the
// first zero byte, the bytes every other member of the package reads.
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "PackageFuzzSupport.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/Interface.h"

using namespace Ostrel;
using namespace Parvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string zInput(reinterpret_cast<const char*>(pData), nSize);
    const std::size_t nSplit = zInput.find('\0');
    const std::string zDocument = zInput.substr(0, nSplit);
    fuzzsupport::MemoryPackage oPackage;
    if (nSplit != std::string::npos) oPackage.zAnyOther = zInput.substr(nSplit + 1);
    DWFManifest oManifest(&oPackage);
    for (int nPass = 0; nPass < 2; ++nPass) {
        try {
            fuzzsupport::MemoryPackage::parse(oManifest, zDocument);
        } catch (const DWFException&) {
        }
    }
    try {
        fuzzsupport::written(oManifest, DWFXMLSerializable::eManifest);
    } catch (const DWFException&) {
    }
    std::unique_ptr<DWFManifest::SectionIterator> pSections(oManifest.getSections());
    for (; pSections->valid(); pSections->next()) {
        try {
            pSections->get()->readDescriptor(nullptr);
        } catch (const DWFException&) {
        }
    }
    return 0;
}

std::vector<std::string> FuzzSeeds() {
    std::vector<std::string> oSeeds;
    {
        DWFManifest oManifest(DWFString("AAAAAAAA-0000-0000-0000-000000000001"));
        oManifest.provideInterface(new DWFInterface(DWFString("eModel"), DWFString("h"), DWFString("I-1")));
        oManifest.addProperty(DWFString("Author"), DWFString("Kim"), DWFString("Doc"));
        oManifest.getContentManager()->getContent();
        DWFEModelSection* pModel = new DWFEModelSection(DWFString("Space"), DWFString(""), 1.0,
                                                        DWFSource(DWFString("a.jt"), DWFString("JT"), DWFString("")));
        pModel->rename(DWFString("1"));
        DWFResource* pGraphic = new DWFResource(DWFString("g"), DWFString("3d streaming graphics"), DWFString("x"));
        pModel->addResource(pGraphic, true);
        oManifest.provideSection(pModel);
        DWFDataSection* pData = new DWFDataSection(DWFString("Data"), DWFString(""), 2.0, DWFSource());
        pData->rename(DWFString("2"));
        oManifest.provideSection(pData);
        oSeeds.push_back(fuzzsupport::written(oManifest, DWFXMLSerializable::eManifest) + std::string(1, '\0') +
                         "<eModel:Space xmlns:eModel=\"DWF-eModel:1.0\" version=\"1.0\" name=\"Space\">"
                         "<eModel:Units type=\"mm\"/><eModel:Resources><eModel:GraphicResource role=\"3d "
                         "streaming graphics\" href=\"g\"/></eModel:Resources></eModel:Space>");
    }
    oSeeds.push_back(
        "<dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\" version=\"6.0\" objectId=\"M\">"
        "<dwf:Dependencies><dwf:Dependency/></dwf:Dependencies>"
        "<dwf:Presentations href=\"P.presentations.xml\"/><dwf:Sections>"
        "<dwf:Section type=\"com.velmora.dwf.ePlotGlobal\" name=\"G\" title=\"g\"><dwf:Toc>"
        "<dwf:Resource role=\"descriptor\" mime=\"text/xml\" href=\"G\\descriptor.xml\"/></dwf:Toc></dwf:Section>"
        "</dwf:Sections></dwf:Manifest>");
    // Package presentations are loaded when provided: their document follows the zero byte.
    oSeeds.push_back(
        "<dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\" version=\"6.0\" objectId=\"M\">"
        "<dwf:Presentations href=\"P.presentations.xml\"/></dwf:Manifest>" +
        std::string(1, '\0') +
        "<ContentPresentation version=\"1.0\"><Presentations><Presentation id=\"P\" label=\"p\"><Views>"
        "<View id=\"V\" label=\"v\"><Nodes><ModelViewNode id=\"N\" label=\"n\"/></Nodes></View></Views>"
        "</Presentation></Presentations></ContentPresentation>");
    return oSeeds;
}
