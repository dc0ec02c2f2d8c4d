#include "dwf/presentation/PackageContentPresentations.h"

#include <cstring>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/reader/PackageReader.h"
#include "dwf/presentation/utility/ExactAttributes.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFPackageContentPresentations::DWFPackageContentPresentations()
    : DWFContentPresentationDocument(nullptr) {}

DWFPackageContentPresentations::DWFPackageContentPresentations(DWFPackageReader* pPackageReader)
    : DWFContentPresentationDocument(pPackageReader) {}

void DWFPackageContentPresentations::parseAttributeList(const char** ppAttributeList) {
    DWFExactAttributes::require(ppAttributeList, "Parvane::DWFPackageContentPresentations::parseAttributeList");
    const std::size_t nPrefix = std::strlen(DWFXMLVocabulary::Prefix::dwf);
    for (const char** pp = ppAttributeList; pp[0] != nullptr; pp += 2) {
        const char* zName = pp[0];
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
    if (packageReader() == nullptr) {
        return nullptr;
    }
    return packageReader()->extract(_zHRef, false);
}

void DWFPackageContentPresentations::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if (nFlags & eManifest) {
        if (presentationCount() == 0) {
            return;
        }
        rSerializer.startElement(DWFXMLVocabulary::Element::Presentations, DWFXMLVocabulary::Prefix::dwf);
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
    if (_oNamespaces.count(zPrefix) != 0) {
        OSTREL_THROW(DWFUnexpectedException, u"This namespace has already been defined.",
                     "Parvane::DWFPackageContentPresentations::addNamespace");
    }
    std::unique_ptr<DWFXMLNamespace> oNamespace(new DWFXMLNamespace(zPrefix, zURI));
    const DWFXMLNamespaceBase& rStored = *oNamespace;
    _oNamespaces[zPrefix] = std::move(oNamespace);
    return rStored;
}

}  // namespace Parvane
