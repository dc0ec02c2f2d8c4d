/*
 * Keeps a container's presentations in order and keyed by id, each either owned (the container is
 * its owner) or only observed. addPresentation replaces a held presentation with the same id in
 * place; removePresentation and the destructor delete an owned one or stop observing a borrowed
 * one, and onOwnableDeleted drops a borrowed one its owner deletes. Each presentation's
 * _pContainer is set while it is held and cleared whenever it leaves.
 */
#include "dwf/presentation/ContentPresentationContainer.h"

#include "dwf/package/XMLVocabulary.h"
#include "dwf/presentation/ContentPresentation.h"
#include "dwf/presentation/utility/ListWriter.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

DWFContentPresentationContainer::DWFContentPresentationContainer() : _oPresentationSerializer(*this) {}

DWFContentPresentationContainer::~DWFContentPresentationContainer() {
    // A destructor must not throw, so errors while disposing are swallowed.
    try {
        _oPresentations.clear([this](DWFContentPresentation* pPresentation) {
            pPresentation->_pContainer = nullptr;
            _dispose(pPresentation);
        });
    } catch (...) {
    }
}

// Losing ownership changes nothing here: the presentation stays listed and is only observed from
// then on.
void DWFContentPresentationContainer::onOwnershipLost(DWFOwnable* /*pOwnable*/) {}

void DWFContentPresentationContainer::onOwnableDeleted(DWFOwnable* pOwnable) {
    if (DWFContentPresentation* pPresentation = dynamic_cast<DWFContentPresentation*>(pOwnable)) {
        // The back pointer is cleared only for a presentation actually listed, so one this
        // container never held is left alone.
        if (_oPresentations.remove(pPresentation)) {
            pPresentation->_pContainer = nullptr;
        }
    }
}

void DWFContentPresentationContainer::_dispose(DWFContentPresentation* pPresentation) {
    // Ownership is read from the presentation at disposal time, since a later addPresentation may
    // have changed it.
    if (pPresentation->getOwner() == this) {
        delete pPresentation;
    } else {
        pPresentation->removeObserver(this);
    }
}

void DWFContentPresentationContainer::addPresentation(DWFContentPresentation* pPresentation, bool bOwn) {
    if (pPresentation == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A non-null presentation must be provided",
                     "Parvane::DWFContentPresentationContainer::addPresentation");
    }
    // Ownership or observation is set before the duplicate check, so adding a held, only observed
    // presentation again with bOwn true makes the container its owner.
    if (bOwn) {
        pPresentation->setOwner(this);
    } else {
        pPresentation->addObserver(this);
    }
    if (_oPresentations.holds(pPresentation)) {
        return;
    }
    const DWFString zId = pPresentation->getID();
    std::size_t nPosition = _oPresentations.size();
    // With A, B, C held and a new D sharing B's id, D takes position 1 and B is deleted or
    // unobserved, leaving A, D, C.
    DWFContentPresentation* pHeld = _oPresentations.heldUnder(zId);
    if (pHeld != nullptr) {
        nPosition = _oPresentations.position(pHeld);
        _oPresentations.remove(pHeld);
        pHeld->_pContainer = nullptr;
        _dispose(pHeld);
    }
    pPresentation->_pContainer = this;
    _oPresentations.insert(pPresentation, nPosition, zId);
}

DWFContentPresentationContainer::tPresentationConstIterator* DWFContentPresentationContainer::getPresentations()
    const {
    return _oPresentations.constIterator();
}

DWFContentPresentationContainer::tPresentationIterator* DWFContentPresentationContainer::getPresentations() {
    return _oPresentations.iterator();
}

void DWFContentPresentationContainer::removePresentation(DWFContentPresentation* pPresentation, bool bDelete) {
    if (pPresentation == nullptr || !_oPresentations.remove(pPresentation)) {
        return;
    }
    // Cleared so that nodes of a removed presentation never lead to a container it has left.
    pPresentation->_pContainer = nullptr;
    if (pPresentation->getOwner() == this) {
        if (bDelete) {
            delete pPresentation;
        } else {
            // Released rather than deleted, so the caller becomes responsible for it.
            pPresentation->releaseOwner(this, true);
        }
    } else {
        pPresentation->removeObserver(this);
    }
}

void DWFContentPresentationContainer::_Serializer::serializeXML(DWFXMLSerializer& rSerializer,
                                                                unsigned int nFlags) {
    // Elements are written in held order, so a replacement keeps the place of the one it replaced.
    DWFWriteList(rSerializer, nFlags, *this, DWFXMLVocabulary::Element::Presentations,
                 _rContainer._oPresentations.size(),
                 [this](std::size_t i) { return _rContainer._oPresentations.at(i); });
}

}  // namespace Parvane
