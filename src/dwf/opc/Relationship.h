#pragma once
// OPCRelationship: one relationship of a package or part, as held in a relationships part.
#include "ostrel/Core.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"
#include "ostrel/XMLSerializer.h"

namespace Parvane {

class OPCPart;

// A typed link from a source (the package or a part) to a target part or an outside URI.
// A relationship made in memory points at its target part; one read from XML only knows
// the Target text.
class OPCRelationship : public Ostrel::DWFXMLBuildable {
public:
    enum teTargetMode { eInternal = 0, eExternal = 1 };

    OPCRelationship();
    // pTarget is not owned; the id starts empty.
    OPCRelationship(OPCPart* pTarget, const Ostrel::DWFString& zType, teTargetMode eTargetMode = eInternal);
    ~OPCRelationship() override {}

    OPCPart* target() const { return _pTarget; }
    const Ostrel::DWFString& type() const { return _zType; }
    teTargetMode targetMode() const { return _eTargetMode; }
    const Ostrel::DWFString& id() const { return _zId; }
    void setId(const Ostrel::DWFString& zId) { _zId = zId; }
    // The target part's uri when there is a target part (kept as the Target text), else the
    // Target text read from XML.
    const Ostrel::DWFString& targetUri();
    // The part name the target names, resolved against the uri of the relationship's source
    // (empty or "/" for the package's own relationships); empty text for an external
    // relationship or a target that names no part of the package, which readers must then
    // neither look up nor turn into a file.
    Ostrel::DWFString targetPartName(const Ostrel::DWFString& zSourceUri);

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "Target", "Type", "TargetMode" (external only for exactly "External") and "Id", each at
    // its first occurrence; other attributes are ignored. DWFInvalidArgumentException
    // "No attributes provided" for a null list.
    void parseAttributeList(const char** ppAttributeList) override;

    // One empty "Relationship" element. An empty id is replaced, for good, by "_" and the
    // serializer's next identifier.
    virtual void serializeXML(Ostrel::DWFXMLSerializer& rSerializer);

private:
    OPCPart* _pTarget;
    Ostrel::DWFString _zType;
    teTargetMode _eTargetMode;
    Ostrel::DWFString _zId;
    Ostrel::DWFString _zTargetUri;
};

}  // namespace Parvane
