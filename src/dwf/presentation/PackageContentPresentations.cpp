/*
 * Finds and loads the package's presentations document and writes either its manifest reference or
 * its body. parseAttributeList takes the href from the manifest element's attributes. The load
 * overloads extract that entry through the package reader and parse it into a given callback, or
 * into this object acting as its own reader. _zHRef is shared by parsing, extraction and manifest
 * writing. _bLoaded stops the self-reading load from running twice.
 */
#include "dwf/presentation/PackageContentPresentations.h"

#include <cstring>
#include <memory>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/reader/PackageReader.h"
#include "dwf/presentation/utility/ExactAttributes.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFPackageContentPresentations::DWFPackageContentPresentations()
    : DWFContentPresentationDocument(nullptr), _bLoaded(false) {}

DWFPackageContentPresentations::DWFPackageContentPresentations(DWFPackageReader* pPackageReader)
    : DWFContentPresentationDocument(pPackageReader), _bLoaded(false) {}

void DWFPackageContentPresentations::parseAttributeList(const char** ppAttributeList) {
    DWFExactAttributes::require(ppAttributeList, "Parvane::DWFPackageContentPresentations::parseAttributeList");
    const std::size_t nPrefix = std::strlen(DWFXMLVocabulary::Prefix::dwf);
    // Attributes come as name and value pairs ending at a null name. The first href found wins,
    // and a null value is stored as an empty string.
    for (const char** pp = ppAttributeList; pp[0] != nullptr; pp += 2) {
        const char* zName = pp[0];
        // Stripping the dwf prefix lets both the prefixed and the bare attribute name match href.
        if (std::strncmp(zName, DWFXMLVocabulary::Prefix::dwf, nPrefix) == 0) {
            zName += nPrefix;
        }
        if (std::strcmp(zName, DWFXMLVocabulary::Attribute::href) == 0) {
            _zHRef = DWFString(pp[1] ? pp[1] : "");
            return;
        }
    }
}

DWFInputStream* DWFPackageContentPresentations::getInputStream() {
    // With no package reader there is nothing to extract from, so null is returned instead of
    // throwing.
    if (packageReader() == nullptr) {
        return nullptr;
    }
    return packageReader()->extract(_zHRef, false);
}

void DWFPackageContentPresentations::_parseDocument(DWFInputStream& rStream, DWFXMLCallback& rCallback) {
    try {
        DWFXMLParser oParser(&rCallback);
        oParser.parseDocument(rStream);
    } catch (...) {
        // A reader callback is reset before the exception continues, so a failed parse leaves no
        // partial reader state.
        if (DWFContentPresentationReader* pReader = dynamic_cast<DWFContentPresentationReader*>(&rCallback)) {
            pReader->resetReader();
        }
        throw;
    }
}

// Unlike the filter overload, this load ignores _bLoaded and parses on every call. The unique_ptr
// frees the extracted stream however parsing ends.
void DWFPackageContentPresentations::load(DWFXMLCallback& rCallback) {
    if (packageReader() == nullptr) {
        OSTREL_THROW(DWFIllegalStateException, u"If a package reader is not set load cannot be called on the content",
                     "Parvane::DWFPackageContentPresentations::load");
    }
    std::unique_ptr<DWFInputStream> pStream(getInputStream());
    if (!pStream) {
        OSTREL_THROW(DWFDoesNotExistException, u"Requested archive not found in DWF package",
                     "Parvane::DWFPackageContentPresentations::load");
    }
    _parseDocument(*pStream, rCallback);
}

void DWFPackageContentPresentations::load(DWFContentPresentationReader* pFilter) {
    // No reader or an earlier successful load makes this a silent no-op.
    if (packageReader() == nullptr || _bLoaded) {
        return;
    }
    std::unique_ptr<DWFInputStream> pStream(getInputStream());
    if (!pStream) {
        OSTREL_THROW(DWFDoesNotExistException, u"Requested archive not found in DWF package",
                     "Parvane::DWFPackageContentPresentations::load");
    }
    // A null filter keeps any filter set before.
    if (pFilter != nullptr) {
        setFilter(pFilter);
    }
    // The reset before parsing keeps state from an earlier parse out of this one.
    resetReader();
    try {
        _parseDocument(*pStream, static_cast<DWFContentPresentationReader&>(*this));
    } catch (...) {
        // Half a document is not kept: a later load would file it all again.
        resetReader();
        _clearDocument();
        throw;
    }
    // _bLoaded is set only after a full parse, so a failed load can be retried.
    resetReader();
    _bLoaded = true;
}

void DWFPackageContentPresentations::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The manifest flag is tested first, so when both flags are set only the manifest reference is
    // written.
    if (nFlags & eManifest) {
        if (presentationCount() == 0) {
            return;
        }
        rSerializer.startElement(DWFXMLVocabulary::Element::Presentations, DWFXMLVocabulary::Prefix::dwf);
        // Each manifest write makes a new href, a UUID U giving "U.presentations.xml", and stores
        // it so that later extraction uses the name just written.
        DWFString zHRef = rSerializer.nextUUID(true);
        zHRef.append(u".presentations.xml");
        _zHRef = zHRef;
        rSerializer.addAttribute(DWFXMLVocabulary::Attribute::href, _zHRef);
        rSerializer.endElement();
        return;
    }
    if (nFlags & ePresentation) {
        _documentSerializer().serializeXML(rSerializer, nFlags);
    }
}

const DWFXMLNamespaceBase& DWFPackageContentPresentations::addNamespace(const DWFString& zPrefix,
                                                                       const DWFString& zURI) {
    // A prefix that is already present throws and leaves the map unchanged.
    if (_oNamespaces.count(zPrefix) != 0) {
        OSTREL_THROW(DWFUnexpectedException, u"This namespace has already been defined.",
                     "Parvane::DWFPackageContentPresentations::addNamespace");
    }
    std::unique_ptr<DWFXMLNamespace> oNamespace(new DWFXMLNamespace(zPrefix, zURI));
    // The reference is taken before the move. It stays valid because moving the unique_ptr into
    // the map does not move the namespace it points to.
    const DWFXMLNamespaceBase& rStored = *oNamespace;
    _oNamespaces[zPrefix] = std::move(oNamespace);
    return rStored;
}

}  // namespace Parvane
