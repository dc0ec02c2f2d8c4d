/*
 * Holds one coordinate system record (type code, origin, row-by-row 3 by 3 rotation, name, id) and
 * moves it to and from XML attributes. parseAttributeList overwrites only the fields whose
 * attributes are present, so each absent attribute keeps the value set by the constructor or an
 * earlier parse. serializeXML writes every field, fixes an id on the first write, then writes the
 * inherited properties inside the same element. Copying goes through _copyFrom, which touches the
 * five record fields and leaves each side's properties as they were.
 */
#include "dwf/package/CoordinateSystem.h"

#include <cstring>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

using A = DWFXMLVocabulary::Attribute;

namespace {

// The identity rotation, row by row: ones at positions 0, 4 and 8, the diagonal of a 3 by 3
// matrix.
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

DWFCoordinateSystem::DWFCoordinateSystem() : _eType(ePublished), _adOrigin{0.0, 0.0, 0.0} {
    std::memcpy(_adRotation, kIdentity, sizeof(_adRotation));
}

DWFCoordinateSystem::DWFCoordinateSystem(int eType, const double* pOrigin, const double* pRotation,
                                         const DWFString& zName, const DWFString& zId)
    : _eType(eType), _adOrigin{0.0, 0.0, 0.0}, _zName(zName), _zId(zId) {
    // The identity goes in first, so a null pRotation still leaves a usable rotation; a non-null
    // pRotation must reach 9 doubles and a non-null pOrigin 3.
    std::memcpy(_adRotation, kIdentity, sizeof(_adRotation));
    if (pOrigin != nullptr) {
        std::memcpy(_adOrigin, pOrigin, sizeof(_adOrigin));
    }
    if (pRotation != nullptr) {
        std::memcpy(_adRotation, pRotation, sizeof(_adRotation));
    }
}

// The bases are default-constructed rather than copied, so the new object starts with no
// properties of its own.
DWFCoordinateSystem::DWFCoordinateSystem(const DWFCoordinateSystem& rOther)
    : DWFPropertyContainer(), DWFXMLBuildable(), DWFXMLSerializable() {
    _copyFrom(rOther);
}

DWFCoordinateSystem& DWFCoordinateSystem::operator=(const DWFCoordinateSystem& rOther) {
    if (this != &rOther) {
        _copyFrom(rOther);
    }
    return *this;
}

void DWFCoordinateSystem::_copyFrom(const DWFCoordinateSystem& rOther) {
    _eType = rOther._eType;
    std::memcpy(_adOrigin, rOther._adOrigin, sizeof(_adOrigin));
    std::memcpy(_adRotation, rOther._adRotation, sizeof(_adRotation));
    _zName = rOther._zName;
    _zId = rOther._zId;
}

void DWFCoordinateSystem::parseAttributeList(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided",
                     "Parvane::DWFCoordinateSystem::parseAttributeList");
    }
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    if (const char* z = oAttributes.find(A::type)) {
        // Only the exact, case-sensitive text "published" gives ePublished; any other text,
        // "Published" included, gives eMarkedUp.
        _eType = std::strcmp(z, "published") == 0 ? ePublished : eMarkedUp;
    }
    if (const char* z = oAttributes.find(A::originX)) {
        // Each origin component is read as a single double into its own slot, so one axis can be
        // given without the others.
        DWFAttributeList::Doubles(z, &_adOrigin[0], 1);
    }
    if (const char* z = oAttributes.find(A::originY)) {
        DWFAttributeList::Doubles(z, &_adOrigin[1], 1);
    }
    if (const char* z = oAttributes.find(A::originZ)) {
        DWFAttributeList::Doubles(z, &_adOrigin[2], 1);
    }
    if (const char* z = oAttributes.find(A::rotation)) {
        // Nine doubles fill the rotation in row order.
        DWFAttributeList::Doubles(z, _adRotation, 9);
    }
    if (const char* z = oAttributes.find(A::name)) {
        _zName = DWFAttributeList::Text(z);
    }
    if (const char* z = oAttributes.find(A::id)) {
        _zId = DWFAttributeList::Text(z);
    }
}

void DWFCoordinateSystem::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    rSerializer.startElement(DWFXMLVocabulary::Element::CoordinateSystem,
                             (nFlags & eDescriptor) ? namespaceXML(nFlags) : DWFString());
    rSerializer.addAttribute(A::type, DWFString(_eType == ePublished ? u"published" : u"markedup"));
    rSerializer.addAttribute(A::originX, _adOrigin[0]);
    rSerializer.addAttribute(A::originY, _adOrigin[1]);
    rSerializer.addAttribute(A::originZ, _adOrigin[2]);
    rSerializer.addAttribute(A::rotation, _adRotation, 9);
    rSerializer.addAttribute(A::name, _zName);
    // The generated id is stored, so later writes of the same object repeat it instead of making a
    // new one each time.
    if (_zId.empty()) {
        _zId = rSerializer.nextUUID(true);
    }
    rSerializer.addAttribute(A::id, _zId);
    // Properties are written inside this element, with the eElementOpen bit cleared from the
    // caller's flags, before the element is closed.
    getSerializable().serializeXML(rSerializer, nFlags & ~unsigned(eElementOpen));
    rSerializer.endElement();
}

}  // namespace Parvane
