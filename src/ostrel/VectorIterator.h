#pragma once
// Iterators over vectors: snapshot walks of a copy and a live walk of a string list.
#include <cstddef>
#include <memory>
#include <vector>

#include "ostrel/Core.h"
#include "ostrel/Exception.h"
#include "ostrel/Iterator.h"

namespace Ostrel {

class DWFString;

// Walks its own copy of a vector taken at construction, so the vector may change or go
// away meanwhile. Writing through get() changes only the copy. The caller deletes it.
template <class T, class A = std::allocator<T> >
class DWFVectorIterator : public DWFIterator<T>, virtual public OstrelMemory {
public:
    explicit DWFVectorIterator(const std::vector<T, A>& rVector) : _oCopy(rVector), _iCurrent(0) {}
    ~DWFVectorIterator() override {}

    void reset() override { _iCurrent = 0; }
    bool valid() override { return _iCurrent < _oCopy.size(); }
    // Past the end it stays there and answers false.
    bool next() override {
        if (!valid()) {
            return false;
        }
        ++_iCurrent;
        return valid();
    }
    // Raises DWFDoesNotExistException "No more elements" past the end.
    T& get() override {
        if (!valid()) {
            OSTREL_THROW(DWFDoesNotExistException, u"No more elements",
                          "Ostrel::DWFVectorIterator::get");
        }
        return _oCopy[_iCurrent];
    }

private:
    std::vector<T, A> _oCopy;
    std::size_t _iCurrent;
};

// Read-only twin of DWFVectorIterator, over its own copy as well.
template <class T, class A = std::allocator<T> >
class DWFVectorConstIterator : public DWFConstIterator<T>, virtual public OstrelMemory {
public:
    explicit DWFVectorConstIterator(const std::vector<T, A>& rVector)
        : _oCopy(rVector), _iCurrent(0) {}
    ~DWFVectorConstIterator() override {}

    void reset() override { _iCurrent = 0; }
    bool valid() override { return _iCurrent < _oCopy.size(); }
    bool next() override {
        if (!valid()) {
            return false;
        }
        ++_iCurrent;
        return valid();
    }
    const T& get() override {
        if (!valid()) {
            OSTREL_THROW(DWFDoesNotExistException, u"No more elements",
                          "Ostrel::DWFVectorConstIterator::get");
        }
        return _oCopy[_iCurrent];
    }

private:
    const std::vector<T, A> _oCopy;
    std::size_t _iCurrent;
};

// Walks a vector of strings in place: it reads the vector's current contents at each call,
// so the vector must outlive the iterator and must not change while it is walked.
template <class A = std::allocator<DWFString> >
class DWFStringVectorIterator : public DWFIterator<DWFString>, virtual public OstrelMemory {
public:
    // The vector is neither copied nor owned.
    explicit DWFStringVectorIterator(std::vector<DWFString, A>* pVector)
        : _pVector(pVector), _iCurrent(0) {}
    ~DWFStringVectorIterator() override {}

    void reset() override { _iCurrent = 0; }
    bool valid() override { return _pVector != nullptr && _iCurrent < _pVector->size(); }
    bool next() override {
        if (!valid()) {
            return false;
        }
        ++_iCurrent;
        return valid();
    }
    DWFString& get() override {
        if (!valid()) {
            OSTREL_THROW(DWFDoesNotExistException, u"No more elements",
                          "Ostrel::DWFStringVectorIterator::get");
        }
        return (*_pVector)[_iCurrent];
    }

private:
    std::vector<DWFString, A>* _pVector;
    std::size_t _iCurrent;
};

}  // namespace Ostrel
