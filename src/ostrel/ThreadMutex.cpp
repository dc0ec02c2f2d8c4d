/*
 * Implements a recursive lock that exists only between init and destroy: init allocates a
 * std::recursive_mutex, destroy frees it, and lock, trylock and unlock first check the init flag
 * and then forward to it.
 */
#include "ostrel/ThreadMutex.h"

#include "ostrel/Exception.h"

namespace Ostrel {

DWFThreadMutex::DWFThreadMutex() noexcept : _bInit(false) {}

// destroy is silent when the mutex was never initialised, so destruction is fine in either state.
DWFThreadMutex::~DWFThreadMutex() { destroy(); }

void DWFThreadMutex::init() {
    if (_bInit) {
        OSTREL_THROW(DWFUnexpectedException, u"Mutex already initialized",
                      "Ostrel::DWFThreadMutex::init");
    }
    // The thread that holds a recursive mutex may lock it again; each lock needs its own unlock.
    _pSection.reset(new std::recursive_mutex);
    _bInit = true;
}

void DWFThreadMutex::destroy() {
    if (_bInit) {
        _pSection.reset();
        _bInit = false;
    }
}

void DWFThreadMutex::lock() {
    if (!_bInit) {
        OSTREL_THROW(DWFUnexpectedException, u"Mutex not initialized",
                      "Ostrel::DWFThreadMutex::lock");
    }
    _pSection->lock();
}

bool DWFThreadMutex::trylock() {
    if (!_bInit) {
        OSTREL_THROW(DWFUnexpectedException, u"Mutex not initialized",
                      "Ostrel::DWFThreadMutex::trylock");
    }
    return _pSection->try_lock();
}

void DWFThreadMutex::unlock() {
    if (!_bInit) {
        OSTREL_THROW(DWFUnexpectedException, u"Mutex not initialized",
                      "Ostrel::DWFThreadMutex::unlock");
    }
    _pSection->unlock();
}

}  // namespace Ostrel
