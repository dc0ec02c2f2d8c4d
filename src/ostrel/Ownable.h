#pragma once
// IDWFOwnable and DWFOwnable: an object with one owner and observers told of its deletion.
#include <set>

#include "ostrel/Core.h"
#include "ostrel/Owner.h"

namespace Ostrel {

// The interface of an object with one owner (the holder that deletes it) and any number of
// observers. Notices are plain virtual calls on the caller's thread.
class IDWFOwnable {
public:
    // Makes pOwner the owner (null: none); the previous owner is told it lost ownership and
    // stays an observer.
    virtual void setOwner(DWFOwner* pOwner) = 0;
    // Ends pOwner's ownership when it is the owner (bDropFromObservers: it stops observing
    // too); false when it was not the owner.
    virtual bool releaseOwner(DWFOwner* pOwner, bool bDropFromObservers) = 0;
    virtual DWFOwner* getOwner() = 0;
    virtual void addObserver(DWFOwner* pObserver) = 0;
    // False, keeping it, when pObserver is the owner.
    virtual bool removeObserver(DWFOwner* pObserver) = 0;
    virtual ~IDWFOwnable() {}
};

// The common implementation. Every derived class calls _notifyDelete first in its own
// destructor, while the object is still whole; this destructor sends nothing.
class DWFOwnable : public IDWFOwnable, virtual public OstrelMemory {
public:
    DWFOwnable() : _pOwner(nullptr) {}
    ~DWFOwnable() override {}

    void setOwner(DWFOwner* pOwner) override;
    bool releaseOwner(DWFOwner* pOwner, bool bDropFromObservers) override;
    DWFOwner* getOwner() override { return _pOwner; }
    void addObserver(DWFOwner* pObserver) override;
    bool removeObserver(DWFOwner* pObserver) override;

protected:
    // Tells every observer other than the owner, once, in observer order, that this object
    // is being deleted. An observer may remove itself or others while it is told.
    void _notifyDelete();

private:
    DWFOwner* _pOwner;
    std::set<DWFOwner*> _oObservers;  // ordered by address; includes the owner
};

}  // namespace Ostrel
