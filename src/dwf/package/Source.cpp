/*
 * Reads and writes the three origin texts of a section as one dwf:Source element.
 */
#include "dwf/package/Source.h"

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

using A = DWFXMLVocabulary::Attribute;

// Any attribute that is absent leaves its field unchanged, so reading into a filled source keeps
// the old values for the missing names.
void DWFSource::parseAttributeList(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided", "Parvane::DWFSource::parseAttributeList");
    }
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    if (const char* z = oAttributes.find(A::href)) {
        _zHRef = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::provider)) {
        _zProvider = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::objectId)) {
        _zObjectID = DWFAttributeList::Text(z);
    }
}

// The flags are ignored: the prefix is always "dwf:", and the attributes go out in the order
// provider, href, objectId.
void DWFSource::serializeXML(DWFXMLSerializer& rSerializer, unsigned int) {
    rSerializer.startElement(DWFXMLVocabulary::Element::Source, DWFXMLVocabulary::Prefix::dwf);
    rSerializer.addAttribute(A::provider, _zProvider);
    rSerializer.addAttribute(A::href, _zHRef);
    rSerializer.addAttribute(A::objectId, _zObjectID);
    rSerializer.endElement();
}

}  // namespace Parvane
