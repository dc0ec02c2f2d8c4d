#pragma once
// DWFResourceContainer: the indexed set of resources of a section or of a publishable model.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dwf/package/Resource.h"
#include "dwf/package/XMLSerializable.h"
#include "ostrel/Iterator.h"
#include "ostrel/Owner.h"
#include "ostrel/String.h"
#include "ostrel/UUID.h"

namespace Ostrel {
class DWFXMLSerializer;
}

namespace Parvane {

// Holds resources, owning them (deleted with the container) or only observing them (dropped
// when they are deleted elsewhere). Finds them by href, object id, role and MIME type, keeps
// which resource was added as a child of which, and writes them as the table of contents of
// the manifest and as the "Resources" element of a descriptor.
//
// Every held resource is tracked by identity, and each index entry is erased only when it
// names that very resource, so two resources added under one href (without replace) can both
// be removed, deleted or forgotten without touching the other. The index keys are copies.
class DWFResourceContainer : public Ostrel::DWFOwner, public DWFResource::NotificationSink {
public:
    // A snapshot of resources taken when the iterator was made; the caller deletes it.
    class ResourceIterator : public Ostrel::DWFIterator<DWFResource*> {
    public:
        explicit ResourceIterator(std::vector<DWFResource*> oResources)
            : _oResources(std::move(oResources)), _iCurrent(0) {}
        void reset() override { _iCurrent = 0; }
        bool valid() override { return _iCurrent < _oResources.size(); }
        bool next() override {
            if (valid()) {
                ++_iCurrent;
            }
            return valid();
        }
        // DWFDoesNotExistException "No more elements" past the end.
        DWFResource*& get() override;

    private:
        std::vector<DWFResource*> _oResources;
        std::size_t _iCurrent;
    };

    // A snapshot of (key, resource) pairs of one index in key order; the caller deletes it.
    class ResourceKVIterator : public Ostrel::DWFKVIterator<Ostrel::DWFString, DWFResource*> {
    public:
        typedef std::vector<std::pair<Ostrel::DWFString, DWFResource*> > tPairs;
        explicit ResourceKVIterator(tPairs oPairs) : _oPairs(std::move(oPairs)), _iCurrent(0) {}
        void reset() override { _iCurrent = 0; }
        bool valid() override { return _iCurrent < _oPairs.size(); }
        bool next() override {
            if (valid()) {
                ++_iCurrent;
            }
            return valid();
        }
        // The resource; DWFDoesNotExistException "No more elements" past the end.
        DWFResource*& get() { return value(); }
        Ostrel::DWFString& key() override;
        DWFResource*& value() override;

    private:
        tPairs _oPairs;
        std::size_t _iCurrent;
    };

    DWFResourceContainer();
    // Deletes the resources it owns and stops observing the others. Never throws.
    ~DWFResourceContainer() override;

    DWFResourceContainer(const DWFResourceContainer&) = delete;
    DWFResourceContainer& operator=(const DWFResourceContainer&) = delete;

    // Does nothing.
    void onOwnershipLost(Ostrel::DWFOwnable* pOwnable) override;
    // A held resource being deleted leaves every index.
    void onOwnableDeleted(Ostrel::DWFOwnable* pOwnable) override;

    // Removes (and with bDelete deletes) every resource of role zRole. Null when no role sorts
    // at or after zRole; otherwise an iterator of the removed resources (empty when none had
    // exactly that role), or null with bDelete.
    virtual Ostrel::DWFIterator<DWFResource*>* removeResourcesByRole(const Ostrel::DWFString& zRole, bool bDelete);

    // Adds pResource, owned (bOwn) or observed. One without href is given a fresh identifier
    // as href. With bReplace a resource already held under the same href is removed first
    // (deleted with bDeleteReplaced when owned, and then the result only says that a
    // replacement took place: it must not be used) and returned; without it the older resource
    // keeps the href and object id entries. pParent files the resource as pParent's child.
    // A null resource returns null.
    virtual DWFResource* addResource(DWFResource* pResource, bool bOwn, bool bReplace = false,
                                     bool bDeleteReplaced = false, const DWFResource* pParent = nullptr);

    // The number of resources held under an href.
    std::size_t resourceCount() const { return _oHRefIndex.size(); }

    DWFResource* findResourceByHREF(const Ostrel::DWFString& zHRef) const;
    DWFResource* findResourceByObjectID(const Ostrel::DWFString& zObjectID) const;
    // The resources of exactly that role / MIME type, in the order they were added.
    ResourceIterator* findResourcesByRole(const Ostrel::DWFString& zRole) const;
    ResourceIterator* findResourcesByMIME(const Ostrel::DWFString& zMIME) const;
    // Every resource in role / MIME order, equal keys in the order of adding.
    ResourceKVIterator* getResourcesByRole() const;
    ResourceKVIterator* getResourcesByMIME() const;
    // The href / object id index in key order.
    ResourceKVIterator* getResourcesByHREF() const;
    ResourceKVIterator* getResourcesByObjectID() const;

    // Removes pResource: null when its href is not indexed; DWFTypeMismatchException
    // "Resource with matching HREF was found but was not the same object" when another
    // resource holds the href entry; else the result of _removeResource.
    DWFResource* removeResource(DWFResource* pResource, bool bDelete);
    // DWFDoesNotExistException "Resource not found" when nothing is filed under the key.
    DWFResource* removeResourceByHREF(const Ostrel::DWFString& zHRef, bool bDelete);
    DWFResource* removeResourceByObjectID(const Ostrel::DWFString& zObjectID, bool bDelete);
    // As removeResourcesByRole, by MIME type.
    Ostrel::DWFIterator<DWFResource*>* removeResourcesByMIME(const Ostrel::DWFString& zMIME, bool bDelete);

    // The folder part of the package paths the manifest form gives.
    const Ostrel::DWFString& name() const { return _zName; }
    void setName(const Ostrel::DWFString& zName) { _zName = zName; }

    // The container as a serializable object: the "Toc" of the manifest (eManifest) or the
    // "Resources" of a descriptor (eDescriptor).
    DWFXMLSerializable& getSerializable() { return _oSerializer; }

    // The sink side: the href index follows a held resource's href.
    void hrefWillChange(DWFResource& rResource) override;
    void hrefChanged(DWFResource& rResource) override;

protected:
    // Takes pResource out of every index and ends the container's hold on it: deleted (null
    // result) with bDelete when owned, else released or no longer observed (returned).
    virtual DWFResource* _removeResource(DWFResource* pResource, bool bDelete);

    // Writes the manifest or descriptor form (see getSerializable).
    virtual void _serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags);

private:
    typedef std::u16string tKey;
    typedef std::map<tKey, DWFResource*> tUniqueIndex;
    typedef std::multimap<tKey, DWFResource*> tMultiIndex;

    class _Serializer : public DWFXMLSerializable {
    public:
        explicit _Serializer(DWFResourceContainer& rContainer) : _rContainer(rContainer) {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override {
            _rContainer._serializeXML(rSerializer, nFlags);
        }

    private:
        DWFResourceContainer& _rContainer;
    };

    // The keys a held resource was filed under, kept so that its entries are found even when
    // its texts have changed since.
    struct _tHeld {
        tKey zHRef;
        tKey zObjectID;
        bool bHasObjectID;
        tKey zRole;
        tKey zMIME;
        bool bOwned;
    };

    static tKey _key(const Ostrel::DWFString& zText);
    static void _eraseUnique(tUniqueIndex& rIndex, const tKey& zKey, const DWFResource* pResource);
    static void _eraseMulti(tMultiIndex& rIndex, const tKey& zKey, const DWFResource* pResource);
    static ResourceIterator* _find(const tMultiIndex& rIndex, const Ostrel::DWFString& zKey);
    static ResourceKVIterator* _pairs(const tMultiIndex& rIndex);
    static ResourceKVIterator* _pairs(const tUniqueIndex& rIndex);
    Ostrel::DWFIterator<DWFResource*>* _removeByKey(const tMultiIndex& rIndex, const Ostrel::DWFString& zKey,
                                                    bool bDelete);
    // Takes pResource out of the indexes only.
    void _unfile(DWFResource* pResource);
    // The held resource whose ownable part is pOwnable, or null.
    DWFResource* _heldByOwnable(const Ostrel::DWFOwnable* pOwnable) const;

    Ostrel::DWFUUID _oIdentifiers;
    tUniqueIndex _oHRefIndex;
    tUniqueIndex _oObjectIDIndex;
    tMultiIndex _oRoleIndex;
    tMultiIndex _oMIMEIndex;
    std::multimap<const DWFResource*, DWFResource*> _oParentIndex;
    std::map<DWFResource*, _tHeld> _oHeld;
    std::map<const Ostrel::DWFOwnable*, DWFResource*> _oByOwnable;
    Ostrel::DWFString _zName;
    _Serializer _oSerializer;
};

}  // namespace Parvane
