#pragma once
// DWFSectionBuilder: makes the right section class for a manifest entry.
#include <map>

#include "dwf/package/Section.h"

namespace Parvane {

// One factory per section type; a type without a factory gives a plain DWFSection.
class DWFSectionBuilder : virtual public Ostrel::OstrelMemory {
public:
    DWFSectionBuilder() {}
    // Deletes every registered factory. Never throws.
    virtual ~DWFSectionBuilder();

    DWFSectionBuilder(const DWFSectionBuilder&) = delete;
    DWFSectionBuilder& operator=(const DWFSectionBuilder&) = delete;

    // Registers pFactory (owned) for its type and hands back the factory it replaces (the
    // caller deletes it), or null. DWFInvalidArgumentException "No factory provided".
    DWFSection::Factory* addFactory(DWFSection::Factory* pFactory);
    // Takes the factory of zType out (the caller deletes it), or null.
    DWFSection::Factory* removeFactory(const Ostrel::DWFString& zType);

    // From a "Section" element's "name", "type" and "title" (a leading "dwf:" ignored, the
    // first occurrence counts). DWFInvalidArgumentException "No attributes provided".
    DWFSection* buildSection(const char** ppAttributeList, DWFPackageReader* pPackageReader);
    DWFSection* build(const Ostrel::DWFString& zType, const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                      DWFPackageReader* pPackageReader);

private:
    std::map<Ostrel::DWFString, DWFSection::Factory*> _oFactories;
};

}  // namespace Parvane
