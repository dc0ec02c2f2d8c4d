#pragma once
// The byte output interface every writer in the library produces into.
#include <cstddef>

#include "ostrel/Core.h"

namespace Ostrel {

// Abstract sink of bytes. A stream handed another stream with an own flag deletes it.
class DWFOutputStream : virtual public OstrelMemory {
public:
    virtual ~DWFOutputStream() {}

    // Pushes buffered bytes on to the final destination.
    virtual void flush() = 0;

    // Takes nBytesToWrite bytes from pBuffer; returns how many were taken.
    virtual size_t write(const void* pBuffer, size_t nBytesToWrite) = 0;
};

}  // namespace Ostrel
