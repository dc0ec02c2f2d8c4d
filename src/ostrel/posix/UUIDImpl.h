#pragma once
// UUIDs drawn from the operating system's random source.
#include <cstdint>

#include "ostrel/UUID.h"

namespace Ostrel {

// Takes a random (version 4) UUID on its first request and counts its first
// 32-bit field up by one on each next(); starts over from a fresh UUID when that
// field reaches 0xFFFFFFEE.
class DWFUUIDImpl_POSIX : public DWFUUIDImpl, virtual public OstrelMemory {
public:
    DWFUUIDImpl_POSIX();
    ~DWFUUIDImpl_POSIX() override {}

    // Same UUID bytes but no text: the clone's first request draws a new UUID.
    DWFUUIDImpl* clone() const override;
    // Raises DWFNotImplementedException "Failed to acquire UUID" when no random bytes can be had.
    const DWFString& uuid(bool bSquash) override;
    const DWFString& next(bool bSquash) override;

protected:
    uint32_t _nData1;
    uint16_t _nData2;
    uint16_t _nData3;
    uint8_t _anData4[8];
    DWFString _zText;
};

}  // namespace Ostrel
