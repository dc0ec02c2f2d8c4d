#pragma once
// DWFCustomSection: a section of a type the caller names, without descriptor.
#include "dwf/package/Section.h"

namespace Parvane {

// Renamed when published, but with no descriptor member, no plot order and no table of
// contents in the manifest: only its manifest entry is written.
class DWFCustomSection : public DWFSection {
public:
    // Builds custom sections of the factory's type (or of the type asked for).
    class Factory : public DWFSection::Factory {
    public:
        explicit Factory(const Ostrel::DWFString& zType) : DWFSection::Factory(zType) {}
        // DWFMemoryException "Failed to allocate new section" for both.
        DWFSection* build(const Ostrel::DWFString& zType, const Ostrel::DWFString& zName,
                          const Ostrel::DWFString& zTitle, DWFPackageReader* pPackageReader) override;
        DWFSection* build(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                          DWFPackageReader* pPackageReader) override;
    };

    explicit DWFCustomSection(DWFPackageReader* pPackageReader = nullptr);
    DWFCustomSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                     DWFPackageReader* pPackageReader);
    DWFCustomSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zTitle,
                     const Ostrel::DWFString& zObjectID, double nVersion, double nPlotOrder, const DWFSource& rSource);
    // Copies as the base does, flags included.
    DWFCustomSection(const DWFCustomSection& rOther) : DWFSection(rOther) {}
    DWFCustomSection& operator=(const DWFCustomSection& rOther) {
        DWFSection::operator=(rOther);
        return *this;
    }
    ~DWFCustomSection() override {}

private:
    void _setCustomBehavior();
};

}  // namespace Parvane
