// Package records and resources built from the attributes of parsed elements, as a
// descriptor reader builds them, then filed in a resource container and written back in
// the manifest and descriptor forms.
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "dwf/package/Bookmark.h"
#include "dwf/package/CoordinateSystem.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "dwf/package/Interface.h"
#include "dwf/package/Paper.h"
#include "dwf/package/ResourceContainer.h"
#include "dwf/package/ResourceRelationship.h"
#include "dwf/package/SignatureResource.h"
#include "dwf/package/Source.h"
#include "dwf/package/Units.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLCallback.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// The element name without its prefix.
const char* localName(const char* zName) {
    // strrchr finds the last colon, so "ePlot:Paper" gives "Paper". A name with no colon is
    // returned whole.
    const char* zColon = std::strrchr(zName, ':');
    return zColon != nullptr ? zColon + 1 : zName;
}

// Serializes into a growable memory buffer that is then thrown away; only running the writer
// matters. nFlags picks the form that is written.
void write(DWFXMLSerializable& rObject, unsigned int nFlags) {
    DWFUUID oIds;
    DWFBufferOutputStream oMemory(256, -1);
    DWFXMLSerializer oSerializer(oIds);
    oSerializer.attach(oMemory);
    rObject.serializeXML(oSerializer, nFlags);
    oSerializer.detach();
}

// An XML callback that maps each element's local name to a record type and builds the record from
// the element's attributes. Each record is written at once. Resources are also filed in one
// container for the final write in finish.
class Builder : public DWFXMLCallback {
public:
    // bReplace is passed to addResource as its replace argument. It comes from bit 1 of the
    // input's first byte.
    explicit Builder(bool bReplace) : _bReplace(bReplace) {}

    void notifyStartElement(const char* zName, const char** ppAttributes) override {
        const char* zLocal = localName(zName);
        try {
            // Holds a new resource so it is freed if parsing or writing throws before the
            // container receives it.
            std::unique_ptr<DWFResource> pResource;
            if (std::strcmp(zLocal, "Resource") == 0) {
                // Every resource type is built with a null package reader.
                pResource.reset(new DWFResource(static_cast<DWFPackageReader*>(nullptr)));
            } else if (std::strcmp(zLocal, "GraphicResource") == 0) {
                pResource.reset(new DWFGraphicResource(static_cast<DWFPackageReader*>(nullptr)));
            } else if (std::strcmp(zLocal, "ImageResource") == 0) {
                pResource.reset(new DWFImageResource(static_cast<DWFPackageReader*>(nullptr)));
            } else if (std::strcmp(zLocal, "FontResource") == 0) {
                pResource.reset(new DWFFontResource(static_cast<DWFPackageReader*>(nullptr)));
            } else if (std::strcmp(zLocal, "SignatureResource") == 0) {
                pResource.reset(new DWFSignatureResource(static_cast<DWFPackageReader*>(nullptr)));
            }
            // Only the five resource names produce a resource here. Any other name falls through
            // to the record checks below.
            if (pResource) {
                pResource->parseAttributeList(ppAttributes);
                write(*pResource, DWFXMLSerializable::eDescriptor | DWFXMLSerializable::eEModelSection);
                // The container gets the pointer while the unique_ptr still holds it. Release
                // happens only after addResource returns without throwing. The replaced resource,
                // if any, is not used.
                DWFResource* pReplaced = _oContainer.addResource(pResource.get(), true, _bReplace, true);
                (void)pReplaced;
                // Remembered so that later Relationship elements attach to the most recent
                // resource in document order, whatever their nesting.
                _pLast = pResource.release();
                return;
            }
            if (std::strcmp(zLocal, "Relationship") == 0) {
                std::unique_ptr<DWFResourceRelationship> pRelationship(new DWFResourceRelationship);
                pRelationship->parseAttributeList(ppAttributes);
                // A Relationship that comes before any resource is freed by its unique_ptr and
                // dropped.
                if (_pLast != nullptr) {
                    _pLast->addRelationship(pRelationship.release());
                }
            } else if (std::strcmp(zLocal, "CoordinateSystem") == 0) {
                // Records other than resources are built on the stack, written once, and
                // discarded. They never enter the container.
                DWFCoordinateSystem oSystem;
                oSystem.parseAttributeList(ppAttributes);
                write(oSystem, DWFXMLSerializable::eDescriptor);
            } else if (std::strcmp(zLocal, "Source") == 0) {
                DWFSource oRecord;
                oRecord.parseAttributeList(ppAttributes);
                write(oRecord, 0);
            } else if (std::strcmp(zLocal, "Units") == 0) {
                DWFUnits oRecord;
                oRecord.parseAttributeList(ppAttributes);
                write(oRecord, 0);
            } else if (std::strcmp(zLocal, "Interface") == 0) {
                DWFInterface oRecord;
                oRecord.parseAttributeList(ppAttributes);
                write(oRecord, 0);
            } else if (std::strcmp(zLocal, "Paper") == 0) {
                DWFPaper oRecord;
                oRecord.parseAttributeList(ppAttributes);
                write(oRecord, DWFXMLSerializable::eDescriptor);
            } else if (std::strcmp(zLocal, "Bookmark") == 0) {
                DWFBookmark oRoot;
                // The child is attached to an empty root before its attributes are parsed, so
                // writing the root also writes the parsed child.
                DWFBookmark* pChild = new DWFBookmark;
                oRoot.addChild(pChild);
                pChild->parseAttributeList(ppAttributes);
                write(oRoot, DWFXMLSerializable::eDescriptor);
            }
        } catch (const DWFException&) {
            // Refused input (a number beyond 32 bits): the element is dropped.
        }
    }
    // Only start elements are acted on. End tags, namespaces and text are ignored, so nesting has
    // no effect except through _pLast.
    void notifyEndElement(const char*) override {}
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // After parsing, the whole container is written first in manifest form and then in descriptor
    // form.
    void finish() {
        write(_oContainer.getSerializable(), DWFXMLSerializable::eManifest);
        write(_oContainer.getSerializable(), DWFXMLSerializable::eDescriptor);
    }

private:
    bool _bReplace;
    DWFResourceContainer _oContainer;
    // Null until the first resource is filed, so any Relationship before it is dropped.
    DWFResource* _pLast = nullptr;
};

}  // namespace

// Each seed begins with its option byte: 0 leaves replace off and 1 turns it on. The first seed
// gives two resources the same href "s\a.w3d", so the replace choice is exercised.
std::vector<std::string> FuzzSeeds() {
    return {
        std::string(1, '\0') +
            "<eModel:Resources><eModel:GraphicResource role=\"3d streaming graphics\" mime=\"application/x-w3d\" "
            "href=\"s\\a.w3d\" size=\"12\" objectId=\"O\" contentIds=\"a b \" show=\"false\" zOrder=\"2\" "
            "extents=\"0 0 1 1\" transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\" orientation=\"decoupled\">"
            "<eModel:CoordinateSystems><eModel:CoordinateSystem type=\"published\" originX=\"1\" rotation=\"1 0 0\" "
            "id=\"c\"/></eModel:CoordinateSystems><eModel:Relationships><eModel:Relationship objectId=\"X\" "
            "type=\"t\"/></eModel:Relationships></eModel:GraphicResource>"
            "<eModel:ImageResource role=\"texture\" mime=\"image/png-p\" href=\"s\\a.w3d\" colorDepth=\"24\" "
            "scanned=\"true\" originalExtents=\"1 2\"/></eModel:Resources>",
        std::string(1, '\x01') +
            "<ePlot:Page><ePlot:Paper units=\"mm\" width=\"210\" color=\"1 2 300\" clip=\"1 2 3 4\"/>"
            "<dwf:Source href=\"h\" provider=\"p\"/><ePlot:Bookmark name=\"n\" href=\"#\"/>"
            "<ePlot:FontResource role=\"font\" privilege=\"editable\" characterCode=\"symbol\" request=\"3\"/>"
            "<Signatures:SignatureResource role=\"signature\" mime=\"text/xml\"/><eModel:Units type=\"m\"/>"
            "<dwf:Interface name=\"n\" href=\"h\" objectId=\"o\"/><dwf:Resource role=\"descriptor\" mime=\"text/xml\" "
            "href=\"d\"/></ePlot:Page>",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    fuzzsupport::Input oInput(pData, nSize);
    // Only bit 1 of the first byte is used.
    Builder oBuilder((oInput.byte() & 1) != 0);
    DWFBufferInputStream oStream(oInput.data(), oInput.size());
    DWFXMLParser oParser(&oBuilder);
    // A parse failure keeps everything built so far, and finish still writes it.
    try {
        oParser.parseDocument(oStream);
    } catch (const DWFException&) {
    }
    try {
        oBuilder.finish();
    } catch (const DWFException&) {
    }
    return 0;
}
