/*
 * Implements the presentation's id rule, its attribute parsing and its XML output; both forms of
 * serializeXML end in the view container's serializer, which writes the views. An id left empty is
 * filled from the serializer's next UUID the first time the presentation form is written and kept
 * in _zId, so every later write reuses that same id.
 */
#include "dwf/presentation/ContentPresentation.h"

#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/utility/ExactAttributes.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

DWFContentPresentation::DWFContentPresentation(const DWFString& zLabel, const DWFString& zId)
    : _zId(zId), _zLabel(zLabel), _pContainer(nullptr) {}

DWFContentPresentation::~DWFContentPresentation() {
    // Notifying here rather than in a base destructor keeps the dynamic type a
    // DWFContentPresentation, so a container's onOwnableDeleted can still cast to it and drop it
    // from its list.
    _notifyDelete();
}

void DWFContentPresentation::setID(const DWFString& zId) {
    if (zId.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A null id cannot be assigned to a content presentation",
                     "Parvane::DWFContentPresentation::setID");
    }
    _zId = zId;
}

void DWFContentPresentation::parseAttributeList(const char** ppAttributeList) {
    DWFExactAttributes::require(ppAttributeList, "Parvane::DWFContentPresentation::parseAttributeList");
    if (const char* z = DWFExactAttributes::find(ppAttributeList, DWFXMLVocabulary::Attribute::id)) {
        // Going through setID means an empty "id" attribute throws instead of clearing the id.
        setID(DWFString(z));
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, DWFXMLVocabulary::Attribute::label)) {
        setLabel(DWFString(z));
    }
}

void DWFContentPresentation::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Without the ePresentation flag only the views are written, with no Presentation element
    // around them and no id generated.
    if ((nFlags & ePresentation) == 0) {
        _viewListSerializer().serializeXML(rSerializer, nFlags);
        return;
    }
    rSerializer.startElement(DWFXMLVocabulary::Element::Presentation);
    // The id is assigned before any attribute is added so that the "id" attribute is never written
    // empty.
    if (_zId.empty()) {
        _zId = rSerializer.nextUUID(true);
    }
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::id, _zId);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::label, _zLabel);
    _viewListSerializer().serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

}  // namespace Parvane
