/*
 * Writes a signature document's entry into a section descriptor and leaves it out of the manifest,
 * reading its attributes as any resource does.
 */
#include "dwf/package/SignatureResource.h"

#include "dwf/package/XMLVocabulary.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFSignatureResource::DWFSignatureResource(DWFPackageReader* pPackageReader) : DWFResource(pPackageReader) {}

DWFSignatureResource::DWFSignatureResource()
    : DWFResource(DWFString(), DWFString(u"signature"), DWFString(u"text/xml"), DWFString()) {}

void DWFSignatureResource::parseAttributeList(const char** ppAttributeList) {
    DWFResource::parseAttributeList(ppAttributeList);
}

// eManifest is tested first, so a word carrying both eManifest and eDescriptor writes nothing. In
// the descriptor form the element is opened here, the base adds its attributes into it because of
// eElementOpen, and then properties and relationships are written under the same prefix before the
// element closes.
void DWFSignatureResource::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if (nFlags & eManifest) {
        return;
    }
    if ((nFlags & eDescriptor) == 0) {
        DWFResource::serializeXML(rSerializer, nFlags);
        return;
    }
    const DWFString zPrefix = namespaceXML(nFlags);
    rSerializer.startElement(DWFXMLVocabulary::Element::SignatureResource, zPrefix);
    DWFResource::serializeXML(rSerializer, nFlags | eElementOpen);
    _serializeProperties(rSerializer, nFlags);
    _serializeRelationships(rSerializer, zPrefix);
    rSerializer.endElement();
}

}  // namespace Parvane
