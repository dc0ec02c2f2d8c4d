#pragma once
// Base of objects built from a parsed XML element's attributes.
#include <utility>
#include <vector>

#include "ostrel/String.h"

namespace Ostrel {

// An object built from the attribute list of a parsed start tag: alternating
// UTF-8 name and value texts, ended by a null name.
class DWFXMLBuildable {
public:
    // References an element leaves open while it is parsed: (reference kind, attribute text).
    typedef std::vector<std::pair<int, DWFString> > tUnresolvedList;

    virtual ~DWFXMLBuildable() {}

    // Reads the attributes and records unresolved references; does nothing unless overridden.
    virtual void parseAttributeList(const char** /*ppAttributeList*/, tUnresolvedList& /*rUnresolved*/) {}

    // Reads the attributes.
    virtual void parseAttributeList(const char** ppAttributeList) = 0;
};

}  // namespace Ostrel
