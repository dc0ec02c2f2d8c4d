// The handlers the model hands out: the toolkit's own, written into the model's stream.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/ColourRecords.h"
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
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "ostrel/Exception.h"

using namespace modeltest;
using Parvane::DWFModel;

namespace {

// A model whose toolkit the tests can look at.
class OpenModel : public DWFModel {
public:
    // The model is created under its own name. The using-declaration below makes the protected
    // toolkit accessor public, so tests can compare handlers with the toolkit's own table.
    OpenModel() : DWFModel(u"handlers") {}
    using DWFModel::toolkit;
};

// The model is opened on the inherited content as soon as the fixture is built. finish closes the
// model first and only then takes its input stream, returning every byte it serves.
struct Fixture : ContentAndFolder {
    OpenModel model;
    Fixture() { model.open(content, 2, 0); }
    Bytes finish() {
        model.close();
        std::unique_ptr<Ostrel::DWFInputStream> pStream(model.getInputStream());
        return read_all(*pStream);
    }
};

// One getter of the model: its name, the call, the opcode its record has, and what the
// handler needs before it can be written.
struct Getter {
    // The getter's name, used in SCOPED_TRACE so that a failure names the row.
    const char* name;
    // Fetches the handler from a given model, so the same row can run against open, closed and
    // never-opened models.
    std::function<BBaseOpcodeHandler*(DWFModel&)> get;
    // The opcode the toolkit's handler must report and that must appear in the read-back stream.
    int opcode;
    // Sets the minimum data a handler needs before serialize can write it. Rows that need nothing
    // use the empty lambda none.
    std::function<void(BBaseOpcodeHandler&)> fill;
};

// Three points, (0,0,0), (1,0,0) and (0,1,0), forming one triangle. The area light, polygon,
// polyline and shell rows share them.
const float k_points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// Builds one row per handler getter. The row order is also the order in which the first test
// expects the records in the stream.
std::vector<Getter> getters() {
    auto none = [](BBaseOpcodeHandler&) {};
    std::vector<Getter> rows = {
        {"getCloseSegmentHandler", [](DWFModel& m) { return m.getCloseSegmentHandler(); }, TKE_Close_Segment, none},
        {"getOpenSegmentHandler", [](DWFModel& m) { return m.getOpenSegmentHandler(); }, TKE_Open_Segment,
         [](BBaseOpcodeHandler& h) { static_cast<TK_Open_Segment&>(h).SetName("s"); }},
        {"getIncludeSegmentHandler", [](DWFModel& m) { return m.getIncludeSegmentHandler(); }, TKE_Include_Segment,
         [](BBaseOpcodeHandler& h) { static_cast<TK_Referenced_Segment&>(h).SetName("?Include Library/1"); }},
        {"getStyleSegmentHandler", [](DWFModel& m) { return m.getStyleSegmentHandler(); }, TKE_Style_Segment,
         [](BBaseOpcodeHandler& h) { static_cast<TK_Referenced_Segment&>(h).SetName("?Style Library/0"); }},
        {"getAreaLightHandler", [](DWFModel& m) { return m.getAreaLightHandler(); }, TKE_Area_Light,
         [](BBaseOpcodeHandler& h) { static_cast<TK_Area_Light&>(h).SetPoints(3, k_points); }},
        {"getCircleHandler", [](DWFModel& m) { return m.getCircleHandler(); }, TKE_Circle, none},
        {"getCircularArcHandler", [](DWFModel& m) { return m.getCircularArcHandler(); }, TKE_Circular_Arc, none},
        {"getCircularChordHandler", [](DWFModel& m) { return m.getCircularChordHandler(); }, TKE_Circular_Chord, none},
        {"getCircularWedgeHandler", [](DWFModel& m) { return m.getCircularWedgeHandler(); }, TKE_Circular_Wedge, none},
        {"getCuttingPlaneHandler", [](DWFModel& m) { return m.getCuttingPlaneHandler(); }, TKE_Cutting_Plane,
         [](BBaseOpcodeHandler& h) {
             // Plane coefficients (0, 0, 1, 0), which give the single plane z = 0.
             const float plane[4] = {0, 0, 1, 0};
             static_cast<TK_Cutting_Plane&>(h).SetPlanes(1, plane);
         }},
        {"getCylinderHandler", [](DWFModel& m) { return m.getCylinderHandler(); }, TKE_Cylinder, none},
        {"getDistantLightHandler", [](DWFModel& m) { return m.getDistantLightHandler(); }, TKE_Distant_Light, none},
        {"getEllipseHandler", [](DWFModel& m) { return m.getEllipseHandler(); }, TKE_Ellipse, none},
        {"getEllipticalArcHandler", [](DWFModel& m) { return m.getEllipticalArcHandler(); }, TKE_Elliptical_Arc, none},
        {"getGlyphDefinitionHandler", [](DWFModel& m) { return m.getGlyphDefinitionHandler(); }, TKE_Glyph_Definition,
         none},
        {"getGridHandler", [](DWFModel& m) { return m.getGridHandler(); }, TKE_Grid, none},
        {"getImageHandler", [](DWFModel& m) { return m.getImageHandler(); }, TKE_Image,
         [](BBaseOpcodeHandler& h) {
             // Two pixel bytes for a 2 by 1 image, one byte per pixel. The size is set before the
             // data so that the two agree.
             auto& image = static_cast<TK_Image&>(h);
             const unsigned char pixels[2] = {1, 2};
             image.SetFormat(0);
             image.Size[0] = 2;
             image.Size[1] = 1;
             image.SetData(2, pixels);
         }},
        {"getLineHandler", [](DWFModel& m) { return m.getLineHandler(); }, TKE_Line, none},
        {"getLocalLightHandler", [](DWFModel& m) { return m.getLocalLightHandler(); }, TKE_Local_Light, none},
        {"getMarkerHandler", [](DWFModel& m) { return m.getMarkerHandler(); }, TKE_Marker, none},
        {"getMeshHandler", [](DWFModel& m) { return m.getMeshHandler(); }, TKE_Mesh, none},
        {"getNURBSCurveHandler", [](DWFModel& m) { return m.getNURBSCurveHandler(); }, TKE_NURBS_Curve, none},
        {"getNURBSSurfaceHandler", [](DWFModel& m) { return m.getNURBSSurfaceHandler(); }, TKE_NURBS_Surface, none},
        {"getPolyCylinderHandler", [](DWFModel& m) { return m.getPolyCylinderHandler(); }, TKE_PolyCylinder, none},
        {"getPolygonHandler", [](DWFModel& m) { return m.getPolygonHandler(); }, TKE_Polygon,
         [](BBaseOpcodeHandler& h) { static_cast<TK_Polypoint&>(h).SetPoints(3, k_points); }},
        {"getPolylineHandler", [](DWFModel& m) { return m.getPolylineHandler(); }, TKE_Polyline,
         [](BBaseOpcodeHandler& h) { static_cast<TK_Polypoint&>(h).SetPoints(3, k_points); }},
        {"getShellHandler", [](DWFModel& m) { return m.getShellHandler(); }, TKE_Shell,
         [](BBaseOpcodeHandler& h) {
             // A face list of length 4: the vertex count 3 followed by indices 0, 1 and 2 into the
             // three k_points, giving one triangle.
             const int faces[4] = {3, 0, 1, 2};
             static_cast<TK_Shell&>(h).set_points(3, k_points);
             static_cast<TK_Shell&>(h).set_faces(4, faces);
         }},
        {"getSphereHandler", [](DWFModel& m) { return m.getSphereHandler(); }, TKE_Sphere, none},
        {"getSpotLightHandler", [](DWFModel& m) { return m.getSpotLightHandler(); }, TKE_Spot_Light, none},
        {"getTextHandler", [](DWFModel& m) { return m.getTextHandler(); }, TKE_Text, none},
        {"getTextWithEncodingHandler", [](DWFModel& m) { return m.getTextWithEncodingHandler(); },
         TKE_Text_With_Encoding, none},
        {"getTextureHandler", [](DWFModel& m) { return m.getTextureHandler(); }, TKE_Texture,
         [](BBaseOpcodeHandler& h) {
             // The texture gets both a name and an image name before it is written.
             static_cast<TK_Texture&>(h).SetName("t");
             static_cast<TK_Texture&>(h).SetImage("i");
         }},
        {"getTextureMatrixHandler", [](DWFModel& m) { return m.getTextureMatrixHandler(); }, TKE_Texture_Matrix, none},
        {"getCameraHandler", [](DWFModel& m) { return m.getCameraHandler(); }, TKE_Camera, none},
        {"getColorHandler", [](DWFModel& m) { return m.getColorHandler(); }, TKE_Color,
         [](BBaseOpcodeHandler& h) {
             // The colour applies to geometry mask 1 on the diffuse channel, so the record has
             // something to carry.
             auto& colour = static_cast<TK_Color&>(h);
             colour.SetGeometryMask(1);
             colour.channels = TK_Color::Diffuse;
         }},
        {"getColorMapHandler", [](DWFModel& m) { return m.getColorMapHandler(); }, TKE_Color_Map, none},
        {"getColorRGBHandler", [](DWFModel& m) { return m.getColorRGBHandler(); }, TKE_Color_RGB,
         [](BBaseOpcodeHandler& h) { static_cast<TK_Color_RGB&>(h).geometry_mask = 1; }},
        {"getEdgePatternHandler", [](DWFModel& m) { return m.getEdgePatternHandler(); }, TKE_Edge_Pattern, none},
        {"getEdgeWeightHandler", [](DWFModel& m) { return m.getEdgeWeightHandler(); }, TKE_Edge_Weight, none},
        {"getFacePatternHandler", [](DWFModel& m) { return m.getFacePatternHandler(); }, TKE_Face_Pattern, none},
        {"getHandednessHandler", [](DWFModel& m) { return m.getHandednessHandler(); }, TKE_Handedness, none},
        {"getHeuristicsHandler", [](DWFModel& m) { return m.getHeuristicsHandler(); }, TKE_Heuristics, none},
        {"getLinePatternHandler", [](DWFModel& m) { return m.getLinePatternHandler(); }, TKE_Line_Pattern, none},
        {"getLineStyleHandler", [](DWFModel& m) { return m.getLineStyleHandler(); }, TKE_Line_Style, none},
        {"getLineWeightHandler", [](DWFModel& m) { return m.getLineWeightHandler(); }, TKE_Line_Weight, none},
        {"getMarkerSizeHandler", [](DWFModel& m) { return m.getMarkerSizeHandler(); }, TKE_Marker_Size, none},
        {"getMarkerSymbolHandler", [](DWFModel& m) { return m.getMarkerSymbolHandler(); }, TKE_Marker_Symbol, none},
        {"getModellingMatrixHandler", [](DWFModel& m) { return m.getModellingMatrixHandler(); }, TKE_Modelling_Matrix,
         none},
        {"getRenderingOptionsHandler", [](DWFModel& m) { return m.getRenderingOptionsHandler(); },
         TKE_Rendering_Options, none},
        {"getSelectabilityHandler", [](DWFModel& m) { return m.getSelectabilityHandler(); }, TKE_Selectability, none},
        {"getTextAlignmentHandler", [](DWFModel& m) { return m.getTextAlignmentHandler(); }, TKE_Text_Alignment, none},
        {"getTextFontHandler", [](DWFModel& m) { return m.getTextFontHandler(); }, TKE_Text_Font, none},
        {"getTextPathHandler", [](DWFModel& m) { return m.getTextPathHandler(); }, TKE_Text_Path, none},
        {"getTextSpacingHandler", [](DWFModel& m) { return m.getTextSpacingHandler(); }, TKE_Text_Spacing, none},
        {"getUserOptionsHandler", [](DWFModel& m) { return m.getUserOptionsHandler(); }, TKE_User_Options,
         [](BBaseOpcodeHandler& h) { static_cast<TK_User_Options&>(h).SetOptions("node"); }},
        {"getUnicodeOptionsHandler", [](DWFModel& m) { return m.getUnicodeOptionsHandler(); }, TKE_Unicode_Options,
         [](BBaseOpcodeHandler& h) { static_cast<TK_Unicode_Options&>(h).SetOptions(u"node"); }},
        {"getVisibilityHandler", [](DWFModel& m) { return m.getVisibilityHandler(); }, TKE_Visibility, none},
        {"getWindowHandler", [](DWFModel& m) { return m.getWindowHandler(); }, TKE_Window, none},
        {"getWindowFrameHandler", [](DWFModel& m) { return m.getWindowFrameHandler(); }, TKE_Window_Frame, none},
        {"getWindowPatternHandler", [](DWFModel& m) { return m.getWindowPatternHandler(); }, TKE_Window_Pattern,
         none},
        {"getViewHandler", [](DWFModel& m) { return m.getViewHandler(); }, TKE_View,
         [](BBaseOpcodeHandler& h) { static_cast<TK_Camera&>(h).SetName("v"); }},
    };
    // A fresh vector is returned on each call, so each test loops over its own copy of the rows.
    return rows;
}

// Every getter returns a non-null handler that is the toolkit's own and is stable across calls.
// Each handler then writes one record, and the served stream must list those opcodes in row order.
TEST(PublisherModelHandlers, EveryGetterWritesItsRecordIntoTheStream) {
    Fixture f;
    // These are the opcodes the stream already holds after open, before any row's record.
    std::string expected = ";I;IZ";
    for (const Getter& g : getters()) {
        SCOPED_TRACE(g.name);
        BBaseOpcodeHandler* pHandler = g.get(f.model);
        ASSERT_NE(pHandler, nullptr);
        // The toolkit's own handler, the same one on every request.
        EXPECT_EQ(pHandler, f.model.toolkit().GetOpcodeHandler(g.opcode));
        EXPECT_EQ(pHandler, g.get(f.model));
        EXPECT_EQ(pHandler->Opcode(), g.opcode);
        // The row's fill runs before serialize, because handlers such as shell, image or texture
        // have nothing valid to write without their data.
        g.fill(*pHandler);
        EXPECT_NO_THROW(pHandler->serialize(0));
        // Each record adds one character, its opcode, because opcodes() turns the read-back
        // records into one character each.
        expected.push_back(static_cast<char>(g.opcode));
    }
    // This is the record closing the model adds after the last row's record.
    expected += "z";
    Bytes served = f.finish();
    EXPECT_EQ(opcodes(read_back(served)), expected);
}

// Both clip getters throw DWFNotImplementedException with the same message, whether the model is
// open or not.
TEST(PublisherModelHandlers, ClipGettersAreNotAvailable) {
    Fixture f;
    EXPECT_EQ(message_of([&] { f.model.getClipRegionHandler(); }), u"Handler not available in this builder");
    EXPECT_EQ(message_of([&] { f.model.getClipRectangleHandler(); }), u"Handler not available in this builder");
    EXPECT_THROW(f.model.getClipRegionHandler(), Ostrel::DWFNotImplementedException);
}

// Every getter is refused with "Model must be open", both on a model that was never opened and on
// one that has been opened and closed again.
TEST(PublisherModelHandlers, GettersOfAClosedModelRefuse) {
    ScopedTempFolder folder;
    // The temp folder declared above stays alive for as long as this model does.
    DWFModel fresh(u"fresh");
    for (const Getter& g : getters()) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(message_of([&] { g.get(fresh); }), u"Model must be open");
    }
    Fixture f;
    f.finish();
    for (const Getter& g : getters()) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(message_of([&] { g.get(f.model); }), u"Model must be open");
    }
    // On the closed model, opening local light attributes fails the segment check rather than the
    // model check.
    EXPECT_EQ(message_of([&] { f.model.openLocalLightAttributes(); }), u"Segment must be open");
}

// While a local-lighting attribute block is open, only the colour handler may be fetched and every
// other getter is refused. Opening the block twice and closing it twice are also refused.
TEST(PublisherModelHandlers, LocalLightAttributesAdmitOnlyColours) {
    Fixture f;
    ASSERT_EQ(f.model.openLocalLightAttributes(), StreamStatus::Ok);
    EXPECT_EQ(message_of([&] { f.model.openLocalLightAttributes(); }), u"Local lighting attribute already open");
    for (const Getter& g : getters()) {
        SCOPED_TRACE(g.name);
        if (g.opcode == TKE_Color) {
            // The colour handler is fetched directly, given a geometry mask and written while the
            // block is open. That colour record becomes part of the block.
            TK_Color* pColor = f.model.getColorHandler();
            pColor->SetGeometryMask(1);
            pColor->serialize(0);
        } else {
            EXPECT_EQ(message_of([&] { g.get(f.model); }), u"Must first close local lighting attribute");
        }
    }
    ASSERT_EQ(f.model.closeLocalLightAttributes(), StreamStatus::Ok);
    EXPECT_EQ(message_of([&] { f.model.closeLocalLightAttributes(); }), u"Local lighting attribute not open");
    // After the block is closed, other getters work again, and the line is written outside the
    // block.
    f.model.getLineHandler()->serialize(0);
    Bytes served = f.finish();
    // The binary stream ends the attributes with a Termination byte, which the reader takes
    // as the end of the block, not of the stream.
    EXPECT_EQ(opcodes(read_back(served)), std::string(";I;IZ:\"lz"));
}

// Runs once for stream format 1 and once for format 2. The format must be set before open, and
// format 1 is opened through the full argument list.
TEST(PublisherModelHandlers, LocalLightAttributesInTheTextFormCloseWithTheirElement) {
    for (int format : {1, 2}) {
        SCOPED_TRACE(format);
        ScopedTempFolder folder;
        Parvane::DWFContentManager manager;
        DWFModel model(u"text");
        model.setStreamFormat(format);
        if (format == 1) model.open(manager.getContent(), 2, 0, nullptr, true, false, true, 0, 0);
        else model.open(manager.getContent(), 2, 0);
        model.openLocalLightAttributes();
        // Whatever format number was stored, the attributes close.
        model.closeLocalLightAttributes();
        model.getLineHandler()->serialize(0);
        model.close();
        std::unique_ptr<Ostrel::DWFInputStream> pStream(model.getInputStream());
        Bytes served = read_all(*pStream);
        // The format 1 stream is readable text, so it is searched for the closing element by name
        // instead of being decoded into opcodes.
        if (format == 1) {
            std::string text(served.begin(), served.end());
            EXPECT_NE(text.find("Close_GeoAttributes"), std::string::npos) << text;
        } else {
            EXPECT_EQ(opcodes(read_back(served)), std::string(";I;IZ:lz"));
        }
    }
}

// getShellHandler hands back one shared shell and sets its sub-options from the write flags and
// the model's compression settings on every call. Setting them on one call changes what earlier
// callers hold.
TEST(PublisherModelHandlers, ShellHandlerIsPreparedFromTheWriteFlags) {
    Fixture f;
    TK_Shell* pShell = f.model.getShellHandler(false, false);
    EXPECT_EQ(pShell, f.model.getShellHandler(false, false));
    // 0x9A06: full-resolution vertices (no 0x01), connectivity (0x40), no strips (no 0x04).
    EXPECT_EQ(pShell->GetSubop(), 0x42);
    EXPECT_TRUE(pShell->GetOptimize());
    // Passing true, true adds 0x04 (strips) to 0x42, giving 0x46. The same shared object also
    // loses optimisation, which the next line checks on pShell.
    EXPECT_EQ(f.model.getShellHandler(true, true)->GetSubop(), 0x46);
    EXPECT_FALSE(pShell->GetOptimize());

    // Written once, its data is gone.
    const int faces[4] = {3, 0, 1, 2};
    pShell->set_points(3, k_points);
    pShell->set_faces(4, faces);
    pShell->serialize(0);
    // After serialize, both the point count and the face list length read 0.
    EXPECT_EQ(pShell->GetPointCount(), 0);
    EXPECT_EQ(pShell->GetFaceListLength(), 0);

    // Other compression settings give other sub-options.
    f.model.disableAllCompression();
    // 0x810C keeps no strips (0x1000) and full-resolution vertices.
    EXPECT_EQ(f.model.getShellHandler()->GetSubop(), 0x02);
    // With the vertex precision at 16, the subop is 0x02 | 0x40 | 0x01 = 0x43, where 0x01 marks
    // reduced-resolution vertices.
    f.model.setVertexPrecision(16, -1);
    f.model.enableW3DCompression(true, true, false);
    EXPECT_EQ(f.model.getShellHandler()->GetSubop(), 0x43);
    // Global quantisation needs a world bounding.
    f.model.enableW3DCompression(true, false, true);
    // With the third flag set but no bounding, 0x40 is dropped and the subop is 0x03.
    EXPECT_EQ(f.model.getShellHandler()->GetSubop(), 0x03);
    // Once a bounding cube is set, 0x80 joins to make 0x83, and the second sub-option word carries
    // the global quantisation flag.
    f.model.setBoundingCube(0, 0, 0, 1, 1, 1);
    TK_Shell* pGlobal = f.model.getShellHandler();
    EXPECT_EQ(pGlobal->GetSubop(), 0x83);
    EXPECT_EQ(pGlobal->GetSubop2() & TK_Polyhedron::TKSH2_GLOBAL_QUANTIZATION, TK_Polyhedron::TKSH2_GLOBAL_QUANTIZATION);
    f.finish();
}

// Whatever the open argument, useDefaultLighting reads true after open and after a line getter.
// Only a light getter changes it, and it then matches the value open was given.
TEST(PublisherModelHandlers, LightGettersTurnDefaultLightingOff) {
    using Light = std::function<void(DWFModel&)>;
    for (const Light& light : std::vector<Light>{[](DWFModel& m) { m.getAreaLightHandler(); },
                                                 [](DWFModel& m) { m.getDistantLightHandler(); },
                                                 [](DWFModel& m) { m.getLocalLightHandler(); },
                                                 [](DWFModel& m) { m.getSpotLightHandler(); }}) {
        // Each light getter is tried with the open argument false and then true, each time on a
        // new model.
        for (bool bDefault : {false, true}) {
            ScopedTempFolder folder;
            Parvane::DWFContentManager manager;
            DWFModel model(u"light");
            model.open(manager.getContent(), 2, 0, nullptr, bDefault);
            EXPECT_TRUE(model.useDefaultLighting());
            model.getLineHandler();
            EXPECT_TRUE(model.useDefaultLighting());
            light(model);
            EXPECT_EQ(model.useDefaultLighting(), bDefault);
            model.close();
        }
    }
}

}  // namespace
