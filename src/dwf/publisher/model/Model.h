#pragma once
// DWFModel: a 3D model being published, written as one W3D stream.
#include <memory>
#include <unordered_map>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/W3DCamera.h"
#include "dwf/presentation/AttributeHandlerBuilder.h"
#include "dwf/presentation/FeatureHandlerBuilder.h"
#include "dwf/presentation/GeometryHandlerBuilder.h"
#include "dwf/publisher/PublishableSection.h"
#include "dwf/publisher/PublishedObject.h"
#include "dwf/presentation/SegmentHandlerBuilder.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"

class W3DStreamWriter;

namespace Ostrel {
class DWFOutputStream;
class DWFTempFile;
}  // namespace Ostrel

namespace Parvane {

class DWFContent;
class DWFEmbeddedFont;
class DWFIncludeSegment;
class DWFPublisher;
class DWFSegment;
class DWFStyleSegment;

// The 3D model being published. Between open and close every record that the model, its
// segments and its style and include segments hand out is written through one W3D stream
// writer into a private temporary file (or into a caller's output stream). close finishes
// the stream; the finished stream is then served once, through getInputStream, as the input
// of the model's graphic resource. The model also records what the publisher turns into the
// model section: units, transform, bounds, lighting and edge settings, views and resources.
//
// Handlers that the model hands out are its toolkit's own, one per opcode for the model's
// whole life, bound to its stream writer: a caller fills one, calls its serialize, and never
// deletes it.
class DWFModel : public DWFPublishableSection,
                 public DWFSegmentHandlerBuilder,
                 public DWFGeometryHandlerBuilder,
                 public DWFFeatureHandlerBuilder,
                 public DWFAttributeHandlerBuilder {
public:
    // The views a model keeps besides its current camera.
    enum teViewType : int {
        eDefaultView = 0,       // also written into the stream by name
        eViewCubeHomeView = 1,  // the view cube's home view
        eFrontView = 2,         // the view cube's front view
    };
    // Polygon handedness given to open.
    enum tePolygonHandedness : int { eHandednessLeft = 0, eHandednessRight = 1, eHandednessNone = 2 };
    // Stream formats of setStreamFormat.
    enum teStreamFormat : int { eBinaryW3D = 0, eHSX = 1 };

    // A model that writes its stream into a temporary file of its own.
    DWFModel(const Ostrel::DWFString& zTitle, const Ostrel::DWFString& zSourceProvider = Ostrel::DWFString(),
             const Ostrel::DWFString& zSourceObjectID = Ostrel::DWFString(),
             const Ostrel::DWFString& zSourceHRef = Ostrel::DWFString(),
             const Ostrel::DWFString& zLabel = Ostrel::DWFString());
    // A model that writes its stream into rStream (not owned; it must outlive the model).
    // Such a model has nothing to serve: getInputStream refuses.
    DWFModel(Ostrel::DWFOutputStream& rStream, const Ostrel::DWFString& zTitle,
             const Ostrel::DWFString& zSourceProvider = Ostrel::DWFString(),
             const Ostrel::DWFString& zSourceObjectID = Ostrel::DWFString(),
             const Ostrel::DWFString& zSourceHRef = Ostrel::DWFString(),
             const Ostrel::DWFString& zLabel = Ostrel::DWFString());
    // Closes a model still open (dropping any failure), deletes the embedded fonts, the
    // resources, the factory, the cameras, the writer and the temporary file (removing it
    // from disk). A stream handed out by getInputStream stays readable.
    ~DWFModel() override;

    DWFModel(const DWFModel&) = delete;
    DWFModel& operator=(const DWFModel&) = delete;

    // --- Stream life cycle ------------------------------------------------------------

    // Starts the stream: stores the settings (a null transform is the identity), writes the
    // stream's opening (version comment, File_Info, "W3D V01.00" comment, File_Info 0, and
    // Start_Compression when compression is on), the published-edges style segment when
    // bPublishEdges, and chooses the published-object factory. pContent receives the
    // published objects and is required with metadata version 0. nTargetVersion 0 keeps
    // 1555. A model is opened once: DWFUnexpectedException "The model has already been
    // opened" on a second open.
    void open(DWFContent* pContent, int ePolygonHandedness, int eUnits, const double* pTransform = nullptr,
              bool bUseDefaultLighting = true, bool bPublishEdges = false, bool bUseSilhouetteEdges = true,
              unsigned int nTargetVersion = 0, int nMetaDataVersion = 0);
    // The folder open makes the stream's temporary file in (the user's temporary folder
    // when empty, the default), so that a caller's private folder holds it.
    void setTempFolder(const Ostrel::DWFString& zFolder) { _zTempFolder = zFolder; }
    // Ends the stream (Stop_Compression, Termination), and makes it ready to serve. Returns
    // the version the stream's opening was rewritten to (when its records need less than the
    // target version), else 0. DWFUnexpectedException "Model must be open" when not open.
    unsigned int close();
    bool isOpen() const { return _bOpen; }

    // Serves the finished stream, once; the caller owns the result. DWFIOException "No input
    // stream available for the model" before close, after the first call, and for a model
    // writing into a caller's stream.
    Ostrel::DWFInputStream* getInputStream() override;
    const Ostrel::DWFString& getMIMEType() override;
    // Descriptor version of a model section: 1.01.
    double getVersion() const override { return 1.01; }

    // Has rPublisher make the model section: preprocess, the published objects and the
    // embedded fonts visited, postprocess.
    void publish(DWFPublisher& rPublisher) override;
    // Takes pFont over; the publisher's font visitor sees it when the model is published.
    void embedFont(DWFEmbeddedFont* pFont) override;

    // --- Stream settings --------------------------------------------------------------

    // 0 binary W3D, 1 the HSX text form; returns 0. Any other value is stored (the toolkit
    // keeps its mode) and format - 1 is returned.
    int setStreamFormat(int eFormat);
    int getStreamFormat() const { return _eStreamFormat; }
    // Turns zlib compression of the stream on or off (writing Start_ or Stop_Compression),
    // and connectivity compression and global quantisation of shells. Model must be open.
    void enableW3DCompression(bool bZlib, bool bConnectivity, bool bGlobalQuantisation);
    // Turns every compression off and writes geometry at full resolution. Model must be open.
    void disableAllCompression();
    // Bits of quantised normals (above 72 taken as 72); -1 writes normals at full resolution.
    void setNormalPrecision(signed char nBits);
    // Bits of quantised vertices and, unless -1, of texture parameters (above 72 taken as
    // 72); vertex bits -1 writes vertices at full resolution. A precision requested before
    // open makes open quantise vertices with 54 bits.
    void setVertexPrecision(signed char nVertexBits, signed char nParameterBits);
    // Whether the stream is zlib-compressed.
    bool isW3DCompressionEnabled() const { return _bW3DCompression; }
    // Whether a vertex precision was requested.
    bool isVertexPrecisionSet() const { return _bVertexPrecision; }
    // The metadata version open chose: 0 published content elements, 1 defined objects.
    int getMetaDataVersion() const { return _nMetaDataVersion; }
    // The content that receives the published objects (may be null).
    DWFContent* getContent() const { return _pContent; }
    // The stream index of an object key. DWFDoesNotExistException "No index found for this
    // key" for a key that was never tagged.
    int keyToIndex(int nKey) const;

    // The published object of a segment, made by the current factory (owned by it).
    DWFPublishedObject* makePublishedObject(DWFPublishedObject::tKey nKey, const Ostrel::DWFString& zName);
    // The published object made under a key; DWFDoesNotExistException "Object not found".
    DWFPublishedObject& findPublishedObject(DWFPublishedObject::tKey nKey);
    // When set, publishing deletes the published objects once the content holds what they
    // recorded, so that a model of many segments does not hold them while the package is
    // written; findPublishedObject then finds none. Clear by default.
    void setReleasePublishedObjects(bool bRelease) { _bReleasePublishedObjects = bRelease; }

    // --- Segments (each writes into the model's stream) --------------------------------

    // A new top-level segment. Model must be open.
    DWFSegment openSegment();
    // A new include segment under "?Include Library/". Model must be open.
    DWFIncludeSegment openIncludeSegment();
    // A new style segment under "?Style Library/", numbered by the model. Model must be open.
    DWFStyleSegment openStyleSegment();

    // --- Settings, views and bounds ----------------------------------------------------

    int getUnits() const { return _eUnits; }
    // Copies the 16 values of the transform into anTransform when it is not null.
    void getTransform(double* anTransform) const;
    int getPolygonHandedness() const { return _ePolygonHandedness; }
    // True when default lighting was asked for at open or no light handler was handed out.
    bool useDefaultLighting() const { return _bUseDefaultLighting || !_bLightUsed; }
    bool useSilhouetteEdges() const { return _bUseSilhouetteEdges; }
    void setEdgeColor(float fRed, float fGreen, float fBlue);
    // Red, green, blue; null until set.
    const float* getEdgeColor() const { return _bEdgeColorSet ? _afEdgeColor : nullptr; }
    // 0 off, 1 on; 2 until set.
    void setViewCubeShowCompass(int nShow) { _nViewCubeShowCompass = nShow; }
    int getViewCubeShowCompass() const { return _nViewCubeShowCompass; }
    void setViewCubeAngleOfNorth(float fAngle);
    // Null until set.
    const float* getViewCubeAngleOfNorth() const { return _bAngleOfNorthSet ? &_fAngleOfNorth : nullptr; }
    virtual void setDisplayMode(int nMode) { _nDisplayMode = nMode; }
    virtual int getDisplayMode() const { return _nDisplayMode; }
    // Empties rExtents and appends the model's extents: four 0.0 values, then every value
    // the bounding setters appended.
    void getExtents(std::vector<double>& rExtents) const;
    // The current camera (set by createView after the first segment), or null.
    const W3DCamera* getCamera() const { return _pCamera.get(); }

    // Before the first segment, writes a View record named zName with the camera; after it,
    // makes the camera the model's current camera. Model must be open.
    void createView(const Ostrel::DWFString& zName, const W3DCamera& rCamera);
    // Keeps a view of a kind: the default view (also createView by name "default"), the view
    // cube home view or the front view; a later call of the same kind replaces it.
    // DWFInvalidArgumentException "Unknown view type specified" for other kinds.
    void createView(int eViewType, const Ostrel::DWFString& zName, const W3DCamera& rCamera);
    // Copies the name and camera of a kept view; false (outputs untouched) when never kept.
    // DWFInvalidArgumentException "Invalid view type specified" for other kinds.
    bool getDefinedView(int eViewType, Ostrel::DWFString& zName, W3DCamera& rCamera) const;

    // Before the first segment writes a Bounding_Info box; always appends the six values to
    // the extents. Model must be open.
    void setBoundingCube(float fMinX, float fMinY, float fMinZ, float fMaxX, float fMaxY, float fMaxZ);
    // The same with a sphere and four values.
    void setBoundingSphere(float fCentreX, float fCentreY, float fCentreZ, float fRadius);

    // Takes pResource over. A texture also writes a W3D_Image record naming it (width and
    // height truncated to integers); DWFUnexpectedException "Texture images must be named"
    // for a texture without name (it is kept all the same).
    void addResource(DWFPublishableResource* pResource) override;
    using DWFPublishableSection::addResource;
    // A walk over the resources added; the caller deletes it.
    ResourceIterator* getResources() override;

    // --- Segment handlers ----------------------------------------------------------------
    // Every getter refuses with DWFUnexpectedException "Must first close local lighting
    // attribute" while local-light attributes are open (the colour getter excepted) and with
    // "Model must be open" on a closed model.

    TK_Close_Segment* getCloseSegmentHandler() override;
    TK_Open_Segment* getOpenSegmentHandler() override;
    TK_Referenced_Segment* getIncludeSegmentHandler() override;
    TK_Referenced_Segment* getStyleSegmentHandler() override;

    // --- Geometry handlers (the clip getters are not available) ----------------------------

    TK_Area_Light* getAreaLightHandler() override;
    TK_Circle* getCircleHandler() override;
    TK_Circle* getCircularArcHandler() override;
    TK_Circle* getCircularChordHandler() override;
    TK_Circle* getCircularWedgeHandler() override;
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
    // The shell handler prepared from the write flags: sub-options, strips with bTriStrips,
    // welded and compacted when serialized unless bDisableOptimization.
    TK_Shell* getShellHandler(bool bTriStrips = false, bool bDisableOptimization = false) override;
    TK_Sphere* getSphereHandler() override;
    TK_Spot_Light* getSpotLightHandler() override;
    TK_Text* getTextHandler() override;
    TK_Text* getTextWithEncodingHandler() override;

    // --- Feature handlers ----------------------------------------------------------------

    TK_Texture* getTextureHandler() override;
    TK_Matrix* getTextureMatrixHandler() override;

    // --- Attribute handlers --------------------------------------------------------------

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
    // Writes Geometry_Attributes. DWFUnexpectedException "Local lighting attribute already
    // open" when open, "Segment must be open" on a closed model.
    TK_Status openLocalLightAttributes() override;
    // Writes the record that ends the attributes: Termination in the binary stream,
    // Close_GeoAttributes in the text form. DWFUnexpectedException "Local lighting attribute
    // not open" when not open, "Segment must be open" on a closed model.
    TK_Status closeLocalLightAttributes() override;
    TK_Camera* getViewHandler() override;

    // The stream served by getInputStream when close rewrote the version of the stream's
    // opening: the rewritten first bytes, then the rest of the temporary file. It owns both.
    class _SpecialBufferedInputStream : public Ostrel::DWFInputStream {
    public:
        // pBuffer (new[]) holds nBufferBytes bytes; pStream is positioned after them.
        _SpecialBufferedInputStream(unsigned char* pBuffer, size_t nBufferBytes, Ostrel::DWFInputStream* pStream);
        ~_SpecialBufferedInputStream() override;

        _SpecialBufferedInputStream(const _SpecialBufferedInputStream&) = delete;
        _SpecialBufferedInputStream& operator=(const _SpecialBufferedInputStream&) = delete;

        size_t available() const override;
        size_t read(void* pBuffer, size_t nBytesToRead) override;
        // Moves within the whole stream (buffer and file as one), returning the position
        // before the move, or -1 when the chained stream refuses.
        off_t seek(int eOrigin, off_t nOffset) override;

    private:
        unsigned char* _pBuffer;
        size_t _nBufferBytes;
        size_t _nPosition;
        Ostrel::DWFInputStream* _pStream;
    };

protected:
    // The stream context (its settings, key table and handler table).
    BStreamFileToolkit& toolkit() { return _oToolkit; }

private:
    // Sets the defaults both constructors share.
    void _init();
    // The toolkit's handler of an opcode, bound to the writer, after the getters' checks.
    template <class T>
    T* _handler(int nOpcode, const char* zFunction, bool bAllowedInLocalLight = false);
    // Writes the toolkit's handler of an opcode at once.
    void _write(int nOpcode, const char* zFunction);
    // Throws "Model must be open" (from zFunction) when the model is not open.
    void _requireOpen(const char* zFunction) const;
    // The stream index of a key, -1 for a key that was never tagged.
    std::int32_t _indexOf(DWFPublishedObject::tKey nKey) const;
    // The stream index of every tagged key, read from the toolkit's table at once (-1 for a
    // key without one), for publishing walks that look up every object.
    class _KeyIndexes {
    public:
        explicit _KeyIndexes(DWFModel& rModel);
        std::int32_t of(DWFPublishedObject::tKey nKey) const;

    private:
        static const std::int32_t kAmbiguous = -2;
        DWFModel& _rModel;
        std::unordered_map<int, std::int32_t> _oIndexes;
    };
    // Gives the published objects their stream indices and hands them to the visitors.
    void _visitPublishedContentElements(DWFPublisher& rPublisher);
    void _visitPublishedDefinedObjects(DWFPublisher& rPublisher);

    // Stream settings and state.
    int _eStreamFormat;
    bool _bOpen;
    bool _bOpened;  // open has run once
    bool _bW3DCompression;
    bool _bVertexPrecision;
    // No segment of any kind has been opened yet: views and bounds go into the stream.
    bool _bAtTopLevel;
    bool _bUseDefaultLighting;
    bool _bLightUsed;
    bool _bUseSilhouetteEdges;
    // Local-light attributes are open: only colours may be written until they close.
    bool _bLocalLightOpen;
    int _eUnits;
    double _adTransform[16];
    int _ePolygonHandedness;

    // The stream.
    BStreamFileToolkit _oToolkit;
    W3DStreamWriter* _pWriter;
    Ostrel::DWFTempFile* _pTempFile;
    Ostrel::DWFString _zTempFolder;  // where open makes the temporary file; empty: the user's
    Ostrel::DWFInputStream* _pInputStream;
    // The rewritten first bytes of the stream (new[]), when close rewrote the version.
    unsigned char* _pHeaderBuffer;

    // Publishing.
    int _nMetaDataVersion;
    // Makes and keeps the published objects of the segments: content elements (metadata
    // version 0) or defined objects (1). Owned.
    DWFPublishedObject::Factory* _pPublishedObjectFactory;
    bool _bReleasePublishedObjects = false;
    DWFContent* _pContent;
    std::vector<DWFEmbeddedFont*> _oEmbeddedFonts;
    std::vector<DWFPublishableResource*> _oResources;
    // Style segments made so far; the next one takes this number.
    int _nStyleSegmentCount;

    // Settings and views.
    float _afEdgeColor[3];
    bool _bEdgeColorSet;
    int _nViewCubeShowCompass;
    float _fAngleOfNorth;
    bool _bAngleOfNorthSet;
    int _nDisplayMode;
    std::vector<double> _oExtents;
    std::unique_ptr<W3DCamera> _pCamera;
    std::unique_ptr<W3DCamera> _pDefaultViewCamera;
    Ostrel::DWFString _zDefaultViewName;
    std::unique_ptr<W3DCamera> _pHomeViewCamera;
    Ostrel::DWFString _zHomeViewName;
    std::unique_ptr<W3DCamera> _pFrontViewCamera;
    Ostrel::DWFString _zFrontViewName;
};

}  // namespace Parvane
