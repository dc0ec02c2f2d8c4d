#pragma once
// The byte input interface every reader in the library consumes.
#include <cstddef>
#include <sys/types.h>

#include "ostrel/Core.h"

namespace Ostrel {

// Abstract source of bytes. Filters are built by chaining one input stream in
// front of another; a stream handed another stream with an own flag deletes it.
class DWFInputStream : virtual public OstrelMemory {
public:
    virtual ~DWFInputStream() {}

    // Bytes that can still be read.
    virtual size_t available() const = 0;

    // Copies up to nBytesToRead bytes into pBuffer; returns the count copied, 0 at the end.
    virtual size_t read(void* pBuffer, size_t nBytesToRead) = 0;

    // Moves the read position (eOrigin as in the C library: 0 start, 1 current,
    // 2 end) and returns the position before the move.
    virtual off_t seek(int eOrigin, off_t nOffset) = 0;
};

}  // namespace Ostrel
