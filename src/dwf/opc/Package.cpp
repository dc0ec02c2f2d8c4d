/*
 * Builds a package and writes it out. The constructor creates the content-types and
 * core-properties parts, puts both in the inherited part list as owned, registers their content
 * types, and links the core properties from the root relationships. The root relationships sit in
 * a separate container: the relationship methods forward to it, and readRelationships replaces it
 * whole. setCoreProperties and setThumbnail keep it in step with the parts it names, and serialize
 * writes it first and then the part list, each stream going through _write.
 */
#include "dwf/opc/Package.h"

#include <memory>
#include <new>

#include "dwf/opc/Constants.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

// Each allocation is held by a unique_ptr until all three succeed, so a failed allocation throws
// without leaking the ones made before it.
OPCPackage::OPCPackage()
    : _pRelationships(nullptr), _pCoreProperties(nullptr), _pContentTypes(nullptr), _pThumbnail(nullptr) {
    std::unique_ptr<OPCRelationshipContainer> pRelationships(new (std::nothrow) OPCRelationshipContainer());
    if (!pRelationships) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate memory for the package relationship container.",
                     "Parvane::OPCPackage::OPCPackage");
    }
    std::unique_ptr<OPCCoreProperties> pCore(new (std::nothrow) OPCCoreProperties());
    if (!pCore) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate memory for the package core properties.",
                     "Parvane::OPCPackage::OPCPackage");
    }
    std::unique_ptr<OPCContentTypes> pTypes(new (std::nothrow) OPCContentTypes());
    if (!pTypes) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate memory for the package content types.",
                     "Parvane::OPCPackage::OPCPackage");
    }
    _pRelationships = pRelationships.release();
    _pContentTypes = pTypes.get();
    addPart(pTypes.release(), true);
    _pCoreProperties = pCore.get();
    addPart(pCore.release(), true);
    // The core properties are typed by an override on their uri, while every name ending in "rels"
    // is typed through the extension default.
    _pContentTypes->addOverride(_pCoreProperties->uri(), DWFString(OPCXML::kCorePropertiesContentType));
    _pContentTypes->addDefault(DWFString("rels"), DWFString(OPCXML::kRelationshipsContentType));
    _pRelationships->addRelationship(_pCoreProperties, DWFString(OPCXML::kCorePropertiesRelationshipType));
}

OPCPackage::~OPCPackage() {
    // Only these two standard parts are taken out here; removePart deletes one only when this
    // package still owns it and otherwise just stops observing it, while the other owned parts are
    // deleted later by the OPCPartContainer destructor.
    for (OPCPart* pPart : {static_cast<OPCPart*>(_pContentTypes), static_cast<OPCPart*>(_pCoreProperties)}) {
        if (pPart == nullptr) continue;
        if (pPart->getOwner() == this) {
            removePart(pPart, true);
        } else {
            removePart(pPart, false);
        }
    }
    delete _pRelationships;
}

OPCRelationship* OPCPackage::addRelationship(OPCPart* pTarget, const DWFString& zType,
                                             OPCRelationship::teTargetMode eTargetMode) {
    return _pRelationships->addRelationship(pTarget, zType, eTargetMode);
}
bool OPCPackage::deleteRelationship(OPCRelationship* p) { return _pRelationships->deleteRelationship(p); }
std::size_t OPCPackage::relationshipCount() const { return _pRelationships->relationshipCount(); }
OPCRelationshipIterator* OPCPackage::relationships() { return _pRelationships->relationships(); }
OPCRelationshipIterator* OPCPackage::relationshipsByTarget(OPCPart* p) { return _pRelationships->relationshipsByTarget(p); }
OPCRelationshipIterator* OPCPackage::relationshipsByTargetUri(const DWFString& z) {
    return _pRelationships->relationshipsByTargetUri(z);
}
OPCRelationshipIterator* OPCPackage::relationshipsByType(const DWFString& z) {
    return _pRelationships->relationshipsByType(z);
}
void OPCPackage::deleteRelationshipsByTarget(OPCPart* p) { _pRelationships->deleteRelationshipsByTarget(p); }

void OPCPackage::setCoreProperties(OPCCoreProperties* pProperties, bool bOwn) {
    if (pProperties == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"A valid core properties part must be provided",
                     "Parvane::OPCPackage::setCoreProperties");
    }
    // Setting the current part again returns early; going on would remove and delete the very part
    // being installed.
    if (pProperties == _pCoreProperties) {
        return;
    }
    if (_pCoreProperties != nullptr) {
        OPCCoreProperties* pOld = _pCoreProperties;
        // The root relationship to the old part is dropped before the old part can be deleted, so
        // no relationship is left naming it.
        _pRelationships->deleteRelationshipsByTarget(pOld);
        std::unique_ptr<OPCRelationshipIterator> pIt(pOld->relationships());
        for (; pIt && pIt->valid(); pIt->next()) {
            OPCRelationship* p = pIt->get();
            // Only relationships made in memory name a part that can be carried over.
            if (p->target() != nullptr) {
                pProperties->addRelationship(p->target(), p->type(), p->targetMode());
            }
        }
        // Cleared before removePart, which deletes the old part when owned, so the member never
        // points at a deleted part.
        _pCoreProperties = nullptr;
        removePart(pOld, true);
    }
    _pCoreProperties = pProperties;
    _pRelationships->addRelationship(pProperties, DWFString(OPCXML::kCorePropertiesRelationshipType));
    // A part the caller already added to this package is not listed twice, and bOwn is then not
    // applied.
    if (findPart(pProperties->uri()) != pProperties) {
        addPart(pProperties, bOwn);
    }
}

void OPCPackage::setThumbnail(OPCPart* pPart) {
    // Every root relationship to the old thumbnail is dropped, whatever its type; null only clears
    // it, and since the part never enters the part list, serialize writes it only if the caller
    // adds it.
    if (_pThumbnail != nullptr) {
        _pRelationships->deleteRelationshipsByTarget(_pThumbnail);
    }
    _pThumbnail = pPart;
    if (pPart != nullptr) {
        _pRelationships->addRelationship(pPart, DWFString(OPCXML::kThumbnailRelationshipType));
    }
}

void OPCPackage::readRelationships(OPCPhysicalLayerReader* pReader) {
    if (pReader == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A valid physical layer reader must be provided",
                     "Parvane::OPCPackage::readRelationships");
    }
    // What is read replaces the relationships the package was made with (the one to its own
    // empty core properties), which would otherwise refuse the load.
    std::unique_ptr<OPCRelationshipContainer> pRead(new OPCRelationshipContainer());
    // A missing "_rels/.rels" yields a null stream and so an empty container.
    std::unique_ptr<DWFInputStream> pStream(pReader->read(DWFString("_rels/.rels")));
    if (pStream) {
        pRead->loadRelationships(*pStream);
    }
    // The old container is deleted only after the load succeeds; if loadRelationships throws,
    // pRead frees the new one and the package keeps its relationships.
    delete _pRelationships;
    _pRelationships = pRead.release();
}

DWFInputStream* OPCPackage::getRelationshipsInputStream() { return _pRelationships->getInputStream(); }

void OPCPackage::_write(OPCPhysicalLayerWriter& rWriter, const DWFString& zName, DWFInputStream* pStream) {
    // Ownership is taken before the null check and the write, so the stream is deleted even when
    // write throws.
    std::unique_ptr<DWFInputStream> pHeld(pStream);
    if (!pHeld) {
        OSTREL_THROW(DWFUnexpectedException, u"Error acquiring streams", "Parvane::OPCPackage::serialize");
    }
    rWriter.write(zName, *pHeld);
}

void OPCPackage::serialize(OPCPhysicalLayerWriter& rWriter) {
    // Relationship documents are written only when non-empty; parts follow list order, so the
    // constructor's content types and core properties come first unless parts were inserted ahead
    // of them.
    if (_pRelationships->relationshipCount() > 0) {
        _write(rWriter, DWFString("_rels/.rels"), getRelationshipsInputStream());
    }
    std::unique_ptr<OPCPartIterator> pParts(parts());
    for (; pParts->valid(); pParts->next()) {
        OPCPart* pPart = pParts->get();
        _write(rWriter, pPart->uri(), pPart->getInputStream());
        if (pPart->relationshipCount() > 0) {
            _write(rWriter, pPart->relationshipUri(), pPart->getRelationshipsInputStream());
        }
    }
}

}  // namespace Parvane
