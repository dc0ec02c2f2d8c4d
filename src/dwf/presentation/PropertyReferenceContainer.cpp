/*
 * Owns property references in insertion order and deletes every one of them when it is destroyed.
 * A new reference whose non-empty id matches a held one takes that reference's position, and the
 * held one is deleted. The nested _Serializer keeps a reference back to its container. It writes
 * the current vector through DWFWriteList, so the container must not be copied.
 */
#include "dwf/presentation/PropertyReferenceContainer.h"

#include <algorithm>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/PropertyReference.h"
#include "dwf/presentation/utility/ListWriter.h"
#include "ostrel/Exception.h"
#include "ostrel/VectorIterator.h"

using namespace Ostrel;

namespace Parvane {

// The serializer only stores a reference to this container here; it reads the vector later, when
// it writes.
DWFPropertyReferenceContainer::DWFPropertyReferenceContainer() : _oReferenceSerializer(*this) {}

DWFPropertyReferenceContainer::~DWFPropertyReferenceContainer() {
    for (DWFPropertyReference* pReference : _oReferences) {
        delete pReference;
    }
}

void DWFPropertyReferenceContainer::addPropertyReference(DWFPropertyReference* pReference) {
    if (pReference == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A non-null property reference must be provided",
                     "Parvane::DWFPropertyReferenceContainer::addPropertyReference");
    }
    // Holding the same pointer twice would delete it twice in the destructor, so a repeat add does
    // nothing.
    if (std::find(_oReferences.begin(), _oReferences.end(), pReference) != _oReferences.end()) {
        return;
    }
    // Empty ids never match, so references without an id are always appended.
    if (!pReference->getID().empty()) {
        for (DWFPropertyReference*& rHeld : _oReferences) {
            if (rHeld->getID() == pReference->getID()) {
                DWFPropertyReference* pHeld = rHeld;
                // For example, with [a(id "x"), b], adding c(id "x") gives [c, b], and a is
                // deleted.
                rHeld = pReference;
                delete pHeld;
                return;
            }
        }
    }
    _oReferences.push_back(pReference);
}

DWFPropertyReferenceContainer::tPropertyReferenceIterator* DWFPropertyReferenceContainer::getPropertyReferences() {
    return new DWFVectorIterator<DWFPropertyReference*>(_oReferences);
}

void DWFPropertyReferenceContainer::removePropertyReference(DWFPropertyReference* pReference, bool bDelete) {
    // No null is ever held, since add rejects null, so std::remove finds nothing for null. When
    // iEnd equals end, nothing matched.
    std::vector<DWFPropertyReference*>::iterator iEnd =
        std::remove(_oReferences.begin(), _oReferences.end(), pReference);
    if (pReference == nullptr || iEnd == _oReferences.end()) {
        return;
    }
    // Only a pointer that was actually held is deleted below.
    _oReferences.erase(iEnd, _oReferences.end());
    if (bDelete) {
        delete pReference;
    }
}

void DWFPropertyReferenceContainer::_Serializer::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The lambda reads the container's vector by index during the write.
    DWFWriteList(rSerializer, nFlags, *this, DWFXMLVocabulary::Element::PropertyReferences,
                 _rContainer._oReferences.size(), [this](std::size_t i) { return _rContainer._oReferences[i]; });
}

}  // namespace Parvane
