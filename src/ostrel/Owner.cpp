/*
 * Gives both ownership notices empty bodies, so overriding either is optional.
 */
#include "ostrel/Owner.h"

namespace Ostrel {

void DWFOwner::onOwnershipLost(DWFOwnable*) {}

void DWFOwner::onOwnableDeleted(DWFOwnable*) {}

}  // namespace Ostrel
