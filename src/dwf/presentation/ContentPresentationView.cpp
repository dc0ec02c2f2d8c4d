/*
 * Keeps a view's id, label and property source, and writes the view. setPropertySetID and
 * setPropertySchemaID each empty the other id, so at most one is non-empty, and a throwing call
 * changes nothing. parseAttributeList applies parsed values through the setters, so their checks
 * hold for read input too. serializeXML in presentation form writes a "View" element, giving it an
 * id from the serializer when it has none, then its property references and nodes; other forms go
 * straight to those two lists.
 */
#include "dwf/presentation/ContentPresentationView.h"

#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/utility/ExactAttributes.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {
typedef DWFXMLVocabulary::Attribute A;
}

DWFContentPresentationView::DWFContentPresentationView(const DWFString& zLabel, const DWFString& zId)
    : _zId(zId), _zLabel(zLabel), _bUseDefaultPropertyIfMissing(false), _bHidden(false), _pContainer(nullptr) {}

void DWFContentPresentationView::setID(const DWFString& zId) {
    // Checked before the assignment, so a failed call keeps the old id.
    if (zId.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A null id cannot be assigned to a content presentation view",
                     "Parvane::DWFContentPresentationView::setID");
    }
    _zId = zId;
}

void DWFContentPresentationView::setPropertySetID(const DWFString& zSetID, bool bUseDefaultPropertyIfMissing) {
    if (zSetID.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Property Set ID cannot be NULL",
                     "Parvane::DWFContentPresentationView::setPropertySetID");
    }
    _zSetID = zSetID;
    // Emptying the schema id keeps only one property source.
    _zSchemaID.clear();
    _bUseDefaultPropertyIfMissing = bUseDefaultPropertyIfMissing;
}

void DWFContentPresentationView::setPropertySchemaID(const DWFString& zSchemaID, bool bUseDefaultPropertyIfMissing) {
    if (zSchemaID.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Property Schema ID cannot be NULL",
                     "Parvane::DWFContentPresentationView::setPropertySchemaID");
    }
    _zSchemaID = zSchemaID;
    _zSetID.clear();
    _bUseDefaultPropertyIfMissing = bUseDefaultPropertyIfMissing;
}

void DWFContentPresentationView::parseAttributeList(const char** ppAttributeList) {
    DWFExactAttributes::require(ppAttributeList, "Parvane::DWFContentPresentationView::parseAttributeList");
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::id)) {
        setID(DWFString(z));
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::label)) {
        setLabel(DWFString(z));
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::hidden)) {
        setHidden(DWFExactAttributes::isTrue(z));
    }
    // Looked up once for both branches, whose defaults differ. Example: setId="S" and schemaId="K"
    // without the flag set S with true, then K with false, leaving schema id K, an empty set id
    // and the flag false.
    const char* zUseDefault = DWFExactAttributes::find(ppAttributeList, A::useDefaultPropertyIfMissing);
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::setId)) {
        setPropertySetID(DWFString(z), zUseDefault ? DWFExactAttributes::isTrue(zUseDefault) : true);
    }
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::schemaId)) {
        setPropertySchemaID(DWFString(z), zUseDefault ? DWFExactAttributes::isTrue(zUseDefault) : false);
    }
}

void DWFContentPresentationView::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if ((nFlags & ePresentation) == 0) {
        _propertyReferenceListSerializer().serializeXML(rSerializer, nFlags);
        _nodeListSerializer().serializeXML(rSerializer, nFlags);
        return;
    }
    rSerializer.startElement(DWFXMLVocabulary::Element::View);
    if (_zId.empty()) {
        // The generated id is stored, so later writes repeat the same id.
        _zId = rSerializer.nextUUID(true);
    }
    rSerializer.addAttribute(A::id, _zId);
    rSerializer.addAttribute(A::label, _zLabel);
    rSerializer.addAttribute(A::setId, _zSetID);
    rSerializer.addAttribute(A::schemaId, _zSchemaID);
    // The flag is written only when a set or schema id exists.
    if (!_zSetID.empty() || !_zSchemaID.empty()) {
        rSerializer.addAttribute(A::useDefaultPropertyIfMissing,
                                 DWFString(_bUseDefaultPropertyIfMissing ? "true" : "false"));
    }
    // Written only when true; a view read without "hidden" keeps its default of false.
    if (_bHidden) {
        rSerializer.addAttribute(A::hidden, DWFString("true"));
    }
    // References come before nodes inside "View", matching the non-presentation branch's order.
    _propertyReferenceListSerializer().serializeXML(rSerializer, nFlags);
    _nodeListSerializer().serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

}  // namespace Parvane
