#pragma once
// DWFPropertySet: a property container with a label, a set id, a schema id and a closed flag.
#include <memory>
#include <set>
#include <vector>

#include "dwf/package/PropertyContainer.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

class DWFContent;

// A property container with an identity of its own, written as a "Properties" element. Sets
// nest: a set owns further sets (written inside it) and references sets owned elsewhere
// (written as "refs"); lookups walk both. Every content element is a property set.
//
// References read from XML can make the nesting cyclic (a set referencing itself or an
// ancestor); every walk visits each set at most once, so a cycle ends the walk.
class DWFPropertySet : public DWFPropertyContainer, public Ostrel::DWFXMLBuildable {
public:
    // What a lookup by identifier compares.
    enum teKeyType {
        eContainerID = 0,  // the container id
        eSchemaID = 1,     // the schema id
        eSetID = 2         // the set id
    };

    typedef std::vector<DWFProperty*> tPropertyList;
    typedef std::vector<DWFPropertySet*> tSetList;

    explicit DWFPropertySet(const Ostrel::DWFString& zLabel = Ostrel::DWFString());
    ~DWFPropertySet() override;

    const Ostrel::DWFString& getLabel() const { return _zLabel; }
    void setLabel(const Ostrel::DWFString& zLabel) { _zLabel = zLabel; }
    const Ostrel::DWFString& getSchemaID() const {
        return _pSchema ? _pSchema->zSchemaID : Ostrel::DWFString::Empty();
    }
    void setSchemaID(const Ostrel::DWFString& zSchemaID) { _schema().zSchemaID = zSchemaID; }
    const Ostrel::DWFString& getSetID() const { return _pSchema ? _pSchema->zSetID : Ostrel::DWFString::Empty(); }
    void setSetID(const Ostrel::DWFString& zSetID) { _schema().zSetID = zSetID; }
    bool isClosed() const { return _bClosed; }
    // Replaces the set id and closes the set. An empty set id raises DWFInvalidArgumentException
    // "A property set cannot be made closed without providing a Set ID.".
    void setClosed(const Ostrel::DWFString& zSetID);
    // Opens or closes the set without touching its set id.
    void setClosedFlag(bool bClosed) { _bClosed = bClosed; }

    // The content document the set belongs to, passed down to the sets it owns.
    DWFContent* getContent() const { return _pContent; }
    // Replaces the id. A content that files the set (or the element) under its id re-files it
    // under the new one; an id another element of that kind has raises the kind's
    // DWFInvalidArgumentException ("An object with the provided ID already exists", ...),
    // changing nothing.
    void setId(Ostrel::DWFString zId) override;
    // Ignored for null or the current content; otherwise stored here and in every owned set.
    void setContent(DWFContent* pContent);
    // The set that made or adopted this one through addPropertySet; null otherwise.
    DWFPropertySet* getParent() const { return _pParent; }

    // Only property sets are accepted, and a set does not take itself. DWFInvalidArgumentException
    // "Property sets only accept property set derived classes as containers to add." /
    // "... to reference.".
    void addPropertyContainer(DWFPropertyContainer* pContainer) override;
    void referencePropertyContainer(DWFPropertyContainer* pContainer) override;

    using DWFPropertyContainer::findProperty;

    // The set findPropertySet (zKey, eKey) finds, searched with findProperty (closed nested sets
    // not entered); null when no set matches.
    virtual DWFProperty* findPropertyInSet(const Ostrel::DWFString& zKey, const Ostrel::DWFString& zName,
                                           const Ostrel::DWFString& zCategory, teKeyType eKey);
    // Breadth first: this set's own properties, then the owned sets level by level, then the
    // referenced sets level by level. The sets nested in a closed set are entered only with
    // bSearchClosed.
    virtual DWFProperty* findProperty(const Ostrel::DWFString& zName, const Ostrel::DWFString& zCategory,
                                      bool bSearchClosed);
    // Every property of this set and the sets below it (of one category), the first one found
    // for each (category, name) winning; closed sets are skipped unless bIncludeClosed. An
    // iterator the caller deletes, or null when there is none.
    virtual Ostrel::DWFIterator<DWFProperty*>* getAllProperties(const Ostrel::DWFString& zCategory,
                                                                bool bIncludeClosed);
    virtual Ostrel::DWFIterator<DWFProperty*>* getAllProperties(bool bIncludeClosed = false);
    // Depth first among owned sets, then among referenced sets: the first set (not this one)
    // whose key of kind eKey equals zKey; null when none does.
    virtual DWFPropertySet* findPropertySet(const Ostrel::DWFString& zKey, teKeyType eKey);
    // The owned and referenced sets and, below the open ones (all with bIncludeClosed), theirs;
    // a set reached along two paths is listed twice. Iterator or null.
    virtual Ostrel::DWFIterator<DWFPropertySet*>* getPropertySets(bool bIncludeClosed = false);
    // Owns pSet: it takes this set's content and this set as parent (a set does not take itself).
    virtual void addPropertySet(DWFPropertySet* pSet);
    // Makes, adds and returns a new set with that label.
    virtual DWFPropertySet* addPropertySet(const Ostrel::DWFString& zLabel);
    // References pSet.
    virtual void referencePropertySet(DWFPropertySet* pSet);

    // Reads "id", "label", "schemaId", "setId", "closed" (exactly "true" closes) and "refs"
    // (one unresolved entry of kind 0 with the whole text), each at its first occurrence.
    // A null list raises DWFInvalidArgumentException "No attributes provided".
    void parseAttributeList(const char** ppAttributeList, tUnresolvedList& rUnresolved) override;
    // Nothing to read without an unresolved list.
    void parseAttributeList(const char** /*ppAttributeList*/) override {}

protected:
    // "Properties" with its attributes, the properties in order of addition and the owned sets
    // as child elements. With DWFXMLSerializable::eElementOpen the caller's element is used
    // and left open.
    void _serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    // "id" (generated when empty), "label", "schemaId", "setId", "closed", "refs".
    virtual void _serializeAttributes(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags);

    // Appends to rResult the properties not yet in rSeen (entering them there): this set's own,
    // then those of the owned and the referenced sets, breadth first, skipping closed sets
    // unless bIncludeClosed. The category form takes each set's properties of zCategory in
    // name order.
    virtual void _collectProperties(tPropertyList& rResult, DWFProperty::tMap& rSeen,
                                    const Ostrel::DWFString& zCategory, bool bIncludeClosed);
    virtual void _collectProperties(tPropertyList& rResult, DWFProperty::tMap& rSeen, bool bIncludeClosed);
    // Appends the sets getPropertySets lists.
    virtual void _collectPropertySets(tSetList& rResult, bool bIncludeClosed);

    // The key of kind eKey.
    const Ostrel::DWFString& _key(teKeyType eKey) const;
    // The property sets among the owned / referenced containers, in order.
    void _ownedSets(tSetList& rSets) const;
    void _referencedSets(tSetList& rSets) const;

private:
    typedef std::set<const DWFPropertySet*> _tVisited;

    DWFPropertySet* _findPropertySet(const Ostrel::DWFString& zKey, teKeyType eKey, _tVisited& rVisited);
    // Looks the levels up breadth first, starting from rLevel; bOwned chooses which lists
    // make the next level.
    DWFProperty* _findInLevels(tSetList oLevel, bool bOwned, const Ostrel::DWFString& zName,
                               const Ostrel::DWFString& zCategory, bool bSearchClosed);
    // One set's own properties (all, or one category when bByCategory) into the result.
    void _collectOwn(tPropertyList& rResult, DWFProperty::tMap& rSeen, const Ostrel::DWFString* pCategory);
    void _collect(tPropertyList& rResult, DWFProperty::tMap& rSeen, const Ostrel::DWFString* pCategory,
                  bool bIncludeClosed);

    Ostrel::DWFString _zLabel;
    // The schema and set ids, made by the first one set: the sets of a large model's
    // elements have none, and two empty texts would take a fifth of each.
    struct _tSchema {
        Ostrel::DWFString zSchemaID;
        Ostrel::DWFString zSetID;
    };
    std::unique_ptr<_tSchema> _pSchema;
    _tSchema& _schema() {
        if (!_pSchema) {
            _pSchema.reset(new _tSchema);
        }
        return *_pSchema;
    }
    bool _bClosed;
    DWFContent* _pContent;
    DWFPropertySet* _pParent;
};

}  // namespace Parvane
