#pragma once
// Lookups over the content's id maps (skip lists keyed by id text), shared by the content's
// building and loading code.
#include <memory>
#include <type_traits>
#include <vector>

#include "ostrel/Exception.h"
#include "ostrel/String.h"

namespace Parvane {
namespace contentmaps {

// The values of an id map, in id order.
template <class M>
auto valuesOf(M& rMap) -> std::vector<typename std::remove_reference<decltype(rMap.iterator()->value())>::type> {
    typedef typename std::remove_reference<decltype(rMap.iterator()->value())>::type V;
    std::vector<V> oValues;
    std::unique_ptr<typename std::remove_pointer<decltype(rMap.iterator())>::type> pIterator(rMap.iterator());
    if (!pIterator) {
        OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate iterator", "Parvane::DWFContent");
    }
    for (; pIterator->valid(); pIterator->next()) {
        oValues.push_back(pIterator->value());
    }
    return oValues;
}

// The element filed under zId, or null.
template <class M>
auto findIn(M& rMap, const Ostrel::DWFString& zId)
    -> typename std::remove_reference<decltype(*rMap.find(zId))>::type {
    auto* ppValue = rMap.find(zId);
    return ppValue ? *ppValue : nullptr;
}

}  // namespace contentmaps
}  // namespace Parvane
