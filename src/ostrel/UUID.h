#pragma once
// Sequences of identifiers: one random UUID, then the same UUID counting up.
#include "ostrel/Core.h"
#include "ostrel/String.h"

namespace Ostrel {

// One way of making UUIDs and their texts.
class DWFUUIDImpl {
public:
    virtual ~DWFUUIDImpl() {}
    // A copy that produces its own sequence.
    virtual DWFUUIDImpl* clone() const = 0;
    // The current identifier's text, 22-character squashed form when bSquash is set.
    virtual const DWFString& uuid(bool bSquash) = 0;
    // The next identifier's text.
    virtual const DWFString& next(bool bSquash) = 0;
};

// Identifier source: the first request draws a random UUID; every next() adds one
// to its first 32-bit field. Texts are "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
// or 22 characters of squashed Base64 of the 16 bytes (numeric fields little-endian).
class DWFUUID : virtual public OstrelMemory {
public:
    DWFUUID();
    virtual ~DWFUUID();

    DWFUUID(const DWFUUID&) = delete;
    DWFUUID& operator=(const DWFUUID&) = delete;

    // The current identifier's text (drawn on first use).
    const DWFString& uuid(bool bSquash);
    // The next identifier's text.
    const DWFString& next(bool bSquash);

private:
    DWFUUIDImpl* _impl();

    DWFUUIDImpl* _pImpl;
};

}  // namespace Ostrel
