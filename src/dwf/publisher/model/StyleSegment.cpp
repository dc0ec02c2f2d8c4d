/*
 * Writes a style segment into the model's stream: open names it from its index and writes its open
 * record, the forwarded getters hand out the model's attribute handlers while it is open, and
 * close writes the close record. Close leaves _bOpen set, so a closed style keeps its name for
 * later references but can be neither reopened nor written into.
 */
#include "dwf/publisher/model/StyleSegment.h"

#include <cstdio>
#include <string>

#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/publisher/model/StreamText.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

const char16_t* const DWFStyleSegment::kStyleLibrary = u"?Style Library/";

DWFStyleSegment::DWFStyleSegment(DWFSegmentHandlerBuilder& rSegmentBuilder,
                                 DWFAttributeHandlerBuilder& rAttributeBuilder, unsigned int nIndex)
    : _bOpen(false),
      _bClosed(false),
      _nIndex(nIndex),
      _pSegmentBuilder(&rSegmentBuilder),
      _pAttributeBuilder(&rAttributeBuilder) {}

// Copies the open and closed flags with the name, so the target is referenced and checked as the
// source is; the builders stay this segment's own.
DWFStyleSegment& DWFStyleSegment::operator=(const DWFStyleSegment& rOther) {
    _bOpen = rOther._bOpen;
    _bClosed = rOther._bClosed;
    _zName = rOther._zName;
    _nIndex = rOther._nIndex;
    return *this;
}

// Passes only between open and close; both flags are tested because close leaves _bOpen set.
void DWFStyleSegment::_checkOpen(const char* zFunction) const {
    if (!_bOpen || _bClosed) {
        OSTREL_THROW(DWFUnexpectedException, u"Segment must be open", zFunction);
    }
}

void DWFStyleSegment::open() {
    if (_bOpen) {
        OSTREL_THROW(DWFUnexpectedException, u"Segment already open", "Parvane::DWFStyleSegment::open");
    }
    // Sixteen bytes hold any unsigned int in decimal (at most ten digits) plus the terminator;
    // index 3 gives the name "?Style Library/3".
    char aIndex[16];
    std::snprintf(aIndex, sizeof aIndex, "%u", _nIndex);
    DWFString zName(kStyleLibrary);
    zName.append(aIndex);
    TK_Open_Segment* pOpen = _pSegmentBuilder->getOpenSegmentHandler();
    pOpen->SetName(streamtext::utf8(zName).c_str());
    pOpen->serialize(0);
    // Name and flag are set only after the record is written, so a throw while writing leaves the
    // segment unopened and name() empty.
    _zName = zName;
    _bOpen = true;
}

void DWFStyleSegment::close() {
    _checkOpen("Parvane::DWFStyleSegment::close");
    _pSegmentBuilder->getCloseSegmentHandler()->serialize(0);
    _bClosed = true;
}

// Each getter raises "Segment must be open" outside open and close, otherwise returns the model's
// shared attribute handler for the caller to fill and serialize; #Operation puts the function's
// name into the message.
#define DWF_STYLE_FORWARD(Type, Operation)                          \
    Type* DWFStyleSegment::Operation() {                            \
        _checkOpen("Parvane::DWFStyleSegment::" #Operation);        \
        return _pAttributeBuilder->Operation();                     \
    }

DWF_STYLE_FORWARD(TK_Camera, getCameraHandler)
DWF_STYLE_FORWARD(TK_Color, getColorHandler)
DWF_STYLE_FORWARD(TK_Color_Map, getColorMapHandler)
DWF_STYLE_FORWARD(TK_Color_RGB, getColorRGBHandler)
DWF_STYLE_FORWARD(TK_Named, getEdgePatternHandler)
DWF_STYLE_FORWARD(TK_Size, getEdgeWeightHandler)
DWF_STYLE_FORWARD(TK_Enumerated, getFacePatternHandler)
DWF_STYLE_FORWARD(TK_Enumerated, getHandednessHandler)
DWF_STYLE_FORWARD(TK_Heuristics, getHeuristicsHandler)
DWF_STYLE_FORWARD(TK_Named, getLinePatternHandler)
DWF_STYLE_FORWARD(TK_Line_Style, getLineStyleHandler)
DWF_STYLE_FORWARD(TK_Size, getLineWeightHandler)
DWF_STYLE_FORWARD(TK_Size, getMarkerSizeHandler)
DWF_STYLE_FORWARD(TK_Named, getMarkerSymbolHandler)
DWF_STYLE_FORWARD(TK_Matrix, getModellingMatrixHandler)
DWF_STYLE_FORWARD(TK_Rendering_Options, getRenderingOptionsHandler)
DWF_STYLE_FORWARD(TK_Selectability, getSelectabilityHandler)
DWF_STYLE_FORWARD(TK_Enumerated, getTextAlignmentHandler)
DWF_STYLE_FORWARD(TK_Text_Font, getTextFontHandler)
DWF_STYLE_FORWARD(TK_Point, getTextPathHandler)
DWF_STYLE_FORWARD(TK_Size, getTextSpacingHandler)
DWF_STYLE_FORWARD(TK_User_Options, getUserOptionsHandler)
DWF_STYLE_FORWARD(TK_Unicode_Options, getUnicodeOptionsHandler)
DWF_STYLE_FORWARD(TK_Visibility, getVisibilityHandler)
DWF_STYLE_FORWARD(TK_Window, getWindowHandler)
DWF_STYLE_FORWARD(TK_Enumerated, getWindowFrameHandler)
DWF_STYLE_FORWARD(TK_Enumerated, getWindowPatternHandler)

#undef DWF_STYLE_FORWARD

}  // namespace Parvane
