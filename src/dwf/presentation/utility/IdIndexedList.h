#pragma once
// DWFIdIndexedList: the ordered, id-indexed element list behind the node, view and
// presentation containers.
#include <cstddef>
#include <map>
#include <memory>
#include <unordered_set>

#include "ostrel/Exception.h"
#include "ostrel/Iterator.h"
#include "ostrel/SkipList.h"
#include "ostrel/String.h"
#include "ostrel/Vector.h"

namespace Parvane {

// Elements in insertion order with an index from each element's non-empty id, taken when
// the element was placed, to the element. An id given to an element later is not indexed.
// The list never owns anything: the container decides what happens to a replaced element.
template <class T>
class DWFIdIndexedList {
public:
    std::size_t size() const { return _oList.size(); }
    bool empty() const { return _oList.size() == 0; }
    T* at(std::size_t nIndex) const { return _oList[nIndex]; }

    // The element placed under zId, or null.
    T* heldUnder(const Ostrel::DWFString& zId) const {
        if (zId.empty() || !_pIndex) {
            return nullptr;
        }
        T* const* ppHeld = _pIndex->oById.find(zId);
        return ppHeld ? *ppHeld : nullptr;
    }

    // Whether pElement is in the list.
    bool holds(const T* pElement) const {
        return _pIndex ? _pIndex->oHeld.count(pElement) != 0 : position(pElement) != _oList.size();
    }

    // Position of pElement in the list, or the size when it is not held.
    std::size_t position(const T* pElement) const {
        for (std::size_t i = 0; i < _oList.size(); ++i) {
            if (_oList[i] == pElement) {
                return i;
            }
        }
        return _oList.size();
    }

    // Inserts pElement before nIndex (appends at the size) and indexes it under zId when
    // zId is not empty. DWFUnexpectedException "The insertion index is larger than the
    // vector size" beyond the size, with nothing changed.
    void insert(T* pElement, std::size_t nIndex, const Ostrel::DWFString& zId) {
        if (!_pIndex && (!zId.empty() || _oList.size() >= kUnindexed)) {
            _makeIndex();
        }
        _oList.insertAt(pElement, nIndex);
        if (!_pIndex) {
            return;
        }
        try {
            _pIndex->oHeld.insert(pElement);
            if (!zId.empty()) {
                _pIndex->oIds[pElement] = zId;
                _pIndex->oById.insert(zId, pElement, true);
            }
        } catch (...) {
            _oList.eraseAt(nIndex);
            _pIndex->oHeld.erase(pElement);
            _pIndex->oIds.erase(pElement);
            throw;
        }
    }

    // Takes pElement out of the list and its id out of the index; false when not held.
    bool remove(const T* pElement) {
        if (!holds(pElement)) {
            return false;
        }
        if (_pIndex) {
            _pIndex->oHeld.erase(pElement);
            typename std::map<const T*, Ostrel::DWFString>::iterator iId = _pIndex->oIds.find(pElement);
            if (iId != _pIndex->oIds.end()) {
                T* const* ppHeld = _pIndex->oById.find(iId->second);
                if (ppHeld && *ppHeld == pElement) {
                    _pIndex->oById.erase(iId->second);
                }
                _pIndex->oIds.erase(iId);
            }
        }
        _oList.eraseAt(position(pElement));
        return true;
    }

    // A new iterator over a copy of the list, in order; the caller deletes it.
    Ostrel::DWFIterator<T*>* iterator() const {
        Ostrel::DWFIterator<T*>* pIterator = _oList.iterator();
        if (pIterator == nullptr) {
            OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate iterator",
                         "Parvane::DWFIdIndexedList::iterator");
        }
        return pIterator;
    }

    // A new read-only iterator over a copy of the list, in order; the caller deletes it.
    Ostrel::DWFConstIterator<T*>* constIterator() const {
        Ostrel::DWFConstIterator<T*>* pIterator = _oList.constIterator();
        if (pIterator == nullptr) {
            OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate iterator",
                         "Parvane::DWFIdIndexedList::constIterator");
        }
        return pIterator;
    }

    // Empties the list and the index without touching the elements (their owner has taken
    // them over).
    void release() {
        _oList.clear();
        _pIndex.reset();
    }

    // Empties the list and the index, handing each element to fDispose in list order.
    template <class F>
    void clear(F fDispose) {
        Ostrel::DWFOrderedVector<T*> oElements(_oList);
        _oList.clear();
        _pIndex.reset();
        for (std::size_t i = 0; i < oElements.size(); ++i) {
            fDispose(oElements[i]);
        }
    }

private:
    // Lists up to this long without ids are searched, not indexed: every node of a large
    // navigation tree is such a list, and an index would take more than the node itself.
    static const std::size_t kUnindexed = 8;

    struct _tIndex {
        Ostrel::DWFStringKeySkipList<T*> oById;
        // The elements held, and the non-empty id each was indexed under, so removal finds
        // its entry even after the element's id changed.
        std::unordered_set<const T*> oHeld;
        std::map<const T*, Ostrel::DWFString> oIds;
    };

    void _makeIndex() {
        std::unique_ptr<_tIndex> pIndex(new _tIndex);
        for (std::size_t i = 0; i < _oList.size(); ++i) {
            pIndex->oHeld.insert(_oList[i]);
        }
        _pIndex = std::move(pIndex);
    }

    Ostrel::DWFOrderedVector<T*> _oList;
    std::unique_ptr<_tIndex> _pIndex;
};

}  // namespace Parvane
