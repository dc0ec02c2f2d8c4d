/*
 * Reads a plot sheet's attributes from a parsed element and writes them back as a Paper element.
 * Parsing changes only the fields whose attributes are present, so defaults or earlier values
 * survive when an attribute is missing.
 */
#include "dwf/package/Paper.h"

#include <cstdio>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

using A = DWFXMLVocabulary::Attribute;

// By default the paper is white (0x00FFFFFF), hidden, with zero size and clip and units unknown.
DWFPaper::DWFPaper()
    : _bShow(false), _dWidth(0.0), _dHeight(0.0), _nColor(0x00FFFFFF), _adClip{0.0, 0.0, 0.0, 0.0}, _eUnits(eUnknown) {}

DWFPaper::DWFPaper(double dWidth, double dHeight, int eUnits, std::uint32_t nColor, const double* pClip, bool bShow)
    : _bShow(bShow), _dWidth(dWidth), _dHeight(dHeight), _nColor(nColor), _adClip{0.0, 0.0, 0.0, 0.0}, _eUnits(eUnits) {
    if (pClip != nullptr) {
        for (int i = 0; i < 4; ++i) {
            _adClip[i] = pClip[i];
        }
    }
}

void DWFPaper::parseAttributeList(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided", "Parvane::DWFPaper::parseAttributeList");
    }
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    if (const char* z = oAttributes.find(A::show)) {
        _bShow = DWFAttributeList::Boolean(z);
    }
    if (const char* z = oAttributes.find(A::units)) {
        // Only the first letter decides, so "in" and "Inches" give inches and "mm" gives
        // millimeters; any other value leaves the units unchanged.
        if (z[0] == 'i' || z[0] == 'I') {
            _eUnits = eInches;
        } else if (z[0] == 'm' || z[0] == 'M') {
            _eUnits = eMillimeters;
        }
    }
    if (const char* z = oAttributes.find(A::width)) {
        DWFAttributeList::Doubles(z, &_dWidth, 1);
    }
    if (const char* z = oAttributes.find(A::height)) {
        DWFAttributeList::Doubles(z, &_dHeight, 1);
    }
    if (const char* z = oAttributes.find(A::color)) {
        // Red, green, blue; each cut to 8 bits. Components missing from a short list keep
        // their current value.
        std::int32_t anRGB[3];
        const std::size_t nRead = DWFAttributeList::Integers(z, anRGB, 3);
        for (std::size_t i = 0; i < nRead; ++i) {
            // i = 0 shifts by 16 (red), 1 by 8 (green) and 2 by 0 (blue). For example, "300 0" on
            // white sets red to 300 & 0xFF = 44 and green to 0, while blue stays 255, giving
            // 0x002C00FF.
            const unsigned nShift = unsigned(16 - 8 * i);
            _nColor = (_nColor & ~(0xFFu << nShift)) | ((std::uint32_t(anRGB[i]) & 0xFFu) << nShift);
        }
    }
    if (const char* z = oAttributes.find(A::clip)) {
        DWFAttributeList::Doubles(z, _adClip, 4);
    }
}

void DWFPaper::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    rSerializer.startElement(DWFXMLVocabulary::Element::Paper,
                             (nFlags & eDescriptor) ? namespaceXML(nFlags) : DWFString());
    // Every unit code other than millimeters, eUnknown included, is written as "in".
    rSerializer.addAttribute(A::units, DWFString(_eUnits == eMillimeters ? u"mm" : u"in"));
    rSerializer.addAttribute(A::width, _dWidth);
    rSerializer.addAttribute(A::height, _dHeight);
    char zColor[48];
    std::snprintf(zColor, sizeof(zColor), "%d %d %d", int((_nColor >> 16) & 0xFF), int((_nColor >> 8) & 0xFF),
                  int(_nColor & 0xFF));
    rSerializer.addAttribute(A::color, DWFString(zColor));
    // An all-zero clip, the default, writes no clip attribute, so reading the output back also
    // leaves the clip at zero.
    if (_adClip[0] != 0.0 || _adClip[1] != 0.0 || _adClip[2] != 0.0 || _adClip[3] != 0.0) {
        rSerializer.addAttribute(A::clip, _adClip, 4);
    }
    rSerializer.endElement();
}

}  // namespace Parvane
