// Shape sets of the toolkit layer gathered into shells and polylines, primitives
// tessellated, and the shells written as the model writes them and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "JtModel.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/Shell.h"
#include "importer/ShapeGeometry.h"

namespace {

using Floats = std::vector<float>;
using Ints = std::vector<int>;

// Builds a part from shape text through the toolkit fixture and gathers its first shape set with
// an optional texture state.
class ShapeGeometry : public jtmodel::ToolkitTest {
protected:
    // On a failed load it returns empty geometry, so the test's own assertions fail instead of
    // dereferencing a null part.
    ShapeSetGeometry gather(const std::string& items, const TextureState& texture = TextureState()) {
        JtkHierarchy* p = load(jtmodel::part(items));
        EXPECT_NE(p, nullptr) << JtkStandin::lastLoadError();
        if (p == nullptr) return {};
        return GatherShapeSet(*shape(p, 0), texture);
    }
};

// A quad and a triangle as one shell. Each face lists its count including the repeated first
// vertex: 5 for 0,1,2,3,0 and 4 for 4,5,6,4. The second face's indices continue at 4, and
// points[12] is point 4's x.
TEST_F(ShapeGeometry, PolygonsRepeatTheirFirstVertexAndNumberAcrossTheSet) {
    ShapeSetGeometry g = gather(
        "shapes polygons { prim v 0 0 0 1 0 0 1 1 0 0 1 0  prim v 5 5 5 6 5 5 6 6 5 }");
    ASSERT_TRUE(g.hasShell);
    EXPECT_FALSE(g.shell.triangleStrips);
    EXPECT_EQ(g.shell.faces, (Ints{5, 0, 1, 2, 3, 0, 4, 4, 5, 6, 4}));
    EXPECT_EQ(g.shell.pointCount(), 7);
    EXPECT_EQ(g.shell.faceCount(), 2);
    EXPECT_EQ(g.shell.points[12], 5.0f);
    EXPECT_TRUE(g.polylines.empty());
    EXPECT_FALSE(g.textured);
}

// Strips keep their vertices without repeats. A 4-vertex strip gives 2 triangles and a 3-vertex
// strip gives 1, so there are 3 faces. Seven points give 21 normal floats; colours[15] and
// colours[16] are the red and green of point 5.
TEST_F(ShapeGeometry, StripsKeepTheirVerticesAndCompleteAttributes) {
    // Vertex normals and vertex colours on every primitive.
    ShapeSetGeometry g = gather(
        "shapes strips nb=1 cb=1 { prim v 0 0 0 1 0 0 0 1 0 1 1 0  n 0 0 1 0 0 1 0 0 1 0 0 1"
        "  c 1 0 0 1 0 0 1 0 0 1 0 0"
        "  prim v 0 0 1 1 0 1 0 1 1  n 0 1 0 0 1 0 0 1 0  c 0 1 0 0 1 0 0 1 0 }");
    ASSERT_TRUE(g.hasShell);
    EXPECT_TRUE(g.shell.triangleStrips);
    EXPECT_EQ(g.shell.faces, (Ints{4, 0, 1, 2, 3, 3, 4, 5, 6}));
    EXPECT_EQ(g.shell.faceCount(), 3);
    EXPECT_EQ(g.shell.normalBinding, ShellBinding::PerVertex);
    EXPECT_EQ(g.shell.normals.size(), 21u);
    EXPECT_EQ(g.shell.colorBinding, ShellBinding::PerVertex);
    EXPECT_EQ(g.shell.colors[15], 0.0f);
    EXPECT_EQ(g.shell.colors[16], 1.0f);
    EXPECT_TRUE(g.clearTransmission);
}

// A binding is only kept when the gathered array covers every point; otherwise both the binding
// and the array are dropped.
TEST_F(ShapeGeometry, AttributesThatDoNotCoverTheShellAreLeftOut) {
    struct Case {
        const char* items;
        bool normals;
    } cases[] = {
        // Every primitive but the last carries normals: the shell gets none.
        {"shapes strips nb=1 { prim v 0 0 0 1 0 0 0 1 0  n 0 0 1 0 0 1 0 0 1  prim v 0 0 1 1 0 1 0 1 1 }",
         false},
        // Only the last carries normals: too few for the points, none given.
        {"shapes strips nb=1 { prim v 0 0 0 1 0 0 0 1 0  prim v 0 0 1 1 0 1 0 1 1  n 0 0 1 0 0 1 0 0 1 }",
         false},
        // A short normal array on the last primitive.
        {"shapes strips nb=1 { prim v 0 0 0 1 0 0 0 1 0  n 0 0 1 0 0 1 }", false},
        // Normals without a binding are not gathered.
        {"shapes strips { prim v 0 0 0 1 0 0 0 1 0  n 0 0 1 0 0 1 0 0 1 }", false},
        // Binding 3 counts as per vertex.
        {"shapes strips nb=3 { prim v 0 0 0 1 0 0 0 1 0  n 0 0 1 0 0 1 0 0 1 }", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        ShapeSetGeometry g = gather(c.items);
        ASSERT_TRUE(g.hasShell);
        // The binding and the normals array must agree: both present or both absent.
        EXPECT_EQ(g.shell.normalBinding != ShellBinding::None, c.normals);
        EXPECT_EQ(g.shell.normals.empty(), !c.normals);
    }
}

// Binding 2 is per face: one normal and one colour per polygon, in face order.
TEST_F(ShapeGeometry, FaceNormalsAndFaceColoursNumberTheFaces) {
    // Two polygons, one normal and one colour each.
    ShapeSetGeometry g = gather(
        "shapes polygons nb=2 cb=2 { prim v 0 0 0 1 0 0 1 1 0  n 0 0 1  c 1 0 0"
        "  prim v 0 0 1 1 0 1 1 1 1  n 0 0 1  c 0 0 1 }");
    EXPECT_EQ(g.shell.normalBinding, ShellBinding::PerFace);
    EXPECT_EQ(g.shell.normals, (Floats{0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(g.shell.colorBinding, ShellBinding::PerFace);
    EXPECT_EQ(g.shell.colors, (Floats{1, 0, 0, 0, 0, 1}));
}

// With matrix entries 0, 4, 5, 12 and 13, u' = 2u + v + 0.5 and v' = 3v + 0.25, and the stored v
// is -v'. For (0.5, 0.25): u' = 1 + 0.25 + 0.5 = 1.75, v' = 1.0, stored as (1.75, -1.0).
TEST_F(ShapeGeometry, TextureCoordinatesGoThroughTheMatrixWithVTurnedOver) {
    const char* items = "shapes polygons tb=1 { prim v 0 0 0 1 0 0 1 1 0  t 0 0 1 0 0.5 0.25 }";
    // No texture on the part: no texture colour and no parameters.
    ShapeSetGeometry plain = gather(items);
    // Without a texture id no parameters are gathered, even with tb=1.
    EXPECT_FALSE(plain.textured);
    EXPECT_TRUE(plain.shell.parameters.empty());

    TextureState texture;
    texture.textureId = -3;
    texture.matrix[0] = 2.0f;   // u scaled by 2
    texture.matrix[5] = 3.0f;   // v scaled by 3
    texture.matrix[4] = 1.0f;   // u takes v
    texture.matrix[12] = 0.5f;  // then moved
    texture.matrix[13] = 0.25f;
    ShapeSetGeometry g = gather(items, texture);
    EXPECT_TRUE(g.textured);
    const Floats expected = {0.5f, -0.25f, 2.5f, -0.25f, 1.75f, -1.0f};
    ASSERT_EQ(g.shell.parameters.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(g.shell.parameters[i], expected[i]);

    // Without the texture binding nothing is taken.
    ShapeSetGeometry unbound = gather("shapes polygons { prim v 0 0 0 1 0 0 1 1 0  t 0 0 1 0 0 1 }", texture);
    EXPECT_FALSE(unbound.textured);
    EXPECT_TRUE(unbound.shell.parameters.empty());
}

// One polyline per primitive. Only the first colour of a primitive is kept, so the second colour
// triple is ignored; a primitive without colours has hasColor false.
TEST_F(ShapeGeometry, PolylinesOnePerPrimitiveWithTheirFirstColour) {
    ShapeSetGeometry g = gather(
        "shapes polylines cb=1 { prim v 0 0 0 1 1 1 2 2 2  c 0.5 0.25 1 0 0 0  prim v 3 3 3 4 4 4 }");
    EXPECT_FALSE(g.hasShell);
    EXPECT_TRUE(g.polylineSegments);
    ASSERT_EQ(g.polylines.size(), 2u);
    // Three points, nine floats.
    EXPECT_EQ(g.polylines[0].points.size(), 9u);
    EXPECT_TRUE(g.polylines[0].hasColor);
    EXPECT_EQ(g.polylines[0].color, (std::array<float, 3>{0.5f, 0.25f, 1.0f}));
    EXPECT_FALSE(g.polylines[1].hasColor);
    // A set with no colour binding and a single two-point primitive has polylineSegments false.
    EXPECT_FALSE(gather("shapes polylines { prim v 0 0 0 1 1 1 }").polylineSegments);
}

TEST_F(ShapeGeometry, UnknownSetTypesAndEmptyStripsGiveNothing) {
    // Type 22 is not a known set type: no shell and no polylines.
    ShapeSetGeometry unknown = gather("shapes type=22 { prim v 0 0 0 1 0 0 0 1 0 }");
    EXPECT_FALSE(unknown.hasShell);
    EXPECT_TRUE(unknown.polylines.empty());
    // A strip of two corners names no triangle: left out, its neighbours kept.
    ShapeSetGeometry g = gather(
        "shapes strips nb=1 { prim v 0 0 0 1 0 0  n 0 0 1 0 0 1  prim v 0 0 0 1 0 0 0 1 0  n 0 0 1 0 0 1 0 0 1 }");
    // The two-corner strip adds neither points nor normals, so the following strip is numbered
    // from 0 and carries 9 normal floats.
    EXPECT_EQ(g.shell.faces, (Ints{3, 0, 1, 2}));
    EXPECT_EQ(g.shell.normals.size(), 9u);
}

// ---- primitives ----

PrimitiveGeometry tessellate(int type, const Floats& points, const Floats& parameters) {
    // The point count is the number of floats divided by three; the parameter count is passed as a
    // float count.
    return TessellatePrimitive(type, points.data(), static_cast<int>(points.size() / 3),
                               parameters.data(), static_cast<int>(parameters.size()));
}

// A parameter list with the three sizes at 0, 4 and 8.
Floats sizes(float a, float b, float c) { return {a, 0, 0, 0, b, 0, 0, 0, c}; }

// Box: corner (1,2,3) with sizes 10, 20, 30 along x, y and z, giving eight corners. The faces are
// one 10-entry strip around the four sides and two 4-entry strips for the caps: 21 entries.
TEST(PrimitiveTessellation, BoxPyramidAndWedgeAreStripShells) {
    const Floats corner = {1, 2, 3};
    PrimitiveGeometry box = tessellate(kBoxType, corner, sizes(10, 20, 30));
    ASSERT_EQ(box.shells.size(), 1u);
    EXPECT_TRUE(box.shells[0].triangleStrips);
    EXPECT_EQ(box.shells[0].faces,
              (Ints{10, 4, 0, 5, 1, 6, 2, 7, 3, 4, 0, 4, 4, 5, 7, 6, 4, 0, 3, 1, 2}));
    EXPECT_EQ(box.shells[0].points, (Floats{1, 2, 3, 11, 2, 3, 11, 2, 33, 1, 2, 33, 1, 22, 3, 11, 22, 3,
                                            11, 22, 33, 1, 22, 33}));
    EXPECT_TRUE(box.circles.empty());

    // Pyramid: apex at corner + (0,0,30), base at z 3 centred on the corner's x and y, spanning 10
    // by 20. Four triangles from the apex plus one 4-entry strip closing the base.
    PrimitiveGeometry pyramid = tessellate(kPyramidType, corner, sizes(10, 20, 30));
    ASSERT_EQ(pyramid.shells.size(), 1u);
    EXPECT_EQ(pyramid.shells[0].faces,
              (Ints{3, 0, 4, 1, 3, 0, 1, 2, 3, 0, 2, 3, 3, 0, 3, 4, 4, 1, 4, 2, 3}));
    EXPECT_EQ(pyramid.shells[0].points,
              (Floats{1, 2, 33, -4, 12, 3, 6, 12, 3, 6, -8, 3, -4, -8, 3}));

    PrimitiveGeometry wedge = tessellate(kWedgeType, corner, sizes(10, 20, 30));
    ASSERT_EQ(wedge.shells.size(), 1u);
    EXPECT_TRUE(wedge.shells[0].triangleStrips);
    EXPECT_EQ(wedge.shells[0].pointCount(), 8);
    EXPECT_EQ(wedge.shells[0].points[15], 1.0f);  // point 5 sits above the corner, not beside it
}

// The triangles of a face list: polygons as fans, strips with every second triangle's first
// two corners swapped, so that a strip keeps one winding.
std::vector<std::array<int, 3>> triangles(const ShellGeometry& shell) {
    // Expands a face list into triangles: fans for polygons, and for strips every odd triangle
    // with its first two corners swapped.
    std::vector<std::array<int, 3>> out;
    for (size_t at = 0; at < shell.faces.size();) {
        const int n = shell.faces[at];
        const int* c = &shell.faces[at + 1];
        for (int k = 0; k + 2 < n; ++k) {
            if (!shell.triangleStrips)
                out.push_back({c[0], c[k + 1], c[k + 2]});
            else if (k % 2 == 0)
                out.push_back({c[k], c[k + 1], c[k + 2]});
            else
                out.push_back({c[k + 1], c[k], c[k + 2]});
        }
        // Each face takes its count entry plus that many indices.
        at += static_cast<size_t>(n) + 1;
    }
    return out;
}

std::array<double, 3> corner(const Floats& points, int i) {
    return {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
}

// a . (b x c): six times the signed volume of the tetrahedron of the origin and a, b, c.
double triple(const std::array<double, 3>& a, const std::array<double, 3>& b, const std::array<double, 3>& c) {
    // The scalar triple product, summed over triangles in signedVolume.
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// The signed volume a primitive's faces enclose, positive when their triangles turn
// counter-clockwise seen from outside. The cylinder's side is closed by its two circles,
// taken as fans from their centres wound to match the side.
double signedVolume(const PrimitiveGeometry& g) {
    // The tetrahedra from the origin to each triangle sum to six times the enclosed signed volume,
    // by the divergence theorem; the sum is divided by 6 at the end.
    double six = 0;
    for (const ShellGeometry& shell : g.shells)
        for (const auto& t : triangles(shell))
            six += triple(corner(shell.points, t[0]), corner(shell.points, t[1]), corner(shell.points, t[2]));
    // Only the cylinder has two circles and one shell; its open side is closed here by fans over
    // the two rings.
    if (g.circles.size() == 2 && g.shells.size() == 1) {
        const Floats& p = g.shells[0].points;
        // The side shell holds the bottom ring first and the top ring after it, half the points
        // each.
        const int ring = g.shells[0].pointCount() / 2;
        for (int end = 0; end < 2; ++end) {
            // The circles pass through c + r u and c - r u: their centre is the midpoint.
            const CircleGeometry& circle = g.circles[end];
            const std::array<double, 3> centre = {(circle.start[0] + circle.middle[0]) / 2.0,
                                                  (circle.start[1] + circle.middle[1]) / 2.0,
                                                  (circle.start[2] + circle.middle[2]) / 2.0};
            for (int k = 0; k < ring; ++k) {
                const int a = end * ring + k, b = end * ring + (k + 1) % ring;
                // The bottom fan runs b to a and the top fan a to b, so both caps are wound to
                // match the side.
                six += end == 0 ? triple(centre, corner(p, b), corner(p, a)) : triple(centre, corner(p, a), corner(p, b));
            }
        }
    }
    return six / 6;
}

// Every closed primitive encloses its volume with one orientation, the unit ones and a
// moved, stretched one alike: the strip shells wind their faces clockwise seen from outside
// (a negative signed volume), the cylinder's side counter-clockwise.
TEST(PrimitiveTessellation, ClosedPrimitivesEncloseTheirVolumeWithTheirOrientation) {
    // The area of a regular n-gon in a unit circle is n/2 · sin(2π/n); for n = 100 this is ring,
    // about 3.1395.
    const double ring = 50 * std::sin(2 * M_PI / 100);  // area of the 100-gon in a unit circle
    struct Case {
        const char* what;
        int type;
        Floats point, parameters;
        double volume;
    } cases[] = {
        {"unit box", kBoxType, {0, 0, 0}, sizes(1, 1, 1), -1.0},
        {"box", kBoxType, {1, 2, 3}, sizes(10, 20, 30), -6000.0},
        {"unit pyramid", kPyramidType, {0, 0, 0}, sizes(1, 1, 1), -1.0 / 3},
        {"pyramid", kPyramidType, {1, 2, 3}, sizes(10, 20, 30), -2000.0},
        {"unit wedge", kWedgeType, {0, 0, 0}, sizes(1, 1, 1), -0.5},
        {"wedge", kWedgeType, {1, 2, 3}, sizes(10, 20, 30), -3000.0},
        {"unit cylinder", kCylinderType, {0, 0, 0}, {0, 0, 1, 1, 1}, ring},
        {"cylinder", kCylinderType, {1, 2, 3}, {0, 3, 0, 2, 2}, 12 * ring},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PrimitiveGeometry g = tessellate(c.type, c.point, c.parameters);
        ASSERT_FALSE(g.shells.empty());
        // A relative tolerance of 1e-4 of each expected volume.
        EXPECT_NEAR(signedVolume(g), c.volume, 1e-4 * std::fabs(c.volume));
    }
}

// Base (1,1,1), axis (0,0,2), bottom radius 0.5, top radius 0.25. 100 points per ring make 200
// points and 100 quads of 5 entries each: 500. The last quad wraps back to 0 and 100.
TEST(PrimitiveTessellation, CylinderHasTwoRingsAndASideOfQuadrilaterals) {
    const Floats base = {1, 1, 1};
    PrimitiveGeometry g = tessellate(kCylinderType, base, {0, 0, 2, 0.5f, 0.25f});
    ASSERT_EQ(g.circles.size(), 2u);
    ASSERT_EQ(g.shells.size(), 1u);
    const ShellGeometry& side = g.shells[0];
    EXPECT_FALSE(side.triangleStrips);
    EXPECT_EQ(side.pointCount(), 200);
    EXPECT_EQ(side.faces.size(), 500u);
    EXPECT_EQ(Ints(side.faces.begin(), side.faces.begin() + 5), (Ints{4, 0, 1, 101, 100}));
    EXPECT_EQ(Ints(side.faces.end() - 5, side.faces.end()), (Ints{4, 99, 0, 100, 199}));
    for (int k = 0; k < 100; ++k) {
        const float* b = &side.points[3 * k];
        const float* t = &side.points[3 * (100 + k)];
        // Bottom points lie at radius 0.5 about x = y = 1 at z 1; top points at radius 0.25 at z
        // 3, the base plus the axis.
        EXPECT_NEAR(std::hypot(b[0] - 1, b[1] - 1), 0.5, 1e-5);
        EXPECT_FLOAT_EQ(b[2], 1.0f);
        EXPECT_NEAR(std::hypot(t[0] - 1, t[1] - 1), 0.25, 1e-5);
        EXPECT_FLOAT_EQ(t[2], 3.0f);
    }
    // The circles pass through the ring's first point and its opposite.
    EXPECT_NEAR(g.circles[0].start[0], side.points[0], 1e-6);
    // middle is the point opposite start: mirrored through the centre x = 1, it lies at 2 - x.
    EXPECT_NEAR(g.circles[0].middle[0], 2 - side.points[0], 1e-6);
    EXPECT_FLOAT_EQ(g.circles[1].end[2], 3.0f);
}

// Too few points or parameters, a zero axis, or an unknown type must each give an empty result.
// For example, a cylinder needs five parameters and a box nine.
TEST(PrimitiveTessellation, DegenerateOrShortPrimitivesGiveNothing) {
    const Floats k = {1.1234567f, -1.2345678f, 1.3456789f};
    struct Case {
        const char* what;
        int type;
        Floats points, parameters;
    } cases[] = {
        {"cylinder along the frame vector", kCylinderType, {0, 0, 0}, {k[0], k[1], k[2], 1, 1}},
        {"cylinder without axis", kCylinderType, {0, 0, 0}, {0, 0, 0, 1, 1}},
        {"cylinder short", kCylinderType, {0, 0, 0}, {0, 0, 1, 1}},
        {"box short", kBoxType, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0}},
        {"pyramid short", kPyramidType, {0, 0, 0}, {1}},
        {"wedge short", kWedgeType, {0, 0, 0}, {}},
        {"box without point", kBoxType, {}, sizes(1, 1, 1)},
        {"spheres lacking centres", kSphereType, {0, 0, 0, 1, 1, 1}, {1, 2, 3}},
        {"type 57", 57, {0, 0, 0}, sizes(1, 1, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(tessellate(c.type, c.points, c.parameters).empty()) << c.what;
    }
}

// One sphere per radius, each centred on the point at the same index.
TEST(PrimitiveTessellation, OneSpherePerRadius) {
    PrimitiveGeometry g = tessellate(kSphereType, {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0.5f, 1.5f, 2.5f});
    ASSERT_EQ(g.spheres.size(), 3u);
    EXPECT_EQ(g.spheres[2].centre, (std::array<float, 3>{2, 2, 2}));
    EXPECT_EQ(g.spheres[2].radius, 2.5f);
    EXPECT_TRUE(g.shells.empty());
}

// Every type but cylinder and sphere takes rendering options, the unknown type 57 included.
TEST(PrimitiveTessellation, RenderingOptionsForAllButCylindersAndSpheres) {
    EXPECT_TRUE(PrimitiveTypeTakesRenderingOptions(kBoxType));
    EXPECT_TRUE(PrimitiveTypeTakesRenderingOptions(57));
    EXPECT_FALSE(PrimitiveTypeTakesRenderingOptions(kCylinderType));
    EXPECT_FALSE(PrimitiveTypeTakesRenderingOptions(kSphereType));
}

// ---- shells through the stream ----

// The model's toolkit settings: write flags 0x9A06, 24 normal bits.
void modelToolkit(BStreamFileToolkit& tk) {
    tk.SetWriteFlags(0x9A06);
    tk.SetNumNormalBits(24);
}

// What a shell read back from the stream holds: the subop flags as booleans and the arrays copied
// out of the handler.
struct ReadShell {
    bool compressed = false;
    bool strips = false;
    Floats points, normals, parameters;
    Ints faces;
};

// Writes a shell as the model's shell handler prepares it and reads it back
// into a fresh handler.
ReadShell roundTrip(const ShellGeometry& g) {
    // The same factory builds the written handler and the fresh reading one, so both share the
    // toolkit's subop setup and the strip flag.
    auto make = [&g] {
        auto shell = std::make_unique<TK_Shell>();
        BStreamFileToolkit tk;
        modelToolkit(tk);
        shell->init_subop_from_toolkit(tk, 0, false);
        // The strip flag is set before FillShell so that the face list is taken as strips.
        if (g.triangleStrips) shell->SetSubop(shell->GetSubop() | TK_Polyhedron::TKSH_TRISTRIPS);
        FillShell(*shell, g);
        return shell;
    };
    std::unique_ptr<BBaseOpcodeHandler> written = make();
    // Written into a buffer of up to 4 MiB (1 << 22) with the model's toolkit settings.
    harness::Written w = harness::write_handler(*written, 1 << 22, modelToolkit);
    EXPECT_EQ(w.status, StreamStatus::Ok) << w.error;
    ReadShell out;
    harness::read_record(w.bytes, static_cast<int>(w.bytes.size()) + 1, make,
                         [&out](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                             auto& s = static_cast<TK_Shell&>(h);
                             // Records whether the writer chose the compressed connectivity form.
                             out.compressed = (s.GetSubop() & TK_Polyhedron::TKSH_CONNECTIVITY_COMPRESSION) != 0;
                             out.strips = (s.GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS) != 0;
                             out.points.assign(s.GetPoints(), s.GetPoints() + 3 * s.GetPointCount());
                             out.faces.assign(s.GetFaceList(), s.GetFaceList() + s.GetFaceListLength());
                             if (s.GetVertexNormals())
                                 out.normals.assign(s.GetVertexNormals(), s.GetVertexNormals() + 3 * s.GetPointCount());
                             if (s.GetVertexParameters())
                                 out.parameters.assign(s.GetVertexParameters(),
                                                       s.GetVertexParameters() + 2 * s.GetPointCount());
                         });
    return out;
}

// Triangles as sorted corner positions, so shells compare whatever their point order.
std::vector<Floats> triangles(const Floats& points, const Ints& faces, bool strips) {
    std::vector<Floats> out;
    auto corner = [&](int v) { return Floats(&points[3 * v], &points[3 * v] + 3); };
    auto add = [&](int a, int b, int c) {
        if (a == b || b == c || a == c) return;
        std::vector<Floats> t = {corner(a), corner(b), corner(c)};
        std::sort(t.begin(), t.end());
        Floats flat;
        for (auto& v : t) flat.insert(flat.end(), v.begin(), v.end());
        out.push_back(flat);
    };
    for (size_t at = 0; at < faces.size();) {
        // The absolute value, so a face count stored as negative still steps over its face
        // correctly.
        const int n = std::abs(faces[at]);
        const int* c = &faces[at + 1];
        if (strips) {
            for (int k = 0; k + 2 < n; ++k) add(c[k], c[k + 1], c[k + 2]);
        } else {
            for (int k = 1; k + 1 < n; ++k) add(c[0], c[k], c[k + 1]);
        }
        at += static_cast<size_t>(n) + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Both shells must give the same triangle set, each coordinate within the tolerance; 0 demands
// exact equality.
void expectSameSurface(const ShellGeometry& g, const ReadShell& r, float tolerance) {
    std::vector<Floats> want = triangles(g.points, g.faces, g.triangleStrips);
    std::vector<Floats> got = triangles(r.points, r.faces, r.strips);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        for (size_t k = 0; k < 9; ++k) ASSERT_NEAR(got[i][k], want[i][k], tolerance) << "triangle " << i;
}

// Only the cylinder side takes the compressed form; the small strip shells stay plain and come
// back exactly.
TEST(ShapeShellStream, PrimitiveShellsTakeTheirFormAndComeBack) {
    struct Case {
        const char* what;
        int type;
        Floats parameters;
        bool compressed;
    } cases[] = {
        // Strip shells of 21 and 17 entries: always the plain form.
        {"box", kBoxType, sizes(1, 2, 3), false},
        {"pyramid", kPyramidType, sizes(1, 2, 3), false},
        {"wedge", kWedgeType, sizes(1, 2, 3), false},
        // 500 entries of quadrilaterals around two boundary loops: compressed.
        {"cylinder side", kCylinderType, {0, 0, 3, 1, 0.5f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use the same off-origin point (0.5, 0.25, 0).
        PrimitiveGeometry g = tessellate(c.type, {0.5f, 0.25f, 0}, c.parameters);
        ASSERT_EQ(g.shells.size(), 1u);
        ReadShell r = roundTrip(g.shells[0]);
        EXPECT_EQ(r.compressed, c.compressed);
        EXPECT_EQ(r.strips, g.shells[0].triangleStrips);
        // Raw points when plain; the compressed block quantises them.
        expectSameSurface(g.shells[0], r, c.compressed ? 4e-3f : 0.0f);
    }
}

// A grid of n x n quadrilaterals as polygons or as strips, one primitive per row.
std::string grid(bool strips, int n, bool normals, bool texture) {
    // Points sit on a 0.1 grid with heights 0.01·((x·y) mod 7), so the surface is not flat.
    std::string items = strips ? "shapes strips" : "shapes polygons";
    if (normals) items += " nb=1";
    if (texture) items += " tb=1";
    items += " {";
    for (int row = 0; row < n; ++row) {
        auto p = [](int x, int y) {
            return std::to_string(x * 0.1) + " " + std::to_string(y * 0.1) + " " +
                   std::to_string(0.01 * ((x * y) % 7)) + " ";
        };
        // Strips: one primitive per row with 2(n+1) vertices. Polygons: n·n separate quads, each
        // with its own four vertices, normals and texture coordinates.
        if (strips) {
            std::string v = " prim v ", nn = " n ", t = " t ";
            for (int col = 0; col <= n; ++col) {
                v += p(col, row) + p(col, row + 1);
                nn += "0 0 1 0 0 1 ";
                t += std::to_string(col * 0.1) + " 0 " + std::to_string(col * 0.1) + " 1 ";
            }
            items += v + (normals ? nn : "") + (texture ? t : "");
        } else {
            for (int col = 0; col < n; ++col) {
                items += " prim v " + p(col, row) + p(col + 1, row) + p(col + 1, row + 1) + p(col, row + 1);
                if (normals) items += " n 0 0 1 0 0 1 0 0 1 0 0 1";
                if (texture) items += " t 0 0 1 0 1 1 0 1";
            }
        }
    }
    return items + " }";
}

TEST_F(ShapeGeometry, TessellatedSetsTakeTheirFormAndComeBack) {
    TextureState texture;
    // A texture id so that the tb=1 sets gather parameters.
    texture.textureId = -1;
    struct Case {
        const char* what;
        std::string items;
        bool compressed;
    } cases[] = {
        {"small polygon set", grid(false, 2, false, false), false},
        {"large polygon set", grid(false, 12, true, true), true},
        {"small strip set", grid(true, 2, true, false), false},
        {"large strip set", grid(true, 12, true, true), true},
        // Triangles repeat their first corner: refused by the sharing test.
        {"triangle soup", [] {
             std::string s = "shapes polygons {";
             // 60 triangles, each first corner at its own height and the other two shared in
             // position; the first corners repeat, so the shell stays plain.
             for (int i = 0; i < 60; ++i) s += " prim v 0 0 " + std::to_string(i) + " 1 0 0 0 1 0";
             return s + " }";
         }(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShapeSetGeometry g = gather(c.items, texture);
        ASSERT_TRUE(g.hasShell);
        ReadShell r = roundTrip(g.shell);
        EXPECT_EQ(r.compressed, c.compressed);
        expectSameSurface(g.shell, r, c.compressed ? 2e-3f : 0.0f);
        if (!g.shell.normals.empty()) {
            ASSERT_EQ(r.normals.size(), r.points.size());
            // The normals are all (0,0,1), so each z must come back within 1e-3 through the 24-bit
            // normals.
            for (size_t i = 2; i < r.normals.size(); i += 3) EXPECT_NEAR(r.normals[i], 1.0f, 1e-3);
        }
        // Parameters survive the round trip exactly when they were gathered.
        EXPECT_EQ(r.parameters.empty(), g.shell.parameters.empty());
    }
}

}  // namespace
