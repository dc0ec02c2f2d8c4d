#pragma once
// DWFObjectDefinitionResource: an object definition document as a resource of a section, and
// the property visitor that gathers shared property sets into it.
#include <map>

#include "dwf/package/DefinedObject.h"
#include "dwf/package/Resource.h"
#include "dwf/package/XMLNamespace.h"
#include "dwf/package/PropertyVisitor.h"

namespace Parvane {

// Holds defined objects, their instances and the shared property sets; written as a document
// rooted at the root element name (flag eObjectDefinition), else as an ordinary resource.
class DWFObjectDefinitionResource : public DWFResource,
                                    public DWFDefinedObjectContainer,
                                    public DWFDefinedObjectInstanceContainer {
public:
    // MIME type "text/xml", empty title and href, no objects, instances or namespaces.
    DWFObjectDefinitionResource(const Ostrel::DWFString& zRootElement, const Ostrel::DWFString& zRole);
    ~DWFObjectDefinitionResource() override;

    // Declares a namespace on the root. DWFUnexpectedException "This namespace has already
    // been defined." for a prefix stored already; the namespace's own checks apply.
    const DWFXMLNamespace& addNamespace(const Ostrel::DWFString& zPrefix,
                                        const Ostrel::DWFString& zURI) override;

    const Ostrel::DWFString& rootElement() const { return _zRootElement; }

    // The document with eObjectDefinition, otherwise the resource's ordinary forms.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    // A new stream over the document as it stands now, serialized again at each call. Each
    // stream reads its own copy, so it stays valid whatever happens to the resource later.
    Ostrel::DWFInputStream* getInputStream(bool bCache = false) override;

private:
    std::map<Ostrel::DWFString, DWFXMLNamespace> _oNamespaces;
    Ostrel::DWFString _zRootElement;
};

// Moves the property sets a visited container owns into the target resource's shared sets,
// leaving them referenced (written as "refs") where they were.
class DWFDefinedObjectPropertyVisitor : public DWFPropertyVisitor {
public:
    DWFDefinedObjectPropertyVisitor() : _pResource(nullptr) {}
    ~DWFDefinedObjectPropertyVisitor() override {}

    void setObjectDefinitionResource(DWFObjectDefinitionResource* pResource) { _pResource = pResource; }

    // One property: nothing to do.
    void visitProperty(DWFProperty&) override {}
    // DWFNullPointerException "The object definition resource pointer was not initialized"
    // without a target. The chained visitor is not called.
    void visitPropertyContainer(DWFPropertyContainer& rContainer) override;

private:
    DWFObjectDefinitionResource* _pResource;
};

}  // namespace Parvane
