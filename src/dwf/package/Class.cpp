/*
 * Adds the class-specific parts to content element behaviour: base classes reported as base
 * elements, a classRefs attribute written after the common attributes, the element name "Class",
 * and classRefs declared as a reference attribute of kind 1.
 */
#include "dwf/package/Class.h"

#include "dwf/package/XMLVocabulary.h"

using namespace Ostrel;

namespace Parvane {

void DWFClass::_getBaseElements(tElementList& rBases) {
    // Base classes are appended in the order they were added, after whatever rBases already holds.
    for (std::size_t i = 0; i < _oBaseClasses.size(); ++i) {
        rBases.push_back(_oBaseClasses[i]);
    }
}

void DWFClass::_serializeAttributes(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The common attributes are written first, so classRefs always follows them.
    DWFContentElement::_serializeAttributes(rSerializer, nFlags);
    _serializeRefs(rSerializer, DWFXMLVocabulary::Attribute::classRefs, _oBaseClasses);
}

const char* DWFClass::_elementName() const { return DWFXMLVocabulary::Element::Class; }

std::vector<std::pair<const char*, int> > DWFClass::_referenceAttributes() const {
    return {{DWFXMLVocabulary::Attribute::classRefs, 1}};
}

}  // namespace Parvane
