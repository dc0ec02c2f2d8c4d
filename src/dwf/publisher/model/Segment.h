#pragma once
// DWFSegment: one segment of a published 3D model's W3D stream.
#include <cstdint>

#include "dwf/package/PropertyContainer.h"
#include "dwf/presentation/AttributeHandlerBuilder.h"
#include "dwf/presentation/FeatureHandlerBuilder.h"
#include "dwf/presentation/GeometryHandlerBuilder.h"
#include "dwf/publisher/PublishedObject.h"
#include "dwf/presentation/SegmentHandlerBuilder.h"
#include "ostrel/String.h"

namespace Parvane {

class DWFEntity;
class DWFIncludeSegment;
class DWFObject;
class DWFStyleSegment;

// A node of the stream's segment tree. It writes its own open and close records, its user
// options, its include and style references and its visibility; everything else goes through
// the handlers it hands out, which are the model's (one handler per record kind, filled and
// serialized by the caller, never deleted). A named segment also gets a published object that
// carries its name and properties into the package's metadata; properties given to an unnamed
// segment go to the object of its nearest named ancestor.
//
// Every segment draws a unique key from one process-wide counter (the first is 1). The key
// names the segment in the stream and tags its open record, so that the package can refer to
// the segment by stream index. Segments are plain values owned by whoever opened them;
// nothing is written when one is destroyed.
//
// Once closed, a segment refuses everything that would write into the stream (a record
// written then would land in whatever segment is open, or unbalance the tree); its key and
// its properties stay available.
class DWFSegment : public DWFAttributeHandlerBuilder,
                   public DWFGeometryHandlerBuilder,
                   public DWFFeatureHandlerBuilder,
                   public DWFPropertyContainer {
public:
    typedef DWFPublishedObject::tKey tKey;

    // The path of the model's published-edges style.
    static const char* const kPublishedEdgesStyle;
    // What the stream names include segments under.
    static const char16_t* const kIncludeLibrary;

    // A new segment (not open) with a fresh key, writing through the model's builders and
    // publishing through its factory (none of them owned). pParentObject is the published
    // object of the nearest ancestor that has one.
    DWFSegment(DWFSegmentHandlerBuilder& rSegmentBuilder, DWFGeometryHandlerBuilder& rGeometryBuilder,
               DWFFeatureHandlerBuilder& rFeatureBuilder, DWFAttributeHandlerBuilder& rAttributeBuilder,
               DWFPublishedObject::Factory& rFactory, DWFPublishedObject* pParentObject = nullptr,
               bool bDefinedObjectMode = false);
    // Copies every field, the key included: open only one of the copies.
    DWFSegment(const DWFSegment& rOther);
    // Copies the state and key; keeps this segment's builders and factory.
    DWFSegment& operator=(const DWFSegment& rOther);
    ~DWFSegment() override;

    tKey key() const { return _nKey; }
    bool isOpen() const { return _bOpen && !_bClosed; }
    // The segment's own published object (named segments and includers without a named
    // ancestor), or null; owned by the factory.
    DWFPublishedObject* publishedObject() const { return _pPublishedObject; }
    DWFPublishedObject* parentObject() const { return _pParentObject; }

    // A child of this open segment, sharing its builders, factory and mode.
    DWFSegment openSegment();

    // Opens a named segment: the stream names it by its key, zName goes to its published
    // object. With bPublishEdges the published-edges style is referenced first.
    virtual void open(const Ostrel::DWFString& zName, bool bPublishEdges = false);
    // Null opens an unnamed segment (no published object); a name opens a named one.
    virtual void open(const Ostrel::DWFString* pName = nullptr, bool bPublishEdges = false);
    // Writes the close record.
    void close();

    // References a style segment; DWFUnexpectedException "Style segments must be named" for
    // one never opened.
    void style(const DWFStyleSegment& rStyle);
    // References an include segment's geometry. With bUpdate the published objects learn of
    // the use (unnamed); the name forms always update, with that name.
    virtual void include(DWFIncludeSegment& rInclude, bool bUpdate = true);
    void include(DWFIncludeSegment& rInclude, const Ostrel::DWFString& zName);
    // The same by the include segment's key; DWFDoesNotExistException "Object not found" for
    // an unknown key, DWFUnexpectedException "The key provided doesn't refer to an
    // IncludeSegment" for the key of another kind of segment.
    virtual void include(tKey nKey, bool bUpdate = true);
    void include(tKey nKey, const Ostrel::DWFString& zName);
    // A bare text would quietly become the update flag: names are passed as DWFString.
    void include(DWFIncludeSegment& rInclude, const char* zName) = delete;
    void include(DWFIncludeSegment& rInclude, const char16_t* zName) = delete;
    void include(tKey nKey, const char* zName) = delete;
    void include(tKey nKey, const char16_t* zName) = delete;

    // Hides this segment from the model's default view (a named segment, or an unnamed one
    // that included something); DWFIllegalStateException otherwise.
    void hideFromDefaultModel();
    // Writes a visibility record for every kind of geometry (mask 0x7F) with this value.
    void setVisibility(unsigned char nValue);

    // Binding segments to content elements made elsewhere is not supported.
    virtual void setContentEntity(DWFEntity* pEntity);
    virtual void setContentObject(DWFObject* pObject);
    // Defined-object mode allows several includes per segment.
    virtual void setDefinedObjectMode(bool bDefinedObjectMode) { _bDefinedObjectMode = bDefinedObjectMode; }

    // Properties go to the published object (the segment's own, else its parent object):
    // "Segment must be open" before open; "Cannot add property to non-rooted segment" /
    // "Cannot remove property from non-rooted segment" / "Cannot copy property to non-rooted
    // segment" without one.
    DWFProperty* findProperty(const Ostrel::DWFString& zName,
                              const Ostrel::DWFString& zCategory = Ostrel::DWFString()) override;
    DWFProperty::tMap::Iterator* getProperties(const Ostrel::DWFString& zCategory = Ostrel::DWFString()) override;
    // A copy of the property goes to the object; the caller keeps rProperty.
    virtual void addProperty(const DWFProperty& rProperty);
    // The object takes pProperty over.
    virtual void addProperty(DWFProperty* pProperty);
    void addProperty(DWFProperty* pProperty, bool bOwn) override;
    DWFProperty* addProperty(const Ostrel::DWFString& zName, const Ostrel::DWFString& zValue,
                             const Ostrel::DWFString& zCategory = Ostrel::DWFString(),
                             const Ostrel::DWFString& zType = Ostrel::DWFString(),
                             const Ostrel::DWFString& zUnits = Ostrel::DWFString()) override;
    void addPropertyContainer(DWFPropertyContainer* pContainer) override;
    void referencePropertyContainer(DWFPropertyContainer* pContainer) override;
    void removeOwnedPropertyContainers(tList& rContainers, bool bMakeReferences = false) override;
    void removeReferencedPropertyContainers(tList& rContainers) override;
    void removeAllPropertyContainers(tList& rContainers) override;
    void copyProperties(DWFPropertyContainer& rSource, bool bTakeContainers = false,
                        bool bMakeReferences = false) override;

    // The model's handlers, for an open segment only ("Segment must be open").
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
    TK_Status openLocalLightAttributes() override;
    TK_Status closeLocalLightAttributes() override;

    TK_Area_Light* getAreaLightHandler() override;
    TK_Circle* getCircleHandler() override;
    TK_Circle* getCircularArcHandler() override;
    TK_Circle* getCircularChordHandler() override;
    TK_Circle* getCircularWedgeHandler() override;
    TK_Clip_Rectangle* getClipRectangleHandler() override;
    TK_Clip_Region* getClipRegionHandler() override;
    TK_Cutting_Plane* getCuttingPlaneHandler() override;
    TK_Cylinder* getCylinderHandler() override;
    TK_Point* getDistantLightHandler() override;
    TK_Ellipse* getEllipseHandler() override;
    TK_Ellipse* getEllipticalArcHandler() override;
    TK_Glyph_Definition* getGlyphDefinitionHandler() override;
    TK_Grid* getGridHandler() override;
    TK_Image* getImageHandler() override;
    TK_Line* getLineHandler() override;
    TK_Point* getLocalLightHandler() override;
    TK_Point* getMarkerHandler() override;
    TK_Mesh* getMeshHandler() override;
    TK_NURBS_Curve* getNURBSCurveHandler() override;
    TK_NURBS_Surface* getNURBSSurfaceHandler() override;
    TK_PolyCylinder* getPolyCylinderHandler() override;
    TK_Polypoint* getPolygonHandler() override;
    TK_Polypoint* getPolylineHandler() override;
    TK_Shell* getShellHandler(bool bTriStrips = false, bool bDisableOptimization = false) override;
    TK_Sphere* getSphereHandler() override;
    TK_Spot_Light* getSpotLightHandler() override;
    TK_Text* getTextHandler() override;
    TK_Text* getTextWithEncodingHandler() override;

    TK_Texture* getTextureHandler() override;
    TK_Matrix* getTextureMatrixHandler() override;

protected:
    // Which content binding a segment has taken (only one in content-element mode).
    enum teBinding { eNoBinding = 0, eIncludeBinding = 1, eEntityBinding = 2, eObjectBinding = 3 };

    // Include segments name themselves under a prefix (owned copy).
    void _setNamePrefix(const Ostrel::DWFString& zPrefix);

private:
    // "Segment must be open" unless open and not yet closed.
    void _checkWritable(const char* zFunction) const;
    // "Segment must be open" unless opened (properties outlive the close).
    void _checkOpened(const char* zFunction) const;
    // The object that takes this segment's properties, or null.
    DWFPublishedObject* _target() const;
    DWFPublishedObject& _rootedTarget(const char16_t* zMessage, const char* zFunction) const;
    // The checks of a content binding; raises for a call the binding excludes.
    void _checkBinding(teBinding eCall) const;
    void _recordBinding(teBinding eCall);
    // The common part of the include forms.
    void _include(DWFPublishedObject* pIncluded, bool bUpdate, const Ostrel::DWFString* pName);
    // Writes the Include_Segment record naming the include definition.
    void _writeIncludeReference(DWFPublishedObject& rIncluded);
    void _updatePublishedObjects(DWFPublishedObject* pIncluded, const Ostrel::DWFString* pName);
    void _writeStyleReference(const char* zName);
    void _writeUserOptions(const char* zOptions);
    // The key as the stream's tag (a positive 32-bit number).
    int _tag() const;

    DWFSegmentHandlerBuilder* _pSegmentBuilder;
    DWFGeometryHandlerBuilder* _pGeometryBuilder;
    DWFFeatureHandlerBuilder* _pFeatureBuilder;
    DWFAttributeHandlerBuilder* _pAttributeBuilder;
    DWFPublishedObject::Factory* _pFactory;
    DWFPublishedObject* _pPublishedObject;
    DWFPublishedObject* _pParentObject;
    Ostrel::DWFString* _pNamePrefix;
    bool _bOpen;
    bool _bClosed;
    bool _bDefinedObjectMode;
    teBinding _eBinding;
    tKey _nKey;
};

}  // namespace Parvane
