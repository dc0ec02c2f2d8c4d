#pragma once
// DWFPublishedObjectFactory: the keyed store both kinds of published-object factory share.
#include <memory>
#include <new>

#include "dwf/publisher/PublishedObject.h"
#include "ostrel/Exception.h"
#include "ostrel/SkipList.h"

namespace Parvane {

// Makes published objects of kind T, keeps them by key (one per key) and deletes them when
// it goes.
template <class T>
class DWFPublishedObjectFactory : public DWFPublishedObject::Factory {
public:
    typedef DWFPublishedObject::tKey tKey;

    DWFPublishedObjectFactory() {}
    ~DWFPublishedObjectFactory() override { clear(); }

    // Deletes every object made so far.
    void clear() {
        while (_oObjects.size() > 0) {
            const tKey nKey = _oObjects.key(0);
            delete _oObjects.value(0);
            _oObjects.erase(nKey);
        }
    }
    DWFPublishedObjectFactory(const DWFPublishedObjectFactory&) = delete;
    DWFPublishedObjectFactory& operator=(const DWFPublishedObjectFactory&) = delete;

    // One object per segment key: a second object under a key would leave the first with no
    // way to be found. DWFUnexpectedException "A published object with this key already
    // exists"; DWFMemoryException "Failed to allocate object".
    DWFPublishedObject* makePublishedObject(tKey nKey, const Ostrel::DWFString& zName) override {
        if (_oObjects.find(nKey) != nullptr) {
            OSTREL_THROW(Ostrel::DWFUnexpectedException, u"A published object with this key already exists",
                         "Parvane::DWFPublishedObject::Factory::makePublishedObject");
        }
        std::unique_ptr<T> pObject(new (std::nothrow) T(nKey, zName));
        if (!pObject) {
            OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate object",
                         "Parvane::DWFPublishedObject::Factory::makePublishedObject");
        }
        _oObjects.insert(nKey, pObject.get(), false);
        return pObject.release();
    }

    // DWFDoesNotExistException "Object not found".
    DWFPublishedObject& findPublishedObject(tKey nKey) override {
        T** ppObject = _oObjects.find(nKey);
        if (ppObject == nullptr) {
            OSTREL_THROW(Ostrel::DWFDoesNotExistException, u"Object not found",
                         "Parvane::DWFPublishedObject::Factory::findPublishedObject");
        }
        return **ppObject;
    }

    void getPublishedObjects(DWFPublishedObject::tList& rObjects) override {
        std::unique_ptr<typename Ostrel::DWFSkipList<tKey, T*>::Iterator> pIterator(_oObjects.iterator());
        if (!pIterator) {
            OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate iterator",
                         "Parvane::DWFPublishedObject::Factory::getPublishedObjects");
        }
        for (; pIterator->valid(); pIterator->next()) {
            rObjects.push_back(pIterator->value());
        }
    }

private:
    Ostrel::DWFSkipList<tKey, T*> _oObjects;
};

}  // namespace Parvane
