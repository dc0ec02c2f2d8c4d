#pragma once
// DWFSynchronization and DWFThreadMutex: the foundation's explicitly initialised recursive lock.
#include <memory>
#include <mutex>

#include "ostrel/Core.h"
#include "ostrel/posix/Platform.h"

namespace Ostrel {

// Abstract lock. Pair lock and unlock through a scope guard, e.g.
// std::lock_guard<DWFSynchronization> guard(rMutex), so every way out unlocks.
class DWFSynchronization {
public:
    virtual ~DWFSynchronization() {}
    // Makes the lock usable.
    virtual void init() = 0;
    // Releases the lock's system resources.
    virtual void destroy() = 0;
    // Waits for and takes the lock.
    virtual void lock() = 0;
    // Takes the lock if it is free; true when taken.
    virtual bool trylock() = 0;
    // Releases the lock.
    virtual void unlock() = 0;
};

// Recursive in-process mutex: created uninitialised, usable after init, may be destroyed
// and initialised again. Misuse raises DWFUnexpectedException.
class DWFThreadMutex : public DWFSynchronization, virtual public OstrelMemory {
public:
    DWFThreadMutex() noexcept;
    ~DWFThreadMutex() override;

    DWFThreadMutex(const DWFThreadMutex&) = delete;
    DWFThreadMutex& operator=(const DWFThreadMutex&) = delete;

    // Raises "Mutex already initialized" when already initialised.
    void init() override;
    // Silent when not initialised. Must not be called while the lock is held.
    void destroy() override;
    // lock, trylock and unlock raise "Mutex not initialized" before init or after destroy.
    void lock() override;
    bool trylock() override;
    void unlock() override;

private:
    bool _bInit;
    std::unique_ptr<std::recursive_mutex> _pSection;
};

}  // namespace Ostrel
