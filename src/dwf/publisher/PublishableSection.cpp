/*
 * Implements the common part of publishable sections. It stores the section strings, takes an
 * object id from a new UUID at construction, and builds a section name from the type and that id.
 * It owns the coordinate systems while they are listed. The font and extra-resource hooks throw
 * DWFNotImplementedException here, so only subclasses that override them accept fonts or
 * resources. Iterators handed out are new objects that the caller deletes.
 */
#include "dwf/publisher/PublishableSection.h"

#include <algorithm>

#include "dwf/package/CoordinateSystem.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "ostrel/VectorIterator.h"

using Ostrel::DWFString;

namespace Parvane {

namespace {

// A fresh identifier in the plain 36-character form.
DWFString NewObjectID() {
    Ostrel::DWFUUID oUUID;
    return oUUID.next(false);
}

}  // namespace

DWFPublishableResource*& DWFPublishableSection::ResourceIterator::get() {
    if (!valid()) {
        OSTREL_THROW(Ostrel::DWFDoesNotExistException, u"No more elements",
                      "Parvane::DWFPublishableSection::ResourceIterator::get");
    }
    // valid() was checked first, so _iCurrent is below the size and the reference points into the
    // iterator's own copy, not the section's list.
    return _oResources[_iCurrent];
}

DWFPublishableSection::DWFPublishableSection(const DWFString& zType, const DWFString& zTitle,
                                             const DWFString& zSourceProvider,
                                             const DWFString& zSourceObjectID,
                                             const DWFString& zSourceHRef, const DWFString& zLabel)
    : _zType(zType), _zTitle(zTitle), _zSourceProvider(zSourceProvider),
      _zSourceObjectID(zSourceObjectID), _zSourceHRef(zSourceHRef), _zLabel(zLabel),
      _zLabelIconResourceID(), _zObjectID(NewObjectID()) {}

// Only systems still listed are freed. Those removed with bDelete false belong to the caller.
DWFPublishableSection::~DWFPublishableSection() {
    for (DWFCoordinateSystem* pSystem : _oCoordinateSystems) {
        delete pSystem;
    }
}

void DWFPublishableSection::embedFont(DWFEmbeddedFont*) {
    OSTREL_THROW(Ostrel::DWFNotImplementedException, u"Font embedding not supported by this object",
                  "Parvane::DWFPublishableSection::embedFont");
}

void DWFPublishableSection::addResource(DWFPublishableResource*) {
    OSTREL_THROW(Ostrel::DWFNotImplementedException, u"Additional resources are not supported by this object",
                  "Parvane::DWFPublishableSection::addResource");
}

DWFPublishableSection::ResourceIterator* DWFPublishableSection::getResources() {
    OSTREL_THROW(Ostrel::DWFNotImplementedException, u"Additional resources are not supported by this object",
                  "Parvane::DWFPublishableSection::getResources");
}

DWFString DWFPublishableSection::getSectionName() {
    // The new id is stored, so later calls return the same name as this one.
    if (_zObjectID.empty()) {
        _zObjectID = NewObjectID();
    }
    // With type com.velmora.dwf.Data and object id X, the name is com.velmora.dwf.Data_X.
    DWFString zName(_zType);
    zName.append(u"_");
    zName.append(_zObjectID);
    return zName;
}

Ostrel::DWFIterator<DWFCoordinateSystem*>* DWFPublishableSection::getCoordinateSystems() {
    return new Ostrel::DWFVectorIterator<DWFCoordinateSystem*>(_oCoordinateSystems);
}

void DWFPublishableSection::removeCoordinateSystem(DWFCoordinateSystem* pSystem, bool bDelete) {
    tCoordinateSystemList::iterator iSystem =
        std::find(_oCoordinateSystems.begin(), _oCoordinateSystems.end(), pSystem);
    // A pointer that is not in the list is neither erased nor deleted.
    if (iSystem == _oCoordinateSystems.end()) {
        return;
    }
    _oCoordinateSystems.erase(iSystem);
    // Without bDelete the system leaves the list and the destructor no longer frees it, so the
    // caller now owns it.
    if (bDelete) {
        delete pSystem;
    }
}

}  // namespace Parvane
