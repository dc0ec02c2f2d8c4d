/*
 * Produces the bytes and the descriptor entry of a resource that holds presentations.
 * getInputStream writes the document in presentation form into a memory buffer and hands the
 * caller a stream over its own copy of those bytes. serializeXML routes by flag: the presentation
 * form goes to the document writer, the descriptor form to an element wrapping a pass over the
 * presentations and the base resource's output, and anything else to the base resource.
 * _bSerialized is set after the first write, so later calls return the base stream when one
 * exists. addNamespace keeps one namespace per prefix.
 */
#include "dwf/presentation/ContentPresentationResource.h"

#include <cstring>
#include <new>

#include "dwf/package/XMLVocabulary.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFContentPresentationResource::DWFContentPresentationResource(const DWFString& zRole)
    : DWFResource(DWFString(), zRole, DWFString("text/xml"), DWFString()), _bSerialized(false) {}

DWFContentPresentationResource::DWFContentPresentationResource(DWFPackageReader* pPackageReader)
    : DWFResource(pPackageReader), _bSerialized(false) {}

DWFContentPresentationResource::~DWFContentPresentationResource() {}

DWFInputStream* DWFContentPresentationResource::getInputStream(bool bCache) {
    DWFInputStream* pBase = DWFResource::getInputStream(bCache);
    // With no presentations the base stream is returned, even if null; once the document has been
    // written, a non-null base stream is preferred over writing again.
    if (presentationCount() == 0 || (_bSerialized && pBase != nullptr)) {
        return pBase;
    }
    // The base stream is not returned from here on, so it is deleted before the document is
    // written; deleting null does nothing.
    delete pBase;

    DWFBufferOutputStream* pOutput = new (std::nothrow) DWFBufferOutputStream(16384);
    if (pOutput == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream",
                     "Parvane::DWFContentPresentationResource::getInputStream");
    }
    // Held by unique_ptr so the writer's buffer is freed if serialization below throws.
    std::unique_ptr<DWFBufferOutputStream> oOutput(pOutput);
    DWFUUID oIds;
    DWFXMLSerializer* pSerializer = new (std::nothrow) DWFXMLSerializer(oIds);
    if (pSerializer == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate serializer",
                     "Parvane::DWFContentPresentationResource::getInputStream");
    }
    std::unique_ptr<DWFXMLSerializer> oSerializer(pSerializer);
    oSerializer->attach(*oOutput);
    serializeXML(*oSerializer, ePresentation);
    oSerializer->detach();
    // Set only after a write that did not throw; a failed write leaves later calls writing again.
    _bSerialized = true;

    // The stream owns an exact copy (the writer's buffer has room to spare), so a later write
    // (or the resource's end) cannot pull the bytes from under a reader; nothing else is
    // kept, as the document of a large model is large.
    const std::size_t nBytes = oOutput->bytes();
    unsigned char* pCopy = new (std::nothrow) unsigned char[nBytes + 1];
    if (pCopy == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream",
                     "Parvane::DWFContentPresentationResource::getInputStream");
    }
    // An empty document copies nothing; the stream still gets the allocated block with a length of
    // zero.
    if (nBytes != 0) {
        std::memcpy(pCopy, oOutput->rawBuffer(), nBytes);
    }
    // Frees the writer's buffer before the stream is allocated, so only the copy stays in memory.
    oOutput.reset();
    DWFInputStream* pStream = new (std::nothrow) DWFBufferInputStream(pCopy, nBytes, true);
    if (pStream == nullptr) {
        // The stream never took pCopy, so it is freed here before the throw.
        delete[] pCopy;
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream",
                     "Parvane::DWFContentPresentationResource::getInputStream");
    }
    return pStream;
}

void DWFContentPresentationResource::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if (nFlags & ePresentation) {
        _documentSerializer().serializeXML(rSerializer, nFlags);
        return;
    }
    if ((nFlags & eDescriptor) == 0) {
        DWFResource::serializeXML(rSerializer, nFlags);
        return;
    }
    const DWFString zPrefix = namespaceXML(nFlags);
    // Only an element this call started is ended here: with eElementOpen the caller's
    // element stays open for the caller.
    const bool bOpen = (nFlags & eElementOpen) == 0;
    if (bOpen) {
        rSerializer.startElement(DWFXMLVocabulary::Element::ContentPresentationResource, zPrefix);
    }
    // Every reference node adds the id of its element's content document to this resource.
    _presentationListSerializer().serializeXML(rSerializer, (nFlags | eElementOpen) & ~unsigned(ePresentation));
    // With eElementOpen the base resource writes into this element instead of opening one.
    DWFResource::serializeXML(rSerializer, nFlags | eElementOpen);
    if (bOpen) {
        // Properties and relationships are written only when this call opened the element, so with
        // eElementOpen the caller supplies them.
        _serializeProperties(rSerializer, nFlags);
        _serializeRelationships(rSerializer, zPrefix);
        rSerializer.endElement();
    }
}

const DWFXMLNamespaceBase& DWFContentPresentationResource::addNamespace(const DWFString& zPrefix,
                                                                       const DWFString& zURI) {
    // A repeated prefix throws before anything is allocated, leaving the map unchanged.
    if (_oNamespaces.count(zPrefix) != 0) {
        OSTREL_THROW(DWFUnexpectedException, u"This namespace has already been defined.",
                     "Parvane::DWFContentPresentationResource::addNamespace");
    }
    std::unique_ptr<DWFXMLNamespace> oNamespace(new DWFXMLNamespace(zPrefix, zURI));
    // Taken before the move; moving the unique_ptr leaves the object where it is, so the reference
    // stays valid while the map holds it.
    const DWFXMLNamespaceBase& rStored = *oNamespace;
    _oNamespaces[zPrefix] = std::move(oNamespace);
    return rStored;
}

}  // namespace Parvane
