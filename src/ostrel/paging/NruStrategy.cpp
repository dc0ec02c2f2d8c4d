#include "ostrel/paging/NruStrategy.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ostrel/paging/MemoryManager.h"
#include "ostrel/paging/OutputAdapter.h"

namespace Ostrel {

DWFNruStrategy::DWFNruStrategy(DWFInputAdapter& rInput, DWFOutputAdapter& rOutput) noexcept
    : _pManager(nullptr),
      _nHighMark(kDefaultHighMark),
      _nLowMark(kDefaultLowMark),
      _pInput(&rInput),
      _pOutput(&rOutput) {}

void DWFNruStrategy::setHighMark(std::uint32_t n) {
    _nHighMark = n;
    if (n < _nLowMark) {
        _nLowMark = n;
    }
    if (_pManager) {
        _pManager->refreshMarks();
    }
}

void DWFNruStrategy::setLowMark(std::uint32_t n) {
    _nLowMark = n;
    if (_nHighMark < n) {
        _nHighMark = n;
    }
    if (_pManager) {
        _pManager->refreshMarks();
    }
}

void DWFNruStrategy::pageOut(DWFMemoryManager& rManager) {
    std::uint32_t nResident = rManager.residentCount();
    if (nResident <= rManager.highMark()) {
        return;
    }
    std::uint32_t nLow = rManager.lowMark();
    std::size_t nTake = (nResident > nLow) ? nResident - nLow : 0;

    typedef std::pair<std::uint32_t, DWFMemoryManager::tHolderRecord*> tStamped;
    std::vector<tStamped> oByStamp;
    oByStamp.reserve(nResident);
    for (DWFMemoryManager::tHolderRecord* pRecord = rManager.residentRecords(); pRecord;
         pRecord = pRecord->next) {
        // A record taken but not yet filled belongs to a page-in in progress.
        if (pRecord->holder) {
            oByStamp.emplace_back(pRecord->stamp, pRecord);
        }
    }
    nTake = std::min(nTake, oByStamp.size());
    std::partial_sort(oByStamp.begin(), oByStamp.begin() + nTake, oByStamp.end(),
                      [](const tStamped& a, const tStamped& b) { return a.first < b.first; });

    // The contents are freed only after the batch is committed: freeing each one as it is
    // saved would lose every change of the batch should a later save or the commit fail.
    _pOutput->begin();
    try {
        for (std::size_t i = 0; i < nTake; ++i) {
            oByStamp[i].second->holder->saveContent(*_pOutput);
        }
        _pOutput->commit();
    } catch (...) {
        _pOutput->rollback();
        throw;
    }
    for (std::size_t i = 0; i < nTake; ++i) {
        oByStamp[i].second->holder->dropContent();
    }
}

}  // namespace Ostrel
