#pragma once
// OPCPackage: the package with its root relationships, its parts, its content types and
// its core properties.
#include "dwf/opc/ContentTypes.h"
#include "dwf/opc/CoreProperties.h"
#include "dwf/opc/PartContainer.h"
#include "dwf/opc/PhysicalLayer.h"
#include "dwf/opc/RelationshipContainer.h"

namespace Parvane {

// Made with its content-types and core-properties parts (both owned by its part list) and
// one root relationship to the core properties.
class OPCPackage : public OPCRelationshipContainerInterface, public OPCPartContainer {
public:
    OPCPackage();
    // The two standard parts go first, then the relationships, then the other owned parts.
    ~OPCPackage() override;

    OPCRelationship* addRelationship(OPCPart* pTarget, const Ostrel::DWFString& zType,
                                     OPCRelationship::teTargetMode eTargetMode = OPCRelationship::eInternal) override;
    bool deleteRelationship(OPCRelationship* pRelationship) override;
    std::size_t relationshipCount() const override;
    OPCRelationshipIterator* relationships() override;
    OPCRelationshipIterator* relationshipsByTarget(OPCPart* pTarget) override;
    OPCRelationshipIterator* relationshipsByTargetUri(const Ostrel::DWFString& zUri) override;
    OPCRelationshipIterator* relationshipsByType(const Ostrel::DWFString& zType) override;
    void deleteRelationshipsByTarget(OPCPart* pTarget) override;

    // Replaces the core-properties part, carrying its relationships over.
    // DWFNullPointerException "A valid core properties part must be provided".
    virtual void setCoreProperties(OPCCoreProperties* pProperties, bool bOwn);
    OPCCoreProperties* coreProperties() const { return _pCoreProperties; }
    OPCContentTypes* contentTypes() const { return _pContentTypes; }
    // Points a thumbnail relationship at pPart (not added to the part list, not owned).
    void setThumbnail(OPCPart* pPart);
    OPCPart* thumbnail() const { return _pThumbnail; }

    // Replaces the package relationships with those of "_rels/.rels" read through pReader; a
    // package without it has none. A malformed part raises the parser's error and leaves
    // the relationships unchanged. DWFInvalidArgumentException "A valid physical layer reader must be provided".
    void readRelationships(OPCPhysicalLayerReader* pReader);
    // The package relationships written afresh; the caller deletes the stream.
    virtual Ostrel::DWFInputStream* getRelationshipsInputStream();
    // Writes "_rels/.rels", then every part and its relationships, in part order.
    // DWFUnexpectedException "Error acquiring streams" for a part without content.
    virtual void serialize(OPCPhysicalLayerWriter& rWriter);

private:
    void _write(OPCPhysicalLayerWriter& rWriter, const Ostrel::DWFString& zName, Ostrel::DWFInputStream* pStream);

    OPCRelationshipContainer* _pRelationships;
    OPCCoreProperties* _pCoreProperties;
    OPCContentTypes* _pContentTypes;
    OPCPart* _pThumbnail;
};

}  // namespace Parvane
