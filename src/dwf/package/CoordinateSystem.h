#pragma once
// DWFCoordinateSystem: a coordinate system attached to a graphic resource.
#include "dwf/package/PropertyContainer.h"
#include "dwf/package/XMLSerializable.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

// An origin, a 3 by 3 rotation (row by row), a name and an id, published or marked up, with
// properties of its own. Written as a "CoordinateSystem" element (prefixed in the descriptor
// form only); an empty id is replaced by a generated one on the first writing and kept.
class DWFCoordinateSystem : public DWFPropertyContainer, public Ostrel::DWFXMLBuildable, public DWFXMLSerializable {
public:
    // Type codes; any value other than ePublished counts as marked up.
    enum teType { ePublished = 0, eMarkedUp = 1 };

    // Published, zero origin, identity rotation, empty name and id.
    DWFCoordinateSystem();
    DWFCoordinateSystem(int eType, const double* pOrigin, const double* pRotation, const Ostrel::DWFString& zName,
                        const Ostrel::DWFString& zId);
    // Copies type, origin, rotation, name and id, not the properties.
    DWFCoordinateSystem(const DWFCoordinateSystem& rOther);
    DWFCoordinateSystem& operator=(const DWFCoordinateSystem& rOther);
    ~DWFCoordinateSystem() override {}

    int type() const { return _eType; }
    const double* origin() const { return _adOrigin; }
    const double* rotation() const { return _adRotation; }
    const Ostrel::DWFString& name() const { return _zName; }
    // The system's own id (the property container's id() names its "Properties" element).
    const Ostrel::DWFString& coordinateSystemID() const { return _zId; }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "type" (exactly "published" gives 0, anything else 1), "originX", "originY", "originZ",
    // "rotation", "name", "id". DWFInvalidArgumentException "No attributes provided" for null.
    void parseAttributeList(const char** ppAttributeList) override;
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    void _copyFrom(const DWFCoordinateSystem& rOther);

    int _eType;
    double _adOrigin[3];
    double _adRotation[9];
    Ostrel::DWFString _zName;
    Ostrel::DWFString _zId;
};

}  // namespace Parvane
