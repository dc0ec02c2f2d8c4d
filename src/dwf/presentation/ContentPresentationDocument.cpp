#include "dwf/presentation/ContentPresentationDocument.h"

#include <cstdio>

#include "dwf/package/XMLVocabulary.h"
#include "ostrel/String.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFContentPresentationDocument::DWFContentPresentationDocument(DWFPackageReader* pPackageReader)
    : _oDocumentSerializer(*this), _fVersion(1.0f), _pPackageReader(pPackageReader) {}

DWFString DWFContentPresentationDocument::_versionText(float fVersion) {
    char zText[64];
    std::snprintf(zText, sizeof(zText), "%#0.2g", double(fVersion));
    // A decimal-comma locale would write "1,0".
    DWFString::RepairDecimalSeparators(zText);
    return DWFString(zText);
}

void DWFContentPresentationDocument::_Serializer::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if ((nFlags & ePresentation) == 0) {
        return;
    }
    const DWFString zPrefix = (nFlags & eDescriptor) ? namespaceXML(nFlags) : DWFString();
    rSerializer.startElement(DWFXMLVocabulary::Element::ContentPresentation, zPrefix);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::version, _versionText(_rDocument._fVersion));
    _rDocument._presentationListSerializer().serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

}  // namespace Parvane
