#pragma once
// DWFGroup: a named collection of content elements.
#include "dwf/package/ContentElement.h"

namespace Parvane {

// Written as "Group" with "contentElementRefs" naming its members.
class DWFGroup : public DWFContentElement {
public:
    DWFGroup(const Ostrel::DWFString& zId = Ostrel::DWFString(), DWFContent* pContent = nullptr)
        : DWFContentElement(zId, pContent) {}
    ~DWFGroup() override {}

    // The members, in order of addition.
    const Ostrel::DWFOrderedVector<DWFContentElement*>& getElements() const { return _oElements; }

protected:
    void _serializeAttributes(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;
    const char* _elementName() const override;
    bool _alwaysOwnElement() const override { return true; }
    // "contentElementRefs" is kind 1.
    std::vector<std::pair<const char*, int> > _referenceAttributes() const override;

private:
    friend class DWFContent;

    Ostrel::DWFOrderedVector<DWFContentElement*> _oElements;
};

}  // namespace Parvane
