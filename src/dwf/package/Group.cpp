/*
 * Gives a content group its element name, "Group", and its one reference attribute, kind 1, which
 * lists the member elements after the content element's common attributes.
 */
#include "dwf/package/Group.h"

#include "dwf/package/XMLVocabulary.h"

using namespace Ostrel;

namespace Parvane {

void DWFGroup::_serializeAttributes(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    DWFContentElement::_serializeAttributes(rSerializer, nFlags);
    _serializeRefs(rSerializer, DWFXMLVocabulary::Attribute::contentElementRefs, _oElements);
}

const char* DWFGroup::_elementName() const { return DWFXMLVocabulary::Element::Group; }

std::vector<std::pair<const char*, int> > DWFGroup::_referenceAttributes() const {
    return {{DWFXMLVocabulary::Attribute::contentElementRefs, 1}};
}

}  // namespace Parvane
