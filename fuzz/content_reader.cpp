// Content documents loaded into a content of a package in memory, an instances document read
// through the same content, the content loaded again after a failure, merged into a second
// content, written back and unloaded. The input holds both documents, split at the first
// zero byte.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/reader/PackageReader.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// Every extract, whatever href it is asked for, returns a new stream over the same bytes, so
// loading the content always reads the first document of the input.
class OnePart : public DWFPackageReader {
public:
    explicit OnePart(const std::string& zBytes) : _zBytes(zBytes) {}
    DWFInputStream* extract(const DWFString&, bool) override {
        return new DWFBufferInputStream(_zBytes.data(), _zBytes.size(), false);
    }
    std::size_t getPackagePassword(DWFString&) override { return 0; }

private:
    std::string _zBytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string zInput(reinterpret_cast<const char*>(pData), nSize);
    // "A\0B" gives the content document "A" and the instances document "B"; with no zero byte,
    // substr(0, npos) takes the whole input and the instances document is empty.
    const std::size_t nSplit = zInput.find('\0');
    const std::string zContent = zInput.substr(0, nSplit);
    const std::string zInstances = nSplit == std::string::npos ? std::string() : zInput.substr(nSplit + 1);

    OnePart oPackage(zContent);
    DWFContentManager oManager(&oPackage);
    // The content is added under the id "fuzz" and read through oPackage.
    DWFContent* pContent = oManager.addContent(DWFString("fuzz"), &oPackage);
    // Loading twice makes the second pass meet the state the first left, whether it succeeded or
    // threw.
    for (int nPass = 0; nPass < 2; ++nPass) {
        try {
            pContent->load();
        } catch (const DWFException&) {
        }
    }
    // The instances document is parsed twice into the same content under the same resource id, so
    // the second pass meets the instances already present.
    for (int nPass = 0; nPass < 2; ++nPass) {
        // A new stream each pass, because the first parse consumes the stream.
        DWFBufferInputStream oStream(zInstances.data(), zInstances.size(), false);
        try {
            pContent->setResourceObjectID(DWFString("resource"));
            // The cast selects the content's resource-reader base as the parse target.
            DWFContent::parseContentStream(&oStream, static_cast<DWFContentResourceReader&>(*pContent));
        } catch (const DWFException&) {
        }
    }
    try {
        // A separate manager's content receives the merge; the flag comes from the input size,
        // true when even, so both merge modes are reached.
        DWFContentManager oWriting;
        DWFContent* pInto = oWriting.getContent();
        pInto->mergeContent(pContent, nSize % 2 == 0);
        DWFBufferOutputStream oMemory(256, -1);
        DWFXMLSerializer oSerializer(oWriting.getIDProvider());
        oSerializer.attach(oMemory);
        // The merged content is written in the content form; the bytes are discarded.
        pInto->serializeXML(oSerializer, DWFXMLSerializable::eContent);
        oSerializer.detach();
    } catch (const DWFException&) {
    }
    // The instances of "resource" are unloaded before the content itself, outside any try.
    pContent->unloadResourceInstances(DWFString("resource"), false);
    pContent->unload(false);
    return 0;
}

namespace {

// A content document with nLevels of the element nested inside one object.
std::string nested(const std::string& zOpen, const std::string& zClose, int nLevels) {
    // Entity E and object O come first, so the nLevels copies of zOpen, followed by as many
    // zClose, all sit inside an object that resolves its entity; the seeds use 4100 levels.
    std::string z = "<dwf:Content xmlns:dwf=\"DWF-Content:1.0\" version=\"1.0\"><dwf:Entities><dwf:Entity id=\"E\"/>"
                    "</dwf:Entities><dwf:Objects><dwf:Object id=\"O\" entityRef=\"E\">";
    for (int i = 0; i < nLevels; ++i) z += zOpen;
    for (int i = 0; i < nLevels; ++i) z += zClose;
    return z + "</dwf:Object></dwf:Objects></dwf:Content>";
}

// Reference lists of nEntries ids, most of them naming nothing.
std::string longLists(int nEntries) {
    std::string zIds;
    // Entries alternate "C " and "x ", so longLists(2000) gives 1000 ids naming class C and 1000
    // naming nothing; the entity list ends with "E", a reference to itself.
    for (int i = 0; i < nEntries; ++i) zIds += (i % 2 == 0 ? "C " : "x ");
    return "<dwf:Content xmlns:dwf=\"DWF-Content:1.0\" version=\"1.0\"><dwf:Classes><dwf:Class id=\"C\" classRefs=\"" +
           zIds + "\"/></dwf:Classes><dwf:Entities><dwf:Entity id=\"E\" entityRefs=\"" + zIds + "E\"/></dwf:Entities>"
           "<dwf:Groups><dwf:Group id=\"G\" contentElementRefs=\"" + zIds + "\"/></dwf:Groups></dwf:Content>";
}

}  // namespace

// The zero byte is appended as its own string because it would end a string literal; it splits the
// first seed into a content document with reference cycles (C and B, G and H, E to itself) and an
// instances document with a repeated id and an instance rendering a feature.
std::vector<std::string> FuzzSeeds() {
    return {
        std::string("<dwf:Content xmlns:dwf=\"DWF-Content:1.0\" version=\"1.0\"><dwf:SharedProperties>"
                    "<dwf:Properties id=\"S\" refs=\"N\"><dwf:Property name=\"n\" value=\"v\"/></dwf:Properties>"
                    "</dwf:SharedProperties>"
                    "<dwf:Classes><dwf:Class id=\"C\" classRefs=\"C B\"/><dwf:Class id=\"B\" classRefs=\"C\"/></dwf:Classes>"
                    "<dwf:Features><dwf:Feature id=\"F\" classRefs=\"C\"/></dwf:Features>"
                    "<dwf:Entities><dwf:Entity id=\"E\" entityRefs=\"E\" classRefs=\"C\" featureRefs=\"F\"/></dwf:Entities>"
                    "<dwf:Objects><dwf:Object id=\"O\" entityRef=\"E\" featureRefs=\"F\" refs=\"S\">"
                    "<dwf:Properties id=\"N\"><dwf:Property name=\"p\" value=\"q\"/></dwf:Properties>"
                    "<dwf:Object id=\"P\" entityRef=\"E\"/></dwf:Object></dwf:Objects>"
                    "<dwf:Groups><dwf:Group id=\"G\" contentElementRefs=\"O C G H\"/>"
                    "<dwf:Group id=\"H\" contentElementRefs=\"G\"/></dwf:Groups></dwf:Content>") +
            std::string(1, '\0') +
            "<dwf:SectionContent version=\"1.0\"><dwf:Instances><dwf:Instance id=\"i\" renderableRef=\"O\" node=\"1\"/>"
            "<dwf:Instance renderableRef=\"F\" node=\"2\"/><dwf:Instance id=\"i\" renderableRef=\"P\"/>"
            "</dwf:Instances></dwf:SectionContent>",
        // References to sets nested in an object and in a shared set.
        "<dwf:Content xmlns:dwf=\"DWF-Content:1.0\" version=\"1.0\"><dwf:SharedProperties><dwf:Properties id=\"S\">"
        "<dwf:Properties id=\"SN\"><dwf:Property name=\"a\" value=\"1\"/></dwf:Properties></dwf:Properties>"
        "</dwf:SharedProperties><dwf:Entities><dwf:Entity id=\"E\"/></dwf:Entities><dwf:Objects>"
        "<dwf:Object id=\"A\" entityRef=\"E\"><dwf:Properties id=\"N\"><dwf:Property name=\"p\" value=\"1\"/>"
        "</dwf:Properties></dwf:Object><dwf:Object id=\"B\" entityRef=\"E\" refs=\"N SN\"/></dwf:Objects></dwf:Content>",
        // Broken off after a nested set that waits for a shared one.
        "<dwf:Content xmlns:dwf=\"DWF-Content:1.0\" version=\"1.0\"><dwf:Objects><dwf:Object id=\"A\" "
        "entityRef=\"E\"><dwf:Properties id=\"N\" refs=\"S\"/>",
        nested("<dwf:Properties>", "</dwf:Properties>", 4100),
        nested("<dwf:Object entityRef=\"E\">", "</dwf:Object>", 4100),
        longLists(2000),
    };
}
