#pragma once
// DWFContent: one content document of a package, with its elements, shared property sets,
// instances and the reverse indexes of the relations between elements.
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "dwf/package/Class.h"
#include "dwf/package/ContentElement.h"
#include "dwf/package/Entity.h"
#include "dwf/package/Feature.h"
#include "dwf/package/Group.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Object.h"
#include "dwf/package/PropertySet.h"
#include "dwf/package/XMLNamespace.h"
#include "dwf/package/XMLSerializable.h"
#include "dwf/package/reader/ContentReader.h"
#include "ostrel/InputStream.h"
#include "ostrel/Iterator.h"
#include "ostrel/Ownable.h"
#include "ostrel/SkipList.h"
#include "ostrel/String.h"
#include "ostrel/UUID.h"
#include "ostrel/Vector.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

class DWFContentManager;
class DWFPackageReader;

// The semantic model beside the graphics: classes, features, entities, objects, groups and
// shared property sets, each under an id unique within its kind, and the instances that show
// a feature or an object at a node of a graphics resource. The content owns all of them.
//
// Each element keeps its own forward lists; the content keeps one reverse index per relation
// beside them, so that it can list, say, the entities of a class without scanning them, and
// take an element out of every list that names it when the element is removed. The add,
// link and remove operations keep lists and indexes in step.
//
// Stored in the package as the part named by the id followed by ".content.xml"; the manifest
// lists it, and each section writes the instances of its graphics resource.
//
// A content read from a package is filled on demand: load parses its part with the content as
// the content reader, whose hooks file each element and resolve its references; the instances
// of a graphics resource arrive the same way through the resource reader's hook.
class DWFContent : public DWFContentReader,
                   public DWFContentResourceReader,
                   public Ostrel::DWFOwnable,
                   public Ostrel::DWFXMLBuildable,
                   public DWFXMLSerializable {
public:
    typedef Ostrel::DWFOrderedVector<DWFClass*> tClassVector;
    typedef DWFContentReader::tUnresolvedList tUnresolvedList;
    typedef Ostrel::DWFOrderedVector<DWFContentElement*> tElementVector;

    // A new, loaded, empty content of the manager. An empty id is replaced by the manager's
    // next identifier in its 36-character form. A null manager raises
    // DWFInvalidArgumentException "The content manager pointer cannot be NULL in the content constructor.".
    DWFContent(DWFContentManager* pManager, const Ostrel::DWFString& zId = Ostrel::DWFString());
    // A content that lives in a package being read; not loaded, no manager until one files it.
    // A null reader raises DWFInvalidArgumentException
    // "The package reader pointer cannot be NULL in the content constructor.".
    DWFContent(DWFPackageReader* pReader, const Ostrel::DWFString& zId = Ostrel::DWFString());
    // Deletes every element, set, instance and index, then tells the observers other than the
    // owner; never throws.
    ~DWFContent() override;

    DWFContent(const DWFContent&) = delete;
    DWFContent& operator=(const DWFContent&) = delete;

    const Ostrel::DWFString& getID() const { return _zID; }
    // The part name: the id followed by ".content.xml" unless a read manifest said otherwise.
    Ostrel::DWFString getHRef();
    // Replaces a non-empty id; a content without package reader takes the matching part name.
    void setID(const Ostrel::DWFString& zID);
    const Ostrel::DWFString& getVersion() const { return _zVersion; }
    bool isLoaded() const { return _bLoaded; }
    DWFContentManager* getContentManager() const { return _pContentManager; }
    // Set by the manager that files the content.
    void setContentManager(DWFContentManager* pManager) { _pContentManager = pManager; }
    DWFPackageReader* getPackageReader() const { return _pPackageReader; }
    // The identifier source of the elements: the manager's. Without a manager
    // DWFNullPointerException "ContentManager was not set for Content".
    Ostrel::DWFUUID& getIDProvider();
    // A new stream over the stored part (the caller deletes it); null without a package reader.
    Ostrel::DWFInputStream* getInputStream();

    // Declares an extra namespace on the document root. A prefix already declared (and the
    // root's own "dwf" and "schemaLocation") raise DWFUnexpectedException
    // "This namespace has already been defined.".
    const Ostrel::DWFXMLNamespaceBase& addNamespace(const Ostrel::DWFString& zPrefix,
                                                    const Ostrel::DWFString& zURI) override;

    // Adding elements. An empty id asks for a generated one (22 characters). An id already
    // used by an element of the same kind raises DWFInvalidArgumentException with the kind's
    // message ("A class with the provided ID already exists", ...), changing nothing. Null
    // entries of the vectors are skipped; links are made in vector order.
    DWFClass* addClass(const tClassVector& rBaseClasses, const Ostrel::DWFString& zId = Ostrel::DWFString());
    DWFClass* addClass(DWFClass* pBaseClass = nullptr, const Ostrel::DWFString& zId = Ostrel::DWFString());
    DWFFeature* addFeature(const tClassVector& rClasses, const Ostrel::DWFString& zId = Ostrel::DWFString());
    DWFFeature* addFeature(DWFClass* pClass = nullptr, const Ostrel::DWFString& zId = Ostrel::DWFString());
    DWFEntity* addEntity(const tClassVector& rClasses, DWFEntity* pParent = nullptr,
                         const Ostrel::DWFString& zId = Ostrel::DWFString());
    DWFEntity* addEntity(DWFClass* pClass, DWFEntity* pParent, const Ostrel::DWFString& zId = Ostrel::DWFString());
    DWFEntity* addEntity(DWFEntity* pParent = nullptr, const Ostrel::DWFString& zId = Ostrel::DWFString());
    // A null entity raises DWFInvalidArgumentException "Cannot create an object without a valid entity".
    DWFObject* addObject(DWFEntity* pEntity, DWFObject* pParent = nullptr,
                         const Ostrel::DWFString& zId = Ostrel::DWFString());
    DWFGroup* addGroup(const tElementVector& rElements, const Ostrel::DWFString& zId = Ostrel::DWFString());
    DWFGroup* addGroup(const Ostrel::DWFString& zId = Ostrel::DWFString());
    // A set filed under an id already used replaces the older set, which first stops being
    // referenced and is then deleted.
    DWFPropertySet* addSharedPropertySet(const Ostrel::DWFString& zLabel,
                                         const Ostrel::DWFString& zId = Ostrel::DWFString());
    // A new instance (generated id) of pRenderable in the resource, which is registered and
    // marked modified. A null renderable raises DWFInvalidArgumentException
    // "Cannot create an instance without a valid renderable feature or object.".
    DWFInstance* addInstance(const Ostrel::DWFString& zResourceID, DWFRenderable* pRenderable, int nNode,
                             unsigned int nGraphicsFlags = DWFInstance::eVisible, int nGeometricVariation = -1);

    // Lookups by id; null when the id is not filed.
    DWFClass* findClass(const Ostrel::DWFString& zId);
    DWFFeature* findFeature(const Ostrel::DWFString& zId);
    DWFEntity* findEntity(const Ostrel::DWFString& zId);
    DWFObject* findObject(const Ostrel::DWFString& zId);
    DWFGroup* findGroup(const Ostrel::DWFString& zId);
    DWFInstance* findInstance(const Ostrel::DWFString& zId);
    DWFPropertySet* findSharedPropertySet(const Ostrel::DWFString& zId);
    // Objects, groups, entities, features, then classes.
    DWFContentElement* findElement(const Ostrel::DWFString& zId);

    // Graphics resources, by their object ids.
    // Gives the resource an empty instance index; a registered resource keeps its index.
    void registerResource(const Ostrel::DWFString& zResourceID);
    // Moves the index of the old id to the new one; nothing when the old id is not registered.
    void renameResource(const Ostrel::DWFString& zOldID, const Ostrel::DWFString& zNewID);
    bool hasResourceInstances(const Ostrel::DWFString& zResourceID) const;
    // The instances of the renderable in the resource (every registered resource, in id order,
    // for an empty id); null when there is none.
    Ostrel::DWFIterator<DWFInstance*>* findInstances(DWFRenderable* pRenderable,
                                                     const Ostrel::DWFString& zResourceID = Ostrel::DWFString());
    // The renderable by id (objects first, then features).
    Ostrel::DWFIterator<DWFInstance*>* findInstances(const Ostrel::DWFString& zRenderableID,
                                                     const Ostrel::DWFString& zResourceID = Ostrel::DWFString());
    // Every instance of the resource in index order; null when it has none. An unregistered id
    // raises DWFInvalidArgumentException "The given resource ID was not found in the map".
    Ostrel::DWFIterator<DWFInstance*>* findInstancesByResourceID(const Ostrel::DWFString& zResourceID);
    // The resources (in id order) in which the renderable has an instance; null when no
    // resource is registered or the id names no renderable, otherwise possibly empty.
    Ostrel::DWFIterator<Ostrel::DWFString>* findInstanceResourceIDs(DWFRenderable* pRenderable);
    Ostrel::DWFIterator<Ostrel::DWFString>* findInstanceResourceIDs(const Ostrel::DWFString& zRenderableID);
    // Resources whose instances were added or removed since creation or loading; null when none.
    Ostrel::DWFIterator<Ostrel::DWFString>* getModifiedResourceIDs();
    // Takes the instance out of its resource (marking that resource modified) and deletes it.
    // A null instance or an id not filed does nothing.
    void removeInstance(DWFInstance* pInstance);
    void removeInstance(const Ostrel::DWFString& zId);

    // The resource whose instances the section content form writes; set only around that write.
    const Ostrel::DWFString& getSerializingResourceID() const { return _zSerializingResourceID; }
    void setSerializingResourceID(const Ostrel::DWFString& zResourceID) { _zSerializingResourceID = zResourceID; }

    // Reverse lookups: the elements that refer to the given one, in the order the references
    // were made; null when there is none (or, for the id forms, when the id is not filed).
    Ostrel::DWFIterator<DWFClass*>* findClassesByBaseClass(DWFClass* pBaseClass);
    Ostrel::DWFIterator<DWFClass*>* findClassesByBaseClass(const Ostrel::DWFString& zBaseClassID);
    Ostrel::DWFIterator<DWFEntity*>* findEntitiesByClass(DWFClass* pClass);
    Ostrel::DWFIterator<DWFEntity*>* findEntitiesByClass(const Ostrel::DWFString& zClassID);
    Ostrel::DWFIterator<DWFFeature*>* findFeaturesByClass(DWFClass* pClass);
    Ostrel::DWFIterator<DWFFeature*>* findFeaturesByClass(const Ostrel::DWFString& zClassID);
    Ostrel::DWFIterator<DWFObject*>* findObjectsByEntity(DWFEntity* pEntity);
    Ostrel::DWFIterator<DWFObject*>* findObjectsByEntity(const Ostrel::DWFString& zEntityID);
    Ostrel::DWFIterator<DWFEntity*>* findEntitiesByFeature(DWFFeature* pFeature);
    Ostrel::DWFIterator<DWFEntity*>* findEntitiesByFeature(const Ostrel::DWFString& zFeatureID);
    Ostrel::DWFIterator<DWFObject*>* findObjectsByFeature(DWFFeature* pFeature);
    Ostrel::DWFIterator<DWFObject*>* findObjectsByFeature(const Ostrel::DWFString& zFeatureID);
    Ostrel::DWFIterator<DWFGroup*>* findGroupsByElement(DWFContentElement* pElement);
    Ostrel::DWFIterator<DWFGroup*>* findGroupsByElement(const Ostrel::DWFString& zElementID);

    // Adding one reference: nothing when either side is null or the holder lists the target
    // already; otherwise the holder's list and the reverse index both gain it.
    void addBaseClass(DWFClass* pClass, DWFClass* pBaseClass);
    void addClassToEntity(DWFEntity* pEntity, DWFClass* pClass);
    void addClassToFeature(DWFFeature* pFeature, DWFClass* pClass);
    void addFeatureToEntity(DWFEntity* pEntity, DWFFeature* pFeature);
    void addFeatureToObject(DWFObject* pObject, DWFFeature* pFeature);
    // Nothing also when the element is the group itself.
    void addElementToGroup(DWFGroup* pGroup, DWFContentElement* pElement);
    // The referrer references the set (it does not own it).
    void referenceSharedPropertySet(DWFPropertySet* pReferrer, DWFPropertySet* pSharedSet);
    // Parent links (entities: several parents; objects: one, moved from the earlier one).
    void addChildEntity(DWFEntity* pParent, DWFEntity* pChild);
    void addChildObject(DWFObject* pParent, DWFObject* pChild);

    // Removing one reference: the target leaves the holder's list, and only when it was
    // there, its reverse entry goes too.
    void removeBaseClass(DWFClass* pClass, DWFClass* pBaseClass);
    void removeClassFromEntity(DWFEntity* pEntity, DWFClass* pClass);
    void removeClassFromFeature(DWFFeature* pFeature, DWFClass* pClass);
    void removeFeatureFromEntity(DWFEntity* pEntity, DWFFeature* pFeature);
    void removeFeatureFromObject(DWFObject* pObject, DWFFeature* pFeature);
    void removeElementFromGroup(DWFGroup* pGroup, DWFContentElement* pElement);
    void unreferenceSharedPropertySet(DWFPropertySet* pReferrer, DWFPropertySet* pSharedSet);
    void removeChildEntity(DWFEntity* pParent, DWFEntity* pChild);
    void removeChildObject(DWFObject* pParent, DWFObject* pChild);

    // Removing whole elements, with every reference to them and everything that hangs on them
    // (an entity's objects, an object's child objects and instances, a feature's instances).
    // A null element or an id not filed does nothing.
    void removeClass(DWFClass* pClass);
    void removeClass(const Ostrel::DWFString& zId);
    void removeEntity(DWFEntity* pEntity);
    void removeEntity(const Ostrel::DWFString& zId);
    void removeObject(DWFObject* pObject);
    void removeObject(const Ostrel::DWFString& zId);
    void removeFeature(DWFFeature* pFeature);
    void removeFeature(const Ostrel::DWFString& zId);
    void removeGroup(DWFGroup* pGroup);
    void removeGroup(const Ostrel::DWFString& zId);
    void removeSharedPropertySet(DWFPropertySet* pSharedSet);
    void removeSharedPropertySet(const Ostrel::DWFString& zId);

    // Returns false, changing nothing, when bKeepIfModified is set and instances were added or
    // removed; otherwise deletes everything the content holds and marks it not loaded.
    bool unload(bool bKeepIfModified);
    // Deletes the instances of one resource and forgets the resource. False, changing nothing,
    // when the resource is not registered, or is modified and bKeepIfModified is set.
    bool unloadResourceInstances(const Ostrel::DWFString& zResourceID, bool bKeepIfModified);

    // Reading. load parses the stored part into this content (nothing when it is loaded),
    // with pFilter (not owned, may be null) seeing every element first and nProviderFlags
    // selecting the lists. Without a package reader DWFIllegalStateException "If a package
    // reader is not set load cannot be called on the content". A content that failed to load
    // keeps what was filed; loading it again starts from empty.
    void load(DWFContentReader* pFilter = nullptr, unsigned int nProviderFlags = DWFContentReader::kProvideAll);
    // Parses the stored part into another callback; this content is unchanged.
    void load(Ostrel::DWFXMLCallback& rCallback);
    // Parses pStream (kept by the caller) as one XML document into rCallback. A content
    // reader or resource reader of ours is reset when the parse fails.
    static void parseContentStream(Ostrel::DWFInputStream* pStream, Ostrel::DWFXMLCallback& rCallback);

    // Copies pOther (loading both first) into this content: elements, properties, nested and
    // shared sets and every reference. Elements of an id filed here are merged into; with
    // bKeepLocal a property present on both sides keeps this content's value.
    void mergeContent(DWFContent* pOther, bool bKeepLocal);

    // The reader hooks: each files what it is handed and resolves what it can.
    const char* provideVersion(const char* zVersion) override;
    DWFClass* provideClass(DWFClass* pClass, tUnresolvedList& rUnresolved) override;
    DWFFeature* provideFeature(DWFFeature* pFeature, tUnresolvedList& rUnresolved) override;
    DWFEntity* provideEntity(DWFEntity* pEntity, tUnresolvedList& rUnresolved) override;
    DWFObject* provideObject(DWFObject* pObject, tUnresolvedList& rUnresolved) override;
    DWFGroup* provideGroup(DWFGroup* pGroup, tUnresolvedList& rUnresolved) override;
    DWFPropertySet* provideSharedProperty(DWFPropertySet* pSet, tUnresolvedList& rUnresolved) override;
    DWFObject* provideChildObject(DWFObject* pChild, DWFObject* pParent, tUnresolvedList& rUnresolved) override;
    DWFPropertySet* providePropertySet(DWFPropertySet* pSet, DWFPropertyContainer* pOwner,
                                       tUnresolvedList& rUnresolved) override;
    void resolveClasses() override;
    void resolveEntities() override;
    void resolveGroups() override;
    void resolvePropertySets() override;
    DWFInstance* provideInstance(DWFInstance* pInstance, Ostrel::DWFString& zRenderableID,
                                 Ostrel::DWFString& zResourceObjectID) override;

    // Reads the manifest's entry of the content: the first "href" and "contentId" (a leading
    // "dwf:" is ignored); an id missing beside an href is taken from the href before
    // ".content.xml", else DWFUnexpectedException "The content ID could not be determined".
    using Ostrel::DWFXMLBuildable::parseAttributeList;
    void parseAttributeList(const char** ppAttributeList) override;

    // The manifest reference (flag 0x100), the content document (0x1000) or the instances of
    // the serializing resource (0x2000), the first flag present winning.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    // A graphics resource's instances: renderables in the order their first instance came,
    // the instances of one renderable together in the order they were added. Written in this
    // order, so that the same model gives the same documents run after run (an order by
    // address would not).
    class _InstanceIndex {
    public:
        void add(DWFRenderable* pRenderable, DWFInstance* pInstance);
        bool has(DWFRenderable* pRenderable) const;
        // Appends the instances of the renderable, in order.
        void appendTo(DWFRenderable* pRenderable, std::vector<DWFInstance*>& rInstances) const;
        // Takes the instance out; false when the index does not list it.
        bool remove(DWFInstance* pInstance);
        // Takes out every instance of the renderable and returns them in order.
        std::vector<DWFInstance*> removeAll(DWFRenderable* pRenderable);
        // Every instance, in index order.
        std::vector<DWFInstance*> all() const;

    private:
        // A renderable's instances: the first, then any more (most have one, which then
        // costs no list of its own).
        struct _Entry {
            std::size_t nOrder;
            DWFInstance* pFirst;
            std::vector<DWFInstance*> oMore;
        };
        // A renderable whose last instance went leaves a null slot, so removal stays cheap.
        std::vector<DWFRenderable*> _oOrder;
        std::unordered_map<DWFRenderable*, _Entry> _oByRenderable;
    };
    typedef _InstanceIndex _tInstanceIndex;

    // A reverse index: referenced element to referring element, referrers of one element in
    // the order the references were made.
    template <class K, class V>
    class _Relation {
    public:
        void add(K* pKey, V* pValue) { _oEntries.emplace(pKey, pValue); }
        // Drops the one entry (pKey -> pValue); false when there was none.
        bool remove(K* pKey, V* pValue);
        // Drops every entry of the key.
        void removeKey(K* pKey) { _oEntries.erase(pKey); }
        // Drops every entry whose value is pValue.
        void removeValue(V* pValue);
        // The referrers of the key, in order.
        std::vector<V*> values(K* pKey) const;
        std::size_t count(K* pKey) const { return _oEntries.count(pKey); }
        void clear() { _oEntries.clear(); }

    private:
        std::multimap<K*, V*> _oEntries;
    };

    // Elements filed under their own id text, which each entry points into instead of holding
    // a copy: a large model has hundreds of thousands of objects and instances, and a copied
    // key would cost as much as the element's id again. An element given a new id tells the
    // content first, which files it under the new text before the old text goes.
    template <class T>
    class _OwnIdMap {
    public:
        // Files pElement under its id; false, changing nothing, when the id is taken and
        // bReplace is clear.
        bool insert(T* pElement, bool bReplace) { return _oList.insert(_key(pElement->id()), pElement, bReplace); }
        // Files pElement under the text of zNewId, which the element is about to take by a
        // move (the text stays where it is); an entry of that id is overwritten, key and all.
        // False when it overwrote one.
        bool insertRenamed(const Ostrel::DWFString& zNewId, T* pElement) {
            return _oList.insert(_key(zNewId), pElement, true);
        }
        T** find(const Ostrel::DWFString& zId) { return _oList.find(_key(zId)); }
        bool erase(const Ostrel::DWFString& zId) { return _oList.erase(_key(zId)); }
        std::uint32_t size() const { return _oList.size(); }
        void clear() { _oList.clear(); }
        typename Ostrel::DWFWCharKeySkipList<T*>::Iterator* iterator() { return _oList.iterator(); }

    private:
        static const Ostrel::DWFWChar* _key(const Ostrel::DWFString& zId) {
            const Ostrel::DWFWChar* pText = zId;
            return pText != nullptr ? pText : u"";
        }
        Ostrel::DWFWCharKeySkipList<T*> _oList;
    };

    // An element told of its new id before it takes it (zNewId is then moved into it). Each
    // map that files the element under its present id files it under the new id instead; an
    // id taken by another element of the kind raises the kind's message, changing nothing.
    friend class DWFInstance;
    friend class DWFPropertySet;
    void _renameSet(DWFPropertySet* pSet, const Ostrel::DWFString& zNewId);
    void _renameInstance(DWFInstance* pInstance, const Ostrel::DWFString& zNewId);
    // One map's part of the above; nothing when rMap does not file pElement under its id. With
    // bTakeOver an element of the new id loses its entry instead of the change being refused.
    template <class T, class M>
    void _refile(M& rMap, T* pElement, const Ostrel::DWFString& zNewId, bool bTakeOver, const char16_t* zMessage,
                 const char* zFunction);

    // Elements filed under a copy of their id: the kinds a model has few of, or sets filed
    // only while a document is read. The same operations as _OwnIdMap.
    template <class T>
    class _IdMap {
    public:
        bool insert(T* pElement, bool bReplace) { return _oList.insert(pElement->id(), pElement, bReplace); }
        bool insertRenamed(const Ostrel::DWFString& zNewId, T* pElement) {
            return _oList.insert(zNewId, pElement, true);
        }
        T** find(const Ostrel::DWFString& zId) { return _oList.find(zId); }
        bool erase(const Ostrel::DWFString& zId) { return _oList.erase(zId); }
        std::uint32_t size() const { return _oList.size(); }
        void clear() { _oList.clear(); }
        typename Ostrel::DWFStringKeySkipList<T*>::Iterator* iterator() { return _oList.iterator(); }

    private:
        Ostrel::DWFStringKeySkipList<T*> _oList;
    };

    Ostrel::DWFString _newElementID(const Ostrel::DWFString& zId);
    // Files pElement under its id; on a taken id deletes it and raises the kind's message.
    template <class T, class M>
    T* _file(M& rMap, T* pElement, const char16_t* zMessage, const char* zFunction);
    // Removes the instances of pRenderable from every registered resource (not marking them).
    void _removeInstancesOf(DWFRenderable* pRenderable);
    // Removes an object whose children are gone already (removeObject's last step for each).
    void _removeChildlessObject(DWFObject* pObject);
    // Takes pElement out of every group that lists it.
    void _dropFromGroups(DWFContentElement* pElement);
    // Before a set or an element goes: the sets referencing it (or its nested sets) stop doing
    // so, and its own references (and its nested sets') leave the shared-set index.
    void _unlinkPropertySets(DWFPropertySet* pSet);
    // Deletes every element, set, instance and index.
    void _deleteAll() noexcept;

    // Reading and merging. A pending entry keeps a referrer's whole list of ids as read, split
    // only when resolved: an entry per id would cost far more than the list's text.
    typedef std::multimap<DWFPropertySet*, Ostrel::DWFString> _tPendingMap;
    // Deletes an element the hooks refused (an object first lets its children go).
    static void _discard(DWFPropertySet* pElement) noexcept;
    // Records the kind-0 references of the list as pending set references of pReferrer.
    void _pendSetReferences(DWFPropertySet* pReferrer, const tUnresolvedList& rUnresolved);
    // Drops every pending entry of the set and of the sets nested in it.
    void _forgetPending(DWFPropertySet* pSet);
    // Empties the pending references, the nested-set index and the merge images.
    void _clearWorkingMaps() noexcept;
    bool _holdsElements() const;
    Ostrel::DWFString _freshInstanceID();
    void _mergeProperties(DWFPropertySet* pSource, DWFPropertySet* pDestination, bool bKeepLocal, bool bExisted);
    void _acquirePropertySetReferences(DWFPropertySet* pSource, DWFPropertySet* pDestination);
    void _acquireChildObjects(DWFObject* pSource, DWFObject* pDestination, bool bKeepLocal);
    template <class T>
    T* _mergeImage(T* pSource, const char16_t* zMessage, const char* zFunction);

    void _serializeManifestEntry(Ostrel::DWFXMLSerializer& rSerializer);
    void _serializeDocument(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags);
    void _serializeInstances(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags);

    Ostrel::DWFString _zID;
    Ostrel::DWFString _zHRef;
    Ostrel::DWFString _zVersion;
    DWFContentManager* _pContentManager;
    DWFPackageReader* _pPackageReader;
    bool _bLoaded;
    std::map<Ostrel::DWFString, DWFXMLNamespace> _oNamespaces;

    _IdMap<DWFClass> _oClasses;
    _IdMap<DWFFeature> _oFeatures;
    _IdMap<DWFEntity> _oEntities;
    _OwnIdMap<DWFObject> _oObjects;
    _IdMap<DWFGroup> _oGroups;
    _OwnIdMap<DWFInstance> _oInstances;
    _IdMap<DWFPropertySet> _oSharedPropertySets;

    std::map<Ostrel::DWFString, _tInstanceIndex*> _oResourceInstances;
    std::set<Ostrel::DWFString> _oModifiedResources;
    Ostrel::DWFString _zSerializingResourceID;

    _Relation<DWFClass, DWFClass> _oBaseClassIndex;
    _Relation<DWFClass, DWFEntity> _oClassEntityIndex;
    _Relation<DWFClass, DWFFeature> _oClassFeatureIndex;
    _Relation<DWFEntity, DWFObject> _oEntityObjectIndex;
    _Relation<DWFFeature, DWFEntity> _oFeatureEntityIndex;
    _Relation<DWFFeature, DWFObject> _oFeatureObjectIndex;
    _Relation<DWFContentElement, DWFGroup> _oGroupMemberIndex;
    _Relation<DWFPropertySet, DWFPropertySet> _oSharedSetIndex;

    _tPendingMap _oPendingBaseClasses;
    _tPendingMap _oPendingChildEntities;
    _tPendingMap _oPendingGroupMembers;
    _tPendingMap _oPendingSetReferences;
    _IdMap<DWFPropertySet> _oNestedPropertySets;
    std::map<DWFPropertySet*, DWFPropertySet*> _oMergeImages;
    // Ids for read instances that came without a usable one, when no manager gives them.
    Ostrel::DWFUUID _oReadIDs;
};

}  // namespace Parvane
