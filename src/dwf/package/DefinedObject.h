#pragma once
// Defined objects and their instances: the records of an object definition document.
#include <map>
#include <string>
#include <vector>

#include "dwf/package/PropertyContainer.h"
#include "dwf/package/STDMap.h"
#include "dwf/package/XMLSerializable.h"
#include "ostrel/VectorIterator.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

class DWFDefinedObjectInstance;

// An object of a drawing or model with its id, properties, the shared property sets it
// inherits and its child objects. The indexes it keeps (instances by node, children) own
// nothing.
class DWFDefinedObject : public Ostrel::DWFXMLBuildable,
                         public DWFXMLSerializable,
                         public DWFPropertyContainer {
public:
    typedef std::multimap<unsigned int, DWFDefinedObject*> tChildMap;

    explicit DWFDefinedObject(const Ostrel::DWFString& zId = Ostrel::DWFString());
    ~DWFDefinedObject() override;

    // A new instance of this object at zNode, filed under zNode (replacing an entry of that
    // node); the caller owns it. DWFInvalidArgumentException "Instance node must be specified"
    // for an empty node; DWFMemoryException "Failed to allocate instance".
    virtual DWFDefinedObjectInstance* instance(const Ostrel::DWFString& zNode);
    // The instance filed under zNode, or null. Same refusal of an empty node.
    virtual DWFDefinedObjectInstance* getInstance(const Ostrel::DWFString& zNode);
    // Drops the index entry of zNode; the instance is not deleted.
    virtual void removeInstance(const Ostrel::DWFString& zNode);

    // Files a child object under nKey (children are written in key order); null is ignored.
    virtual void addChild(DWFDefinedObject* pChild, unsigned int nKey);
    // Appends the id of a shared property set this object inherits; an empty id is ignored.
    virtual void addPropertySetReference(const Ostrel::DWFString& zId);
    // A new iterator over the property set ids, which the caller deletes.
    virtual Ostrel::DWFIterator<Ostrel::DWFString>* getPropertySetReferences();

    const tChildMap& children() const { return _oChildren; }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // The first "id" (after one known prefix) sets the id. DWFInvalidArgumentException
    // "No attributes provided" for a null list.
    void parseAttributeList(const char** ppAttributeList) override;
    // The "Object" element: id, children, properties.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

protected:
    // Writes "children" from a key-ordered map: each child's id and one blank, ids given to
    // those without one.
    template <class Map>
    static void _serializeChildren(Ostrel::DWFXMLSerializer& rSerializer, const Map& rChildren);
    // The element prefix a descriptor pass asks for; none otherwise.
    Ostrel::DWFString _prefix(unsigned int nFlags) const;

    std::vector<Ostrel::DWFString> _oPropertySetReferences;

private:
    DWFSTDMap<DWFDefinedObjectInstance> _oInstancesByNode;
    tChildMap _oChildren;
};

// One placement of a defined object at a graphics node, with its own properties and child
// instances. None of the links it keeps (object, parent, children) owns anything.
class DWFDefinedObjectInstance : public DWFDefinedObject {
public:
    typedef std::multimap<unsigned int, DWFDefinedObjectInstance*> tChildMap;

    // Reading: the order in which the instance was read; everything else empty.
    explicit DWFDefinedObjectInstance(unsigned long nSequence = 0);
    // Publishing: an instance of pObject at zNode.
    DWFDefinedObjectInstance(DWFDefinedObject* pObject, const Ostrel::DWFString& zNode);
    ~DWFDefinedObjectInstance() override;

    unsigned long getSequence() const { return _nSequence; }
    const Ostrel::DWFString& getNode() const { return _zNode; }
    const Ostrel::DWFString& getObjectID() const { return _zObject; }
    DWFDefinedObject* getObject() const { return _pObject; }
    void setObject(DWFDefinedObject* pObject) { _pObject = pObject; }
    DWFDefinedObjectInstance* getParent() const { return _pParent; }
    void setParent(DWFDefinedObjectInstance* pParent) { _pParent = pParent; }

    using DWFDefinedObject::addChild;
    // Files a child instance under nKey; null is ignored.
    virtual void addChild(DWFDefinedObjectInstance* pChild, unsigned int nKey);
    // A new iterator over the child ids read from "children"; the caller deletes it.
    virtual Ostrel::DWFIterator<Ostrel::DWFString>* getChildReferences();
    // Files a resolved child under its id; null is ignored.
    virtual void addResolvedChild(DWFDefinedObjectInstance* pChild);
    // A new iterator over the resolved children in id order; the caller deletes it.
    virtual DWFSTDMap<DWFDefinedObjectInstance>::Iterator* getResolvedChildren();

    const tChildMap& childInstances() const { return _oChildren; }

    using DWFDefinedObject::parseAttributeList;
    // The base's id, then the first "object", "nodes" and "children". An instance read without
    // an id gets a decimal number no other live instance of this process shares.
    void parseAttributeList(const char** ppAttributeList) override;
    // Whether the id is a number given for want of one in the document; a container that meets
    // an explicit id equal to it gives this instance another number.
    bool hasGeneratedID() const { return _bGeneratedID; }
    // Gives the instance the next number of the counter, keeping it marked generated.
    void takeNextGeneratedID();
    // The "Instance" element: id, object, nodes, children, properties.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    unsigned long _nSequence;
    bool _bGeneratedID = false;
    Ostrel::DWFString _zNode;
    Ostrel::DWFString _zObject;
    // The "children" text as read; split into ids only while walked, so that a long list
    // costs about its own length.
    std::string _zChildReferences;
    tChildMap _oChildren;
    DWFDefinedObject* _pObject;
    DWFDefinedObjectInstance* _pParent;
    DWFSTDMap<DWFDefinedObjectInstance> _oResolvedChildren;
};

// The defined objects of a document, owned, with an id index and the shared property sets
// that objects and instances reference.
class DWFDefinedObjectContainer {
public:
    typedef std::multimap<unsigned int, DWFDefinedObject*> tObjectMap;

    // Writes the shared property sets and the "Objects" list.
    class _Serializer : public DWFXMLSerializable {
    public:
        explicit _Serializer(DWFDefinedObjectContainer& rContainer) : _rContainer(rContainer) {}
        ~_Serializer() override {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    private:
        DWFDefinedObjectContainer& _rContainer;
    };

    DWFDefinedObjectContainer();
    // Deletes every object it holds. Never throws.
    virtual ~DWFDefinedObjectContainer();

    DWFDefinedObjectContainer(const DWFDefinedObjectContainer&) = delete;
    DWFDefinedObjectContainer& operator=(const DWFDefinedObjectContainer&) = delete;

    // Takes ownership and files the object under nKey and, with an id, in the id index
    // (replacing that id's entry). Null is ignored.
    void addObject(DWFDefinedObject* pObject, unsigned int nKey);
    // Gives the object back to the caller: its first entry and its id's index entry go.
    void removeObject(DWFDefinedObject* pObject);
    // The object filed under zId, or null.
    DWFDefinedObject* findObject(const Ostrel::DWFString& zId) const;
    bool isEmpty() const { return _oObjects.empty(); }
    DWFPropertyContainer& getPropertyContainer() { return _oSharedSets; }
    const tObjectMap& objects() const { return _oObjects; }

    DWFXMLSerializable& getObjectSerializer() { return _oSerializer; }

private:
    tObjectMap _oObjects;
    DWFSTDMap<DWFDefinedObject> _oObjectsByID;
    DWFPropertyContainer _oSharedSets;
    _Serializer _oSerializer;
};

// The instances of a document, owned.
class DWFDefinedObjectInstanceContainer {
public:
    typedef std::multimap<unsigned int, DWFDefinedObjectInstance*> tInstanceMap;

    // Writes the "Instances" list.
    class _Serializer : public DWFXMLSerializable {
    public:
        explicit _Serializer(DWFDefinedObjectInstanceContainer& rContainer) : _rContainer(rContainer) {}
        ~_Serializer() override {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    private:
        DWFDefinedObjectInstanceContainer& _rContainer;
    };

    DWFDefinedObjectInstanceContainer();
    // Deletes every instance it holds. Never throws.
    virtual ~DWFDefinedObjectInstanceContainer();

    DWFDefinedObjectInstanceContainer(const DWFDefinedObjectInstanceContainer&) = delete;
    DWFDefinedObjectInstanceContainer& operator=(const DWFDefinedObjectInstanceContainer&) = delete;

    // Takes ownership and files the instance under nKey; null is ignored.
    void addInstance(DWFDefinedObjectInstance* pInstance, unsigned int nKey);
    // Gives the instance back to the caller (its first entry goes).
    void removeInstance(DWFDefinedObjectInstance* pInstance);
    bool isEmpty() const { return _oInstances.empty(); }
    const tInstanceMap& instances() const { return _oInstances; }

    DWFXMLSerializable& getInstanceSerializer() { return _oSerializer; }

private:
    tInstanceMap _oInstances;
    _Serializer _oSerializer;
};

}  // namespace Parvane
