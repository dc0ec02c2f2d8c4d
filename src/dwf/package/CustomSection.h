#pragma once
// DWFCustomSection: a section of a caller's type, without descriptor.
#include "dwf/package/Section.h"

namespace Parvane {

// A section of any type. A package writer renames it, but it has no descriptor member and no
// plot order, and its manifest entry lists no resources: its resources are stored under the
// section's folder by their hrefs.
class DWFCustomSection : public DWFSection {
public:
    // Builds custom sections of one given type for the section builder.
    class Factory : public DWFSection::Factory {
    public:
        explicit Factory(const Ostrel::DWFString& zType) : DWFSection::Factory(zType) {}
        // A custom section of zType.
        DWFSection* build(const Ostrel::DWFString& zType, const Ostrel::DWFString& zName,
                          const Ostrel::DWFString& zTitle, DWFPackageReader* pPackageReader) override;
        // A custom section of the factory's type.
        DWFSection* build(const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                          DWFPackageReader* pPackageReader) override;
    };

    explicit DWFCustomSection(DWFPackageReader* pPackageReader = nullptr);
    DWFCustomSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
                     DWFPackageReader* pPackageReader);
    // Publishing.
    DWFCustomSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zObjectID,
                     double nVersion, double nPlotOrder, const DWFSource& rSource);
    // Copies as the base does, the publishing flags included.
    DWFCustomSection(const DWFCustomSection& rOther);
    DWFCustomSection& operator=(const DWFCustomSection& rOther);
    ~DWFCustomSection() override {}

private:
    void _setCustomBehavior();
};

}  // namespace Parvane
