#pragma once
// OPCPartContainer: an ordered list of parts, each owned or only observed.
#include <vector>

#include "dwf/opc/Part.h"
#include "ostrel/Iterator.h"
#include "ostrel/Owner.h"
#include "ostrel/String.h"

namespace Parvane {

// Iterator over parts; the caller deletes it.
typedef Ostrel::DWFIterator<OPCPart*> OPCPartIterator;

// Parts in order. An owned part is deleted with the container; an observed part deleted
// elsewhere leaves the list by itself.
class OPCPartContainer : public Ostrel::DWFOwner {
public:
    OPCPartContainer() {}
    // Stops observing the parts it does not own and deletes those it owns.
    ~OPCPartContainer() override;

    OPCPartContainer(const OPCPartContainer&) = delete;
    OPCPartContainer& operator=(const OPCPartContainer&) = delete;

    // Appends pPart, becoming its owner (bOwn) or an observer.
    void addPart(OPCPart* pPart, bool bOwn);
    // Inserts pPart right after pAfter (at the front for null); false when pAfter is absent.
    bool insertPart(OPCPart* pPart, OPCPart* pAfter, bool bOwn);
    // Takes pPart out (deleting an owned part when bDelete); false when absent.
    bool removePart(OPCPart* pPart, bool bDelete);
    // A new iterator over the parts in order.
    OPCPartIterator* parts();
    // The first part whose uri is zUri, or null.
    OPCPart* findPart(const Ostrel::DWFString& zUri);

    void onOwnableDeleted(Ostrel::DWFOwnable* pOwnable) override;

private:
    void _take(OPCPart* pPart, bool bOwn);

    std::vector<OPCPart*> _oParts;
};

}  // namespace Parvane
