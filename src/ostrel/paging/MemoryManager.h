#pragma once
// DWFMemoryManager: the process-wide count of resident paged contents.
#include <atomic>
#include <cstdint>
#include <vector>

#include "ostrel/Core.h"

namespace Ostrel {

class DWFInputAdapter;
class DWFOutputAdapter;
class DWFPagingStrategyBase;
class DWFThreadMutex;

// Hands out one bookkeeping record per resident content and, through its paging strategy,
// writes the least recently used contents to the paging store when too many are resident.
//
// Paging runs on the thread that touches a content, under the manager's recursive mutex.
// The holders and the access counter are not locked: a content pointer obtained from a
// holder stays valid only until the next access to another paged content, which may page
// it out. Do not keep one across such an access.
class DWFMemoryManager : virtual public OstrelMemory {
public:
    class tInfoHolderBase;

    // Bookkeeping of one resident content. Records are recycled, never freed before exit.
    struct tHolderRecord {
        tHolderRecord* prev;
        tHolderRecord* next;
        std::uint32_t pageId;     // store key of the content's saved image; 0 when none
        std::uint32_t stamp;      // access counter value at the last access
        void* content;            // the resident content, owned by the holder
        tInfoHolderBase* holder;  // the proxy that owns this record
        unsigned char dirty;      // changed since loaded or last saved
    };

    // A paged holder, as the manager and its strategy see it.
    class tInfoHolderBase {
    public:
        virtual bool isResident() const = 0;
        // Saves the content when changed, then frees it, keeping only its store key.
        virtual void pageOut() = 0;
        // Makes the content resident again (a fresh one when it was never saved).
        virtual void pageIn() = 0;
        virtual ~tInfoHolderBase() {}

        // The two halves of pageOut, so a strategy can save a whole batch, commit it, and
        // only then free the contents: a batch that fails loses nothing.
        // Saves a changed content and records its key; the content stays resident and changed.
        virtual void saveContent(DWFOutputAdapter& rAdapter) = 0;
        // Frees a resident content, keeping the key of its last save.
        virtual void dropContent() = 0;
    };

    // Records per preallocated block, so paging in costs no allocation for bookkeeping.
    static const std::uint32_t kBlockSize = 4094;
    // Marks the process-wide strategy is given when the manager is created.
    static const std::uint32_t kHighMark = 4094;
    static const std::uint32_t kLowMark = 409;

    // The manager, created on first use together with the paging store and an NRU strategy
    // bound to it; "Open database failed" (DWFIOException) when the store cannot be opened.
    static DWFMemoryManager& instance();

    DWFMemoryManager(const DWFMemoryManager&) = delete;
    DWFMemoryManager& operator=(const DWFMemoryManager&) = delete;

    // A cleared record at the front of the resident list; first has the strategy page out
    // when more than the high mark are resident. Store failures of that page-out pass on.
    tHolderRecord* acquireRecord();
    // Returns a record to the free list.
    void releaseRecord(tHolderRecord* pRecord);

    // Detaches the current strategy and attaches pStrategy (not owned; may be null, which
    // stops paging). A strategy must be detached before it is destroyed.
    void setStrategy(DWFPagingStrategyBase* pStrategy);
    DWFPagingStrategyBase* strategy() const { return _pStrategy; }
    // Takes over the strategy's marks and pages out at once when they are exceeded.
    void refreshMarks();

    // The strategy's paging store (its two faces), or null without a strategy.
    DWFInputAdapter* adapter() const;
    DWFOutputAdapter* outputAdapter() const;

    // Returns the access counter's current value and advances it.
    std::uint32_t stamp() noexcept {
        return _nAccessCounter.fetch_add(1, std::memory_order_relaxed);
    }

    std::uint32_t residentCount() const noexcept { return _nResidentCount; }
    std::uint32_t freeCount() const noexcept { return _nFreeCount; }
    std::uint32_t highMark() const noexcept { return _nHighMark; }
    std::uint32_t lowMark() const noexcept { return _nLowMark; }
    // First record of the resident list (most recently acquired first), for strategies.
    tHolderRecord* residentRecords() const noexcept { return _pResidentList; }

private:
    DWFMemoryManager();
    ~DWFMemoryManager();

    void _applyMarks();

    std::vector<tHolderRecord*> _oBlocks;
    tHolderRecord* _pFreeList;
    tHolderRecord* _pResidentList;
    std::uint32_t _nResidentCount;
    std::uint32_t _nFreeCount;
    std::uint32_t _nHighMark;
    std::uint32_t _nLowMark;
    DWFPagingStrategyBase* _pStrategy;
    DWFThreadMutex* _pMutex;
    std::atomic<std::uint32_t> _nAccessCounter;
};

}  // namespace Ostrel
