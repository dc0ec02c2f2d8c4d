#pragma once
// DWFOutputAdapter: the writing face of the paging store.
#include <cstddef>
#include <cstdint>

#include "ostrel/Core.h"

namespace Ostrel {

// Sink of the byte images of paged-out contents. A batch of saves is bracketed by
// begin and commit so the store writes it at once; rollback abandons the batch.
class DWFOutputAdapter {
public:
    virtual ~DWFOutputAdapter() {}

    // Stores nBytes bytes under nKey, replacing what was stored there; nKey 0 asks for a
    // new key. Returns the key used.
    virtual std::uint32_t save(const void* pBytes, std::size_t nBytes, std::uint32_t nKey) = 0;

    // Starts a batch. The default does nothing.
    virtual void begin() {}
    // Makes the batch permanent; raises when it could not. The default does nothing.
    virtual void commit() {}
    // Abandons the batch, restoring the images it replaced; never raises. The default does nothing.
    virtual void rollback() noexcept {}
};

}  // namespace Ostrel
