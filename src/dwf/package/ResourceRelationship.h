#pragma once
// DWFResourceRelationship: a typed link from one resource to another.
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

class DWFResource;

// Links the resource that holds it to another resource, named by an object id of its own or
// by the related resource itself, with a type text.
class DWFResourceRelationship : public Ostrel::DWFXMLBuildable {
public:
    // No related resource, empty object id and type (to be read from a "Relationship" element).
    DWFResourceRelationship();
    // A link of type zType to pResource (not owned, may be null), with an empty object id.
    DWFResourceRelationship(DWFResource* pResource, const Ostrel::DWFString& zType);
    // A link of type zType to the resource with object id zObjectID.
    DWFResourceRelationship(const Ostrel::DWFString& zObjectID, const Ostrel::DWFString& zType);
    ~DWFResourceRelationship() override {}

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // Reads "objectId" and "type". DWFInvalidArgumentException "No attributes provided" for null.
    void parseAttributeList(const char** ppAttributeList) override;

    // The related object id: its own when set, else the related resource's.
    // DWFInvalidArgumentException "No ObjectID or resource provided" when neither gives one.
    Ostrel::DWFString resourceID() const;
    const Ostrel::DWFString& type() const { return _zType; }
    DWFResource* resource() const { return _pResource; }

private:
    DWFResource* _pResource;
    Ostrel::DWFString _zObjectID;
    Ostrel::DWFString _zType;
};

}  // namespace Parvane
