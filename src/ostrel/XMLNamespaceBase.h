#pragma once
// An XML namespace: its prefix and its URI.
#include "ostrel/Core.h"
#include "ostrel/String.h"

namespace Ostrel {

// A (prefix, URI) pair; both are required.
class DWFXMLNamespaceBase : virtual public OstrelMemory {
public:
    DWFXMLNamespaceBase(const DWFString& zPrefix, const DWFString& zXMLNS);
    virtual ~DWFXMLNamespaceBase() {}

    // The prefix, without colon.
    virtual const DWFString& prefix() const { return _zPrefix; }
    // The namespace URI.
    virtual const DWFString& xmlns() const { return _zXMLNS; }

private:
    DWFString _zPrefix;
    DWFString _zXMLNS;
};

}  // namespace Ostrel
