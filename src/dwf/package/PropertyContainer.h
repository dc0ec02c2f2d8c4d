#pragma once
// DWFPropertyContainer: the properties of one package object and the containers hanging off it.
#include <unordered_set>
#include <utility>
#include <vector>

#include "dwf/package/Property.h"
#include "dwf/package/XMLSerializable.h"
#include "ostrel/Iterator.h"
#include "ostrel/Owner.h"
#include "ostrel/String.h"

namespace Ostrel {
class DWFXMLSerializer;
}

namespace Parvane {

// Keeps each property under its (category, name), so that adding another property with the
// same pair replaces the older one, and remembers the order of addition, which is the order
// properties are written in. It owns the properties it takes (and deletes them) and observes
// those whose ownership has moved elsewhere. It can own further containers, written with it,
// and reference containers owned elsewhere, written as a list of their ids.
class DWFPropertyContainer : public Ostrel::DWFOwner {
public:
    typedef std::vector<DWFPropertyContainer*> tList;

    // The serializable face of a container: writing it runs the container's _serializeXML,
    // so a derived container's writer is reached through it.
    class _Serializer : public DWFXMLSerializable {
    public:
        explicit _Serializer(DWFPropertyContainer& rContainer) : _rContainer(rContainer) {}
        ~_Serializer() override {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override {
            _rContainer._serializeXML(rSerializer, nFlags);
        }

    private:
        DWFPropertyContainer& _rContainer;
    };

    explicit DWFPropertyContainer(const Ostrel::DWFString& zId = Ostrel::DWFString());
    // Deletes the properties it owns (and stops observing the others) and the containers it
    // owns; referenced containers are left alone. Never throws.
    ~DWFPropertyContainer() override;

    DWFPropertyContainer(const DWFPropertyContainer&) = delete;
    DWFPropertyContainer& operator=(const DWFPropertyContainer&) = delete;

    // A property being deleted leaves the index and the order.
    void onOwnableDeleted(Ostrel::DWFOwnable* pOwnable) override;

    virtual const Ostrel::DWFString& id() const { return _zId; }

    // The property stored under (zCategory, zName), or null.
    virtual DWFProperty* findProperty(const Ostrel::DWFString& zName,
                                      const Ostrel::DWFString& zCategory = Ostrel::DWFString());
    // (name, property) pairs of one category in name order, or of every category (empty
    // category: categories in order, names in order within each); null when there is none.
    virtual DWFProperty::tMap::Iterator* getProperties(const Ostrel::DWFString& zCategory = Ostrel::DWFString());
    // The properties of one category (or all, for an empty category) in order of addition;
    // never null, possibly empty.
    virtual Ostrel::DWFIterator<DWFProperty*>* getPropertiesInOrder(
        const Ostrel::DWFString& zCategory = Ostrel::DWFString());

    // Makes a property from the texts, adds it (owned) and returns it.
    virtual DWFProperty* addProperty(const Ostrel::DWFString& zName, const Ostrel::DWFString& zValue,
                                     const Ostrel::DWFString& zCategory = Ostrel::DWFString(),
                                     const Ostrel::DWFString& zType = Ostrel::DWFString(),
                                     const Ostrel::DWFString& zUnits = Ostrel::DWFString());
    // Adds pProperty itself (bOwn: this container becomes its owner) or a copy of it (the
    // caller keeps pProperty). A property already stored under the same pair is removed,
    // deleted when this container owns it; the new one goes last in the order. Adding the
    // property that is stored under its pair already changes nothing.
    // DWFNullPointerException "Property was null".
    virtual void addProperty(DWFProperty* pProperty, bool bOwn);
    // Removes the property stored under pProperty's (category, name): deleted when this
    // container owns it and bDeleteIfOwned is set, else handed back without an owner; a
    // property only observed is just no longer observed.
    // DWFNullPointerException "Property was null".
    virtual void removeProperty(DWFProperty* pProperty, bool bDeleteIfOwned);

    // Takes ownership of pContainer (written before this container, as its sibling). A
    // container already owned, or this container itself, is ignored.
    // DWFNullPointerException "Property container was null".
    virtual void addPropertyContainer(DWFPropertyContainer* pContainer);
    // Lists pContainer by reference; it stays its owner's.
    virtual void referencePropertyContainer(DWFPropertyContainer* pContainer);

    // Append the owned, the referenced, or the owned then the referenced containers.
    virtual void getOwnedPropertyContainers(tList& rContainers);
    virtual void getReferencedPropertyContainers(tList& rContainers);
    virtual void getAllPropertyContainers(tList& rContainers);
    // Hands every owned container to the caller (appended); with bMakeReferences they stay
    // listed as references here.
    virtual void removeOwnedPropertyContainers(tList& rContainers, bool bMakeReferences = false);
    virtual void removeReferencedPropertyContainers(tList& rContainers);
    virtual void removeAllPropertyContainers(tList& rContainers);

    // Adds copies of every property of rSource (category, then name order). With
    // bTakeContainers the source's owned containers move here (bMakeReferences: the source
    // keeps referencing them); the containers not moved are referenced from here.
    virtual void copyProperties(DWFPropertyContainer& rSource, bool bTakeContainers = false,
                                bool bMakeReferences = false);

    // Replaces the id. The argument's text is moved in, not copied: a content that files the
    // container under a pointer into that text relies on the text staying where it was.
    virtual void setId(Ostrel::DWFString zId) { _zId = std::move(zId); }

    // Removes the first occurrence; deletes it with bDelete. False when it was not owned.
    bool removeOwnedPropertyContainer(DWFPropertyContainer* pContainer, bool bDelete = false);
    // Removes the first occurrence; false when it was not referenced.
    bool removeReferencedPropertyContainer(DWFPropertyContainer* pContainer);
    // The first owned / referenced container with that id; null for an empty id or none.
    DWFPropertyContainer* findOwnedPropertyContainer(const Ostrel::DWFString& zId);
    DWFPropertyContainer* findReferencedPropertyContainer(const Ostrel::DWFString& zId);

    // The container as a serializable object.
    DWFXMLSerializable& getSerializable() { return _oSerializer; }

protected:
    // Writes the owned containers, then (when there is anything to write) one "Properties"
    // element with "id", "refs" and the properties in order of addition.
    virtual void _serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags);

    // The prefix of a "Properties" element for nFlags: the serializable part's for the
    // descriptor, content and section content forms, else none.
    Ostrel::DWFString _elementPrefix(unsigned int nFlags) const;
    // "refs": every referenced container's id and a blank; empty ids get a generated one.
    void _serializeReferences(Ostrel::DWFXMLSerializer& rSerializer);
    // Gives an empty id the serializer's next identifier (22 characters).
    void _ensureId(Ostrel::DWFXMLSerializer& rSerializer);

    const tList& _ownedContainers() const { return _oOwned; }
    const tList& _referencedContainers() const { return _oReferenced; }
    // The properties in order of addition.
    const std::vector<DWFProperty*>& _propertiesInOrder() const { return _oOrder; }
    // Whether the container holds no property.
    bool _hasNoProperties() const { return _oOrder.empty(); }
    // The index of properties by category and name.
    DWFProperty::tMap& _propertyIndex() { return _oIndex; }
    // Appends to the owned list without the checks of addPropertyContainer.
    void _appendOwned(DWFPropertyContainer* pContainer);

private:
    friend class _Serializer;

    // The (category, name) a property was filed under, as pooled texts. A setter may change a
    // filed property's pair later; the index entry is found again through this record.
    struct _tFiledUnder {
        const Ostrel::DWFString* pCategory;
        const Ostrel::DWFString* pName;
    };

    // Takes pProperty out of the index and the order wherever it is filed (by identity).
    void _forget(DWFProperty* pProperty);
    // Removes the first occurrence from the order; returns the pair it was filed under
    // (null texts when it was not there).
    _tFiledUnder _eraseFromOrder(DWFProperty* pProperty);

    DWFProperty::tMap _oIndex;
    std::vector<DWFProperty*> _oOrder;
    std::vector<_tFiledUnder> _oFiledUnder;  // parallel to _oOrder
    std::unordered_set<DWFProperty*> _oFiled;  // the members of _oOrder
    tList _oOwned;
    tList _oReferenced;
    _Serializer _oSerializer;
    Ostrel::DWFString _zId;
};

}  // namespace Parvane
