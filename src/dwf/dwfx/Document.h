#pragma once
// DWFXDWFDocument: one document of a DWFx package, as its sequence lists it.
#include "dwf/opc/Part.h"

namespace Parvane {

// The part a document sequence names: a document's manifest part, whose content is set
// with setInputStream and whose uri the sequence writes as a manifest reference.
class DWFXDWFDocument : public OPCPart {
public:
    DWFXDWFDocument() {}
    ~DWFXDWFDocument() override {}
};

}  // namespace Parvane
