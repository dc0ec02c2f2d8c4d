#pragma once
// DWFObjectDefinition: the read-side model of the object definition documents of a section.
#include <map>
#include <unordered_set>
#include <vector>

#include "dwf/package/DefinedObject.h"
#include "dwf/package/PropertyContainer.h"
#include "dwf/package/STDMap.h"
#include "dwf/package/reader/ObjectDefinitionReader.h"
#include "ostrel/SkipList.h"

namespace Parvane {

// Keeps the shared property sets, defined objects and instances of every document read into
// it (they accumulate), resolves the instance tree and gives the properties an instance has
// once everything it inherits is merged in.
class DWFObjectDefinition : public DWFObjectDefinitionReader {
public:
    explicit DWFObjectDefinition(DWFPackageReader* pPackageReader = nullptr);
    // Deletes the cached containers, the sets with their properties, the objects and the
    // instances. Never throws.
    ~DWFObjectDefinition() override;

    double getVersion() const { return _nVersion; }

    // Resolves each instance's defined object and children, then appends every instance
    // without a parent to rRoots, in id order (rRoots is not emptied first).
    void getRootInstances(std::vector<DWFDefinedObjectInstance*>& rRoots);
    // A new container (the caller owns it) with the instance's properties: the object's sets,
    // the object's own, the instance's sets, the instance's own, each later one replacing an
    // earlier one of the same category and name. DWFDoesNotExistException "Unknown instance ID".
    DWFPropertyContainer* getInstanceProperties(const Ostrel::DWFString& zInstanceID);
    // The same into pContainer (or a new one the caller owns when null); returns it.
    DWFPropertyContainer* getInstanceProperties(DWFDefinedObjectInstance& rInstance,
                                                DWFPropertyContainer* pContainer = nullptr);
    // As above, computed once and kept by the definition.
    DWFPropertyContainer* getCachedInstanceProperties(const Ostrel::DWFString& zInstanceID);

    DWFDefinedObject* findObject(const Ostrel::DWFString& zId) const { return _oObjects.find(zId); }
    DWFDefinedObjectInstance* findInstance(const Ostrel::DWFString& zId) const { return _oInstances.find(zId); }
    const DWFSTDMap<DWFDefinedObject>::tMap& objects() const { return _oObjects.entries(); }
    const DWFSTDMap<DWFDefinedObjectInstance>::tMap& instances() const { return _oInstances.entries(); }
    // The properties of the shared set zId, or null when no set of that id was read.
    const std::vector<DWFProperty*>* findPropertySet(const Ostrel::DWFString& zId);

    double provideVersion(double nVersion) override;
    void providePropertySet(const Ostrel::DWFString& zSetID, std::vector<Ostrel::DWFString>* pReferences,
                            std::vector<DWFProperty*>* pProperties) override;
    DWFDefinedObject* provideDefinedObject(DWFDefinedObject* pObject) override;
    DWFDefinedObjectInstance* provideDefinedObjectInstance(DWFDefinedObjectInstance* pInstance) override;

private:
    struct _tPropertySet {
        std::vector<DWFProperty*>* pProperties;
        std::vector<_tPropertySet*> oReferences;
    };

    _tPropertySet* _findSet(const Ostrel::DWFString& zId);
    _tPropertySet* _findOrMakeSet(const Ostrel::DWFString& zId);
    // Adds the set's referenced sets, then its own properties; a set already visited in this
    // walk adds nothing (reference cycles end there).
    void _addSet(_tPropertySet* pSet, DWFPropertyContainer& rContainer, std::unordered_set<const _tPropertySet*>& rVisited);
    void _addSetReferences(Ostrel::DWFIterator<Ostrel::DWFString>* pReferences, DWFPropertyContainer& rContainer,
                           std::unordered_set<const _tPropertySet*>& rVisited);

    double _nVersion;
    Ostrel::DWFStringKeySkipList<_tPropertySet*> _oPropertySets;
    DWFSTDMap<DWFDefinedObject> _oObjects;
    DWFSTDMap<DWFDefinedObjectInstance> _oInstances;
    std::map<Ostrel::DWFString, DWFPropertyContainer*> _oPropertyCache;
};

}  // namespace Parvane
