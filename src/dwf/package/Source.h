#pragma once
// DWFSource: where a section came from.
#include "dwf/package/XMLSerializable.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

// The origin of a section: an href, the producing application and an object id. Written as
// "dwf:Source" whatever the flags.
class DWFSource : public Ostrel::DWFXMLBuildable, public DWFXMLSerializable {
public:
    DWFSource() {}
    DWFSource(const Ostrel::DWFString& zHRef, const Ostrel::DWFString& zProvider, const Ostrel::DWFString& zObjectID)
        : _zHRef(zHRef), _zProvider(zProvider), _zObjectID(zObjectID) {}
    DWFSource(const DWFSource& rOther) = default;
    DWFSource& operator=(const DWFSource& rOther) = default;
    ~DWFSource() override {}

    const Ostrel::DWFString& href() const { return _zHRef; }
    const Ostrel::DWFString& provider() const { return _zProvider; }
    const Ostrel::DWFString& objectID() const { return _zObjectID; }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "href", "provider", "objectId". DWFInvalidArgumentException "No attributes provided" for null.
    void parseAttributeList(const char** ppAttributeList) override;
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    Ostrel::DWFString _zHRef;
    Ostrel::DWFString _zProvider;
    Ostrel::DWFString _zObjectID;
};

}  // namespace Parvane
