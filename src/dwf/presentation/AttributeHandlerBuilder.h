#pragma once
// DWFAttributeHandlerBuilder: which stream handlers a builder of attributes hands out.
#include "dwf/mirrax/BOpcodeHandler.h"
#include "ostrel/Exception.h"

class TK_Camera;
class TK_Color;
class TK_Color_Map;
class TK_Color_RGB;
class TK_Enumerated;
class TK_Heuristics;
class TK_Line_Style;
class TK_Matrix;
class TK_Named;
class TK_Point;
class TK_Rendering_Options;
class TK_Selectability;
class TK_Size;
class TK_Text_Font;
class TK_Unicode_Options;
class TK_User_Options;
class TK_Visibility;
class TK_Window;

namespace Parvane {

// Hands out the handlers of attribute records (colours, matrices, visibility, cameras...). A
// caller fills the handler it gets and calls its serialize; the builder decides where the
// record goes (a model's W3D stream, a recorded scene). Who owns the handler is said by each
// builder. Every operation refuses by default with DWFNotImplementedException "Handler not
// available in this builder"; a builder overrides those it supports.
class DWFAttributeHandlerBuilder {
public:
    virtual ~DWFAttributeHandlerBuilder() {}

    virtual TK_Camera* getCameraHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getCameraHandler");
    }
    virtual TK_Color* getColorHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getColorHandler");
    }
    virtual TK_Color_Map* getColorMapHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getColorMapHandler");
    }
    virtual TK_Color_RGB* getColorRGBHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getColorRGBHandler");
    }
    virtual TK_Named* getEdgePatternHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getEdgePatternHandler");
    }
    virtual TK_Size* getEdgeWeightHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getEdgeWeightHandler");
    }
    virtual TK_Enumerated* getFacePatternHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getFacePatternHandler");
    }
    virtual TK_Enumerated* getHandednessHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getHandednessHandler");
    }
    virtual TK_Heuristics* getHeuristicsHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getHeuristicsHandler");
    }
    virtual TK_Named* getLinePatternHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getLinePatternHandler");
    }
    virtual TK_Line_Style* getLineStyleHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getLineStyleHandler");
    }
    virtual TK_Size* getLineWeightHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getLineWeightHandler");
    }
    virtual TK_Size* getMarkerSizeHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getMarkerSizeHandler");
    }
    virtual TK_Named* getMarkerSymbolHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getMarkerSymbolHandler");
    }
    virtual TK_Matrix* getModellingMatrixHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getModellingMatrixHandler");
    }
    virtual TK_Rendering_Options* getRenderingOptionsHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getRenderingOptionsHandler");
    }
    virtual TK_Selectability* getSelectabilityHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getSelectabilityHandler");
    }
    virtual TK_Enumerated* getTextAlignmentHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getTextAlignmentHandler");
    }
    virtual TK_Text_Font* getTextFontHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getTextFontHandler");
    }
    virtual TK_Point* getTextPathHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getTextPathHandler");
    }
    virtual TK_Size* getTextSpacingHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getTextSpacingHandler");
    }
    virtual TK_User_Options* getUserOptionsHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getUserOptionsHandler");
    }
    virtual TK_Unicode_Options* getUnicodeOptionsHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getUnicodeOptionsHandler");
    }
    virtual TK_Visibility* getVisibilityHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getVisibilityHandler");
    }
    virtual TK_Window* getWindowHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getWindowHandler");
    }
    virtual TK_Enumerated* getWindowFrameHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getWindowFrameHandler");
    }
    virtual TK_Enumerated* getWindowPatternHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getWindowPatternHandler");
    }
    // Writes the record that opens local-light attributes; returns the write status.
    virtual TK_Status openLocalLightAttributes() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::openLocalLightAttributes");
    }
    // Writes the record that closes local-light attributes; returns the write status.
    virtual TK_Status closeLocalLightAttributes() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::closeLocalLightAttributes");
    }
    virtual TK_Camera* getViewHandler() {
        _refuse("Parvane::DWFAttributeHandlerBuilder::getViewHandler");
    }

protected:
    DWFAttributeHandlerBuilder() {}

private:
    [[noreturn]] static void _refuse(const char* zFunction) {
        OSTREL_THROW(Ostrel::DWFNotImplementedException, u"Handler not available in this builder", zFunction);
    }
};

}  // namespace Parvane
