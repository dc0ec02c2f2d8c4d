/*
 * Turns a relationships document into relationship objects and back. The reader side reacts to
 * parser callbacks: a "Relationship" start tag builds a relationship from its attributes, and the
 * matching end tag hands it to the optional filter and then to provideRelationship. The container
 * is itself such a reader with every provider bit set, so loadRelationships parses straight into
 * it and its provideRelationship override appends each result. It owns every relationship in an
 * ordered vector and answers lookups with iterators or null. It serializes either into a caller's
 * serializer or into bytes it keeps for the stream getInputStream returns.
 */
#include "dwf/opc/RelationshipContainer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "dwf/opc/Constants.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "ostrel/VectorIterator.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;

namespace Parvane {

OPCRelationship* OPCXMLElementBuilder::build(const char** ppAttributeList) {
    // nothrow new lets an allocation failure surface as DWFMemoryException. The unique_ptr deletes
    // the object if parseAttributeList throws, for example on a null list.
    std::unique_ptr<OPCRelationship> pRelationship(new (std::nothrow) OPCRelationship());
    if (!pRelationship) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate OPCXMLBuildable object",
                     "Parvane::OPCXMLElementBuilder::build");
    }
    pRelationship->parseAttributeList(ppAttributeList);
    return pRelationship.release();
}

OPCRelationshipContainerReader::OPCRelationshipContainerReader(unsigned char nProviderFlags,
                                                               OPCRelationshipContainerReader* pFilter)
    : _nProviderFlags(nProviderFlags), _pFilter(pFilter), _pCurrent(nullptr) {}

OPCRelationshipContainerReader::~OPCRelationshipContainerReader() { delete _pCurrent; }

void OPCRelationshipContainerReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    // Without the eProvideRelationships bit, or for any other element name such as
    // "Relationships", the callback does nothing.
    if ((_nProviderFlags & eProvideRelationships) == 0 || std::strcmp(zName, "Relationship") != 0) {
        return;
    }
    // A start tag nested in an unfinished Relationship replaces it.
    delete _pCurrent;
    // Cleared before build so that, if build throws, the destructor does not delete the
    // already-deleted relationship a second time.
    _pCurrent = nullptr;
    _pCurrent = _oBuilder.build(ppAttributeList);
}

void OPCRelationshipContainerReader::notifyEndElement(const char* zName) {
    // An end tag with nothing pending, such as the closing "Relationships", is ignored.
    if (_pCurrent == nullptr || std::strcmp(zName, "Relationship") != 0) {
        return;
    }
    // Whoever is offered the relationship takes it over.
    OPCRelationship* pRelationship = _pCurrent;
    // Cleared first so that the destructor never deletes a relationship that has been handed on,
    // even if the filter or provideRelationship throws.
    _pCurrent = nullptr;
    if (_pFilter != nullptr) {
        // The filter's return value replaces the relationship. It may be another object or null,
        // and the container's provideRelationship appends nothing for null.
        pRelationship = _pFilter->provideRelationship(pRelationship);
    }
    // Virtual: in a container this reaches the override that appends to the container's own list.
    provideRelationship(pRelationship);
}

// 0xFF sets every provider bit, including eProvideRelationships, and no filter is installed.
OPCRelationshipContainer::OPCRelationshipContainer() : OPCRelationshipContainerReader(0xFF) {}

OPCRelationshipContainer::~OPCRelationshipContainer() {
    for (OPCRelationship* p : _oRelationships) {
        delete p;
    }
}

OPCRelationship* OPCRelationshipContainer::addRelationship(OPCPart* pTarget, const DWFString& zType,
                                                           OPCRelationship::teTargetMode eTargetMode) {
    if (pTarget == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No target part specified when defining a relationship",
                     "Parvane::OPCRelationshipContainer::addRelationship");
    }
    if (zType.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No relationship type specified when defining a relationship",
                     "Parvane::OPCRelationshipContainer::addRelationship");
    }
    // Mode and target are taken as given. Only a null target and an empty type are refused above.
    std::unique_ptr<OPCRelationship> pRelationship(new (std::nothrow) OPCRelationship(pTarget, zType, eTargetMode));
    if (!pRelationship) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate relationship.",
                     "Parvane::OPCRelationshipContainer::addRelationship");
    }
    // Appended while the unique_ptr still owns the object, so a push_back that throws deletes it.
    // Only after the append succeeds does the container take ownership.
    _oRelationships.push_back(pRelationship.get());
    return pRelationship.release();
}

bool OPCRelationshipContainer::deleteRelationship(OPCRelationship* pRelationship) {
    // Linear search by pointer. A relationship this container does not hold gives false and is not
    // deleted.
    auto it = std::find(_oRelationships.begin(), _oRelationships.end(), pRelationship);
    if (it == _oRelationships.end()) {
        return false;
    }
    _oRelationships.erase(it);
    delete pRelationship;
    return true;
}

OPCRelationshipIterator* OPCRelationshipContainer::_iterate(const std::vector<OPCRelationship*>& rList) {
    // An empty list gives null, not an empty iterator, so callers must test for null before
    // walking.
    if (rList.empty()) {
        return nullptr;
    }
    return new DWFVectorIterator<OPCRelationship*>(rList);
}

// Passes the member list itself; the filtered lookups below pass a local list of matches built in
// the container's order.
OPCRelationshipIterator* OPCRelationshipContainer::relationships() { return _iterate(_oRelationships); }

OPCRelationshipIterator* OPCRelationshipContainer::relationshipsByTarget(OPCPart* pTarget) {
    std::vector<OPCRelationship*> oMatches;
    for (OPCRelationship* p : _oRelationships) {
        if (p->target() == pTarget) oMatches.push_back(p);
    }
    return _iterate(oMatches);
}

OPCRelationshipIterator* OPCRelationshipContainer::relationshipsByTargetUri(const DWFString& zUri) {
    std::vector<OPCRelationship*> oMatches;
    for (OPCRelationship* p : _oRelationships) {
        // targetUri refreshes each relationship's cached text from its target part, so the
        // comparison uses current uris.
        if (p->targetUri() == zUri) oMatches.push_back(p);
    }
    return _iterate(oMatches);
}

OPCRelationshipIterator* OPCRelationshipContainer::relationshipsByType(const DWFString& zType) {
    std::vector<OPCRelationship*> oMatches;
    for (OPCRelationship* p : _oRelationships) {
        if (p->type() == zType) oMatches.push_back(p);
    }
    return _iterate(oMatches);
}

void OPCRelationshipContainer::deleteRelationshipsByTarget(OPCPart* pTarget) {
    if (pTarget == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A valid part must be provided",
                     "Parvane::OPCRelationshipContainer::deleteRelationshipsByTarget");
    }
    // A single pass: matching relationships are deleted and the rest are collected in their order.
    // The swap then replaces the list with the survivors.
    std::vector<OPCRelationship*> oKept;
    for (OPCRelationship* p : _oRelationships) {
        if (p->target() == pTarget) {
            delete p;
        } else {
            oKept.push_back(p);
        }
    }
    _oRelationships.swap(oKept);
}

void OPCRelationshipContainer::loadRelationships(DWFInputStream& rStream) {
    // Loading adds to the list, so it is refused when anything is already there.
    if (!_oRelationships.empty()) {
        OSTREL_THROW(DWFUnexpectedException, u"This RelationshipsContainer already contains Relationships.",
                     "Parvane::OPCRelationshipContainer::loadRelationships");
    }
    // The parser reports elements to this container's reader callbacks, which end in
    // provideRelationship appending each finished relationship.
    DWFXMLParser oParser(this);
    oParser.parseDocument(rStream);
}

void OPCRelationshipContainer::serializeXML(DWFXMLSerializer& rSerializer) {
    rSerializer.emitXMLHeader();
    rSerializer.startElement(DWFString("Relationships"));
    rSerializer.addAttribute(DWFString("xmlns"), DWFString(OPCXML::kRelationshipsNamespace));
    // Relationships are written in insertion order. Any that still lack an id get one from the
    // serializer while being written.
    for (OPCRelationship* p : _oRelationships) {
        p->serializeXML(rSerializer);
    }
    rSerializer.endElement();
}

DWFInputStream* OPCRelationshipContainer::getInputStream() {
    std::unique_ptr<DWFBufferOutputStream> pBuffer(new (std::nothrow) DWFBufferOutputStream(16384));
    if (!pBuffer) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream",
                     "Parvane::OPCRelationshipContainer::getInputStream");
    }
    DWFUUID oIds;
    // The serializer is built on oIds, the source from which OPCRelationship::serializeXML draws
    // identifiers for empty ids.
    std::unique_ptr<DWFXMLSerializer> pSerializer(new (std::nothrow) DWFXMLSerializer(oIds));
    if (!pSerializer) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate serializer",
                     "Parvane::OPCRelationshipContainer::getInputStream");
    }
    pSerializer->attach(*pBuffer);
    serializeXML(*pSerializer);
    // Detached once writing is complete, before the buffer's bytes are read.
    pSerializer->detach();
    const unsigned char* pBytes = static_cast<const unsigned char*>(pBuffer->rawBuffer());
    // The bytes are copied into a member because pBuffer is deleted on return. The next call
    // reassigns the member, which invalidates streams handed out earlier.
    _oSerialized.assign(pBytes, pBytes + pBuffer->bytes());
    // The stream reads _oSerialized in place; nothing here copies the bytes for it.
    DWFInputStream* pStream = new (std::nothrow) DWFBufferInputStream(_oSerialized.data(), _oSerialized.size());
    if (pStream == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate stream",
                     "Parvane::OPCRelationshipContainer::getInputStream");
    }
    return pStream;
}

OPCRelationship* OPCRelationshipContainer::provideRelationship(OPCRelationship* pRelationship) {
    if (pRelationship != nullptr) {
        // Made room first, so a failed append cannot lose the relationship.
        std::unique_ptr<OPCRelationship> pHeld(pRelationship);
        // A null from a filter skips this block and is returned as it is, so nothing is appended
        // for it.
        _oRelationships.push_back(pRelationship);
        pHeld.release();
    }
    return pRelationship;
}

}  // namespace Parvane
