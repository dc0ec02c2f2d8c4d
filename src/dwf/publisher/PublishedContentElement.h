#pragma once
// DWFPublishedContentElement: published objects that become entities, objects and instances.
#include <cstdint>
#include <map>
#include <vector>

#include "dwf/publisher/PublishedObject.h"
#include "dwf/publisher/PublishedObjectFactory.h"
#include "ostrel/SkipList.h"
#include "ostrel/String.h"
#include "ostrel/Vector.h"

namespace Parvane {

class DWFContent;
class DWFContentElement;
class DWFEntity;
class DWFInstance;
class DWFObject;
class DWFSectionContentResource;

// The published object of metadata version 0: at publishing time it becomes an object (with
// its entity) of the model's content and an instance of that object in the section's content
// resource, and each include definition it uses becomes an object under the definition's
// entity. A reference whose key is the object's own key (the segment itself includes a
// definition) is kept apart as the object's own reference: the object is then an occurrence
// of that definition.
class DWFPublishedContentElement : public DWFPublishedObject {
public:
    // Makes and finds the published content elements of one model; owns them.
    class Factory : public DWFPublishedObjectFactory<DWFPublishedContentElement> {
    public:
        Factory() {}
        ~Factory() override {}
    };

    // Learns about the metadata a visitor makes. Every notice does nothing by default.
    class NotificationSink {
    public:
        virtual ~NotificationSink() {}
        // An instance was made for the segment nKey.
        virtual void notifyInstanceCreated(tKey /*nKey*/, DWFInstance* /*pInstance*/) {}
        // An object was made for the segment nKey.
        virtual void notifyObjectCreated(tKey /*nKey*/, DWFObject* /*pObject*/) {}
        // An entity was made for the segment nKey.
        virtual void notifyEntityCreated(tKey /*nKey*/, DWFEntity* /*pEntity*/) {}
    };

    // Turns published content elements into elements of a content and instances of a section
    // content resource. Objects must be visited parents first (the factory's key order).
    class Visitor : public DWFPublishedObject::Visitor {
    public:
        // Instances hidden from the default model, in pointer order.
        typedef Ostrel::DWFSortedVector<DWFInstance*> tInstanceVector;

        explicit Visitor(DWFPublishedObject::Visitor* pChained = nullptr);
        ~Visitor() override {}
        Visitor(const Visitor&) = delete;
        Visitor& operator=(const Visitor&) = delete;

        // The content that receives entities and objects (not owned).
        void setContent(DWFContent* pContent) { _pContent = pContent; }
        DWFContent* getContent() const { return _pContent; }
        // The resource whose id the instances name (not owned); its object id is taken now.
        void setContentResource(DWFSectionContentResource* pResource);
        DWFSectionContentResource* getContentResource() const { return _pResource; }
        // The instances of objects and references hidden from the default model.
        const tInstanceVector& getHiddenInstances() const { return _oHiddenInstances; }
        // Forgets the hidden instances and the elements made so far (for the next section);
        // the content, the resource and the sinks stay.
        void reset();
        // Sinks are told in the order they were added; not owned.
        void addNotificationSink(NotificationSink* pSink);
        void removeNotificationSink(NotificationSink* pSink);

        // Makes the metadata of one published object, then hands it to the chained visitor.
        // DWFNullPointerException "The content pointer should not be null when visiting
        // objects." / "The resource was not set before visiting the objects."; an object
        // without stream index DWFUnexpectedException "The published object has no stream
        // index"; a parent visited as something other than an object
        // DWFTypeMismatchException "Parent of an DWFObject should be a DWFObject"; a parent
        // not visited yet DWFDoesNotExistException "No element corresponding to the published
        // object was found"; a reference without object DWFNullPointerException "Null
        // published object reference.".
        void visitPublishedObject(DWFPublishedObject& rObject) override;

        // The content element made for a stream index, or null.
        DWFContentElement* findElement(std::int32_t nIndex) const;

    private:
        // The entity of an include definition, made (with its name and properties) on the
        // first request and mapped to the definition's stream index.
        DWFEntity* _getReferencedEntity(DWFPublishedObject& rDefinition);
        // The index an object or reference is mapped under; -1 is refused, since every
        // written segment has an index and -1 would merge unrelated objects into one.
        static std::int32_t _checkedIndex(std::int32_t nIndex, const char* zFunction);
        // Copies the published object's properties and references its property sets; the
        // include definitions it references are left out, as their properties reach the
        // element through the definition's entity (and are not part of the content).
        static void _takeProperties(DWFContentElement& rElement, DWFPublishedObject& rObject);
        void _notifyInstance(tKey nKey, DWFInstance* pInstance);
        void _notifyObject(tKey nKey, DWFObject* pObject);
        void _notifyEntity(tKey nKey, DWFEntity* pEntity);

        DWFContent* _pContent;
        DWFSectionContentResource* _pResource;
        Ostrel::DWFString _zResourceID;
        tInstanceVector _oHiddenInstances;
        std::map<std::int32_t, DWFContentElement*> _oElements;
        std::vector<NotificationSink*> _oSinks;
    };

    DWFPublishedContentElement(tKey nKey, const Ostrel::DWFString& zName);
    // Deletes the own reference.
    ~DWFPublishedContentElement() override;

    // Whether the segment is hidden from the default model.
    bool isHidden() const { return _bHidden; }
    // The reference whose key is this object's own key, or null.
    tReference* ownReference() const { return _pOwnReference; }

    // Only published content elements are accepted (DWFTypeMismatchException "The object
    // passed in is not a DWFPublishedContentElement"); a reference under this object's own
    // key becomes (replaces) its own reference.
    void addReference(DWFPublishedObject* pObject, tKey nKey, const Ostrel::DWFString* pName,
                      bool bPropertyReference) override;
    // nKey being the own key hides this object; otherwise every reference under nKey is
    // hidden. Answers whether anything matched.
    bool hide(tKey nKey) override;

private:
    bool _bHidden;
    tReference* _pOwnReference;
};

}  // namespace Parvane
