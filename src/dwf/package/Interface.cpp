/*
 * Reads and writes one document interface: parseAttributeList copies the name, href and object id
 * out of an attribute list into the interface's three strings, and serializeXML writes those
 * strings back as a single "dwf:Interface" element with no children.
 */
#include "dwf/package/Interface.h"

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

using A = DWFXMLVocabulary::Attribute;

void DWFInterface::parseAttributeList(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided",
                     "Parvane::DWFInterface::parseAttributeList");
    }
    // Each attribute is optional; one that is absent leaves the value already held, so parsing
    // into an interface that already has a name keeps that name.
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::eDWFPrefixOnly);
    if (const char* z = oAttributes.find(A::name)) {
        _zName = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::href)) {
        _zHRef = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::objectId)) {
        _zObjectID = DWFAttributeList::Text(z);
    }
}

void DWFInterface::serializeXML(DWFXMLSerializer& rSerializer, unsigned int) {
    rSerializer.startElement(DWFXMLVocabulary::Element::Interface, DWFXMLVocabulary::Prefix::dwf);
    rSerializer.addAttribute(A::objectId, _zObjectID);
    rSerializer.addAttribute(A::name, _zName);
    rSerializer.addAttribute(A::href, _zHRef);
    rSerializer.endElement();
}

}  // namespace Parvane
