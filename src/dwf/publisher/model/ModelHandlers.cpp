// The handlers a model hands out: its toolkit's own, bound to the model's stream writer.
#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/FontRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/ImageRecords.h"
#include "dwf/mirrax/LightRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/Mesh.h"
#include "dwf/mirrax/NurbsRecords.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/PrimitiveRecords.h"
#include "dwf/mirrax/RenderingOptions.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/mirrax/TextFontRecords.h"
#include "dwf/mirrax/TextRecords.h"
#include "dwf/mirrax/TextureRecords.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/mirrax/W3DStreamWriter.h"
#include "dwf/publisher/model/Model.h"
#include "ostrel/Exception.h"

namespace Parvane {

// Every model getter goes through this helper. It checks the local-light state first, then the
// model's own open check. It then fetches the handler the toolkit holds for nOpcode and points its
// output at this model's writer before the caller fills it in. bAllowedInLocalLight is true only
// for getColorHandler; the macro getters pass two arguments and take the other value.
template <class T>
T* DWFModel::_handler(int nOpcode, const char* zFunction, bool bAllowedInLocalLight) {
    // Among the checks here, this one comes first. So while a local-light block is open, every
    // getter that isn't allowed there fails with this message, whatever the open state.
    if (_bLocalLightOpen && !bAllowedInLocalLight) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"Must first close local lighting attribute", zFunction);
    }
    // This runs only after the local-light guard, so zFunction in this exception still names the
    // public getter, not this helper.
    _requireOpen(zFunction);
    // Several opcodes share one handler class, for example TKE_Circle, TKE_Circular_Arc,
    // TKE_Circular_Chord and TKE_Circular_Wedge all yield TK_Circle. The dynamic_cast turns a
    // handler of any other class into null, so the check below catches it instead of returning a
    // wrong type.
    T* pHandler = dynamic_cast<T*>(_oToolkit.GetOpcodeHandler(nOpcode));
    if (pHandler == nullptr) {
        // Only a toolkit whose table was changed behind the model's back gets here.
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"The toolkit has no handler of this record", zFunction);
    }
    // The observer is set again on every fetch, so whatever the caller serializes next goes to
    // this model's writer.
    pHandler->SetObserver(_pWriter);
    return pHandler;
}

// One getter per record: the handler class, the getter and the opcode it writes.
#define PARVANE_MODEL_GETTER(Type, Getter, Opcode)                              \
    Type* DWFModel::Getter() {                                                  \
        return _handler<Type>(Opcode, "Parvane::DWFModel::" #Getter);           \
    }
// Lights also record that the model brings its own lighting.
#define PARVANE_MODEL_LIGHT_GETTER(Type, Getter, Opcode)                        \
    Type* DWFModel::Getter() {                                                  \
        Type* pHandler = _handler<Type>(Opcode, "Parvane::DWFModel::" #Getter); \
        _bLightUsed = true;                                                     \
        return pHandler;                                                        \
    }

// Segment structure.
PARVANE_MODEL_GETTER(TK_Close_Segment, getCloseSegmentHandler, TKE_Close_Segment)
PARVANE_MODEL_GETTER(TK_Open_Segment, getOpenSegmentHandler, TKE_Open_Segment)
PARVANE_MODEL_GETTER(TK_Referenced_Segment, getIncludeSegmentHandler, TKE_Include_Segment)
PARVANE_MODEL_GETTER(TK_Referenced_Segment, getStyleSegmentHandler, TKE_Style_Segment)

// Geometry and lights.
PARVANE_MODEL_LIGHT_GETTER(TK_Area_Light, getAreaLightHandler, TKE_Area_Light)
PARVANE_MODEL_GETTER(TK_Circle, getCircleHandler, TKE_Circle)
PARVANE_MODEL_GETTER(TK_Circle, getCircularArcHandler, TKE_Circular_Arc)
PARVANE_MODEL_GETTER(TK_Circle, getCircularChordHandler, TKE_Circular_Chord)
PARVANE_MODEL_GETTER(TK_Circle, getCircularWedgeHandler, TKE_Circular_Wedge)
PARVANE_MODEL_GETTER(TK_Cutting_Plane, getCuttingPlaneHandler, TKE_Cutting_Plane)
PARVANE_MODEL_GETTER(TK_Cylinder, getCylinderHandler, TKE_Cylinder)
PARVANE_MODEL_LIGHT_GETTER(TK_Point, getDistantLightHandler, TKE_Distant_Light)
PARVANE_MODEL_GETTER(TK_Ellipse, getEllipseHandler, TKE_Ellipse)
PARVANE_MODEL_GETTER(TK_Ellipse, getEllipticalArcHandler, TKE_Elliptical_Arc)
PARVANE_MODEL_GETTER(TK_Glyph_Definition, getGlyphDefinitionHandler, TKE_Glyph_Definition)
PARVANE_MODEL_GETTER(TK_Grid, getGridHandler, TKE_Grid)
PARVANE_MODEL_GETTER(TK_Image, getImageHandler, TKE_Image)
PARVANE_MODEL_GETTER(TK_Line, getLineHandler, TKE_Line)
PARVANE_MODEL_LIGHT_GETTER(TK_Point, getLocalLightHandler, TKE_Local_Light)
PARVANE_MODEL_GETTER(TK_Point, getMarkerHandler, TKE_Marker)
PARVANE_MODEL_GETTER(TK_Mesh, getMeshHandler, TKE_Mesh)
PARVANE_MODEL_GETTER(TK_NURBS_Curve, getNURBSCurveHandler, TKE_NURBS_Curve)
PARVANE_MODEL_GETTER(TK_NURBS_Surface, getNURBSSurfaceHandler, TKE_NURBS_Surface)
PARVANE_MODEL_GETTER(TK_PolyCylinder, getPolyCylinderHandler, TKE_PolyCylinder)
PARVANE_MODEL_GETTER(TK_Polypoint, getPolygonHandler, TKE_Polygon)
PARVANE_MODEL_GETTER(TK_Polypoint, getPolylineHandler, TKE_Polyline)
PARVANE_MODEL_GETTER(TK_Sphere, getSphereHandler, TKE_Sphere)
PARVANE_MODEL_LIGHT_GETTER(TK_Spot_Light, getSpotLightHandler, TKE_Spot_Light)
PARVANE_MODEL_GETTER(TK_Text, getTextHandler, TKE_Text)
PARVANE_MODEL_GETTER(TK_Text, getTextWithEncodingHandler, TKE_Text_With_Encoding)

// Textures.
PARVANE_MODEL_GETTER(TK_Texture, getTextureHandler, TKE_Texture)
PARVANE_MODEL_GETTER(TK_Matrix, getTextureMatrixHandler, TKE_Texture_Matrix)

// Attributes (the colour getter, allowed among local-light attributes, is below).
PARVANE_MODEL_GETTER(TK_Camera, getCameraHandler, TKE_Camera)
PARVANE_MODEL_GETTER(TK_Color_Map, getColorMapHandler, TKE_Color_Map)
PARVANE_MODEL_GETTER(TK_Color_RGB, getColorRGBHandler, TKE_Color_RGB)
PARVANE_MODEL_GETTER(TK_Named, getEdgePatternHandler, TKE_Edge_Pattern)
PARVANE_MODEL_GETTER(TK_Size, getEdgeWeightHandler, TKE_Edge_Weight)
PARVANE_MODEL_GETTER(TK_Enumerated, getFacePatternHandler, TKE_Face_Pattern)
PARVANE_MODEL_GETTER(TK_Enumerated, getHandednessHandler, TKE_Handedness)
PARVANE_MODEL_GETTER(TK_Heuristics, getHeuristicsHandler, TKE_Heuristics)
PARVANE_MODEL_GETTER(TK_Named, getLinePatternHandler, TKE_Line_Pattern)
PARVANE_MODEL_GETTER(TK_Line_Style, getLineStyleHandler, TKE_Line_Style)
PARVANE_MODEL_GETTER(TK_Size, getLineWeightHandler, TKE_Line_Weight)
PARVANE_MODEL_GETTER(TK_Size, getMarkerSizeHandler, TKE_Marker_Size)
PARVANE_MODEL_GETTER(TK_Named, getMarkerSymbolHandler, TKE_Marker_Symbol)
PARVANE_MODEL_GETTER(TK_Matrix, getModellingMatrixHandler, TKE_Modelling_Matrix)
PARVANE_MODEL_GETTER(TK_Rendering_Options, getRenderingOptionsHandler, TKE_Rendering_Options)
PARVANE_MODEL_GETTER(TK_Selectability, getSelectabilityHandler, TKE_Selectability)
PARVANE_MODEL_GETTER(TK_Enumerated, getTextAlignmentHandler, TKE_Text_Alignment)
PARVANE_MODEL_GETTER(TK_Text_Font, getTextFontHandler, TKE_Text_Font)
PARVANE_MODEL_GETTER(TK_Point, getTextPathHandler, TKE_Text_Path)
PARVANE_MODEL_GETTER(TK_Size, getTextSpacingHandler, TKE_Text_Spacing)
PARVANE_MODEL_GETTER(TK_User_Options, getUserOptionsHandler, TKE_User_Options)
PARVANE_MODEL_GETTER(TK_Unicode_Options, getUnicodeOptionsHandler, TKE_Unicode_Options)
PARVANE_MODEL_GETTER(TK_Visibility, getVisibilityHandler, TKE_Visibility)
PARVANE_MODEL_GETTER(TK_Window, getWindowHandler, TKE_Window)
PARVANE_MODEL_GETTER(TK_Enumerated, getWindowFrameHandler, TKE_Window_Frame)
PARVANE_MODEL_GETTER(TK_Enumerated, getWindowPatternHandler, TKE_Window_Pattern)
PARVANE_MODEL_GETTER(TK_Camera, getViewHandler, TKE_View)

#undef PARVANE_MODEL_GETTER
#undef PARVANE_MODEL_LIGHT_GETTER

TK_Color* DWFModel::getColorHandler() {
    // A local light's colour is written between the local-light attribute records.
    return _handler<TK_Color>(TKE_Color, "Parvane::DWFModel::getColorHandler", true);
}

// The getter chooses the shell's subop bits from the toolkit's write flags and the caller's two
// options. For example, write flags 0 with bTriStrips false give TKSH_STANDARD with compressed
// points and tristrips and subop2 0. Flags 0x0004|0x1000 with bTriStrips false give TKSH_STANDARD
// alone.
TK_Shell* DWFModel::getShellHandler(bool bTriStrips, bool bDisableOptimization) {
    TK_Shell* pShell = _handler<TK_Shell>(TKE_Shell, "Parvane::DWFModel::getShellHandler");

    const unsigned int nFlags = _oToolkit.GetWriteFlags();
    unsigned char nSubop = TK_Polyhedron::TKSH_STANDARD;
    unsigned short nSubop2 = 0;
    // Compressed points are chosen whenever bit 0x0004 of the write flags is clear.
    if ((nFlags & 0x0004) == 0) {
        nSubop |= TK_Polyhedron::TKSH_COMPRESSED_POINTS;
    }
    if ((nFlags & 0x0800) != 0) {
        nSubop |= TK_Polyhedron::TKSH_CONNECTIVITY_COMPRESSION;
    }
    // Global quantization needs both bit 0x4000 and a world bounding in the toolkit. With the bit
    // set but no bounding, neither TKSH_EXPANDED nor the subop2 flag is set.
    if ((nFlags & 0x4000) != 0 && _oToolkit.GetWorldBounding() != nullptr) {
        nSubop |= TK_Polyhedron::TKSH_EXPANDED;
        nSubop2 |= TK_Polyhedron::TKSH2_GLOBAL_QUANTIZATION;
    }
    // Tristrips are on unless bit 0x1000 is set, and a caller's bTriStrips forces them on even
    // then.
    if ((nFlags & 0x1000) == 0 || bTriStrips) {
        nSubop |= TK_Polyhedron::TKSH_TRISTRIPS;
    }
    // Both subops are written on every call, so nothing chosen for an earlier shell carries over
    // to this one.
    pShell->SetSubop(nSubop);
    pShell->SetSubop2(nSubop2);
    // Optimization is on unless the caller disables it. The three trailing arguments are always
    // 0.0 here.
    pShell->SetOptimize(!bDisableOptimization, 0.0, 0.0, 0.0);
    return pShell;
}

// This opens a block of local-light attributes in the stream. It can't be nested, and it needs an
// open model with a writer; it tests these directly rather than through _requireOpen. The flag is
// set only after the record is written, so if _write throws the model stays outside the block.
// While the flag is set, _handler refuses every getter except getColorHandler.
TK_Status DWFModel::openLocalLightAttributes() {
    if (_bLocalLightOpen) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"Local lighting attribute already open",
                      "Parvane::DWFModel::openLocalLightAttributes");
    }
    if (!_bOpen || _pWriter == nullptr) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"Segment must be open",
                      "Parvane::DWFModel::openLocalLightAttributes");
    }
    _write(TKE_Geometry_Attributes, "Parvane::DWFModel::openLocalLightAttributes");
    _bLocalLightOpen = true;
    return StreamStatus::Ok;
}

// Closing requires an open block and an open model with a writer. The record that ends the block
// depends on the toolkit's mode, HSX or not.
TK_Status DWFModel::closeLocalLightAttributes() {
    if (!_bLocalLightOpen) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"Local lighting attribute not open",
                      "Parvane::DWFModel::closeLocalLightAttributes");
    }
    if (!_bOpen || _pWriter == nullptr) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"Segment must be open",
                      "Parvane::DWFModel::closeLocalLightAttributes");
    }
    // The record follows the form the toolkit actually writes (a stored format other than
    // the two known ones leaves the toolkit as it was), so the attributes always close.
    if (_oToolkit.IsHSXMode()) {
        // In HSX mode the block ends with the close-geometry-attributes record.
        _write(TKE_Close_GeoAttributes, "Parvane::DWFModel::closeLocalLightAttributes");
    } else {
        // Outside HSX mode a termination record ends the block instead.
        _write(TKE_Termination, "Parvane::DWFModel::closeLocalLightAttributes");
    }
    // Clearing the flag lets the other getters pass the local-light guard of _handler again.
    _bLocalLightOpen = false;
    return StreamStatus::Ok;
}

}  // namespace Parvane
