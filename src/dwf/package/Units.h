#pragma once
// DWFUnits: the length unit of a 3D model section.
#include "dwf/package/XMLSerializable.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

// A unit name ("mm", "cm", "m", "in", "ft" or any text read from a package), written as a
// "Units" element under the prefix of the flags.
class DWFUnits : public Ostrel::DWFXMLBuildable, public DWFXMLSerializable {
public:
    DWFUnits() {}
    // 0 "mm", 1 "cm", 2 "m", 3 "in", 4 "ft"; any other code leaves the type empty.
    explicit DWFUnits(int nUnitCode);
    ~DWFUnits() override {}

    const Ostrel::DWFString& type() const { return _zType; }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "type"; a null list reads nothing.
    void parseAttributeList(const char** ppAttributeList) override;
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    Ostrel::DWFString _zType;
};

}  // namespace Parvane
