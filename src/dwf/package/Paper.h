#pragma once
// DWFPaper: the sheet of a 2D plot section.
#include <cstdint>

#include "dwf/package/XMLSerializable.h"
#include "ostrel/XMLBuildable.h"

namespace Parvane {

// Size, colour, clip rectangle and units of a plot's sheet. Written as a "Paper" element
// (prefixed in the descriptor form only); "show" is read but never written.
class DWFPaper : public Ostrel::DWFXMLBuildable, public DWFXMLSerializable {
public:
    // Unit codes.
    enum teUnits { eMillimeters = 0, eInches = 1, eUnknown = 2 };

    DWFPaper();
    // pClip: 4 numbers, or null for all 0. nColor is 0x00RRGGBB.
    DWFPaper(double dWidth, double dHeight, int eUnits, std::uint32_t nColor, const double* pClip, bool bShow);
    DWFPaper(const DWFPaper& rOther) = default;
    DWFPaper& operator=(const DWFPaper& rOther) = default;
    ~DWFPaper() override {}

    bool show() const { return _bShow; }
    double width() const { return _dWidth; }
    double height() const { return _dHeight; }
    std::uint32_t color() const { return _nColor; }
    const double* clip() const { return _adClip; }
    int units() const { return _eUnits; }

    using Ostrel::DWFXMLBuildable::parseAttributeList;
    // "show", "units", "width", "height", "color" (three integers, each cut to 8 bits), "clip".
    // DWFInvalidArgumentException "No attributes provided" for null.
    void parseAttributeList(const char** ppAttributeList) override;
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

private:
    bool _bShow;
    double _dWidth;
    double _dHeight;
    std::uint32_t _nColor;
    double _adClip[4];
    int _eUnits;
};

}  // namespace Parvane
