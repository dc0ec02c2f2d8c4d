#include "ostrel/StringPool.h"

#include <mutex>

namespace Ostrel {

namespace {
// Made during the library's static initialisation, before any thread can race for it.
DWFStringPool* const s_pPool = &DWFStringPool::instance();
}  // namespace

DWFStringPool& DWFStringPool::instance() {
    static DWFStringPool oPool;
    return oPool;
}

DWFStringPool::DWFStringPool() : _pLock(new DWFThreadMutex) {
    _pLock->init();
    _oStorage.emplace_back();
    _oIndex.insert(&_oStorage.back());
}

DWFStringPool::~DWFStringPool() {
    _pLock->destroy();
    delete _pLock;
}

const DWFString* DWFStringPool::insert(const DWFString& rString) {
    std::lock_guard<DWFSynchronization> oGuard(*_pLock);

    std::set<const DWFString*, _tTextLess>::iterator iAt = _oIndex.lower_bound(&rString);
    if (iAt != _oIndex.end() && !(rString < **iAt)) {
        return *iAt;
    }
    _oStorage.push_back(rString);
    try {
        return *_oIndex.insert(iAt, &_oStorage.back());
    } catch (...) {
        // Keep every stored copy indexed exactly once.
        _oStorage.pop_back();
        throw;
    }
}

}  // namespace Ostrel
