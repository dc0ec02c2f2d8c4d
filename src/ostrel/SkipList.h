#pragma once
// DWFSkipList: the ordered map of the library, its key comparators and key variants.
#include <atomic>
#include <cstdint>

#include "ostrel/Core.h"
#include "ostrel/Exception.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"
#include "ostrel/posix/Platform.h"

namespace Ostrel {

// Key equality. Pointer and integer keys compare at their full width, so two
// pointers that differ only in their upper half stay two keys.
template <class T>
class tDWFCompareEqual {
public:
    virtual bool operator()(const T& a, const T& b) const { return a == b; }
    virtual ~tDWFCompareEqual() {}
};

// Strict key order: signed order for integers, the type's own order for classes.
template <class T>
class tDWFCompareLess {
public:
    virtual bool operator()(const T& a, const T& b) const { return a < b; }
    virtual ~tDWFCompareLess() {}
};

// Pointers order by unsigned address, full width.
template <class T>
class tDWFCompareLess<T*> {
public:
    virtual bool operator()(T* const& a, T* const& b) const {
        return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    }
    virtual ~tDWFCompareLess() {}
};

// Wide-text keys are texts, not addresses: equal code units make equal keys.
class tDWFWCharCompareEqual : public tDWFCompareEqual<const DWFWChar*> {
public:
    bool operator()(const DWFWChar* const& a, const DWFWChar* const& b) const override {
        const DWFWChar* p = a;
        const DWFWChar* q = b;
        while (*p && *p == *q) {
            ++p;
            ++q;
        }
        return *p == *q;
    }
};

// Wide texts order by unsigned 16-bit code unit, a proper prefix first.
class tDWFWCharCompareLess : public tDWFCompareLess<const DWFWChar*> {
public:
    bool operator()(const DWFWChar* const& a, const DWFWChar* const& b) const override {
        const DWFWChar* p = a;
        const DWFWChar* q = b;
        while (*p && *p == *q) {
            ++p;
            ++q;
        }
        return static_cast<std::uint16_t>(*p) < static_cast<std::uint16_t>(*q);
    }
};

// The header node's key: the type's default value (null pointer, 0).
template <class T>
class tDWFDefinedEmpty {
public:
    T operator()() const { return T(); }
};

// The header node's key for DWFString keys: the empty string.
class tDWFStringDefinedEmpty {
public:
    DWFString operator()() const { return DWFString(); }
};

// A randomised skip list from unique keys to values, iterated in ascending key order.
//
// The list owns its nodes and the key and value members inside them; it never deletes
// what a pointer key or value refers to. Not locked: one thread at a time per list.
template <class K, class V, class Equal = tDWFCompareEqual<K>, class Less = tDWFCompareLess<K>,
          class Empty = tDWFDefinedEmpty<K> >
class DWFSkipList : virtual public OstrelMemory {
public:
    // Highest level a node can have; the header is linked on all of them.
    static const std::uint16_t kMaxLevel = 31;

    // One entry, linked on levels 0 to its level. A node and its forward array share one
    // block, so a search step touches one allocation; only the list makes nodes.
    class _Node : virtual public OstrelMemory {
    public:
        ~_Node() {}

        _Node(const _Node&) = delete;
        _Node& operator=(const _Node&) = delete;

        static void* operator new(std::size_t) = delete;
        static void operator delete(void* p) noexcept { ::operator delete(p); }
        // Frees the block when a constructor throws.
        static void operator delete(void* p, const std::nothrow_t&, std::uint16_t) noexcept {
            ::operator delete(p);
        }

        // Level + 1 successors, null at the end of each level.
        _Node** forward;
        K key;
        V value;

        // Walks level 0 from a start node, handing out node pointers.
        class _Iterator : public DWFIterator<_Node*>, virtual public OstrelMemory {
        public:
            explicit _Iterator(_Node* pStart) : first(pStart), current(pStart) {}
            void reset() override { current = first; }
            bool valid() override { return current != nullptr; }
            // Past the end it stays there and answers false.
            bool next() override {
                if (current) {
                    current = current->forward ? current->forward[0] : nullptr;
                }
                return valid();
            }
            _Node*& get() override { return current; }

            _Node* first;
            _Node* current;
        };

        // The same walk over constant nodes.
        class _ConstIterator : public DWFIterator<const _Node*>, virtual public OstrelMemory {
        public:
            explicit _ConstIterator(const _Node* pStart) : first(pStart), current(pStart) {}
            void reset() override { current = first; }
            bool valid() override { return current != nullptr; }
            bool next() override {
                if (current) {
                    current = current->forward ? current->forward[0] : nullptr;
                }
                return valid();
            }
            const _Node*& get() override { return current; }

            const _Node* first;
            const _Node* current;
        };

    private:
        friend class DWFSkipList;

        // The node's block with room for nLevel + 1 forward pointers after it; null on failure.
        static void* operator new(std::size_t nBytes, const std::nothrow_t&,
                                  std::uint16_t nLevel) noexcept {
            return ::operator new(nBytes + (std::size_t(nLevel) + 1) * sizeof(_Node*),
                                  std::nothrow);
        }

        // The header form: key from Empty, value default.
        explicit _Node(std::uint16_t nLevel)
            : forward(_trailing(nLevel)), key(Empty()()), value() {}
        // The entry form.
        _Node(std::uint16_t nLevel, const K& rKey, const V& rValue)
            : forward(_trailing(nLevel)), key(rKey), value(rValue) {}

        // The forward array just behind the node in its block, all null.
        _Node** _trailing(std::uint16_t nLevel) {
            _Node** ppForward = reinterpret_cast<_Node**>(reinterpret_cast<char*>(this) + sizeof(_Node));
            for (std::uint16_t i = 0; i <= nLevel; ++i) {
                ppForward[i] = nullptr;
            }
            return ppForward;
        }
    };

    // Key/value walk from a start entry to the end of the list. The caller deletes it.
    class Iterator : public DWFKVIterator<K, V>, virtual public OstrelMemory {
    public:
        // An iterator from pStart (null: empty). When the inner walk cannot be
        // allocated the iterator is empty.
        explicit Iterator(_Node* pStart)
            : inner(new (std::nothrow) typename _Node::_Iterator(pStart)), cached(nullptr) {}
        ~Iterator() override { delete inner; }

        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;

        void reset() override {
            cached = nullptr;
            if (inner) {
                inner->reset();
            }
        }
        bool valid() override { return inner ? inner->valid() : false; }
        bool next() override {
            cached = nullptr;
            return inner ? inner->next() : false;
        }
        K& key() override {
            if (_fetch() == nullptr) {
                OSTREL_THROW(DWFIllegalStateException, u"Cannot get key from iterator",
                              "Ostrel::DWFSkipList::Iterator::key");
            }
            return cached->key;
        }
        V& value() override {
            if (_fetch() == nullptr) {
                OSTREL_THROW(DWFIllegalStateException, u"Cannot get value from iterator",
                              "Ostrel::DWFSkipList::Iterator::value");
            }
            return cached->value;
        }

    protected:
        // For derived walks that do not use the inner node iterator.
        Iterator() : inner(nullptr), cached(nullptr) {}

    private:
        _Node* _fetch() {
            if (cached == nullptr && inner != nullptr) {
                cached = inner->get();
            }
            return cached;
        }

        typename _Node::_Iterator* inner;
        _Node* cached;
    };

    // Read-only twin of Iterator.
    class ConstIterator : public DWFKVConstIterator<K, V>, virtual public OstrelMemory {
    public:
        explicit ConstIterator(const _Node* pStart)
            : inner(new (std::nothrow) typename _Node::_ConstIterator(pStart)), cached(nullptr) {}
        ~ConstIterator() override { delete inner; }

        ConstIterator(const ConstIterator&) = delete;
        ConstIterator& operator=(const ConstIterator&) = delete;

        void reset() override {
            cached = nullptr;
            if (inner) {
                inner->reset();
            }
        }
        bool valid() override { return inner ? inner->valid() : false; }
        bool next() override {
            cached = nullptr;
            return inner ? inner->next() : false;
        }
        const K& key() override {
            if (_fetch() == nullptr) {
                OSTREL_THROW(DWFIllegalStateException, u"Cannot get key from iterator",
                              "Ostrel::DWFSkipList::ConstIterator::key");
            }
            return cached->key;
        }
        const V& value() override {
            if (_fetch() == nullptr) {
                OSTREL_THROW(DWFIllegalStateException, u"Cannot get value from iterator",
                              "Ostrel::DWFSkipList::ConstIterator::value");
            }
            return cached->value;
        }

    protected:
        ConstIterator() : inner(nullptr), cached(nullptr) {}

    private:
        const _Node* _fetch() {
            if (cached == nullptr && inner != nullptr) {
                cached = inner->get();
            }
            return cached;
        }

        typename _Node::_ConstIterator* inner;
        const _Node* cached;
    };

    // The header is made by the first insertion: most lists of a large model (the property
    // index of each element, say) stay empty, and an empty list then costs no allocation.
    DWFSkipList() : header(nullptr), headerLevel(0), levelCap(kInitialLevelCap), topLevel(0), count(0) {}

    virtual ~DWFSkipList() { _freeAll(); }

    DWFSkipList(const DWFSkipList&) = delete;
    DWFSkipList& operator=(const DWFSkipList&) = delete;

    // Empties the list.
    virtual void clear() {
        _freeAll();
        levelCap = kInitialLevelCap;
        topLevel = 0;
        count = 0;
    }

    // Number of entries.
    virtual std::uint32_t size() const { return count; }

    // A walk from the entry of rKey to the end of the list; empty when rKey is absent.
    // Null when the iterator cannot be allocated.
    virtual Iterator* iterator(const K& rKey) { return new (std::nothrow) Iterator(_find(rKey)); }
    // A walk over the whole list; null when it cannot be allocated.
    virtual Iterator* iterator() { return new (std::nothrow) Iterator(_first()); }
    virtual ConstIterator* constIterator(const K& rKey) const {
        return new (std::nothrow) ConstIterator(_find(rKey));
    }
    virtual ConstIterator* constIterator() const {
        return new (std::nothrow) ConstIterator(_first());
    }

    // The stored value of rKey, or null. Valid until that entry is erased.
    virtual V* find(const K& rKey) {
        _Node* pNode = _find(rKey);
        return pNode ? &pNode->value : nullptr;
    }
    const V* find(const K& rKey) const {
        _Node* pNode = _find(rKey);
        return pNode ? &pNode->value : nullptr;
    }

    // The key and value at a position in key order (0 = smallest); linear in the index.
    // Raise DWFOverflowException "Index exceeds list size" past the end.
    virtual K& key(std::uint64_t nIndex) { return _at(nIndex, "Ostrel::DWFSkipList::key")->key; }
    virtual V& value(std::uint64_t nIndex) {
        return _at(nIndex, "Ostrel::DWFSkipList::value")->value;
    }

    // Removes the entry of rKey; false when it was absent.
    virtual bool erase(const K& rKey) {
        _Node* update[kMaxLevel + 1] = {};
        _Node* pNode = _search(rKey, update);
        if (pNode == nullptr) {
            return false;
        }
        for (std::uint16_t i = 0; i <= topLevel; ++i) {
            if (update[i]->forward[i] != pNode) {
                break;
            }
            update[i]->forward[i] = pNode->forward[i];
        }
        while (topLevel > 0 && header->forward[topLevel] == nullptr) {
            --topLevel;
        }
        --count;
        delete pNode;
        return true;
    }

    // Adds rKey -> rValue; true when a new entry was made. When the key is present it
    // returns false, and with bReplace both the stored key and the value are overwritten.
    virtual bool insert(const K& rKey, const V& rValue, bool bReplace = true) {
        if (header == nullptr) {
            header = _makeHeader(kInitialHeaderLevel, "Ostrel::DWFSkipList::insert");
            headerLevel = kInitialHeaderLevel;
        }
        _Node* update[kMaxLevel + 1] = {};
        _Node* pFound = _search(rKey, update);
        if (pFound != nullptr) {
            if (bReplace) {
                pFound->key = rKey;
                pFound->value = rValue;
            }
            return false;
        }

        std::uint16_t nLevel = _randomLevel();
        if (nLevel > headerLevel) {
            _growHeader(nLevel, update);
        }
        if (nLevel > topLevel) {
            for (std::uint16_t i = topLevel + 1; i <= nLevel; ++i) {
                update[i] = header;
            }
            topLevel = nLevel;
        }

        // A failure here leaves every entry in place; the grown levels stay harmless.
        _Node* pNode = new (std::nothrow, nLevel) _Node(nLevel, rKey, rValue);
        if (pNode == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate node",
                          "Ostrel::DWFSkipList::insert");
        }
        for (std::uint16_t i = 0; i <= nLevel; ++i) {
            pNode->forward[i] = update[i]->forward[i];
            update[i]->forward[i] = pNode;
        }
        ++count;
        return true;
    }

protected:
    static const std::uint16_t kInitialLevelCap = 5;

    // The first entry, or null; for walks of derived containers.
    _Node* _first() const { return header != nullptr ? header->forward[0] : nullptr; }

private:
    // Descends from the top level; path[i] receives the last node on level i that orders
    // before rKey. A node found not to precede the key is not compared again lower down.
    _Node* _search(const K& rKey, _Node** path) const {
        if (header == nullptr) {
            return nullptr;
        }
        _Node* x = header;
        _Node* last = nullptr;
        for (int i = topLevel; i >= 0; --i) {
            _Node* f = x->forward[i];
            while (f != nullptr && f != last && less(f->key, rKey)) {
                x = f;
                f = x->forward[i];
            }
            last = f;
            if (path) {
                path[i] = x;
            }
        }
        _Node* pCandidate = x->forward[0];
        return (pCandidate != nullptr && equal(pCandidate->key, rKey)) ? pCandidate : nullptr;
    }

    _Node* _find(const K& rKey) const { return _search(rKey, nullptr); }

    _Node* _at(std::uint64_t nIndex, const char* zFunction) const {
        if (nIndex >= count) {
            OSTREL_THROW(DWFOverflowException, u"Index exceeds list size", zFunction);
        }
        _Node* pNode = _first();
        for (std::uint64_t i = 0; i < nIndex; ++i) {
            pNode = pNode->forward[0];
        }
        return pNode;
    }

    // The header starts with room for a few levels and grows with the list: most lists are
    // small, and a header linked on every possible level would be most of such a list.
    static const std::uint16_t kInitialHeaderLevel = 7;

    static _Node* _makeHeader(std::uint16_t nLevel, const char* zFunction) {
        _Node* pHeader = new (std::nothrow, nLevel) _Node(nLevel);
        if (pHeader == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate header node", zFunction);
        }
        return pHeader;
    }

    // Moves the header to a block linked on at least nLevel levels; the search path's
    // entries that were the old header become the new one. A failure changes nothing.
    void _growHeader(std::uint16_t nLevel, _Node** path) {
        std::uint16_t nGrown = headerLevel * 2 > nLevel ? std::uint16_t(headerLevel * 2) : nLevel;
        if (nGrown > kMaxLevel) {
            nGrown = kMaxLevel;
        }
        _Node* pGrown = _makeHeader(nGrown, "Ostrel::DWFSkipList::insert");
        for (std::uint16_t i = 0; i <= headerLevel; ++i) {
            pGrown->forward[i] = header->forward[i];
        }
        for (std::uint16_t i = 0; i <= kMaxLevel; ++i) {
            if (path[i] == header) {
                path[i] = pGrown;
            }
        }
        delete header;
        header = pGrown;
        headerLevel = nGrown;
    }

    void _freeAll() noexcept {
        if (header == nullptr) {
            return;
        }
        _Node* pNode = header->forward[0];
        while (pNode != nullptr) {
            _Node* pNext = pNode->forward[0];
            delete pNode;
            pNode = pNext;
        }
        delete header;
        header = nullptr;
        headerLevel = 0;
    }

    // One draw per pass succeeding with probability 1/2; a level exceeds the growth bound
    // in force by at most one and never exceeds the maximum.
    std::uint16_t _randomLevel() {
        _seedOnce();
        std::uint16_t nLevel = 1;
        while (_draw()) {
            if (nLevel > levelCap || nLevel >= kMaxLevel) {
                break;
            }
            ++nLevel;
        }
        if (nLevel >= levelCap) {
            levelCap = nLevel + 1;
        }
        return nLevel;
    }

    // Levels come from a generator private to each instantiation, so the host's C library
    // generator is neither consumed nor reseeded. Like the process-wide flag it stands in
    // for, it is seeded from the processor tick at the first insertion of a new entry into
    // any list of this instantiation.
    static std::atomic<bool>& _seedPending() {
        static std::atomic<bool> bPending(true);
        return bPending;
    }
    static std::atomic<std::uint64_t>& _generator() {
        static std::atomic<std::uint64_t> nState(0);
        return nState;
    }
    static void _seedOnce() {
        if (_seedPending().load(std::memory_order_relaxed) && _seedPending().exchange(false)) {
            _generator().store(ProcessorTick() & 0xFFFFFFFFu);
        }
    }
    // A splitmix64 step: lock-free, so lists of one instantiation may live on several threads.
    static bool _draw() {
        std::uint64_t z =
            _generator().fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) +
            0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return (z >> 63) == 0;
    }

    _Node* header;
    std::uint16_t headerLevel;  // the levels the header is linked on; 0 without a header
    std::uint16_t levelCap;
    std::uint16_t topLevel;
    std::uint32_t count;
    Equal equal;
    Less less;
};

// A skip list keyed by NUL-terminated wide texts, compared as text. The list stores the
// caller's pointers without copying: each key text must stay alive and unchanged while
// it is in the list. A key must not be null.
template <class V>
class DWFWCharKeySkipList
    : public DWFSkipList<const DWFWChar*, V, tDWFWCharCompareEqual, tDWFWCharCompareLess,
                         tDWFDefinedEmpty<const DWFWChar*> >,
      virtual public OstrelMemory {
public:
    DWFWCharKeySkipList() {}
    ~DWFWCharKeySkipList() override {}
};

// A skip list keyed by DWFString, which copies each key into its node. Keys order by
// DWFString's order; fixed-ASCII strings do not order against wide ones and must stay out.
template <class V>
class DWFStringKeySkipList
    : public DWFSkipList<DWFString, V, tDWFCompareEqual<DWFString>, tDWFCompareLess<DWFString>,
                         tDWFStringDefinedEmpty>,
      virtual public OstrelMemory {
public:
    DWFStringKeySkipList() {}
    ~DWFStringKeySkipList() override {}
};

}  // namespace Ostrel

// The two-key chained list is built from these lists and is reached through this header too.
#include "ostrel/ChainedSkipList.h"
