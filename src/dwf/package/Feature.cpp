/*
 * Writes a feature element whose classes are its only references and its only bases for inherited
 * properties; "classRefs" follows the base attributes.
 */
#include "dwf/package/Feature.h"

#include "dwf/package/XMLVocabulary.h"

using namespace Ostrel;

namespace Parvane {

// Classes are appended in the order they were added.
void DWFFeature::_getBaseElements(tElementList& rBases) {
    for (std::size_t i = 0; i < _oClasses.size(); ++i) {
        rBases.push_back(_oClasses[i]);
    }
}

void DWFFeature::_serializeAttributes(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    DWFContentElement::_serializeAttributes(rSerializer, nFlags);
    _serializeRefs(rSerializer, DWFXMLVocabulary::Attribute::classRefs, _oClasses);
}

const char* DWFFeature::_elementName() const { return DWFXMLVocabulary::Element::Feature; }

std::vector<std::pair<const char*, int> > DWFFeature::_referenceAttributes() const {
    return {{DWFXMLVocabulary::Attribute::classRefs, 1}};
}

}  // namespace Parvane
