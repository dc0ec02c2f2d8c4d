#pragma once
// DWFSection: one document of a package (a plot page, a model space, a data section...).
#include "dwf/package/Source.h"
#include "ostrel/Core.h"
#include "ostrel/String.h"

namespace Parvane {

class DWFPackageReader;

// The common base of sections: the section type, its name (unique within a package), its
// display title, its object id, descriptor version and plot order, and where its data came
// from. So far it carries the naming that nodes and resources rely on; the section's
// resources, properties and written forms join it here.
class DWFSection : virtual public Ostrel::OstrelMemory {
public:
    // Reading: every text empty, version 0, plot order 0.
    explicit DWFSection(DWFPackageReader* pPackageReader = nullptr);
    // Reading from a manifest entry: version 0, plot order -1.
    DWFSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zName, const Ostrel::DWFString& zTitle,
               DWFPackageReader* pPackageReader);
    // Publishing: no name yet, no package reader; the source is copied.
    DWFSection(const Ostrel::DWFString& zType, const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zObjectID,
               double nVersion, double nPlotOrder, const DWFSource& rSource);
    virtual ~DWFSection() {}

    DWFSection(const DWFSection&) = delete;
    DWFSection& operator=(const DWFSection&) = delete;

    // The name; empty until the section is named.
    virtual const Ostrel::DWFString& name() const { return _zName; }
    // The name becomes the type, "_" and zSuffix.
    virtual void rename(const Ostrel::DWFString& zSuffix);
    virtual const Ostrel::DWFString& title() const { return _zTitle; }
    virtual void setTitle(const Ostrel::DWFString& zTitle) { _zTitle = zTitle; }
    virtual const Ostrel::DWFString& objectID() const { return _zObjectID; }
    virtual double version() const { return _nVersion; }
    virtual double plotOrder() const { return _nPlotOrder; }
    virtual void setPlotOrder(double nPlotOrder) { _nPlotOrder = nPlotOrder; }
    virtual const DWFSource& source() const { return _oSource; }
    virtual void setSource(const DWFSource& rSource) { _oSource = rSource; }

    const Ostrel::DWFString& type() const { return _zType; }
    DWFPackageReader* packageReader() const { return _pPackageReader; }

private:
    Ostrel::DWFString _zType;
    Ostrel::DWFString _zName;
    Ostrel::DWFString _zTitle;
    Ostrel::DWFString _zObjectID;
    double _nVersion;
    double _nPlotOrder;
    DWFSource _oSource;
    DWFPackageReader* _pPackageReader;
};

}  // namespace Parvane
