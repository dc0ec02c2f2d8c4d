/*
 * Keeps one process-wide provider whose skip list maps engine kinds to factories. getEngine finds
 * a factory under the mutex, then asks it for an engine, and the provider's destructor deletes
 * every factory.
 */
#include "ostrel/CryptoEngineProvider.h"

#include <mutex>

namespace Ostrel {

DWFCryptoEngineProvider::DWFCryptoEngineProvider() {
    _oMutex.init();
}

DWFCryptoEngineProvider::~DWFCryptoEngineProvider() {
    // A destructor that threw here would end the program, so any exception from the walk is
    // dropped.
    try {
        DWFSkipList<int, DWFCryptoEngineFactory*>::Iterator* pIterator = _oFactories.iterator();
        if (pIterator) {
            for (; pIterator->valid(); pIterator->next()) {
                delete pIterator->value();
            }
            delete pIterator;
        }
    } catch (...) {
    }
}

// A function-local static: it is built on the first getEngine call and destroyed at process exit.
DWFCryptoEngineProvider& DWFCryptoEngineProvider::_instance() {
    static DWFCryptoEngineProvider oProvider;
    return oProvider;
}

DWFCryptoEngine* DWFCryptoEngineProvider::getEngine(int eType) {
    DWFCryptoEngineProvider& rProvider = _instance();
    DWFCryptoEngineFactory* pFactory = nullptr;
    {
        std::lock_guard<DWFThreadMutex> oGuard(rProvider._oMutex);
        DWFCryptoEngineFactory** ppFactory = rProvider._oFactories.find(eType);
        if (ppFactory) {
            pFactory = *ppFactory;
        }
    }
    // The factory works outside the lock: making an engine may take long.
    return pFactory ? pFactory->create(eType) : nullptr;
}

}  // namespace Ostrel
