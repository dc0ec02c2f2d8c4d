/*
 * Keeps one owned section factory per section type and turns a manifest entry's attributes into a
 * section. buildSection picks out the name, type and title, and build hands them to the factory
 * registered for that type, or makes a plain DWFSection when there is none. Factories stay owned
 * until removed or displaced, and whoever gets them back deletes them.
 */
#include "dwf/package/SectionBuilder.h"

#include <cstring>
#include <new>

#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

// Deletes only the factories still registered; ones returned by addFactory or removeFactory belong
// to the caller.
DWFSectionBuilder::~DWFSectionBuilder() {
    for (auto& rEntry : _oFactories) {
        delete rEntry.second;
    }
}

DWFSection::Factory* DWFSectionBuilder::addFactory(DWFSection::Factory* pFactory) {
    if (pFactory == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No factory provided", "Parvane::DWFSectionBuilder::addFactory");
    }
    // operator[] makes an empty slot for a new type, so the first factory of a type returns null;
    // re-adding the same factory also returns null, so the caller won't delete the one still in
    // use.
    DWFSection::Factory*& rSlot = _oFactories[pFactory->type()];
    DWFSection::Factory* pOld = (rSlot == pFactory) ? nullptr : rSlot;
    rSlot = pFactory;
    return pOld;
}

DWFSection::Factory* DWFSectionBuilder::removeFactory(const DWFString& zType) {
    auto it = _oFactories.find(zType);
    if (it == _oFactories.end()) {
        return nullptr;
    }
    DWFSection::Factory* pFactory = it->second;
    _oFactories.erase(it);
    return pFactory;
}

DWFSection* DWFSectionBuilder::buildSection(const char** ppAttributeList, DWFPackageReader* pPackageReader) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided", "Parvane::DWFSectionBuilder::buildSection");
    }
    DWFString zName, zType, zTitle;
    bool bName = false, bType = false, bTitle = false;
    // Attributes come in name/value pairs ending at a null name. "dwf:name" counts as "name", and
    // only the first of each is kept: name="a" then dwf:name="b" keeps "a". Missing ones stay
    // empty.
    for (const char** pp = ppAttributeList; *pp != nullptr; pp += 2) {
        const char* zAttribute = std::strncmp(pp[0], "dwf:", 4) == 0 ? pp[0] + 4 : pp[0];
        if (!bName && std::strcmp(zAttribute, "name") == 0) {
            bName = true;
            zName = DWFString(pp[1]);
        } else if (!bType && std::strcmp(zAttribute, "type") == 0) {
            bType = true;
            zType = DWFString(pp[1]);
        } else if (!bTitle && std::strcmp(zAttribute, "title") == 0) {
            bTitle = true;
            zTitle = DWFString(pp[1]);
        }
    }
    return build(zType, zName, zTitle, pPackageReader);
}

DWFSection* DWFSectionBuilder::build(const DWFString& zType, const DWFString& zName, const DWFString& zTitle,
                                     DWFPackageReader* pPackageReader) {
    // An empty or unregistered type still gets a section, a plain one that keeps the type text.
    auto it = _oFactories.find(zType);
    if (it != _oFactories.end()) {
        return it->second->build(zName, zTitle, pPackageReader);
    }
    DWFSection* pSection = new (std::nothrow) DWFSection(zType, zName, zTitle, pPackageReader);
    if (pSection == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate new section", "Parvane::DWFSectionBuilder::build");
    }
    return pSection;
}

}  // namespace Parvane
