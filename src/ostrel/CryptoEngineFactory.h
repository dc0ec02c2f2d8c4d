#pragma once
// DWFCryptoEngineFactory: makes engines of the kinds it was registered for.
#include "ostrel/CryptoEngine.h"

namespace Ostrel {

// Creates engines for the provider's registry.
class DWFCryptoEngineFactory {
public:
    virtual ~DWFCryptoEngineFactory() {}

    // A new engine of kind eType, owned by the caller, or null when it cannot make one.
    virtual DWFCryptoEngine* create(int eType) = 0;
};

}  // namespace Ostrel
