#pragma once
// DWFVector and its ordered and sorted kinds: value lists in contiguous storage.
#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "ostrel/Core.h"
#include "ostrel/Exception.h"
#include "ostrel/Iterator.h"
#include "ostrel/SkipList.h"
#include "ostrel/VectorIterator.h"

namespace Ostrel {

// Elements held by value in a standard vector. A vector of pointers never deletes what they
// point to. Not locked: one thread at a time.
template <class T, class Less = tDWFCompareLess<T>, class Equal = tDWFCompareEqual<T> >
class DWFVector : virtual public OstrelMemory {
public:
    DWFVector() {}
    virtual ~DWFVector() {}

    // Elements equal to rValue (under Equal for the ordered kind, equivalent under Less for
    // the sorted kind).
    virtual std::size_t count(const T& rValue) const = 0;
    // First and last element; raise DWFUnexpectedException "The vector has no elements"
    // when empty.
    virtual const T& front() const = 0;
    virtual const T& back() const = 0;
    // Raises DWFUnexpectedException "Vector index is past the end of range".
    virtual const T& operator[](std::size_t nIndex) const = 0;
    // Position of the first element matching rValue; see each kind for nIndex on a miss.
    virtual bool findFirst(const T& rValue, std::size_t& nIndex) const = 0;
    // Same size and pairwise equal under the element type's own ==, position by position.
    virtual bool operator==(const DWFVector& rOther) const { return _oStorage == rOther._oStorage; }
    // A snapshot walk the caller deletes; null when it cannot be allocated.
    virtual DWFConstIterator<T>* constIterator() const = 0;

    std::size_t size() const { return _oStorage.size(); }
    void push_back(const T& rValue) { _oStorage.push_back(rValue); }
    // Removes every element; the storage keeps its capacity.
    void clear() { _oStorage.clear(); }

    // Removes the element at nIndex; later elements move down one place.
    void eraseAt(std::size_t nIndex) {
        if (nIndex >= _oStorage.size()) {
            OSTREL_THROW(DWFUnexpectedException, u"Vector index is past the end of range",
                          "Ostrel::DWFVector::eraseAt");
        }
        _oStorage.erase(_oStorage.begin() + nIndex);
    }

    // Removes every element equal to rValue under the element type's own ==; true when at
    // least one went.
    bool removeValue(const T& rValue) {
        // Compare against a copy: rValue may be one of this vector's own elements, which
        // the removal overwrites while it compacts (removeValue (v[0])).
        const T tValue(rValue);
        typename std::vector<T>::iterator iEnd =
            std::remove(_oStorage.begin(), _oStorage.end(), tValue);
        if (iEnd == _oStorage.end()) {
            return false;
        }
        _oStorage.erase(iEnd, _oStorage.end());
        return true;
    }

protected:
    const T& _checkedAt(std::size_t nIndex, const char* zFunction) const {
        if (nIndex >= _oStorage.size()) {
            OSTREL_THROW(DWFUnexpectedException, u"Vector index is past the end of range",
                          zFunction);
        }
        return _oStorage[nIndex];
    }
    const T& _checkedEnd(bool bBack, const char* zFunction) const {
        if (_oStorage.empty()) {
            OSTREL_THROW(DWFUnexpectedException, u"The vector has no elements", zFunction);
        }
        return bBack ? _oStorage.back() : _oStorage.front();
    }

    std::vector<T> _oStorage;
    Less _tLess;
    Equal _tEqual;
};

// Keeps insertion order; searches linearly with Equal.
template <class T, class Less = tDWFCompareLess<T>, class Equal = tDWFCompareEqual<T> >
class DWFOrderedVector : public DWFVector<T, Less, Equal>, virtual public OstrelMemory {
    typedef DWFVector<T, Less, Equal> _tBase;

public:
    // The index list filled by findAll.
    typedef DWFOrderedVector<std::size_t> tIndexVector;

    DWFOrderedVector() {}
    DWFOrderedVector(const DWFOrderedVector& rOther) : _tBase() { this->_oStorage = rOther._oStorage; }
    ~DWFOrderedVector() override {}

    std::size_t count(const T& rValue) const override {
        std::size_t nCount = 0;
        for (const T& rElement : this->_oStorage) {
            if (this->_tEqual(rElement, rValue)) {
                ++nCount;
            }
        }
        return nCount;
    }
    const T& front() const override { return this->_checkedEnd(false, "Ostrel::DWFOrderedVector::front"); }
    const T& back() const override { return this->_checkedEnd(true, "Ostrel::DWFOrderedVector::back"); }
    const T& operator[](std::size_t nIndex) const override {
        return this->_checkedAt(nIndex, "Ostrel::DWFOrderedVector::operator []");
    }
    // The modifiable form, with the same check.
    T& operator[](std::size_t nIndex) {
        return const_cast<T&>(this->_checkedAt(nIndex, "Ostrel::DWFOrderedVector::operator []"));
    }
    // On a miss nIndex is the size.
    bool findFirst(const T& rValue, std::size_t& nIndex) const override {
        for (nIndex = 0; nIndex < this->_oStorage.size(); ++nIndex) {
            if (this->_tEqual(rValue, this->_oStorage[nIndex])) {
                return true;
            }
        }
        return false;
    }
    DWFConstIterator<T>* constIterator() const override {
        return new (std::nothrow) DWFVectorConstIterator<T>(this->_oStorage);
    }

    // Replaces the elements with copies of rOther's; the functors stay.
    virtual DWFOrderedVector& operator=(const DWFOrderedVector& rOther) {
        if (&rOther != this) {
            this->_oStorage = rOther._oStorage;
        }
        return *this;
    }

    // Empties rIndices, then appends the position of every match in ascending order;
    // returns how many.
    virtual std::size_t findAll(const T& rValue, tIndexVector& rIndices) const {
        rIndices.clear();
        for (std::size_t i = 0; i < this->_oStorage.size(); ++i) {
            if (this->_tEqual(rValue, this->_oStorage[i])) {
                rIndices.push_back(i);
            }
        }
        return rIndices.size();
    }

    // A snapshot walk the caller deletes; null when it cannot be allocated.
    virtual DWFIterator<T>* iterator() const {
        return new (std::nothrow) DWFVectorIterator<T>(this->_oStorage);
    }

    // Inserts before nIndex, or appends when nIndex is the size. Raises
    // DWFUnexpectedException "The insertion index is larger than the vector size" beyond.
    void insertAt(const T& rValue, std::size_t nIndex) {
        if (nIndex > this->_oStorage.size()) {
            OSTREL_THROW(DWFUnexpectedException,
                          u"The insertion index is larger than the vector size",
                          "Ostrel::DWFOrderedVector::insertAt");
        }
        this->_oStorage.insert(this->_oStorage.begin() + nIndex, rValue);
    }
};

// Keeps ascending order under Less and searches by bisection. Made without duplicates, it
// refuses an element equivalent to one already held.
template <class T, class Less = tDWFCompareLess<T>, class Equal = tDWFCompareEqual<T> >
class DWFSortedVector : public DWFVector<T, Less, Equal>, virtual public OstrelMemory {
public:
    explicit DWFSortedVector(bool bAllowDuplicates = false) : _bAllowDuplicates(bAllowDuplicates) {}
    ~DWFSortedVector() override {}

    // Inserts in order; with duplicates allowed a new element goes in front of its
    // equivalents, otherwise an equivalent element already held leaves the vector unchanged.
    void insert(const T& rValue) {
        typename std::vector<T>::iterator iAt = _lowerBound(rValue);
        if (_bAllowDuplicates || iAt == this->_oStorage.end() || this->_tLess(rValue, *iAt)) {
            this->_oStorage.insert(iAt, rValue);
        }
    }

    std::size_t count(const T& rValue) const override {
        std::pair<typename std::vector<T>::const_iterator, typename std::vector<T>::const_iterator>
            oRange = std::equal_range(this->_oStorage.begin(), this->_oStorage.end(), rValue,
                                      _less());
        return static_cast<std::size_t>(oRange.second - oRange.first);
    }
    const T& front() const override { return this->_checkedEnd(false, "Ostrel::DWFSortedVector::front"); }
    const T& back() const override { return this->_checkedEnd(true, "Ostrel::DWFSortedVector::back"); }
    const T& operator[](std::size_t nIndex) const override {
        return this->_checkedAt(nIndex, "Ostrel::DWFSortedVector::operator []");
    }
    // On a miss nIndex is left as it was.
    bool findFirst(const T& rValue, std::size_t& nIndex) const override {
        typename std::vector<T>::const_iterator iAt =
            std::lower_bound(this->_oStorage.begin(), this->_oStorage.end(), rValue, _less());
        if (iAt == this->_oStorage.end() || this->_tLess(rValue, *iAt)) {
            return false;
        }
        nIndex = static_cast<std::size_t>(iAt - this->_oStorage.begin());
        return true;
    }
    DWFConstIterator<T>* constIterator() const override {
        return new (std::nothrow) DWFVectorConstIterator<T>(this->_oStorage);
    }

private:
    // The order functor as the standard algorithms take it.
    struct _tLessRef {
        const Less* pLess;
        bool operator()(const T& a, const T& b) const { return (*pLess)(a, b); }
    };
    _tLessRef _less() const { return _tLessRef{&this->_tLess}; }

    typename std::vector<T>::iterator _lowerBound(const T& rValue) {
        return std::lower_bound(this->_oStorage.begin(), this->_oStorage.end(), rValue, _less());
    }

    const bool _bAllowDuplicates;
};

}  // namespace Ostrel
