#pragma once
// DWFSTDMap: an index from a text key to an object it does not own, with a walking iterator.
#include <iterator>
#include <map>

#include "ostrel/Core.h"
#include "ostrel/Exception.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"

namespace Parvane {

// Keys are kept as copies, ordered character by character, so an entry stays findable even
// when the object filed under it later changes its own text.
template <class T>
class DWFSTDMap : virtual public Ostrel::OstrelMemory {
public:
    typedef std::map<Ostrel::DWFString, T*> tMap;

    // Walks the entries in key order. It reads the map in place: the map must outlive it and
    // must not change while it is walked. The caller deletes it.
    class Iterator : public Ostrel::DWFIterator<T*>, virtual public Ostrel::OstrelMemory {
    public:
        explicit Iterator(tMap& rMap) : _rMap(rMap), _iAt(rMap.begin()) {}
        ~Iterator() override {}

        void reset() override { _iAt = _rMap.begin(); }
        bool valid() override { return _iAt != _rMap.end(); }
        bool next() override {
            if (!valid()) {
                return false;
            }
            ++_iAt;
            return valid();
        }
        // DWFDoesNotExistException "No more elements" past the end.
        T*& get() override {
            _check();
            return _iAt->second;
        }
        const Ostrel::DWFString& key() {
            _check();
            return _iAt->first;
        }

    private:
        void _check() {
            if (!valid()) {
                OSTREL_THROW(Ostrel::DWFDoesNotExistException, u"No more elements",
                             "Parvane::DWFSTDMap::Iterator::get");
            }
        }

        tMap& _rMap;
        typename tMap::iterator _iAt;
    };

    // Files pValue under zKey, replacing the entry of that key.
    void insert(const Ostrel::DWFString& zKey, T* pValue) { _oMap[zKey] = pValue; }
    // The object filed under zKey, or null.
    T* find(const Ostrel::DWFString& zKey) const {
        typename tMap::const_iterator iAt = _oMap.find(zKey);
        return iAt == _oMap.end() ? nullptr : iAt->second;
    }
    void erase(const Ostrel::DWFString& zKey) { _oMap.erase(zKey); }
    // Drops every entry that holds pValue.
    void eraseValue(const T* pValue) {
        for (typename tMap::iterator iAt = _oMap.begin(); iAt != _oMap.end();) {
            iAt = iAt->second == pValue ? _oMap.erase(iAt) : std::next(iAt);
        }
    }
    bool empty() const { return _oMap.empty(); }
    std::size_t size() const { return _oMap.size(); }
    void clear() { _oMap.clear(); }
    // A new iterator the caller deletes.
    Iterator* iterator() { return new Iterator(_oMap); }
    const tMap& entries() const { return _oMap; }

private:
    tMap _oMap;
};

}  // namespace Parvane
