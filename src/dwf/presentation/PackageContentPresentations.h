#pragma once
// DWFPackageContentPresentations: the package-level presentation document.
#include <map>
#include <memory>

#include "dwf/package/ManifestPresentations.h"
#include "dwf/package/XMLNamespace.h"
#include "dwf/package/XMLSerializable.h"
#include "dwf/presentation/ContentPresentationDocument.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

// Presentations of the package as a whole, listed in the manifest by a "dwf:Presentations"
// element and stored as a member named by an identifier and ".presentations.xml". Nothing is
// written for it while it holds no presentation.
class DWFPackageContentPresentations : public Ostrel::DWFXMLBuildable,
                                       public DWFContentPresentationDocument,
                                       public DWFXMLSerializable,
                                       public DWFManifestPresentations {
public:
    // Writing: no package reader.
    DWFPackageContentPresentations();
    // Reading: bound to the package it comes from (not owned).
    explicit DWFPackageContentPresentations(DWFPackageReader* pPackageReader);
    ~DWFPackageContentPresentations() override {}

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // The first "href" (a leading "dwf:" on the name is ignored). DWFInvalidArgumentException
    // "No attributes provided" for null.
    void parseAttributeList(const char** ppAttributeList) override;

    // The member name; empty until read or written in the manifest form.
    const Ostrel::DWFString& href() const override { return _zHRef; }
    std::size_t heldPresentationCount() const override { return presentationCount(); }
    // The member's bytes through the package reader, or null without one; the caller
    // deletes the stream.
    virtual Ostrel::DWFInputStream* getInputStream();

    // eManifest (with at least one presentation): "dwf:Presentations" with a new href, which
    // is kept as the member name. ePresentation: the document. Otherwise nothing.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    // Records an extra namespace (which this class does not write). DWFUnexpectedException
    // "This namespace has already been defined." for a prefix recorded before; the checks
    // of DWFXMLNamespace.
    const Ostrel::DWFXMLNamespaceBase& addNamespace(const Ostrel::DWFString& zPrefix,
                                                    const Ostrel::DWFString& zURI) override;

private:
    Ostrel::DWFString _zHRef;
    std::map<Ostrel::DWFString, std::unique_ptr<DWFXMLNamespace> > _oNamespaces;
};

}  // namespace Parvane
