/*
 * Writes an object definition resource either as its own XML document or, without the
 * eObjectDefinition flag, as an ordinary resource entry. Each call for a stream serializes the
 * document afresh into a buffer that the stream keeps. The visitor moves property containers out
 * of each visited container into the resource's own property container.
 */
#include "dwf/package/ObjectDefinitionResource.h"

#include <cstring>
#include <new>

#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFObjectDefinitionResource::DWFObjectDefinitionResource(const DWFString& zRootElement, const DWFString& zRole)
    : DWFResource(DWFString(), zRole, DWFString("text/xml")), _zRootElement(zRootElement) {}

DWFObjectDefinitionResource::~DWFObjectDefinitionResource() {}

// Prefixes are unique keys. The reference returned points into the map and stays valid as long as
// the entry does.
const DWFXMLNamespace& DWFObjectDefinitionResource::addNamespace(const DWFString& zPrefix, const DWFString& zURI) {
    if (_oNamespaces.count(zPrefix) != 0) {
        OSTREL_THROW(DWFUnexpectedException, u"This namespace has already been defined.",
                     "Parvane::DWFObjectDefinitionResource::addNamespace");
    }
    DWFXMLNamespace oNamespace(zPrefix, zURI);
    return _oNamespaces.emplace(zPrefix, oNamespace).first->second;
}

// Writes the root element, one xmlns:prefix attribute per namespace in prefix order, then the
// resource's own properties, the objects and the instances. The element gets a prefix only in the
// descriptor form.
void DWFObjectDefinitionResource::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if ((nFlags & eObjectDefinition) == 0) {
        DWFResource::serializeXML(rSerializer, nFlags);
        return;
    }
    const DWFString zPrefix = (nFlags & eDescriptor) != 0 ? namespaceXML(nFlags) : DWFString();
    rSerializer.startElement(_zRootElement, zPrefix);
    const DWFString zDeclaration("xmlns:");
    for (const std::pair<const DWFString, DWFXMLNamespace>& rNamespace : _oNamespaces) {
        rSerializer.addAttribute(rNamespace.first, rNamespace.second.xmlns(), zDeclaration);
    }
    DWFPropertyContainer::_serializeXML(rSerializer, nFlags);
    getObjectSerializer().serializeXML(rSerializer, nFlags);
    getInstanceSerializer().serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

// bCache is ignored; the document is serialized again at every call.
DWFInputStream* DWFObjectDefinitionResource::getInputStream(bool /*bCache*/) {
    DWFUUID oIdentifiers;
    DWFBufferOutputStream oMemory(16384, -1);
    DWFXMLSerializer oSerializer(oIdentifiers);
    oSerializer.attach(oMemory);
    serializeXML(oSerializer, eObjectDefinition);
    oSerializer.detach();

    // Each stream owns its copy: a later call or the resource going must not pull the bytes
    // from under a reader.
    const std::size_t nBytes = oMemory.bytes();
    // One byte more than the data is allocated, but the stream is told nBytes.
    char* pCopy = new (std::nothrow) char[nBytes + 1];
    if (pCopy == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream",
                     "Parvane::DWFObjectDefinitionResource::getInputStream");
    }
    std::memcpy(pCopy, oMemory.rawBuffer(), nBytes);
    DWFInputStream* pStream = new (std::nothrow) DWFBufferInputStream(pCopy, nBytes, true);
    if (pStream == nullptr) {
        // The stream was never made, so the copy is freed here before throwing.
        delete[] pCopy;
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream",
                     "Parvane::DWFObjectDefinitionResource::getInputStream");
    }
    return pStream;
}

// The containers removed from rContainer are appended to the resource's property container.
void DWFDefinedObjectPropertyVisitor::visitPropertyContainer(DWFPropertyContainer& rContainer) {
    if (_pResource == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The object definition resource pointer was not initialized",
                     "Parvane::DWFDefinedObjectPropertyVisitor::visitPropertyContainer");
    }
    DWFPropertyContainer::tList oSets;
    rContainer.removeOwnedPropertyContainers(oSets, true);
    for (DWFPropertyContainer* pSet : oSets) {
        _pResource->getPropertyContainer().addPropertyContainer(pSet);
    }
}

}  // namespace Parvane
