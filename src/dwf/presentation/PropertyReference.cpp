/*
 * Validates and stores a property reference: a name, a category and a label, narrowed by at most
 * one of a property set id or a schema id. It fills the reference from parser attributes and
 * writes it as an empty PropertyReference element. Each setter checks its arguments before
 * changing any field, so a call that throws leaves the earlier reference in place.
 * parseAttributeList picks exactly one setter for the narrowing fields. serializeXML gives an
 * empty id the serializer's next identifier and keeps it.
 */
#include "dwf/presentation/PropertyReference.h"

#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/utility/ExactAttributes.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Short alias for the vocabulary's attribute names used below.
typedef DWFXMLVocabulary::Attribute A;

// zFunction names the calling setter in the exception. The id-taking setters call this after their
// own id check, so an empty id is reported before an empty name.
void requireName(const DWFString& zName, const char* zFunction) {
    if (zName.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A non-null property name must be provided", zFunction);
    }
}

}  // namespace

DWFPropertyReference::DWFPropertyReference(const DWFString& zId) : _zId(zId) {}

// Both ids are cleared below so that at most one narrowing survives. For example, after
// setReferenceWithSetID("s1", ...), a call to setReference(...) drops "s1".
void DWFPropertyReference::setReference(const DWFString& zName, const DWFString& zCategory,
                                        const DWFString& zLabel) {
    requireName(zName, "Parvane::DWFPropertyReference::setReference");
    _zName = zName;
    _zCategory = zCategory;
    _zLabel = zLabel;
    _zSetID.clear();
    _zSchemaID.clear();
}

void DWFPropertyReference::setReferenceWithSetID(const DWFString& zSetID, const DWFString& zName,
                                                 const DWFString& zCategory, const DWFString& zLabel) {
    // All checks come before any assignment, so a throw leaves every field unchanged.
    if (zSetID.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A non-null property set id must be provided",
                     "Parvane::DWFPropertyReference::setReferenceWithSetID");
    }
    requireName(zName, "Parvane::DWFPropertyReference::setReferenceWithSetID");
    _zSetID = zSetID;
    _zName = zName;
    _zCategory = zCategory;
    _zLabel = zLabel;
    _zSchemaID.clear();
}

void DWFPropertyReference::setReferenceWithSchemaID(const DWFString& zSchemaID, const DWFString& zName,
                                                    const DWFString& zCategory, const DWFString& zLabel) {
    if (zSchemaID.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A non-null property schema id must be provided",
                     "Parvane::DWFPropertyReference::setReferenceWithSchemaID");
    }
    requireName(zName, "Parvane::DWFPropertyReference::setReferenceWithSchemaID");
    _zSchemaID = zSchemaID;
    _zName = zName;
    _zCategory = zCategory;
    _zLabel = zLabel;
    _zSetID.clear();
}

void DWFPropertyReference::parseAttributeList(const char** ppAttributeList) {
    DWFExactAttributes::require(ppAttributeList, "Parvane::DWFPropertyReference::parseAttributeList");
    // The id is applied before the setters run, so it stays changed even if the setter call below
    // throws.
    if (const char* z = DWFExactAttributes::find(ppAttributeList, A::id)) {
        setID(DWFString(z));
    }
    const char* zSetID = DWFExactAttributes::find(ppAttributeList, A::setId);
    const char* zSchemaID = DWFExactAttributes::find(ppAttributeList, A::schemaId);
    const char* zName = DWFExactAttributes::find(ppAttributeList, A::name);
    const char* zCategory = DWFExactAttributes::find(ppAttributeList, A::category);
    const char* zLabel = DWFExactAttributes::find(ppAttributeList, A::label);
    // A missing name becomes empty, which makes the chosen setter throw in requireName. A missing
    // category or label just stays empty.
    const DWFString oName(zName ? zName : "");
    const DWFString oCategory(zCategory ? zCategory : "");
    const DWFString oLabel(zLabel ? zLabel : "");
    // Presence alone decides the branch. An element carrying both setId and schemaId keeps the set
    // id, and the setter clears the schema id. A setId attribute with empty text is still non-null
    // here, so setReferenceWithSetID throws.
    if (zSetID) {
        setReferenceWithSetID(DWFString(zSetID), oName, oCategory, oLabel);
    } else if (zSchemaID) {
        setReferenceWithSchemaID(DWFString(zSchemaID), oName, oCategory, oLabel);
    } else {
        setReference(oName, oCategory, oLabel);
    }
}

void DWFPropertyReference::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Without the presentation form nothing is written, and no id is assigned.
    if ((nFlags & ePresentation) == 0) {
        return;
    }
    // eElementOpen means the caller has already started the element, so only the attributes are
    // added here.
    const bool bOpen = (nFlags & eElementOpen) == 0;
    if (bOpen) {
        rSerializer.startElement(DWFXMLVocabulary::Element::PropertyReference);
    }
    // The generated id is stored, so later writes of this reference reuse it.
    if (_zId.empty()) {
        _zId = rSerializer.nextUUID(true);
    }
    rSerializer.addAttribute(A::id, _zId);
    // Every field is handed to the serializer, empty ones included, in a fixed order.
    rSerializer.addAttribute(A::setId, _zSetID);
    rSerializer.addAttribute(A::schemaId, _zSchemaID);
    rSerializer.addAttribute(A::name, _zName);
    rSerializer.addAttribute(A::category, _zCategory);
    rSerializer.addAttribute(A::label, _zLabel);
    if (bOpen) {
        rSerializer.endElement();
    }
}

}  // namespace Parvane
