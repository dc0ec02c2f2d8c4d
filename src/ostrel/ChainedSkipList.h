#pragma once
// DWFChainedSkipList: a two-key ordered map made of one skip list per first key.
#include "ostrel/SkipList.h"

namespace Ostrel {

// A first key selects a chain; the chain maps a second key to a value. Chains are made by
// the first insert under a new first key and stay, empty, when their last entry is erased.
// The list owns its chains and never deletes a value. One thread at a time.
template <class K1, class K2, class V, class Equal1 = tDWFCompareEqual<K1>,
          class Equal2 = tDWFCompareEqual<K2>, class Less1 = tDWFCompareLess<K1>,
          class Less2 = tDWFCompareLess<K2>, class Empty1 = tDWFDefinedEmpty<K1>,
          class Empty2 = tDWFDefinedEmpty<K2> >
class DWFChainedSkipList : virtual public OstrelMemory {
public:
    // One chain: second key to value.
    typedef DWFSkipList<K2, V, Equal2, Less2, Empty2> _tChain;
    // The chains by first key.
    typedef DWFSkipList<K1, _tChain*, Equal1, Less1, Empty1> _tOuter;

private:
    // The walk shared by Iterator and ConstIterator: over one chain, or over every chain in
    // first-key order. An all-chains walk passes any run of empty chains in one step, so
    // entries after emptied chains are never dropped.
    template <class ChainIt, class OuterIt, class Base>
    class _Walk : public Base {
    public:
        // A walk over one chain (pOuter null) or over all chains (pChain null).
        _Walk(ChainIt* pChain, OuterIt* pOuter) : _pChain(pChain), _pOuter(pOuter) {
            if (_pOuter != nullptr) {
                _enterChain();
            }
        }
        ~_Walk() override {
            delete _pChain;
            delete _pOuter;
        }

        _Walk(const _Walk&) = delete;
        _Walk& operator=(const _Walk&) = delete;

        void reset() override {
            if (_pOuter != nullptr) {
                _pOuter->reset();
                delete _pChain;
                _pChain = nullptr;
                _enterChain();
            } else if (_pChain != nullptr) {
                _pChain->reset();
            }
        }
        bool valid() override {
            if (_pOuter != nullptr && _pChain != nullptr && !_pChain->valid() &&
                _pOuter->valid()) {
                delete _pChain;
                _pChain = nullptr;
                _pOuter->next();
                _enterChain();
            }
            return _pChain != nullptr && _pChain->valid();
        }
        bool next() override {
            if (_pChain == nullptr) {
                return false;
            }
            if (!_pChain->next() && _pOuter != nullptr) {
                delete _pChain;
                _pChain = nullptr;
                _pOuter->next();
                _enterChain();
            }
            return _pChain != nullptr && _pChain->valid();
        }

    protected:
        ChainIt* _chain(const char* zFunction) {
            if (_pChain == nullptr) {
                OSTREL_THROW(DWFDoesNotExistException, u"No more elements", zFunction);
            }
            return _pChain;
        }

    private:
        // From the outer iterator's current chain on, takes the first chain that has an
        // entry; with none left the walk ends on the last chain tried (or none).
        void _enterChain() {
            while (_pOuter->valid()) {
                _pChain = _open(_pOuter->value(), static_cast<ChainIt*>(nullptr));
                if (_pChain == nullptr || _pChain->valid()) {
                    return;
                }
                delete _pChain;
                _pChain = nullptr;
                _pOuter->next();
            }
        }
        // The chain's own walk of the matching constness (the second argument only selects).
        static typename _tChain::Iterator* _open(_tChain* pChain, typename _tChain::Iterator*) {
            return pChain->iterator();
        }
        static typename _tChain::ConstIterator* _open(const _tChain* pChain,
                                                      typename _tChain::ConstIterator*) {
            return pChain->constIterator();
        }

        ChainIt* _pChain;
        OuterIt* _pOuter;
    };

public:
    // Walks (second key, value) pairs of one chain, or of every chain in first-key order.
    // The first key is not exposed. The caller deletes it.
    class Iterator
        : public _Walk<typename _tChain::Iterator, typename _tOuter::Iterator,
                       typename _tChain::Iterator> {
        typedef _Walk<typename _tChain::Iterator, typename _tOuter::Iterator,
                      typename _tChain::Iterator>
            _tBase;

    public:
        typedef typename _tChain::Iterator _tChainIt;
        typedef typename _tOuter::Iterator _tOuterIt;

        Iterator(typename _tChain::Iterator* pChain, typename _tOuter::Iterator* pOuter)
            : _tBase(pChain, pOuter) {}
        // Raise DWFDoesNotExistException "No more elements" when no chain is current.
        K2& key() override {
            return this->_chain("Ostrel::DWFChainedSkipList::Iterator::key")->key();
        }
        V& value() override {
            return this->_chain("Ostrel::DWFChainedSkipList::Iterator::value")->value();
        }
    };

    // Read-only twin of Iterator.
    class ConstIterator
        : public _Walk<typename _tChain::ConstIterator, typename _tOuter::ConstIterator,
                       typename _tChain::ConstIterator> {
        typedef _Walk<typename _tChain::ConstIterator, typename _tOuter::ConstIterator,
                      typename _tChain::ConstIterator>
            _tBase;

    public:
        typedef typename _tChain::ConstIterator _tChainIt;
        typedef typename _tOuter::ConstIterator _tOuterIt;

        ConstIterator(typename _tChain::ConstIterator* pChain,
                      typename _tOuter::ConstIterator* pOuter)
            : _tBase(pChain, pOuter) {}
        const K2& key() override {
            return this->_chain("Ostrel::DWFChainedSkipList::ConstIterator::key")->key();
        }
        const V& value() override {
            return this->_chain("Ostrel::DWFChainedSkipList::ConstIterator::value")->value();
        }
    };

    DWFChainedSkipList() {}

    virtual ~DWFChainedSkipList() { _deleteChains(); }

    DWFChainedSkipList(const DWFChainedSkipList&) = delete;
    DWFChainedSkipList& operator=(const DWFChainedSkipList&) = delete;

    // Deletes every chain (never the values) and empties the outer list.
    virtual void clear() {
        _deleteChains();
        _outer.clear();
    }

    // Entries in the chain of rKey1; 0 when it has none.
    virtual std::uint32_t size(const K1& rKey1) const {
        const _tChain* const* ppChain = _outer.find(rKey1);
        return ppChain ? (*ppChain)->size() : 0;
    }
    // Entries in all chains.
    virtual std::uint32_t size() const {
        std::uint32_t nTotal = 0;
        for (const typename _tOuter::_Node* pNode = _outer._begin(); pNode != nullptr;
             pNode = pNode->forward[0]) {
            nTotal += pNode->value->size();
        }
        return nTotal;
    }

    // A walk from (rKey1, rKey2) to the end of that chain; null when rKey1 has no chain or
    // the iterator cannot be allocated.
    virtual Iterator* iterator(const K1& rKey1, const K2& rKey2) {
        _tChain* pChain = _chainOf(rKey1);
        return pChain ? _make<Iterator>(pChain->iterator(rKey2), nullptr) : nullptr;
    }
    // A walk over the chain of rKey1; null when it has none.
    virtual Iterator* iterator(const K1& rKey1) {
        _tChain* pChain = _chainOf(rKey1);
        return pChain ? _make<Iterator>(pChain->iterator(), nullptr) : nullptr;
    }
    // A walk over all chains.
    virtual Iterator* iterator() {
        typename _tOuter::Iterator* pOuter = _outer.iterator();
        return pOuter ? _make<Iterator>(nullptr, pOuter) : nullptr;
    }
    virtual ConstIterator* constIterator(const K1& rKey1, const K2& rKey2) const {
        const _tChain* pChain = _chainOf(rKey1);
        return pChain ? _make<ConstIterator>(pChain->constIterator(rKey2), nullptr) : nullptr;
    }
    virtual ConstIterator* constIterator(const K1& rKey1) const {
        const _tChain* pChain = _chainOf(rKey1);
        return pChain ? _make<ConstIterator>(pChain->constIterator(), nullptr) : nullptr;
    }
    virtual ConstIterator* constIterator() const {
        typename _tOuter::ConstIterator* pOuter = _outer.constIterator();
        return pOuter ? _make<ConstIterator>(nullptr, pOuter) : nullptr;
    }

    // The value stored under (rKey1, rKey2), or null; valid until that entry is erased.
    virtual V* find(const K1& rKey1, const K2& rKey2) {
        _tChain* pChain = _chainOf(rKey1);
        return pChain ? pChain->find(rKey2) : nullptr;
    }

    // Removes one entry; the chain stays even when it becomes empty.
    virtual bool erase(const K1& rKey1, const K2& rKey2) {
        _tChain* pChain = _chainOf(rKey1);
        return pChain ? pChain->erase(rKey2) : false;
    }
    // Removes the chain of rKey1 with all its entries (values are not deleted).
    virtual bool erase(const K1& rKey1) {
        _tChain* pChain = _chainOf(rKey1);
        if (pChain == nullptr) {
            return false;
        }
        _outer.erase(rKey1);
        delete pChain;
        return true;
    }

    // Adds (rKey1, rKey2) -> rValue, making the chain of rKey1 when needed. True when a new
    // entry was added; when rKey2 was present, false, overwriting only with bReplace.
    virtual bool insert(const K1& rKey1, const K2& rKey2, const V& rValue, bool bReplace = true) {
        _tChain* pChain = _chainOf(rKey1);
        if (pChain == nullptr) {
            pChain = new (std::nothrow) _tChain();
            if (pChain == nullptr) {
                OSTREL_THROW(DWFMemoryException, u"Failed to allocate chain",
                              "Ostrel::DWFChainedSkipList::insert");
            }
            try {
                _outer.insert(rKey1, pChain, true);
            } catch (...) {
                delete pChain;
                throw;
            }
        }
        return pChain->insert(rKey2, rValue, bReplace);
    }

private:
    // The outer list exposes its first node to this class only for walks that must not
    // allocate (size and the destructor).
    class _tOuterList : public _tOuter {
    public:
        const typename _tOuter::_Node* _begin() const { return this->_first(); }
        typename _tOuter::_Node* _begin() { return this->_first(); }
    };

    _tChain* _chainOf(const K1& rKey1) const {
        _tChain* const* ppChain = _outer.find(rKey1);
        return ppChain ? *ppChain : nullptr;
    }

    // Wraps the inner walks, taking them over; null (and nothing left behind) when any
    // allocation failed.
    template <class It>
    static It* _make(typename It::_tChainIt* pChain, typename It::_tOuterIt* pOuter) {
        if (pChain == nullptr && pOuter == nullptr) {
            return nullptr;
        }
        It* pIt = new (std::nothrow) It(pChain, pOuter);
        if (pIt == nullptr) {
            delete pChain;
            delete pOuter;
        }
        return pIt;
    }

    void _deleteChains() noexcept {
        for (typename _tOuter::_Node* pNode = _outer._begin(); pNode != nullptr;
             pNode = pNode->forward[0]) {
            delete pNode->value;
            pNode->value = nullptr;
        }
    }

    _tOuterList _outer;
};

// The chained list with DWFString as both keys: the property index by category and name.
template <class V>
class DWFStringKeyChainedSkipList
    : public DWFChainedSkipList<DWFString, DWFString, V, tDWFCompareEqual<DWFString>,
                                tDWFCompareEqual<DWFString>, tDWFCompareLess<DWFString>,
                                tDWFCompareLess<DWFString>, tDWFStringDefinedEmpty,
                                tDWFStringDefinedEmpty> {
public:
    DWFStringKeyChainedSkipList() {}
    ~DWFStringKeyChainedSkipList() override {}
};

}  // namespace Ostrel
