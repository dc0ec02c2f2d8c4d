#include "ostrel/Ownable.h"

#include <vector>

namespace Ostrel {

void DWFOwnable::setOwner(DWFOwner* pOwner) {
    if (pOwner == _pOwner) {
        return;
    }
    if (_pOwner != nullptr) {
        _pOwner->onOwnershipLost(this);
    }
    _pOwner = pOwner;
    if (pOwner != nullptr) {
        _oObservers.insert(pOwner);
    }
}

bool DWFOwnable::releaseOwner(DWFOwner* pOwner, bool bDropFromObservers) {
    if (_pOwner == nullptr || pOwner != _pOwner) {
        return false;
    }
    if (bDropFromObservers) {
        _oObservers.erase(pOwner);
    }
    pOwner->onOwnershipLost(this);
    _pOwner = nullptr;
    return true;
}

void DWFOwnable::addObserver(DWFOwner* pObserver) {
    // A null observer would only be called at deletion time; there is nobody to tell.
    if (pObserver == nullptr || pObserver == _pOwner) {
        return;
    }
    _oObservers.insert(pObserver);
}

bool DWFOwnable::removeObserver(DWFOwner* pObserver) {
    if (pObserver == _pOwner) {
        return false;
    }
    _oObservers.erase(pObserver);
    return true;
}

void DWFOwnable::_notifyDelete() {
    // Walk a copy and tell only those still observing: an observer that removes the next
    // one from the live set while being told would otherwise leave the walk on a freed node.
    const std::vector<DWFOwner*> oToTell(_oObservers.begin(), _oObservers.end());
    for (DWFOwner* pObserver : oToTell) {
        if (pObserver != _pOwner && _oObservers.count(pObserver) != 0) {
            pObserver->onOwnableDeleted(this);
        }
    }
}

}  // namespace Ostrel
