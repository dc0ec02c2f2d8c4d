#pragma once
// DWFPublishedObject: what a named or include segment leaves behind for the package's metadata.
#include <cstdint>
#include <vector>

#include "dwf/package/PropertySet.h"
#include "ostrel/String.h"

namespace Parvane {

class DWFEntity;
class DWFObject;
class DWFPropertyVisitor;

// The record of one named segment (or include segment) of a published model: its key, its
// name, its properties, the object of the enclosing named segment and the include
// definitions it references. While the stream is written, segments make and fill these;
// at publishing time a visitor turns each into the package's metadata (content elements or
// defined objects). The stream index is filled in from the key once the stream is closed.
class DWFPublishedObject : public DWFPropertySet {
public:
    // A segment key: the segment's name in the stream and the tag of its open record.
    typedef std::uint32_t tKey;
    // The key of a reference that no including segment has claimed yet.
    static const tKey kNoKey = 0xFFFFFFFFu;

    // One use of an include definition: the segment that includes it, the stream index of
    // that segment's open record, the definition, the name of this use and whether it is
    // hidden from the default model.
    struct tReference {
        tKey nKey = kNoKey;
        std::int32_t nIndex = -1;
        DWFPublishedObject* pObj = nullptr;
        Ostrel::DWFString zName;
        bool bHidden = false;
    };
    typedef std::vector<tReference*> tReferenceList;
    typedef std::vector<DWFPublishedObject*> tList;

    // Turns published objects into metadata. The base hands each visit on to an optional
    // chained visitor (not owned).
    class Visitor {
    public:
        explicit Visitor(Visitor* pChained = nullptr) : _pChained(pChained) {}
        virtual ~Visitor() {}
        virtual void visitPublishedObject(DWFPublishedObject& rObject) {
            if (_pChained != nullptr) {
                _pChained->visitPublishedObject(rObject);
            }
        }
        Visitor* chainedVisitor() const { return _pChained; }
        void setChainedVisitor(Visitor* pChained) { _pChained = pChained; }

    private:
        Visitor* _pChained;
    };

    // Makes the published objects of one model and finds them by key; owns them.
    class Factory {
    public:
        virtual ~Factory() {}
        // A new object under the key, owned by the factory.
        virtual DWFPublishedObject* makePublishedObject(tKey nKey, const Ostrel::DWFString& zName) = 0;
        // The object made under the key; DWFDoesNotExistException "Object not found".
        virtual DWFPublishedObject& findPublishedObject(tKey nKey) = 0;
        // Appends every object in key order (the order in which they are visited).
        virtual void getPublishedObjects(tList& rObjects) = 0;
    };

    DWFPublishedObject(tKey nKey, const Ostrel::DWFString& zName);
    // Deletes the reference records (not the objects they name).
    ~DWFPublishedObject() override;

    DWFPublishedObject(const DWFPublishedObject&) = delete;
    DWFPublishedObject& operator=(const DWFPublishedObject&) = delete;

    tKey key() const { return _nKey; }
    const Ostrel::DWFString& name() const { return _zName; }
    void setName(const Ostrel::DWFString& zName) { _zName = zName; }

    // Whether the object belongs to an include segment (a definition others reference).
    bool isIncludeDefinition() const { return _bIncludeDefinition; }
    void setIncludeDefinition(bool bInclude) { _bIncludeDefinition = bInclude; }

    // The stream index of the segment's open record; -1 until the model fills it in.
    std::int32_t index() const { return _nIndex; }
    void setIndex(std::int32_t nIndex) { _nIndex = nIndex; }
    // Position among the defined objects of a package (set while visiting; 0 before).
    std::uint32_t nodeNumber() const { return _nNode; }
    void setNodeNumber(std::uint32_t nNode) { _nNode = nNode; }

    // The published object of the enclosing named segment; not owned, may be null.
    DWFPublishedObject* parent() const { return _pParent; }
    void setParent(DWFPublishedObject* pParent) { _pParent = pParent; }

    // The references appended by addReference (a content element keeps its own apart).
    const tReferenceList& references() const { return _oReferences; }

    // Without a parent the key in decimal; with one, the parent's path followed by "/".
    // Include references name an include definition by "?Include Library/" and this path.
    Ostrel::DWFString path() const;

    // Records that the segment nKey uses the include definition pObject under zName (none:
    // no name of its own). With bPropertyReference this object also references the
    // definition's properties. DWFNullPointerException "The include object pointer should
    // not be null" for a null object.
    virtual void addReference(DWFPublishedObject* pObject, tKey nKey, const Ostrel::DWFString* pName,
                              bool bPropertyReference);
    // Hands this object to the visitor.
    virtual void accept(Visitor& rVisitor);
    // Hands this object's properties to the visitor.
    virtual void accept(DWFPropertyVisitor& rVisitor);
    // Hides the segment nKey from the default model; answers whether something was marked.
    // A plain published object has nothing to mark and agrees.
    virtual bool hide(tKey nKey);
    // Binding a segment to a content element made elsewhere; not supported by the kinds here.
    virtual void setContentObject(DWFObject* pObject);
    virtual void setContentEntity(DWFEntity* pEntity);

protected:
    // Appends a reference record (owned by this object) and returns it.
    tReference* _appendReference(DWFPublishedObject* pObject, tKey nKey, const Ostrel::DWFString* pName);

    tReferenceList _oReferences;

private:
    Ostrel::DWFString _zName;
    bool _bIncludeDefinition;
    tKey _nKey;
    std::uint32_t _nNode;
    std::int32_t _nIndex;
    DWFPublishedObject* _pParent;
};

}  // namespace Parvane
