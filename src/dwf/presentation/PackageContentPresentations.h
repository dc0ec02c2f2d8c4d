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

    // Parses the member named by the href with rCallback. DWFIllegalStateException "If a
    // package reader is not set load cannot be called on the content" without a package
    // reader; DWFDoesNotExistException "Requested archive not found in DWF package" when the
    // package has no such member; errors of the parser and of the callback pass through.
    virtual void load(Ostrel::DWFXMLCallback& rCallback);
    // Reads the member into this document (its hooks file the presentations and index the
    // views and nodes), once: nothing happens without a package reader or after a load
    // that succeeded. pFilter (not owned), when given, is installed on the reader part and
    // sees every object first. A load that fails leaves the document empty and not loaded,
    // so a later load starts afresh; the failure passes through.
    virtual void load(DWFContentPresentationReader* pFilter = nullptr);
    bool isLoaded() const { return _bLoaded; }
    // The manifest's request: load without a filter.
    void loadDocument() override { load(static_cast<DWFContentPresentationReader*>(nullptr)); }

    // Parses a whole stream with a new parser driving rCallback. A presentation reader that
    // the parse leaves mid-way (malformed XML, a failing stream) is reset before the error
    // passes on, so it can read another document.
    static void _parseDocument(Ostrel::DWFInputStream& rStream, Ostrel::DWFXMLCallback& rCallback);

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
    bool _bLoaded;
    std::map<Ostrel::DWFString, std::unique_ptr<DWFXMLNamespace> > _oNamespaces;
};

}  // namespace Parvane
