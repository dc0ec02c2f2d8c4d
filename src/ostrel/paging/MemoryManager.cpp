/*
 * Keeps a process-wide pool of bookkeeping records for resident paged contents. The pool is split
 * into a free list and a resident list, both doubly linked through records held in 4094-record
 * blocks. acquireRecord and releaseRecord move records between the lists under the mutex. They ask
 * the attached strategy to page out when the resident count passes the high mark, and signal low
 * usage when it falls under half the low mark. The singleton's constructor creates the SQLite
 * store and the NRU strategy as function statics and attaches that strategy.
 */
#include "ostrel/paging/MemoryManager.h"

#include <mutex>

#include "ostrel/Exception.h"
#include "ostrel/ThreadMutex.h"
#include "ostrel/paging/NruStrategy.h"
#include "ostrel/paging/SqliteAdapter.h"

namespace Ostrel {

namespace {

// First touched inside the manager's constructor, so its construction completes before the
// manager's and the runtime destroys it after the manager.
DWFSqliteAdapter& pagingStore() {
    static DWFSqliteAdapter oStore;
    return oStore;
}

DWFNruStrategy& pagingStrategy(DWFSqliteAdapter& rStore) {
    // The one store serves as both input and output adapter. rStore only matters on the first
    // call, which creates the static.
    static DWFNruStrategy oStrategy(rStore, rStore);
    return oStrategy;
}

}  // namespace

// Out-of-class definitions give the in-class constants storage in case they are bound to
// references.
const std::uint32_t DWFMemoryManager::kBlockSize;
const std::uint32_t DWFMemoryManager::kHighMark;
const std::uint32_t DWFMemoryManager::kLowMark;

DWFMemoryManager& DWFMemoryManager::instance() {
    static DWFMemoryManager oManager;
    return oManager;
}

DWFMemoryManager::DWFMemoryManager()
    : _pFreeList(nullptr),
      _pResidentList(nullptr),
      _nResidentCount(0),
      _nFreeCount(0),
      _nHighMark(0),
      _nLowMark(0),
      _pStrategy(nullptr),
      _pMutex(nullptr),
      _nAccessCounter(1) {
    _pMutex = new DWFThreadMutex;
    try {
        _pMutex->init();
        // The strategy is still detached here, so its setters do not call refreshMarks. For
        // example, defaults 10240/5120 become 4094/4094 and then 4094/409. setStrategy then
        // attaches it and copies those marks.
        DWFNruStrategy& rStrategy = pagingStrategy(pagingStore());
        // High mark first: lowering it below the default low mark pulls that one down too.
        rStrategy.setHighMark(kHighMark);
        rStrategy.setLowMark(kLowMark);
        setStrategy(&rStrategy);
    } catch (...) {
        delete _pMutex;
        throw;
    }
}

DWFMemoryManager::~DWFMemoryManager() {
    if (_pStrategy && _pStrategy->isAttached()) {
        _pStrategy->detach();
    }
    _pStrategy = nullptr;
    // Records are freed block by block. The contents they point to are not touched here.
    for (tHolderRecord* pBlock : _oBlocks) {
        delete[] pBlock;
    }
    delete _pMutex;
}

DWFMemoryManager::tHolderRecord* DWFMemoryManager::acquireRecord() {
    std::lock_guard<DWFThreadMutex> oGuard(*_pMutex);

    // Checked before a record is taken, so the count can reach one above the high mark.
    if (_pStrategy && _nResidentCount > _nHighMark) {
        _pStrategy->pageOut(*this);
    }

    if (_pFreeList == nullptr) {
        // A fresh block is threaded into a free list in array order: element 0 has no prev, and
        // the last element has no next.
        tHolderRecord* pBlock = new (std::nothrow) tHolderRecord[kBlockSize];
        if (pBlock == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate record block",
                          "Ostrel::DWFMemoryManager::acquireRecord");
        }
        _oBlocks.push_back(pBlock);
        for (std::uint32_t i = 0; i < kBlockSize; ++i) {
            pBlock[i].prev = (i > 0) ? &pBlock[i - 1] : nullptr;
            pBlock[i].next = (i + 1 < kBlockSize) ? &pBlock[i + 1] : nullptr;
        }
        _pFreeList = pBlock;
        _nFreeCount += kBlockSize;
    }

    // Pop the head of the free list, then push it at the head of the resident list, which
    // therefore runs newest first.
    tHolderRecord* pRecord = _pFreeList;
    _pFreeList = pRecord->next;
    if (_pFreeList) {
        _pFreeList->prev = nullptr;
    }

    pRecord->prev = nullptr;
    pRecord->next = _pResidentList;
    if (_pResidentList) {
        _pResidentList->prev = pRecord;
    }
    _pResidentList = pRecord;

    pRecord->pageId = 0;
    pRecord->stamp = 0;
    pRecord->content = nullptr;
    // A null holder marks the record as not yet filled. The NRU strategy skips such records when
    // choosing what to page out.
    pRecord->holder = nullptr;
    pRecord->dirty = 0;

    --_nFreeCount;
    ++_nResidentCount;
    return pRecord;
}

void DWFMemoryManager::releaseRecord(tHolderRecord* pRecord) {
    if (pRecord == nullptr) {
        return;
    }
    std::lock_guard<DWFThreadMutex> oGuard(*_pMutex);

    // With no prev, the record is the list head, so the head moves to its successor.
    if (pRecord->prev) {
        pRecord->prev->next = pRecord->next;
    } else {
        _pResidentList = pRecord->next;
    }
    if (pRecord->next) {
        pRecord->next->prev = pRecord->prev;
    }

    pRecord->content = nullptr;
    pRecord->holder = nullptr;
    pRecord->prev = nullptr;
    pRecord->next = _pFreeList;
    if (_pFreeList) {
        _pFreeList->prev = pRecord;
    }
    _pFreeList = pRecord;

    --_nResidentCount;
    ++_nFreeCount;

    // The 64-bit product cannot overflow. With low mark 409, a release that leaves 204 resident
    // (408 < 409) signals low usage, while 205 (410) does not.
    if (_pStrategy && 2 * static_cast<std::uint64_t>(_nResidentCount) < _nLowMark) {
        _pStrategy->onLowUsage(*this);
    }
}

void DWFMemoryManager::setStrategy(DWFPagingStrategyBase* pStrategy) {
    std::lock_guard<DWFThreadMutex> oGuard(*_pMutex);
    // Only an attached strategy is detached, so passing the current strategy again detaches and
    // reattaches it.
    if (_pStrategy && _pStrategy->isAttached()) {
        _pStrategy->detach();
    }
    _pStrategy = pStrategy;
    if (_pStrategy) {
        _pStrategy->attach(*this);
        _applyMarks();
    }
}

void DWFMemoryManager::refreshMarks() {
    std::lock_guard<DWFThreadMutex> oGuard(*_pMutex);
    if (_pStrategy) {
        _applyMarks();
    }
}

// Callers hold the mutex. New marks take effect at once, possibly paging out before any further
// acquire.
void DWFMemoryManager::_applyMarks() {
    _nHighMark = _pStrategy->highMark();
    _nLowMark = _pStrategy->lowMark();
    if (_nResidentCount > _nHighMark) {
        _pStrategy->pageOut(*this);
    }
    if (_nLowMark > 2 * static_cast<std::uint64_t>(_nResidentCount)) {
        _pStrategy->onLowUsage(*this);
    }
}

DWFInputAdapter* DWFMemoryManager::adapter() const {
    // Unlocked read of _pStrategy. It reflects whatever strategy is set at the moment of the call.
    return _pStrategy ? _pStrategy->inputAdapter() : nullptr;
}

DWFOutputAdapter* DWFMemoryManager::outputAdapter() const {
    return _pStrategy ? _pStrategy->outputAdapter() : nullptr;
}

}  // namespace Ostrel
