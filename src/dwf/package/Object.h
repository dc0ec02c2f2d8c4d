#pragma once
// DWFObject: one occurrence of an entity in the model.
#include "dwf/package/ContentElement.h"
#include "dwf/package/Entity.h"
#include "dwf/package/Feature.h"

namespace Parvane {

// Written as "Object" with "entityRef" and "featureRefs", its child objects nested inside it;
// inherits the properties of its entity. An object has at most one parent.
class DWFObject : public DWFRenderable {
public:
    // The form XML readers fill; the reader supplies the entity later.
    DWFObject();
    // DWFInvalidArgumentException "An new object ID was not provided" for an empty id, then
    // "Objects cannot be created without a valid entity" for a null entity.
    DWFObject(const Ostrel::DWFString& zId, DWFEntity* pEntity, DWFContent* pContent = nullptr);
    ~DWFObject() override {}

    DWFEntity* getEntity() const { return _pEntity; }
    DWFObject* getParent() const { return _pParent; }
    const Ostrel::DWFOrderedVector<DWFObject*>& getChildren() const { return _oChildren; }
    const Ostrel::DWFOrderedVector<DWFFeature*>& getFeatures() const { return _oFeatures; }

    // Moves pChild under this object (from its previous parent). Nothing happens when it is
    // already here, or when it is this object or one of its ancestors (that would make the
    // parent chain a cycle).
    void addChild(DWFObject* pChild);
    // False when pChild is not a child; otherwise it loses its parent and every occurrence.
    bool removeChild(DWFObject* pChild);
    // Every child loses its parent.
    void removeAllChildren();

protected:
    void _getBaseElements(tElementList& rBases) override;
    void _serializeAttributes(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    void _serializeChildren(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    const char* _elementName() const override;
    bool _alwaysOwnElement() const override { return true; }
    // "entityRef" is kind 1, "featureRefs" kind 2.
    std::vector<std::pair<const char*, int> > _referenceAttributes() const override;

private:
    friend class DWFContent;

    DWFEntity* _pEntity;
    DWFObject* _pParent;
    Ostrel::DWFOrderedVector<DWFObject*> _oChildren;
    Ostrel::DWFOrderedVector<DWFFeature*> _oFeatures;
};

}  // namespace Parvane
