#pragma once
// DWFCachingIterator and DWFBasicIteratorImpl: iterators filled element by element.
#include <cstdint>
#include <new>

#include "ostrel/Core.h"
#include "ostrel/Exception.h"
#include "ostrel/Iterator.h"

namespace Ostrel {

// A snapshot iterator: the filler appends copies of the matching elements, so the source
// container may change or go away while the caller walks. The caller deletes it; the
// objects that pointer elements refer to are never touched.
template <class T>
class DWFCachingIterator : public DWFIterator<T>, virtual public OstrelMemory {
public:
    DWFCachingIterator() : _pElements(nullptr), _nCount(0), _nCapacity(0), _nIncrement(16), _iCurrent(-1) {}
    ~DWFCachingIterator() override { delete[] _pElements; }

    DWFCachingIterator(const DWFCachingIterator&) = delete;
    DWFCachingIterator& operator=(const DWFCachingIterator&) = delete;

    void reset() override { _iCurrent = (_nCount != 0) ? 0 : -1; }
    bool valid() override { return _iCurrent != -1; }
    // Past the end it stays there and answers false.
    bool next() override {
        if (_iCurrent != -1) {
            ++_iCurrent;
            if (static_cast<std::uint32_t>(_iCurrent) == _nCount) {
                _iCurrent = -1;
            }
        }
        return valid();
    }
    // Raises DWFDoesNotExistException "No element" when there is no current element.
    T& get() override {
        if (_iCurrent == -1) {
            OSTREL_THROW(DWFDoesNotExistException, u"No element",
                          "Ostrel::DWFCachingIterator::get");
        }
        return _pElements[_iCurrent];
    }

    // Appends a copy. With no current element (new, or run past the end) the first
    // element becomes current. Raises DWFMemoryException "Failed to allocate buffer" when
    // the array cannot grow; the elements already added stay.
    virtual void add(const T& rElement) {
        if (_nCount == _nCapacity) {
            _grow(rElement);
        } else {
            _pElements[_nCount] = rElement;
        }
        ++_nCount;
        if (_iCurrent == -1) {
            _iCurrent = 0;
        }
    }

private:
    // Moves to a larger array and places rElement at index count. The old array is freed
    // only after the copy, since rElement may be one of its own elements (add (get ())).
    void _grow(const T& rElement) {
        std::uint32_t nCapacity = _nCapacity + _nIncrement;
        if (nCapacity < 2 * _nCapacity) {
            nCapacity = 2 * _nCapacity;
        }
        // Refuse a size that would wrap rather than write past a short array.
        if (nCapacity <= _nCapacity || nCapacity > static_cast<std::uint32_t>(INT32_MAX)) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer",
                          "Ostrel::DWFCachingIterator::add");
        }
        T* pNew = new (std::nothrow) T[nCapacity];
        if (pNew == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate buffer",
                          "Ostrel::DWFCachingIterator::add");
        }
        try {
            for (std::uint32_t i = 0; i < _nCount; ++i) {
                pNew[i] = _pElements[i];
            }
            pNew[_nCount] = rElement;
        } catch (...) {
            delete[] pNew;
            throw;
        }
        delete[] _pElements;
        _pElements = pNew;
        _nCapacity = nCapacity;
    }

    T* _pElements;
    std::uint32_t _nCount;
    std::uint32_t _nCapacity;
    std::uint16_t _nIncrement;
    std::int32_t _iCurrent;
};

// Like DWFCachingIterator, but records where each element lives instead of copying it:
// the elements must stay where they are while the iterator is used.
template <class T>
class DWFBasicIteratorImpl : public DWFIterator<T>, virtual public OstrelMemory {
public:
    DWFBasicIteratorImpl() {}
    ~DWFBasicIteratorImpl() override {}

    void reset() override { _addresses.reset(); }
    bool valid() override { return _addresses.valid(); }
    bool next() override { return _addresses.next(); }
    // Raises DWFDoesNotExistException "No element" when there is no current element.
    T& get() override { return *_addresses.get(); }

    // Appends the element's address; same growth and current-element rule as the caching form.
    virtual void add(T& rElement) { _addresses.add(&rElement); }

private:
    DWFCachingIterator<T*> _addresses;
};

}  // namespace Ostrel
