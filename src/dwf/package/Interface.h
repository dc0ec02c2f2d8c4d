#pragma once
// DWFInterface: an interface a viewer needs for a section.
#include "dwf/package/XMLSerializable.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

// A named interface with an href and an object id, listed in the manifest as "dwf:Interface".
// Reading ignores only the "dwf:" prefix in front of a name.
class DWFInterface : public Ostrel::DWFXMLBuildable, public DWFXMLSerializable {
public:
    DWFInterface() {}
    DWFInterface(const Ostrel::DWFString& zName, const Ostrel::DWFString& zHRef, const Ostrel::DWFString& zObjectID)
        : _zName(zName), _zHRef(zHRef), _zObjectID(zObjectID) {}
    ~DWFInterface() override {}

    const Ostrel::DWFString& name() const { return _zName; }
    const Ostrel::DWFString& href() const { return _zHRef; }
    const Ostrel::DWFString& objectID() const { return _zObjectID; }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "name", "href", "objectId". DWFInvalidArgumentException "No attributes provided" for null.
    void parseAttributeList(const char** ppAttributeList) override;
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    Ostrel::DWFString _zName;
    Ostrel::DWFString _zHRef;
    Ostrel::DWFString _zObjectID;
};

}  // namespace Parvane
