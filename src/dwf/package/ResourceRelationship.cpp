/*
 * Builds the typed links between resources. A link is made either from a related resource or from
 * an object id, or it is filled in from the attributes of a "Relationship" element. resourceID
 * then works out which object id the link points to, preferring the link's own id over the related
 * resource's.
 */
#include "dwf/package/ResourceRelationship.h"

#include "dwf/package/Resource.h"
#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

DWFResourceRelationship::DWFResourceRelationship() : _pResource(nullptr) {}

DWFResourceRelationship::DWFResourceRelationship(DWFResource* pResource, const DWFString& zType)
    : _pResource(pResource), _zType(zType) {}

DWFResourceRelationship::DWFResourceRelationship(const DWFString& zObjectID, const DWFString& zType)
    : _pResource(nullptr), _zObjectID(zObjectID), _zType(zType) {}

void DWFResourceRelationship::parseAttributeList(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided",
                     "Parvane::DWFResourceRelationship::parseAttributeList");
    }
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    // An attribute that is absent leaves the earlier value in place, so a repeated call overwrites
    // only the attributes it finds.
    if (const char* z = oAttributes.find(DWFXMLVocabulary::Attribute::objectId)) {
        _zObjectID = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(DWFXMLVocabulary::Attribute::type)) {
        _zType = DWFAttributeList::Text(z);
    }
}

DWFString DWFResourceRelationship::resourceID() const {
    if (!_zObjectID.empty()) {
        return _zObjectID;
    }
    // An empty own id falls back to the related resource. A related resource whose object id is
    // empty counts as giving no id, so the call throws.
    if (_pResource != nullptr && !_pResource->objectID().empty()) {
        return _pResource->objectID();
    }
    OSTREL_THROW(DWFInvalidArgumentException, u"No ObjectID or resource provided",
                 "Parvane::DWFResourceRelationship::resourceID");
}

}  // namespace Parvane
