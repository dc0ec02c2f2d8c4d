/*
 * Keeps parts in an ordered vector, each either owned, so deleted with the container or on
 * removal, or observed, so dropped from the list by onOwnableDeleted when deleted elsewhere. The
 * vector's order is the order parts() yields and findPart searches.
 */
#include "dwf/opc/PartContainer.h"

#include <algorithm>

#include "ostrel/Exception.h"
#include "ostrel/VectorIterator.h"

using namespace Ostrel;

namespace Parvane {

OPCPartContainer::~OPCPartContainer() {
    std::vector<OPCPart*> oParts;
    // The list is moved out before deleting, so any onOwnableDeleted call a deletion triggers
    // finds an empty list instead of changing the vector being walked.
    oParts.swap(_oParts);
    for (OPCPart* p : oParts) {
        if (p->getOwner() == this) {
            delete p;
        } else {
            p->removeObserver(this);
        }
    }
}

void OPCPartContainer::_take(OPCPart* pPart, bool bOwn) {
    if (bOwn) {
        pPart->setOwner(this);
    } else {
        pPart->addObserver(this);
    }
}

void OPCPartContainer::addPart(OPCPart* pPart, bool bOwn) {
    if (pPart == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A valid part must be provided", "Parvane::OPCPartContainer::addPart");
    }
    // Duplicates are not checked; a part added twice is listed twice, and removePart takes out
    // only the first entry.
    _oParts.push_back(pPart);
    _take(pPart, bOwn);
}

bool OPCPartContainer::insertPart(OPCPart* pPart, OPCPart* pAfter, bool bOwn) {
    if (pPart == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"A valid part must be provided",
                     "Parvane::OPCPartContainer::insertPart");
    }
    // With parts [A, B], inserting C after A gives [A, C, B]; a null pAfter puts it before A.
    auto it = _oParts.begin();
    if (pAfter != nullptr) {
        it = std::find(_oParts.begin(), _oParts.end(), pAfter);
        if (it == _oParts.end()) {
            return false;
        }
        ++it;
    }
    _oParts.insert(it, pPart);
    _take(pPart, bOwn);
    return true;
}

bool OPCPartContainer::removePart(OPCPart* pPart, bool bDelete) {
    auto it = std::find(_oParts.begin(), _oParts.end(), pPart);
    if (it == _oParts.end()) {
        return false;
    }
    _oParts.erase(it);
    // Ownership is released first, so with bDelete false the caller gets back a part this
    // container no longer deletes.
    if (pPart->getOwner() == this) {
        pPart->releaseOwner(this, true);
        if (bDelete) {
            delete pPart;
        }
    } else {
        pPart->removeObserver(this);
    }
    return true;
}

OPCPartIterator* OPCPartContainer::parts() { return new DWFVectorIterator<OPCPart*>(_oParts); }

OPCPart* OPCPartContainer::findPart(const DWFString& zUri) {
    for (OPCPart* p : _oParts) {
        // Nameless parts are skipped because their uri() would throw.
        if (!p->name().empty() && p->uri() == zUri) {
            return p;
        }
    }
    return nullptr;
}

void OPCPartContainer::onOwnableDeleted(DWFOwnable* pOwnable) {
    auto it = std::find_if(_oParts.begin(), _oParts.end(),
                           [pOwnable](OPCPart* p) { return static_cast<DWFOwnable*>(p) == pOwnable; });
    if (it != _oParts.end()) {
        _oParts.erase(it);
    }
}

}  // namespace Parvane
