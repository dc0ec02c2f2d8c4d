#pragma once
// DWFPagingStrategyBase: decides which resident contents the memory manager pages out.
#include <cstdint>

#include "ostrel/Core.h"

namespace Ostrel {

class DWFMemoryManager;
class DWFInputAdapter;
class DWFOutputAdapter;

// A paging policy bound to a paging store. Called by the manager under its mutex.
class DWFPagingStrategyBase {
public:
    virtual ~DWFPagingStrategyBase() {}

    // Called when more than the high mark are resident: pages contents out.
    virtual void pageOut(DWFMemoryManager& rManager) = 0;
    // Called when the resident count falls below half the low mark.
    virtual void onLowUsage(DWFMemoryManager& rManager) = 0;

    // Page out when more than this many contents are resident.
    virtual std::uint32_t highMark() const = 0;
    // A page-out leaves this many resident.
    virtual std::uint32_t lowMark() const = 0;

    virtual void attach(DWFMemoryManager& rManager) = 0;
    virtual void detach() = 0;
    virtual bool isAttached() const = 0;

    // The paging store the strategy writes to and the holders read from.
    virtual DWFInputAdapter* inputAdapter() const = 0;
    virtual DWFOutputAdapter* outputAdapter() const = 0;
};

}  // namespace Ostrel
