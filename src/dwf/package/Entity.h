#pragma once
// DWFEntity: a designed thing of a content document.
#include "dwf/package/Class.h"
#include "dwf/package/ContentElement.h"
#include "dwf/package/Feature.h"

namespace Parvane {

// Written as "Entity" with "entityRefs" (its children), "classRefs" and "featureRefs";
// inherits the properties of its classes. An entity can have several parents; each link is
// kept on both sides, at most once, in the order it was made.
class DWFEntity : public DWFContentElement {
public:
    DWFEntity(const Ostrel::DWFString& zId = Ostrel::DWFString(), DWFContent* pContent = nullptr)
        : DWFContentElement(zId, pContent) {}
    ~DWFEntity() override {}

    const Ostrel::DWFOrderedVector<DWFEntity*>& getParents() const { return _oParents; }
    const Ostrel::DWFOrderedVector<DWFEntity*>& getChildren() const { return _oChildren; }
    const Ostrel::DWFOrderedVector<DWFClass*>& getClasses() const { return _oClasses; }
    const Ostrel::DWFOrderedVector<DWFFeature*>& getFeatures() const { return _oFeatures; }

    // Links pChild under this entity on both sides (each side at most once).
    void addChild(DWFEntity* pChild);
    // Unlinks both sides; true when pChild was among the children.
    bool removeChild(DWFEntity* pChild);
    // Unlinks every child.
    void removeAllChildren();

protected:
    void _getBaseElements(tElementList& rBases) override;
    void _serializeAttributes(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    const char* _elementName() const override;
    bool _alwaysOwnElement() const override { return true; }
    // "entityRefs" is kind 1, "classRefs" kind 2, "featureRefs" kind 3.
    std::vector<std::pair<const char*, int> > _referenceAttributes() const override;

private:
    friend class DWFContent;

    Ostrel::DWFOrderedVector<DWFEntity*> _oParents;
    Ostrel::DWFOrderedVector<DWFEntity*> _oChildren;
    Ostrel::DWFOrderedVector<DWFClass*> _oClasses;
    Ostrel::DWFOrderedVector<DWFFeature*> _oFeatures;
};

}  // namespace Parvane
