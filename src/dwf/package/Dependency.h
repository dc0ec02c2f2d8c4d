#pragma once
// DWFDependency: a dependency entry of a package manifest.
#include "ostrel/XMLBuildable.h"

namespace Parvane {

// Read from a manifest's dependency list; it holds no data of its own.
class DWFDependency : public Ostrel::DWFXMLBuildable {
public:
    DWFDependency() {}
    ~DWFDependency() override {}

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    void parseAttributeList(const char** /*ppAttributeList*/) override {}
};

}  // namespace Parvane
