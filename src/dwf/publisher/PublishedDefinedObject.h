#pragma once
// DWFPublishedDefinedObject: published objects that become defined objects and instances.
#include <cstdint>

#include "dwf/publisher/PublishedObject.h"
#include "dwf/publisher/PublishedObjectFactory.h"
#include "ostrel/String.h"

namespace Parvane {

class DWFDefinedObject;
class DWFDefinedObjectInstance;
class DWFObjectDefinitionResource;

// The published object of metadata version 1: at publishing time it becomes a defined object
// (id: the segment key) of an object definition document, with an instance (id and node: the
// stream index) placed under its parent's instance; each include definition it uses becomes
// a child object with an instance of its own.
class DWFPublishedDefinedObject : public DWFPublishedObject {
public:
    // Makes and finds the published defined objects of one model; owns them.
    class Factory : public DWFPublishedObjectFactory<DWFPublishedDefinedObject> {
    public:
        Factory() {}
        ~Factory() override {}
    };

    // Turns published objects into the defined objects and instances of an object definition
    // resource. Instances of include definitions themselves, which no graphics node shows, go
    // to a second ("Referenced") resource that the publisher drops. Objects must be visited
    // parents first (the factory's key order).
    class Visitor : public DWFPublishedObject::Visitor {
    public:
        explicit Visitor(DWFPublishedObject::Visitor* pChained = nullptr);
        ~Visitor() override {}
        Visitor(const Visitor&) = delete;
        Visitor& operator=(const Visitor&) = delete;

        // The document that receives defined objects and instances (not owned).
        void setObjectDefinitionResource(DWFObjectDefinitionResource* pResource) { _pDefinitions = pResource; }
        DWFObjectDefinitionResource* getObjectDefinitionResource() const { return _pDefinitions; }
        // The document that receives the instances nothing shows (not owned).
        void setReferencedResource(DWFObjectDefinitionResource* pResource) { _pReferenced = pResource; }
        DWFObjectDefinitionResource* getReferencedResource() const { return _pReferenced; }
        // The node number the next defined instance gets (from 1).
        std::uint32_t nextNodeNumber() const { return _nNextNode; }
        // Forgets both resources and starts node numbers again at 1.
        void reset();

        // Defines the object (and its parents) when needed, then its references; then hands it
        // to the chained visitor. DWFNullPointerException "The object definition resource
        // pointer was not initialized" / "The referenced object definition resource pointer
        // was not initialized"; an object without stream index DWFUnexpectedException "The
        // published object has no stream index"; a parent without instance
        // DWFUnexpectedException "Inconsistent structure - expected matching parent instance".
        void visitPublishedObject(DWFPublishedObject& rObject) override;

    private:
        // Defines rObject after the ancestors that have no definition yet (walked without
        // recursion); returns its defined object and, through rpInstance, the instance the
        // definition made (null for an include definition).
        DWFDefinedObject* _define(DWFPublishedObject& rObject, DWFDefinedObjectInstance*& rpInstance);
        DWFDefinedObject* _defineOne(DWFPublishedObject& rObject, DWFDefinedObjectInstance*& rpInstance);
        DWFDefinedObject* _find(const DWFPublishedObject& rObject) const;

        DWFObjectDefinitionResource* _pDefinitions;
        DWFObjectDefinitionResource* _pReferenced;
        std::uint32_t _nNextNode;
    };

    DWFPublishedDefinedObject(tKey nKey, const Ostrel::DWFString& zName) : DWFPublishedObject(nKey, zName) {}
    ~DWFPublishedDefinedObject() override {}
};

}  // namespace Parvane
