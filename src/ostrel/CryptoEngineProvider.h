#pragma once
// DWFCryptoEngineProvider: the process-wide registry of crypto engine factories.
#include "ostrel/CryptoEngineFactory.h"
#include "ostrel/SkipList.h"
#include "ostrel/ThreadMutex.h"

namespace Ostrel {

// Maps engine kinds to the factories that make them. This system registers no factory, so
// every request yields null; callers report the missing engine.
class DWFCryptoEngineProvider : virtual public OstrelMemory {
public:
    // A new engine of kind eType (owned by the caller), or null when no factory is
    // registered for that kind. Creates the registry on first use.
    static DWFCryptoEngine* getEngine(int eType);

    DWFCryptoEngineProvider(const DWFCryptoEngineProvider&) = delete;
    DWFCryptoEngineProvider& operator=(const DWFCryptoEngineProvider&) = delete;

private:
    DWFCryptoEngineProvider();
    // Deletes every registered factory.
    ~DWFCryptoEngineProvider();

    static DWFCryptoEngineProvider& _instance();

    DWFSkipList<int, DWFCryptoEngineFactory*> _oFactories;
    DWFThreadMutex _oMutex;
};

}  // namespace Ostrel
