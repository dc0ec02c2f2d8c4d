#pragma once
// DWFInputAdapter: the reading face of the paging store.
#include <cstdint>
#include <vector>

#include "ostrel/Core.h"

namespace Ostrel {

// Source of the byte images of paged-out contents, looked up by their store key.
class DWFInputAdapter {
public:
    virtual ~DWFInputAdapter() {}

    // Replaces rBuffer with the bytes stored under nKey (an empty blob gives an empty buffer).
    virtual void load(std::uint32_t nKey, std::vector<unsigned char>& rBuffer) = 0;
};

}  // namespace Ostrel
