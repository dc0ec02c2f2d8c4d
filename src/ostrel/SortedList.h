#pragma once
// DWFSortedList: an ordered set of unique elements, built on a skip list.
#include "ostrel/SkipList.h"

namespace Ostrel {

// Unique elements kept in ascending order under Less. Elements are held by value; pointer
// elements are never deleted by the list. One thread at a time.
template <class T, class Equal = tDWFCompareEqual<T>, class Less = tDWFCompareLess<T>,
          class Empty = tDWFDefinedEmpty<T> >
class DWFSortedList : virtual public OstrelMemory {
public:
    // The inner map, whose key and value are both the element.
    typedef DWFSkipList<T, T, Equal, Less, Empty> _tList;

    // Walks the elements from a start element to the end. The caller deletes it.
    class Iterator : public DWFIterator<T>, virtual public OstrelMemory {
    public:
        // Takes over pInner.
        explicit Iterator(typename _tList::Iterator* pInner) : inner(pInner) {}
        ~Iterator() override { delete inner; }

        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;

        void reset() override { inner->reset(); }
        bool valid() override { return inner->valid(); }
        bool next() override { return inner->next(); }
        // Raises DWFIllegalStateException "Cannot get key from iterator" past the end.
        T& get() override { return inner->key(); }

    private:
        typename _tList::Iterator* inner;
    };

    // Read-only twin of Iterator.
    class ConstIterator : public DWFConstIterator<T>, virtual public OstrelMemory {
    public:
        explicit ConstIterator(typename _tList::ConstIterator* pInner) : inner(pInner) {}
        ~ConstIterator() override { delete inner; }

        ConstIterator(const ConstIterator&) = delete;
        ConstIterator& operator=(const ConstIterator&) = delete;

        void reset() override { inner->reset(); }
        bool valid() override { return inner->valid(); }
        bool next() override { return inner->next(); }
        const T& get() override { return inner->key(); }

    private:
        typename _tList::ConstIterator* inner;
    };

    DWFSortedList() {}
    virtual ~DWFSortedList() {}

    DWFSortedList(const DWFSortedList&) = delete;
    DWFSortedList& operator=(const DWFSortedList&) = delete;

    virtual void clear() { list.clear(); }
    virtual std::uint32_t size() const { return list.size(); }

    // A walk from rElement to the end (empty when absent); null when it cannot be allocated.
    virtual Iterator* iterator(const T& rElement) { return _wrap<Iterator>(list.iterator(rElement)); }
    // A walk over every element; null when it cannot be allocated.
    virtual Iterator* iterator() { return _wrap<Iterator>(list.iterator()); }
    virtual ConstIterator* constIterator(const T& rElement) const {
        return _wrap<ConstIterator>(list.constIterator(rElement));
    }
    virtual ConstIterator* constIterator() const { return _wrap<ConstIterator>(list.constIterator()); }

    virtual bool contains(const T& rElement) const { return list.find(rElement) != nullptr; }
    // True when the element was there and is now removed.
    virtual bool erase(const T& rElement) { return list.erase(rElement); }
    // True when added; false when already present (overwritten in place with bReplace).
    virtual bool insert(const T& rElement, bool bReplace = true) {
        return list.insert(rElement, rElement, bReplace);
    }

private:
    template <class It, class Inner>
    static It* _wrap(Inner* pInner) {
        if (pInner == nullptr) {
            return nullptr;
        }
        It* pIt = new (std::nothrow) It(pInner);
        if (pIt == nullptr) {
            delete pInner;
        }
        return pIt;
    }

    _tList list;
};

}  // namespace Ostrel
