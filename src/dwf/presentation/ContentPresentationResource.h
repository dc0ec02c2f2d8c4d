#pragma once
// DWFContentPresentationResource: a section resource whose bytes are a presentation document.
#include <map>
#include <memory>
#include <vector>

#include "dwf/package/Resource.h"
#include "dwf/package/XMLNamespace.h"
#include "dwf/presentation/ContentPresentationDocument.h"

namespace Parvane {

// A resource (MIME type "text/xml") holding presentations. Its bytes are the document
// written from those presentations; its descriptor element lists the ids of the content
// documents its reference nodes point into.
class DWFContentPresentationResource : public DWFResource, public DWFContentPresentationDocument {
public:
    // Publishing: an empty title, the role (the publisher passes "content presentation"),
    // MIME type "text/xml" and an empty href.
    explicit DWFContentPresentationResource(const Ostrel::DWFString& zRole);
    // Reading: bound to the package it comes from (not owned).
    explicit DWFContentPresentationResource(DWFPackageReader* pPackageReader);
    ~DWFContentPresentationResource() override;

    // Without presentations: the resource's own stream, if any. Otherwise the stream the
    // resource was handed (after the document was written once), or the document written
    // now with its presentations. The caller deletes the stream, which owns its bytes.
    // DWFMemoryException "Failed to allocate stream" / "Failed to allocate serializer".
    Ostrel::DWFInputStream* getInputStream(bool bCache = false) override;

    // ePresentation: the document. eDescriptor: "ContentPresentationResource" (not opened
    // with eElementOpen, and then not ended either) after a pass that adds the content ids
    // of the nodes' elements, with the resource's attributes, properties and relationships.
    // Otherwise the resource's own forms.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    // Records an extra namespace (which this class does not write). DWFUnexpectedException
    // "This namespace has already been defined." for a prefix recorded before; the checks
    // of DWFXMLNamespace.
    const Ostrel::DWFXMLNamespaceBase& addNamespace(const Ostrel::DWFString& zPrefix,
                                                    const Ostrel::DWFString& zURI) override;

private:
    std::map<Ostrel::DWFString, std::unique_ptr<DWFXMLNamespace> > _oNamespaces;
    bool _bSerialized;
};

}  // namespace Parvane
