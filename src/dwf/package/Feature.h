#pragma once
// DWFFeature: a feature of a content document, belonging to classes.
#include "dwf/package/Class.h"
#include "dwf/package/ContentElement.h"

namespace Parvane {

// Written as "Feature" with "classRefs"; inherits the properties of its classes. Graphics
// instances can show it.
class DWFFeature : public DWFRenderable {
public:
    DWFFeature(const Ostrel::DWFString& zId = Ostrel::DWFString(), DWFContent* pContent = nullptr)
        : DWFRenderable(zId, pContent) {}
    ~DWFFeature() override {}

    // The classes, in order of addition.
    const Ostrel::DWFOrderedVector<DWFClass*>& getClasses() const { return _oClasses; }

protected:
    void _getBaseElements(tElementList& rBases) override;
    void _serializeAttributes(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    const char* _elementName() const override;
    bool _alwaysOwnElement() const override { return true; }
    // "classRefs" is kind 1.
    std::vector<std::pair<const char*, int> > _referenceAttributes() const override;

private:
    friend class DWFContent;

    Ostrel::DWFOrderedVector<DWFClass*> _oClasses;
};

}  // namespace Parvane
