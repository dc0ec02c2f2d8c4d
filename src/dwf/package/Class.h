#pragma once
// DWFClass: a class of things in a content document, with base classes.
#include "dwf/package/ContentElement.h"

namespace Parvane {

// Written as "Class" with "classRefs" naming its base classes; inherits the properties of its
// base classes. Its lists are kept by the content document, which also indexes them.
class DWFClass : public DWFContentElement {
public:
    DWFClass(const Ostrel::DWFString& zId = Ostrel::DWFString(), DWFContent* pContent = nullptr)
        : DWFContentElement(zId, pContent) {}
    ~DWFClass() override {}

    // The base classes, in order of addition.
    const Ostrel::DWFOrderedVector<DWFClass*>& getBaseClasses() const { return _oBaseClasses; }

protected:
    void _getBaseElements(tElementList& rBases) override;
    void _serializeAttributes(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    const char* _elementName() const override;
    bool _alwaysOwnElement() const override { return true; }
    // "classRefs" is kind 1.
    std::vector<std::pair<const char*, int> > _referenceAttributes() const override;

private:
    friend class DWFContent;

    Ostrel::DWFOrderedVector<DWFClass*> _oBaseClasses;
};

}  // namespace Parvane
