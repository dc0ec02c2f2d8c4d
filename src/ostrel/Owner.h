#pragma once
// DWFOwner: the receiving side of ownership notices.
#include "ostrel/Core.h"

namespace Ostrel {

class DWFOwnable;

// Told when it loses ownership of an object and, as an observer, when an object it watches
// is being deleted. Both notices do nothing by default; holders that keep indexes of
// ownables override them (mark overrides with override, so a misspelt notice fails to build).
class DWFOwner : virtual public OstrelMemory {
public:
    virtual ~DWFOwner() {}

    // pOwnable has a new owner, or was released by this one.
    virtual void onOwnershipLost(DWFOwnable* pOwnable);
    // pOwnable is being deleted: forget it; it may only be read during this call.
    virtual void onOwnableDeleted(DWFOwnable* pOwnable);
};

}  // namespace Ostrel
