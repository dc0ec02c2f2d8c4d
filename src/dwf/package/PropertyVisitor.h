#pragma once
// DWFPropertyVisitor: the base of the visitors that record published properties.
#include "ostrel/Core.h"

namespace Parvane {

class DWFProperty;
class DWFPropertyContainer;

// Visits properties and property containers. The base does nothing of its own: it hands
// every visit on to an optional chained visitor (not owned), so visitors can be stacked.
class DWFPropertyVisitor : virtual public Ostrel::OstrelMemory {
public:
    explicit DWFPropertyVisitor(DWFPropertyVisitor* pChained = nullptr) : _pChained(pChained) {}
    virtual ~DWFPropertyVisitor() {}

    // One property.
    virtual void visitProperty(DWFProperty& rProperty) {
        if (_pChained != nullptr) {
            _pChained->visitProperty(rProperty);
        }
    }
    // A container with its properties.
    virtual void visitPropertyContainer(DWFPropertyContainer& rContainer) {
        if (_pChained != nullptr) {
            _pChained->visitPropertyContainer(rContainer);
        }
    }

    DWFPropertyVisitor* chainedVisitor() const { return _pChained; }
    void setChainedVisitor(DWFPropertyVisitor* pChained) { _pChained = pChained; }

private:
    DWFPropertyVisitor* _pChained;
};

}  // namespace Parvane
