#pragma once
// DWFProxy: keeps one content object in memory only while the memory manager allows it.
#include <cstdint>

#include "ostrel/Exception.h"
#include "ostrel/paging/InputAdapter.h"
#include "ostrel/paging/MemoryManager.h"
#include "ostrel/paging/OutputAdapter.h"

namespace Ostrel {

// Makes and frees paged contents with plain new and delete.
template <class T>
class DWFProxyAllocator {
public:
    T* create() { return new T; }
    T* create(const T& rSource) { return new T(rSource); }
    void destroy(T* pContent) noexcept { delete pContent; }
};

// Paging of a content type T made and freed by the allocator A (e.g. DWFProxyAllocator<T>) and
// turned into bytes and back by the archive Archive, which provides
//   std::uint32_t save(DWFOutputAdapter&, const T&, std::uint32_t nKey)  (returns the key used)
//   void load(DWFInputAdapter&, std::uint32_t nKey, T&)                  (fills a fresh T)
// T needs a default constructor (the empty content) and a copy constructor.
template <class T, class A, class Archive>
class DWFProxy {
public:
    typedef T tContent;

    // The holder of one content: empty, resident in a manager record, or paged out to the
    // store under a key. Not locked; see DWFMemoryManager for how long a content pointer lasts.
    class tInfoHolderImp : public DWFMemoryManager::tInfoHolderBase, virtual public OstrelMemory {
    public:
        // Empty: no content until the first access.
        tInfoHolderImp() noexcept : _pRecord(nullptr), _nPageId(0), _nState(0) {}

        // Pages the source in when it is paged out and gives this holder its own copy of
        // the content, marked changed and without a key. An empty source gives an empty copy.
        tInfoHolderImp(const tInfoHolderImp& rSource) : _pRecord(nullptr), _nPageId(0), _nState(0) {
            // The source's residency is bookkeeping, not part of its value.
            tInfoHolderImp& rSrc = const_cast<tInfoHolderImp&>(rSource);
            if (!rSrc.isResident() && rSrc._nPageId != 0) {
                rSrc.pageIn();
            }
            if (!rSrc.isResident()) {
                return;
            }
            DWFMemoryManager& rManager = DWFMemoryManager::instance();
            rSrc._pRecord->stamp = rManager.stamp();
            // Copied before a record is taken: taking one may page the source out again.
            A oAllocator;
            T* pCopy = oAllocator.create(*static_cast<T*>(rSrc._pRecord->content));
            DWFMemoryManager::tHolderRecord* pRecord = nullptr;
            try {
                pRecord = rManager.acquireRecord();
            } catch (...) {
                oAllocator.destroy(pCopy);
                throw;
            }
            _attach(rManager, pRecord, pCopy, 0);
        }

        tInfoHolderImp& operator=(const tInfoHolderImp&) = delete;

        ~tInfoHolderImp() override {
            try {
                releaseContent();
            } catch (...) {
            }
        }

        bool isResident() const override { return _nState == 1; }

        // Key of the content's last saved image; 0 when it has none.
        std::uint32_t pageId() const noexcept { return isResident() ? _pRecord->pageId : _nPageId; }

        // The content for reading (paged in or created on first use); does not mark it changed.
        const T* readContent() {
            _touch();
            return static_cast<const T*>(_pRecord->content);
        }

        // The content for changing: as readContent, and marks it changed.
        T* writeContent() {
            _touch();
            _pRecord->dirty = 1;
            return static_cast<T*>(_pRecord->content);
        }

        // Loads the content under the holder's key, or makes a fresh one (changed, so it is
        // saved before it can be dropped). Store failures pass on; the holder is unchanged.
        void pageIn() override {
            if (isResident()) {
                return;
            }
            DWFMemoryManager& rManager = DWFMemoryManager::instance();
            A oAllocator;
            T* pContent = oAllocator.create();
            DWFMemoryManager::tHolderRecord* pRecord = nullptr;
            try {
                if (_nPageId != 0) {
                    DWFInputAdapter* pAdapter = rManager.adapter();
                    if (pAdapter == nullptr) {
                        OSTREL_THROW(DWFIllegalStateException, u"No paging store is attached",
                                      "Ostrel::DWFProxy::tInfoHolderImp::pageIn");
                    }
                    Archive().load(*pAdapter, _nPageId, *pContent);
                }
                pRecord = rManager.acquireRecord();
            } catch (...) {
                oAllocator.destroy(pContent);
                throw;
            }
            _attach(rManager, pRecord, pContent, _nPageId);
        }

        // Saves a changed content, then frees it, keeping its key.
        void pageOut() override {
            if (!isResident()) {
                return;
            }
            if (_pRecord->dirty) {
                DWFOutputAdapter* pAdapter = DWFMemoryManager::instance().outputAdapter();
                if (pAdapter == nullptr) {
                    OSTREL_THROW(DWFIllegalStateException, u"No paging store is attached",
                                  "Ostrel::DWFProxy::tInfoHolderImp::pageOut");
                }
                saveContent(*pAdapter);
            }
            dropContent();
        }

        void saveContent(DWFOutputAdapter& rAdapter) override {
            if (isResident() && _pRecord->dirty) {
                // The content stays marked changed: should the batch be rolled back, the
                // next page-out writes it again under the same key.
                _pRecord->pageId = Archive().save(
                    rAdapter, *static_cast<const T*>(_pRecord->content), _pRecord->pageId);
            }
        }

        void dropContent() override {
            if (isResident()) {
                std::uint32_t nPageId = _pRecord->pageId;
                releaseContent();
                _nPageId = nPageId;
            }
        }

        // Frees a resident content and its record; the holder becomes empty and forgets any
        // stored image (which stays in the store).
        void releaseContent() {
            DWFMemoryManager::tHolderRecord* pRecord = _pRecord;
            T* pContent = isResident() ? static_cast<T*>(pRecord->content) : nullptr;
            _pRecord = nullptr;
            _nPageId = 0;
            _nState = 0;
            if (pRecord) {
                pRecord->content = nullptr;
                pRecord->holder = nullptr;
                A().destroy(pContent);
                DWFMemoryManager::instance().releaseRecord(pRecord);
            }
        }

    private:
        void _touch() {
            if (isResident()) {
                _pRecord->stamp = DWFMemoryManager::instance().stamp();
            } else {
                pageIn();
            }
        }

        void _attach(DWFMemoryManager& rManager, DWFMemoryManager::tHolderRecord* pRecord,
                     T* pContent, std::uint32_t nPageId) noexcept {
            pRecord->pageId = nPageId;
            // A loaded content matches its image; a new one must be written before it is dropped.
            pRecord->dirty = (nPageId == 0) ? 1 : 0;
            pRecord->stamp = rManager.stamp();
            pRecord->content = pContent;
            pRecord->holder = this;
            _pRecord = pRecord;
            _nPageId = 0;
            _nState = 1;
        }

        DWFMemoryManager::tHolderRecord* _pRecord;  // while resident
        std::uint32_t _nPageId;                     // while paged out (0: never saved)
        std::int16_t _nState;                       // 1 resident, 0 not
    };
};

}  // namespace Ostrel
