#pragma once
// Fallback UUIDs made from the processor tick and a private pseudo-random generator.
#include <cstdint>
#include <random>

#include "ostrel/UUID.h"

namespace Ostrel {

// Time-based (version 1 style) UUID bytes; next() counts up bytes 3, 2, 1 and 0.
class DWFUUIDImpl_ANSI : public DWFUUIDImpl, virtual public OstrelMemory {
public:
    DWFUUIDImpl_ANSI();
    ~DWFUUIDImpl_ANSI() override {}

    DWFUUIDImpl* clone() const override;
    const DWFString& uuid(bool bSquash) override;
    const DWFString& next(bool bSquash) override;

protected:
    void _generate();

    DWFString _zText;
    uint8_t _anBytes[16];
    std::minstd_rand _oRandom;
};

}  // namespace Ostrel
