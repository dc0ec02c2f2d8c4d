#pragma once
// Base of objects that write themselves as XML.
#include "ostrel/Core.h"
#include "ostrel/String.h"
#include "ostrel/XMLNamespaceBase.h"

namespace Ostrel {

class DWFXMLSerializer;

// An object that serializes itself through a DWFXMLSerializer; it keeps its own
// default namespace text.
class DWFXMLSerializableBase {
public:
    explicit DWFXMLSerializableBase(const DWFString& zDefaultNamespace = DWFString())
        : _zDefaultNamespace(zDefaultNamespace) {}
    virtual ~DWFXMLSerializableBase() {}

    // Writes the object; nFlags chooses the form.
    virtual void serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) = 0;

    // The element prefix (with its colon) to use for the form chosen by nFlags.
    virtual DWFString namespaceXML(unsigned int nFlags) const = 0;

    // Replaces the object's default namespace text.
    virtual void setDefaultNamespace(const DWFString& zNamespace) { _zDefaultNamespace = zNamespace; }

    // Declares an additional namespace; refused unless a subclass supports it.
    virtual const DWFXMLNamespaceBase& addNamespace(const DWFString& zPrefix, const DWFString& zXMLNS);

protected:
    DWFString _zDefaultNamespace;
};

}  // namespace Ostrel
