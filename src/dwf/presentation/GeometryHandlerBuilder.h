#pragma once
// DWFGeometryHandlerBuilder: which stream handlers a builder of geometry and lights hands out.
#include "dwf/mirrax/BOpcodeHandler.h"
#include "ostrel/Exception.h"

class TK_Area_Light;
class TK_Circle;
class TK_Clip_Rectangle;
class TK_Clip_Region;
class TK_Cutting_Plane;
class TK_Cylinder;
class TK_Ellipse;
class TK_Glyph_Definition;
class TK_Grid;
class TK_Image;
class TK_Line;
class TK_Mesh;
class TK_NURBS_Curve;
class TK_NURBS_Surface;
class TK_Point;
class TK_PolyCylinder;
class TK_Polypoint;
class TK_Shell;
class TK_Sphere;
class TK_Spot_Light;
class TK_Text;

namespace Parvane {

// Hands out the handlers of geometry records and lights. A caller fills the handler it gets and
// calls its serialize; the builder decides where the record goes (a model's W3D stream, a
// recorded scene). Who owns the handler is said by each builder. Every operation refuses by
// default with DWFNotImplementedException "Handler not available in this builder"; a builder
// overrides those it supports.
class DWFGeometryHandlerBuilder {
public:
    virtual ~DWFGeometryHandlerBuilder() {}

    virtual TK_Area_Light* getAreaLightHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getAreaLightHandler");
    }
    virtual TK_Circle* getCircleHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getCircleHandler");
    }
    virtual TK_Circle* getCircularArcHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getCircularArcHandler");
    }
    virtual TK_Circle* getCircularChordHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getCircularChordHandler");
    }
    virtual TK_Circle* getCircularWedgeHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getCircularWedgeHandler");
    }
    virtual TK_Clip_Rectangle* getClipRectangleHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getClipRectangleHandler");
    }
    virtual TK_Clip_Region* getClipRegionHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getClipRegionHandler");
    }
    virtual TK_Cutting_Plane* getCuttingPlaneHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getCuttingPlaneHandler");
    }
    virtual TK_Cylinder* getCylinderHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getCylinderHandler");
    }
    virtual TK_Point* getDistantLightHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getDistantLightHandler");
    }
    virtual TK_Ellipse* getEllipseHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getEllipseHandler");
    }
    virtual TK_Ellipse* getEllipticalArcHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getEllipticalArcHandler");
    }
    virtual TK_Glyph_Definition* getGlyphDefinitionHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getGlyphDefinitionHandler");
    }
    virtual TK_Grid* getGridHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getGridHandler");
    }
    virtual TK_Image* getImageHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getImageHandler");
    }
    virtual TK_Line* getLineHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getLineHandler");
    }
    virtual TK_Point* getLocalLightHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getLocalLightHandler");
    }
    virtual TK_Point* getMarkerHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getMarkerHandler");
    }
    virtual TK_Mesh* getMeshHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getMeshHandler");
    }
    virtual TK_NURBS_Curve* getNURBSCurveHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getNURBSCurveHandler");
    }
    virtual TK_NURBS_Surface* getNURBSSurfaceHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getNURBSSurfaceHandler");
    }
    virtual TK_PolyCylinder* getPolyCylinderHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getPolyCylinderHandler");
    }
    virtual TK_Polypoint* getPolygonHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getPolygonHandler");
    }
    virtual TK_Polypoint* getPolylineHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getPolylineHandler");
    }
    // bTriStrips: the shell is written with triangle strips in any case;
    // bDisableOptimization: the shell is written as given, not welded and compacted.
    virtual TK_Shell* getShellHandler(bool /*bTriStrips*/ = false, bool /*bDisableOptimization*/ = false) {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getShellHandler");
    }
    virtual TK_Sphere* getSphereHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getSphereHandler");
    }
    virtual TK_Spot_Light* getSpotLightHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getSpotLightHandler");
    }
    virtual TK_Text* getTextHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getTextHandler");
    }
    virtual TK_Text* getTextWithEncodingHandler() {
        _refuse("Parvane::DWFGeometryHandlerBuilder::getTextWithEncodingHandler");
    }

protected:
    DWFGeometryHandlerBuilder() {}

private:
    [[noreturn]] static void _refuse(const char* zFunction) {
        OSTREL_THROW(Ostrel::DWFNotImplementedException, u"Handler not available in this builder", zFunction);
    }
};

}  // namespace Parvane
