#pragma once
// The readers of content documents and of section instance documents.
#include <vector>

#include "dwf/package/reader/XMLElementBuilder.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

class DWFClass;
class DWFEntity;
class DWFFeature;
class DWFGroup;
class DWFInstance;
class DWFObject;
class DWFPropertyContainer;
class DWFPropertySet;

// Reads a content document ("Content": classes, features, entities, objects, groups and shared
// property sets), builds each element through its element builder and hands every finished
// element to a hook, keeping nothing. The document is untrusted: an element the reader still
// holds when an exception leaves a callback is deleted and the reader goes back to its start
// state (depth 0, empty stacks, no filter, all provider flags), so it reads the next document
// correctly. resetReader does the same for a parse that the parser itself gave up.
class DWFContentReader : public Ostrel::DWFXMLCallback {
public:
    typedef Ostrel::DWFXMLBuildable::tUnresolvedList tUnresolvedList;

    enum : unsigned int {
        kProvideClasses = 0x001,
        kProvideFeatures = 0x002,
        kProvideEntities = 0x004,
        kProvideObjects = 0x008,
        kProvideGroups = 0x010,
        kProvideSharedProperties = 0x020,
        kProvideVersion = 0x100,
        kProvideAll = 0xFFF
    };

    // Elements nested deeper than this are refused (DWFOverflowException): nested property
    // sets and child objects are walked recursively once filed, by merging among others.
    static const unsigned int kMaxElementDepth = 4096;

    explicit DWFContentReader(unsigned int nProviderFlags = kProvideAll);
    // Deletes what a failed document left unhanded. Never throws.
    ~DWFContentReader() override;

    DWFContentReader(const DWFContentReader&) = delete;
    DWFContentReader& operator=(const DWFContentReader&) = delete;

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // The hooks. From the call on, the element belongs to the hook; the reader ignores what
    // it returns. The defaults keep nothing and release nothing: a reader that provides
    // elements overrides them (the content does).
    virtual const char* provideVersion(const char* zVersion) { return zVersion; }
    virtual DWFClass* provideClass(DWFClass* pClass, tUnresolvedList&) { return pClass; }
    virtual DWFFeature* provideFeature(DWFFeature* pFeature, tUnresolvedList&) { return pFeature; }
    virtual DWFEntity* provideEntity(DWFEntity* pEntity, tUnresolvedList&) { return pEntity; }
    virtual DWFObject* provideObject(DWFObject* pObject, tUnresolvedList&) { return pObject; }
    virtual DWFGroup* provideGroup(DWFGroup* pGroup, tUnresolvedList&) { return pGroup; }
    virtual DWFPropertySet* provideSharedProperty(DWFPropertySet* pSet, tUnresolvedList&) { return pSet; }
    virtual DWFObject* provideChildObject(DWFObject* pChild, DWFObject* /*pParent*/, tUnresolvedList&) {
        return pChild;
    }
    virtual DWFPropertySet* providePropertySet(DWFPropertySet* pSet, DWFPropertyContainer* /*pOwner*/,
                                               tUnresolvedList&) {
        return pSet;
    }
    virtual void resolveClasses() {}
    virtual void resolveFeatures() {}
    virtual void resolveEntities() {}
    virtual void resolveObjects() {}
    virtual void resolveGroups() {}
    virtual void resolvePropertySets() {}

    unsigned int getProviderFlags() const { return _nProviderFlags; }
    void setProviderFlags(unsigned int nFlags) { _nProviderFlags = nFlags; }
    DWFContentReader* getFilter() const { return _pFilter; }
    // The filter (not owned) sees every version and element first; what it returns is what
    // this reader's hook receives. It holds until the end of the document.
    void setFilter(DWFContentReader* pFilter) { _pFilter = pFilter; }

    // Back to the start state; elements not yet handed over are deleted.
    void resetReader() noexcept;

protected:
    DWFXMLElementBuilder _oElementBuilder;

private:
    void _startElement(const char* zName, const char** ppAttributeList);
    void _endElement(const char* zName);
    template <class T>
    void _provideListItem(T* (DWFContentReader::*fHook)(T*, tUnresolvedList&));
    void _provideChildObject();
    void _providePropertySet();
    void _provideVersion(const char* zVersion);
    void _push(DWFPropertyContainer* pContainer, tUnresolvedList& rUnresolved);

    unsigned int _nCurrentList;
    unsigned int _nProviderFlags;
    DWFContentReader* _pFilter;
    std::vector<DWFPropertyContainer*> _oContainerStack;
    std::vector<tUnresolvedList> _oUnresolvedStack;
};

// Reads the instances document of one section content resource ("SectionContent" or
// "ContentResource" with an "Instances" list) and hands each instance to a hook. As above, a
// failure deletes the instance being read and brings the reader back to its start state.
class DWFContentResourceReader : public Ostrel::DWFXMLCallback {
public:
    enum : unsigned int { kProvideVersion = 0x01, kProvideInstances = 0x10, kProvideAll = 0xFF };

    explicit DWFContentResourceReader(unsigned int nProviderFlags = kProvideAll);
    ~DWFContentResourceReader() override;

    DWFContentResourceReader(const DWFContentResourceReader&) = delete;
    DWFContentResourceReader& operator=(const DWFContentResourceReader&) = delete;

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // Hooks; the instance belongs to the hook from the call on. The defaults keep nothing.
    virtual const char* provideVersion(const char* zVersion) { return zVersion; }
    virtual DWFInstance* provideInstance(DWFInstance* pInstance, Ostrel::DWFString& /*zRenderableID*/,
                                         Ostrel::DWFString& /*zResourceObjectID*/) {
        return pInstance;
    }
    virtual void resolveInstances() {}

    // The object id of the graphics resource whose instances are read, for this reader and
    // every reader down its filter chain. Needed before every document.
    void setResourceObjectID(const Ostrel::DWFString& zID);
    const Ostrel::DWFString& getResourceObjectID() const { return _zResourceObjectID; }
    DWFContentResourceReader* getFilter() const { return _pFilter; }
    // The filter (not owned) gets this reader's resource object id, as does its chain.
    void setFilter(DWFContentResourceReader* pFilter);
    unsigned int getProviderFlags() const { return _nProviderFlags; }
    void setProviderFlags(unsigned int nFlags) { _nProviderFlags = nFlags; }

    // Back to the start state (the filter stays); the instance being read is deleted.
    void resetReader() noexcept;

protected:
    DWFXMLElementBuilder _oElementBuilder;

private:
    void _startElement(const char* zName, const char** ppAttributeList);
    void _endElement(const char* zName);
    void _provideInstance(DWFInstance* pInstance);

    unsigned int _nCurrentList;
    unsigned int _nProviderFlags;
    DWFInstance* _pCurrentInstance;
    DWFContentResourceReader* _pFilter;
    Ostrel::DWFString _zRenderableID;
    Ostrel::DWFString _zResourceObjectID;
};

}  // namespace Parvane
