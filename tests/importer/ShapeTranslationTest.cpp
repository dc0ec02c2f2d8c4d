// Shape sets of every kind written into a real model's segment and read back
// from the stream the model serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "JtModel.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/PrimitiveRecords.h"
#include "dwf/mirrax/RenderingOptions.h"
#include "dwf/publisher/PublisherTestSupport.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "dwf/publisher/model/Segment.h"
#include "importer/ImportState.h"
#include "importer/ShapeTranslation.h"

namespace {

using Floats = std::vector<float>;

// One record as read back: its opcode and what matters of it.
struct Seen {
    // The raw opcode byte; the matching case in readBack casts the handler by it, and opcodes()
    // appends it as a character, so segment opens and closes show as '(' and ')', shells as 'S'.
    char opcode;
    std::string text;  // segment name, texture name, colour channels
    Floats points;
    std::vector<int> faces;
    // Set from the shell's subop bits; other records leave both false.
    bool strips = false, compressed = false;
    // normals hold three floats per point and parameters two per point, and both stay empty when
    // the shell has none.
    Floats normals, parameters;
};

// Reads the whole stream the model serves and turns every record, in stream order, into a Seen;
// the unique_ptr owns the stream and frees it on return.
std::vector<Seen> readBack(Parvane::DWFModel& model) {
    std::unique_ptr<Ostrel::DWFInputStream> served(model.getInputStream());
    std::vector<Seen> out;
    modeltest::Recorder::Inspect inspect = [&](const modeltest::SeenRecord& r) {
        // Every record starts with its handler's name as text; the colour and options cases below
        // replace it.
        Seen s{static_cast<char>(r.opcode), r.name, {}, {}, false, false, {}, {}};
        BBaseOpcodeHandler* h = r.handler;
        switch (r.opcode) {
            case TKE_Shell: {
                auto* shell = static_cast<TK_Shell*>(h);
                // Points are stored flat, three floats each, so a count of 4 copies 12 floats.
                s.points.assign(shell->GetPoints(), shell->GetPoints() + 3 * shell->GetPointCount());
                s.faces.assign(shell->GetFaceList(), shell->GetFaceList() + shell->GetFaceListLength());
                s.strips = (shell->GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS) != 0;
                s.compressed = (shell->GetSubop() & TK_Polyhedron::TKSH_CONNECTIVITY_COMPRESSION) != 0;
                if (shell->GetVertexNormals())
                    s.normals.assign(shell->GetVertexNormals(), shell->GetVertexNormals() + s.points.size());
                // Two parameters per point: the textured quad's four points give eight floats.
                if (shell->GetVertexParameters())
                    s.parameters.assign(shell->GetVertexParameters(),
                                        shell->GetVertexParameters() + 2 * shell->GetPointCount());
                break;
            }
            case TKE_Polyline: {
                auto* line = static_cast<TK_Polypoint*>(h);
                s.points.assign(line->GetPoints(), line->GetPoints() + 3 * line->GetCount());
                break;
            }
            case TKE_Circle: {
                auto* c = static_cast<TK_Circle*>(h);
                s.points = {c->Start[0], c->Start[1], c->Start[2], c->Middle[0], c->Middle[1],
                            c->Middle[2], c->End[0], c->End[1], c->End[2]};
                break;
            }
            case TKE_Sphere: {
                auto* sp = static_cast<TK_Sphere*>(h);
                s.points = {sp->Center[0], sp->Center[1], sp->Center[2], sp->Radius};
                break;
            }
            case TKE_Color: {
                auto* c = static_cast<TK_Color*>(h);
                // Only the low seven mask bits and the low channel byte are kept, giving text such
                // as "mask 1 channels 1 texture -2".
                s.text = "mask " + std::to_string(c->geometry_mask & 0x7F) + " channels " +
                         std::to_string(c->channels & 0xFF);
                if (c->diffuse.name) s.text += " texture " + std::string(c->diffuse.name);
                break;
            }
            case TKE_Color_RGB: {
                auto* c = static_cast<TK_Color_RGB*>(h);
                char red[16];
                // Two decimals let a byte-rounded 0.5 compare equal to the string "0.50".
                std::snprintf(red, sizeof red, "%.2f", c->RGB[0]);  // carried as a byte
                s.text = "mask " + std::to_string(c->geometry_mask) + " " + red;
                break;
            }
            case TKE_Rendering_Options:
                // The mask is printed in decimal, so 0x0F00 reads as "3840".
                s.text = std::to_string(static_cast<TK_Rendering_Options*>(h)->Mask);
                break;
            default:
                break;
        }
        // Records the switch does not decode are still kept, so indexes and order match the
        // stream.
        out.push_back(s);
    };
    modeltest::read_back(modeltest::read_all(*served), inspect);
    return out;
}

// Concatenates the opcodes of all records except tags and user options, giving one string that
// shows the nesting and kinds of records.
std::string opcodes(const std::vector<Seen>& seen) {
    std::string out;
    for (const Seen& s : seen) {
        if (s.opcode == TKE_Tag || s.opcode == TKE_User_Options) continue;
        out += s.opcode;
    }
    return out;
}

class ShapeTranslation : public jtmodel::ToolkitTest {
protected:
    // Clearing the error list here means each test counts only its own error codes.
    void SetUp() override {
        ToolkitTest::SetUp();
        ErrorCodeList::Clear();
        model.open(content.pContent, 2, 0);
        segment = std::make_unique<Parvane::DWFSegment>(model.openSegment());
        segment->open(publishtest::S("part"));
    }
    // Closes the part's segment and the model and reads back the part's records.
    std::vector<Seen> finish() {
        // The segment is closed before the model, and both are closed before the stream is read
        // back.
        segment->close();
        model.close();
        std::vector<Seen> all = readBack(model);
        // The part's segment is the last one opened at the top: take its body.
        const std::string key = std::to_string(segment->key());
        // The part's segment-open record carries the segment key as its name, in decimal.
        auto open = std::find_if(all.begin(), all.end(), [&](const Seen& s) { return s.opcode == '(' && s.text == key; });
        EXPECT_NE(open, all.end());
        // Everything after the open is kept, then records after the last close are dropped along
        // with that close, which leaves only what was written inside the part.
        std::vector<Seen> body(open + 1, all.end());
        while (!body.empty() && body.back().opcode != ')') body.pop_back();
        if (!body.empty()) body.pop_back();
        return body;
    }

    modeltest::ScopedTempFolder folder;
    publishtest::ContentFixture content;
    Parvane::DWFModel model{u"shapes"};
    std::unique_ptr<Parvane::DWFSegment> segment;
};

// The triangles of a shell as sorted corner positions.
std::vector<Floats> triangles(const Floats& points, const std::vector<int>& faces, bool strips) {
    std::vector<Floats> out;
    // Copies the three coordinates of vertex v, starting at float 3*v.
    auto corner = [&](int v) { return Floats(&points[3 * v], &points[3 * v] + 3); };
    // A face list is a count followed by that many vertex indices; the count's sign is ignored and
    // the scan jumps n+1 entries to the next face.
    for (size_t at = 0; at < faces.size();) {
        const int n = std::abs(faces[at]);
        const int* c = &faces[at + 1];
        for (int k = 0; k + 2 < n; ++k) {
            // Strips take each run of three indices, while other faces fan from the first index:
            // the face 4,0,1,2,3 gives 0-1-2 and 1-2-3 as a strip, but 0-1-2 and 0-2-3 as a fan.
            int a = strips ? c[k] : c[0], b = c[k + 1], d = c[k + 2];
            // Triangles with a repeated corner are skipped, so they don't count toward the size
            // compare.
            if (a == b || b == d || a == d) continue;
            std::vector<Floats> t = {corner(a), corner(b), corner(d)};
            // Sorting corners within each triangle, and then all triangles, makes the compare
            // blind to winding, strip direction and face order.
            std::sort(t.begin(), t.end());
            Floats flat;
            for (auto& v : t) flat.insert(flat.end(), v.begin(), v.end());
            out.push_back(flat);
        }
        at += static_cast<size_t>(n) + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Two surfaces match when they have the same number of triangles and all nine sorted coordinates
// of each pair lie within tolerance.
void expectSurface(const ShellGeometry& want, const Seen& got, float tolerance) {
    auto a = triangles(want.points, want.faces, want.triangleStrips);
    auto b = triangles(got.points, got.faces, got.strips);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 9; ++k) ASSERT_NEAR(a[i][k], b[i][k], tolerance);
}

// Returns the zero-based nth record with this opcode, or nullptr; n only counts down on a match.
const Seen* nth(const std::vector<Seen>& seen, char opcode, int n) {
    for (const Seen& s : seen)
        if (s.opcode == opcode && n-- == 0) return &s;
    return nullptr;
}

TEST_F(ShapeTranslation, TessellatedSetsOfEveryKind) {
    JtkHierarchy* p = load(jtmodel::part(
        "shapes strips nb=1 { prim v 0 0 0 1 0 0 0 1 0 1 1 0  n 0 0 1 0 0 1 0 0 1 0 0 1 }\n"
        "shapes polygons tb=1 { prim v 0 0 0 2 0 0 2 2 0 0 2 0  t 0 0 1 0 1 1 0 1 }\n"
        "shapes polylines cb=1 { prim v 0 0 0 1 1 1  c 0.5 0 0  prim v 2 2 2 3 3 3 }\n"
        "shapes polygons cb=1 material diffuse 1 0 0 1 { prim v 0 0 0 1 0 0 0 1 0  c 1 0 0 0 1 0 0 0 1 }\n"
        "shapes polygons material specular 1 1 1 { prim v 0 0 0 1 0 0 0 1 0 }\n"
        "shapes type=22 { prim v 0 0 0 1 0 0 0 1 0 }"));
    ASSERT_NE(p, nullptr);
    TextureState texture;
    // The id -2 comes back as the texture name "-2" on the colour record.
    texture.textureId = -2;
    texture.matrix[13] = 1.0f;  // v moved by one, then turned over
    // The index is streamed into the message so a failure names the shape set.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(TranslateShape(shape(p, i), *segment, texture)) << i;
    std::vector<Seen> seen = finish();
    // strips: a shell in the part; textured polygons: own segment, texture colour, shell;
    // coloured polylines: a segment each, polyline then colour; coloured polygons: own segment
    // without the material, transmission cleared before the shell; a material: own segment
    // with its colour; an unknown type: nothing.
    EXPECT_EQ(opcodes(seen), "S(\"S)((L~)(L))(\"S)(\"S)") << opcodes(seen);

    // Four vertices with three normal floats each give 12.
    const Seen* strip = nth(seen, 'S', 0);
    EXPECT_TRUE(strip->strips);
    EXPECT_EQ(strip->normals.size(), 12u);
    const Seen* textureColour = nth(seen, TKE_Color, 0);
    EXPECT_EQ(textureColour->text, "mask 1 channels 1 texture -2");
    const Seen* textured = nth(seen, 'S', 1);
    EXPECT_FALSE(textured->strips);
    // Each v becomes -(v+1): 0 maps to -1 and 1 maps to -2, while u is unchanged.
    EXPECT_EQ(textured->parameters, (Floats{0, -1, 1, -1, 1, -2, 0, -2}));
    EXPECT_EQ(nth(seen, 'L', 0)->points, (Floats{0, 0, 0, 1, 1, 1}));
    // The polylines' colour 0.5 0 0 is written with mask 4.
    EXPECT_EQ(nth(seen, TKE_Color_RGB, 0)->text, "mask 4 0.50");
    EXPECT_EQ(nth(seen, TKE_Color, 1)->text, "mask 1 channels 8");
    EXPECT_EQ(nth(seen, TKE_Color, 2)->text, "mask 5 channels 2");
    // None of the six sets, including the unknown type, records an error.
    EXPECT_EQ(ErrorCodeList::Count(), 0);
}

TEST_F(ShapeTranslation, PrimitivesOfEveryKind) {
    JtkHierarchy* p = load(jtmodel::part(
        "primset box { prim p 1 2 3 par 1 0 0 0 2 0 0 0 3 }\n"
        "primset cylinder { prim p 0 0 0 par 0 0 2 0.5 0.25  prim p 0 0 0 par 1.1234567 -1.2345678 1.3456789 1 1 }\n"
        "primset pyramid material diffuse 0 1 0 1 { prim p 0 0 0 par 1 0 0 0 2 0 0 0 3  c 0.25 0 0 }\n"
        "primset sphere { prim p 0 0 0 1 1 1 2 2 2 par 0.5 1.5 2.5 }\n"
        "primset wedge { prim p 0 0 0 par 1 0 0 0 2 0 0 0 3 }\n"
        "primset type=57 { prim p 0 0 0 par 1 }"));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(TranslatePrimitiveShape(primShape(p, i), *segment)) << i;
    std::vector<Seen> seen = finish();
    // box: options, shell; cylinder: two circles and the side (the parallel one skipped);
    // pyramid: material segment, options, coloured segment, shell; three spheres; wedge:
    // options, shell; type 57: options alone.
    EXPECT_EQ(opcodes(seen), "RSCCS(\"R(~S))\x1A\x1A\x1ARSR") << opcodes(seen);
    // The first record is the box's options with mask 0x0F00.
    EXPECT_EQ(nth(seen, 'R', 0)->text, std::to_string(0x0F00));

    const float box[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    const float corner[3] = {1, 2, 3};
    // The expected box is tessellated again from the same corner and parameters, and is compared
    // exactly (tolerance 0).
    ShellGeometry boxWant = TessellatePrimitive(kBoxType, corner, 1, box, 9).shells[0];
    const Seen* boxShell = nth(seen, 'S', 0);
    // The box shell is written as uncompressed strips, while the cylinder side is compressed and
    // is compared only to within 2e-3.
    EXPECT_FALSE(boxShell->compressed);
    EXPECT_TRUE(boxShell->strips);
    expectSurface(boxWant, *boxShell, 0.0f);

    const float cyl[5] = {0, 0, 2, 0.5f, 0.25f};
    const float origin[3] = {0, 0, 0};
    PrimitiveGeometry cylWant = TessellatePrimitive(kCylinderType, origin, 1, cyl, 5);
    const Seen* side = nth(seen, 'S', 1);
    EXPECT_TRUE(side->compressed);
    EXPECT_FALSE(side->strips);
    expectSurface(cylWant.shells[0], *side, 2e-3f);
    const Seen* top = nth(seen, 'C', 1);
    // The second circle read back has to start exactly where the tessellated circles[1] starts.
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(top->points[k], cylWant.circles[1].start[k]);

    EXPECT_EQ(nth(seen, TKE_Color_RGB, 0)->text, "mask 1 0.25");
    // The third sphere has its centre at 2 2 2 and takes its radius 2.5 from the third parameter.
    EXPECT_EQ(nth(seen, TKE_Sphere, 2)->points, (Floats{2, 2, 2, 2.5f}));
    // The fourth shell read back is the wedge's, after the box, the cylinder side and the pyramid.
    EXPECT_TRUE(nth(seen, 'S', 3)->strips);
}

TEST_F(ShapeTranslation, AFailureGivesCode108) {
    JtkHierarchy* p = load(jtmodel::part("shapes strips { prim v 0 0 0 1 0 0 0 1 0 }\n"
                                         "primset box { prim p 0 0 0 par 1 0 0 0 1 0 0 0 1 }"));
    ASSERT_NE(p, nullptr);
    // A segment that is not open refuses every handler.
    Parvane::DWFSegment closed = model.openSegment();
    EXPECT_FALSE(TranslateShape(shape(p, 0), closed, TextureState()));
    EXPECT_FALSE(TranslatePrimitiveShape(primShape(p, 0), closed));
    // Each failed call records one code, so there are exactly two, and both are 108.
    ASSERT_EQ(ErrorCodeList::Count(), 2);
    EXPECT_EQ(ErrorCodeList::Code(0), 108);
    EXPECT_EQ(ErrorCodeList::Code(1), 108);
    // finish() is not called, so the fixture's segment and model are closed here, in the same
    // order.
    segment->close();
    model.close();
}

}  // namespace
