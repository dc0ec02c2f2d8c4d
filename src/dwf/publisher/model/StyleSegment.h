#pragma once
// DWFStyleSegment: a set of attributes written once and referenced as a style.
#include "dwf/presentation/AttributeHandlerBuilder.h"
#include "dwf/presentation/SegmentHandlerBuilder.h"
#include "ostrel/String.h"

namespace Parvane {

// A segment named "?Style Library/" followed by its index among the model's style segments.
// It holds only attributes, written through the model's handlers, and segments reference it
// with DWFSegment::style. It has no key and no published object. Once closed it refuses
// further records, as a segment does; its name stays for the references written later.
class DWFStyleSegment : public DWFAttributeHandlerBuilder {
public:
    // What the stream names style segments under.
    static const char16_t* const kStyleLibrary;

    // A style segment (not open) writing through the model's builders (not owned).
    DWFStyleSegment(DWFSegmentHandlerBuilder& rSegmentBuilder, DWFAttributeHandlerBuilder& rAttributeBuilder,
                    unsigned int nIndex);
    // Copies carry the name, so a copy can be referenced as its original is.
    DWFStyleSegment(const DWFStyleSegment& rOther) = default;
    // Takes the state, index and name; keeps this segment's builders.
    DWFStyleSegment& operator=(const DWFStyleSegment& rOther);
    ~DWFStyleSegment() override {}

    // Empty until open, then "?Style Library/" and the index.
    const Ostrel::DWFString& name() const { return _zName; }
    unsigned int index() const { return _nIndex; }
    bool isOpen() const { return _bOpen && !_bClosed; }

    // Writes the untagged open record; DWFUnexpectedException "Segment already open".
    void open();
    // Writes the close record; DWFUnexpectedException "Segment must be open".
    void close();

    // The model's attribute handlers, for an open style segment ("Segment must be open").
    TK_Camera* getCameraHandler() override;
    TK_Color* getColorHandler() override;
    TK_Color_Map* getColorMapHandler() override;
    TK_Color_RGB* getColorRGBHandler() override;
    TK_Named* getEdgePatternHandler() override;
    TK_Size* getEdgeWeightHandler() override;
    TK_Enumerated* getFacePatternHandler() override;
    TK_Enumerated* getHandednessHandler() override;
    TK_Heuristics* getHeuristicsHandler() override;
    TK_Named* getLinePatternHandler() override;
    TK_Line_Style* getLineStyleHandler() override;
    TK_Size* getLineWeightHandler() override;
    TK_Size* getMarkerSizeHandler() override;
    TK_Named* getMarkerSymbolHandler() override;
    TK_Matrix* getModellingMatrixHandler() override;
    TK_Rendering_Options* getRenderingOptionsHandler() override;
    TK_Selectability* getSelectabilityHandler() override;
    TK_Enumerated* getTextAlignmentHandler() override;
    TK_Text_Font* getTextFontHandler() override;
    TK_Point* getTextPathHandler() override;
    TK_Size* getTextSpacingHandler() override;
    TK_User_Options* getUserOptionsHandler() override;
    TK_Unicode_Options* getUnicodeOptionsHandler() override;
    TK_Visibility* getVisibilityHandler() override;
    TK_Window* getWindowHandler() override;
    TK_Enumerated* getWindowFrameHandler() override;
    TK_Enumerated* getWindowPatternHandler() override;

private:
    void _checkOpen(const char* zFunction) const;

    bool _bOpen;
    bool _bClosed;
    Ostrel::DWFString _zName;
    unsigned int _nIndex;
    DWFSegmentHandlerBuilder* _pSegmentBuilder;
    DWFAttributeHandlerBuilder* _pAttributeBuilder;
};

}  // namespace Parvane
