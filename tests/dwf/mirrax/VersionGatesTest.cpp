// Fields that travel only from some stream version on, read at that version and at the one
// before it: a reader that starts one version early or late fails here, where tests at the
// current version and at some older one cannot tell.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/LightRecords.h"
#include "dwf/mirrax/Mesh.h"
#include "dwf/mirrax/PrimitiveRecords.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/RenderingOptions.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/mirrax/TextFontRecords.h"
#include "dwf/mirrax/TextRecords.h"
#include "dwf/mirrax/text/HSXTestSupport.h"

namespace {

using harness::Bytes;
using harness::Configure;
using harness::HandlerFactory;
using harness::with;
using harness::with_opcode;
using tkgeom::Build;

Configure at(int version, bool text) {
    const Configure versions = [version](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(version);
        tk.SetFileVersion(version);
    };
    return text ? hsxtest::text(versions) : versions;
}

// Sees a record read at the gate's version (carried true) or the one before (false).
using GateCheck = std::function<void(BBaseOpcodeHandler&, bool carried)>;

template <typename H, typename Check>
GateCheck as(Check check) {
    return [check](BBaseOpcodeHandler& h, bool carried) { check(static_cast<H&>(h), carried); };
}

void read_at(const Bytes& data, const HandlerFactory& make, int version, bool text, bool carried,
             const GateCheck& check) {
    SCOPED_TRACE(testing::Message() << "read at " << version);
    harness::check_read(data, make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) { check(h, carried); },
                        at(version, text));
}

// A triangle whose vertices carry texture parameters of the given width: vertex v has
// v + 1 in its first parameter and 0.5 in the others.
HandlerFactory shell_with_parameters(int width) {
    return with<TK_Shell>([width](TK_Shell& s) {
        const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const int faces[4] = {3, 0, 1, 2};
        std::vector<float> params;
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < width; ++k) params.push_back(k == 0 ? float(v + 1) : 0.5f);
        s.set_points(3, points);
        s.set_faces(4, faces);
        s.set_vertex_parameters(params.data(), width);
    });
}

// Read at the width's version the parameters come back as written; before it, three per
// vertex, padded with zeros.
GateCheck parameters_read_back(int width) {
    return as<TK_Shell>([width](TK_Shell& s, bool carried) {
        const int read_width = carried ? width : 3;
        ASSERT_EQ(s.GetVertexParameterWidth(), read_width);
        ASSERT_EQ(s.GetVertexParameterCount(), 3);
        std::vector<float> want;
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < read_width; ++k) want.push_back(k == 0 ? float(v + 1) : k < width ? 0.5f : 0.0f);
        // Quantised in 8 bits over the box of the values: within a step of what was written.
        const float* got = s.GetVertexParameters();
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.02f) << "parameter " << i;
    });
}

// Records whose writer leaves the field out below the same version as the reader: written
// at the gate and one version before, in the binary and the text form, and read back at
// those versions into fresh handlers.
TEST(TkVersionGates, WrittenFieldsReadBackOnBothSidesOfTheirVersion) {
    const float planes[8] = {1, 0, 0, -1, 0, 1, 0, 2};
    struct Gate {
        const char* field;
        int version;  // the first version that carries it
        HandlerFactory make;
        GateCheck check;
        bool in_text = true;  // the text form carries it too
    };
    const Gate gates[] = {
        {"cutting plane count", 1305, with<TK_Cutting_Plane>([&](TK_Cutting_Plane& p) { p.SetPlanes(2, planes); }),
         as<TK_Cutting_Plane>([](TK_Cutting_Plane& p, bool carried) { EXPECT_EQ(p.GetCount(), carried ? 2 : 1); })},
        {"light options", 1170, with_opcode<TK_Point>(TKE_Distant_Light, [](TK_Point& p) { p.Options = 1; }),
         as<TK_Point>([](TK_Point& p, bool carried) { EXPECT_EQ(p.Options, carried ? 1 : 0); })},
        {"circle flags and centre", 1215, with_opcode<TK_Circle>(TKE_Circle, [](TK_Circle& c) {
             c.End[1] = 1;
             c.Flags = TK_Circle::Center_Present;
             c.Center[2] = 5;
         }),
         as<TK_Circle>([](TK_Circle& c, bool carried) {
             EXPECT_EQ(c.Flags, carried ? TK_Circle::Center_Present : 0);
             EXPECT_EQ(c.Center[2], carried ? 5.0f : 0.0f);
         })},
        {"text options and region", 1002, with<TK_Text>([](TK_Text& t) {
             t.SetString("abc");
             const float region[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
             t.SetRegion(4, region);
         }),
         as<TK_Text>([](TK_Text& t, bool carried) {
             EXPECT_EQ(t.Options, carried ? TK_Text::Region_Present : 0);
             EXPECT_EQ(t.GetRegionCount(), carried ? 4 : 0);
             EXPECT_STREQ(t.GetString(), "abc");
         })},
        {"font renderer cutoff", 1325, with<TK_Text_Font>([](TK_Text_Font& f) {
             f.Mask = f.Value = 0x100000 | 0x8000 | 0x80;
             f.Font_Renderer[0] = f.Font_Renderer[1] = 2;
             f.Font_Renderer_Cutoff = 12.5f;
         }),
         as<TK_Text_Font>([](TK_Text_Font& f, bool carried) {
             EXPECT_EQ(f.Font_Renderer_Cutoff, carried ? 12.5f : -1.0f);
             EXPECT_EQ(f.Font_Renderer[1], 2);
         })},
        {"level-of-detail threshold type", 908, with<TK_Rendering_Options>([](TK_Rendering_Options& r) {
             r.Mask = r.Value = 0x4000000;
             r.LOD_Options_Mask = r.LOD_Options_Value = 0x200;
             r.LOD_Threshold_Count = 1, r.LOD_Threshold[0] = 0.5f, r.Threshold_Type = 7;
         }),
         as<TK_Rendering_Options>([](TK_Rendering_Options& r, bool carried) {
             EXPECT_EQ(r.Threshold_Type, carried ? 7 : 0);
             EXPECT_EQ(r.LOD_Threshold[0], 0.5f);
         })},
        {"general displacement", 1335, with<TK_Rendering_Options>([](TK_Rendering_Options& r) {
             r.Mask = 0x80000000u;
             r.Extended_Mask = r.Extended_Value = 0x4000;
             r.General_Displacement = -3;
         }),
         as<TK_Rendering_Options>([](TK_Rendering_Options& r, bool carried) {
             EXPECT_EQ(r.General_Displacement, carried ? -3 : 0);
         })},
        {"join cutoff angle", 1405, with<TK_Rendering_Options>([](TK_Rendering_Options& r) {
             r.Mask = 0x80000000u;
             r.Extended_Mask = r.Extended_Value = 0x8000;
             r.Join_Cutoff_Angle = 45;
         }),
         as<TK_Rendering_Options>([](TK_Rendering_Options& r, bool carried) {
             EXPECT_EQ(r.Join_Cutoff_Angle, carried ? 45 : 0);
         })},
        {"option byte", 1515, with<TK_Rendering_Options>([](TK_Rendering_Options& r) {
             r.Mask = r.Value = 0x10000;
             r.Option_Byte_10000 = 0x99;
         }),
         as<TK_Rendering_Options>([](TK_Rendering_Options& r, bool carried) {
             EXPECT_EQ(r.Option_Byte_10000, carried ? 0x99 : 0);
         }),
         false},
        // A hole (a negative count) packs into one signed byte from 650; before, the list
        // is unsigned and a negative entry takes 32 bits.
        {"signed face list", 650, with<TK_Shell>([](TK_Shell& s) {
             const float points[21] = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 1, 1, 0, 3, 1, 0, 2, 3, 0};
             const int faces[9] = {4, 0, 1, 2, 3, -3, 4, 5, 6};
             s.set_points(7, points);
             s.set_faces(9, faces);
         }),
         as<TK_Shell>([](TK_Shell& s, bool) {
             const std::vector<int> faces{4, 0, 1, 2, 3, -3, 4, 5, 6};
             ASSERT_EQ(s.GetFaceListLength(), 9);
             EXPECT_EQ(std::vector<int>(s.GetFaceList(), s.GetFaceList() + 9), faces);
         }),
         false},
        // From 1175 a width leads the parameters; before, every vertex has three, missing
        // ones written as zeros (the text form takes only three there).
        {"parameter width", 1175, shell_with_parameters(2), parameters_read_back(2), false},
        {"parameter width, three", 1175, shell_with_parameters(3), parameters_read_back(3)},
        {"heuristics culling fields", 1201, with<TK_Heuristics>([](TK_Heuristics& h) {
             h.Mask = h.Value = 0x10000;
             h.Culling = 0x2;
             h.Pixel_Threshold = 77;
         }),
         as<TK_Heuristics>([](TK_Heuristics& h, bool carried) {
             EXPECT_EQ(h.Culling, carried ? 0x2 : 0);
             EXPECT_EQ(h.Pixel_Threshold, carried ? 77 : 0);
         })},
    };
    for (const Gate& g : gates) {
        for (bool text : {false, true}) {
            if (text && !g.in_text) continue;
            SCOPED_TRACE(testing::Message() << g.field << (text ? ", text form" : ", binary"));
            const harness::Written written = harness::write_record(g.make, 1 << 20, at(g.version, text));
            ASSERT_EQ(written.status, StreamStatus::Ok) << written.error;
            const Bytes& carrying = written.bytes;
            const harness::Written written_older = harness::write_record(g.make, 1 << 20, at(g.version - 1, text));
            ASSERT_EQ(written_older.status, StreamStatus::Ok) << written_older.error;
            const Bytes& older = written_older.bytes;
            ASSERT_FALSE(older.empty());
            ASSERT_NE(carrying, older) << "the writer leaves the field out at both versions";
            read_at(carrying, g.make, g.version, text, true, g.check);
            read_at(older, g.make, g.version - 1, text, false, g.check);
        }
    }
}

// A shell whose byte-packed face list is read differently on the two sides of 650.
Bytes shell_with_faces() {
    Build faces;
    faces.u8(8).u8(3).u8(0).u8(1).u8(2).u8(0xFD).u8(0).u8(1).u8(2);
    for (int i = 0; i < 125; ++i) faces.u8(1).u8(0);
    const Bytes list = faces;
    // Expanded, no index: subop2 with the negative-faces flag, LOD 0, three raw points.
    return Build().u8(TKE_Shell).u8(0x90).u16(TK_Polyhedron::TKSH2_HAS_NEGATIVE_FACES).u8(0).i32(3)
        .f32({0, 0, 0, 1, 0, 0, 0, 1, 0}).u8(1).i32(static_cast<int>(list.size())).raw(list);
}

// Fields whose reader starts at another version than their writer, and a flag the reader
// turns over before a version: the same bytes read on both sides of the reader's version.
TEST(TkVersionGates, ReaderGatesOfBuiltRecords) {
    struct Gate {
        const char* field;
        int version;
        Bytes carrying, older;  // read at version and at version - 1
        HandlerFactory make;
        GateCheck check;
    };
    const auto heuristics = Build().u8(TKE_Heuristics).u16(0x8000).u16(0x0001).u16(0).u16(0x0001);
    const Gate gates[] = {
        {"heuristics culling word", 706, Build(heuristics).u8(0x01), heuristics, with<TK_Heuristics>([](TK_Heuristics&) {}),
         as<TK_Heuristics>([](TK_Heuristics& h, bool carried) { EXPECT_EQ(h.Culling, carried ? 0x01 : 0); })},
        {"heuristics pixel threshold", 1201, Build(heuristics).u8(0x02).i32(77), Build(heuristics).u8(0x02),
         with<TK_Heuristics>([](TK_Heuristics&) {}), as<TK_Heuristics>([](TK_Heuristics& h, bool carried) {
             EXPECT_EQ(h.Culling, 0x02);
             EXPECT_EQ(h.Pixel_Threshold, carried ? 77 : 0);
         })},
        // Length byte 254: a 16-bit length follows from 601 on; before, 254 is the length.
        {"long text length", 601,
         Build().u8(TKE_Text).f32({0, 0, 0}).u8(254).u16(5).text("hello"),
         Build().u8(TKE_Text).f32({0, 0, 0}).u8(254).text(std::string(254, 'x')),
         with<TK_Text>([](TK_Text&) {}), as<TK_Text>([](TK_Text& t, bool carried) {
             EXPECT_EQ(t.GetLength(), carried ? 5 : 254);
         })},
        // A sub-option byte leads the mesh from version 101 on.
        {"mesh sub-options", 101,
         Build().u8(TKE_Mesh).u8(0).i32(2).i32(3).f32(std::vector<float>(18, 1.5f).data(), 18),
         Build().u8(TKE_Mesh).i32(2).i32(3).f32(std::vector<float>(18, 1.5f).data(), 18), with<TK_Mesh>([](TK_Mesh&) {}),
         as<TK_Mesh>([](TK_Mesh& m, bool) {
             EXPECT_EQ(m.GetRows(), 2);
             EXPECT_EQ(m.GetColumns(), 3);
             EXPECT_EQ(m.GetPoints()[17], 1.5f);
         })},
        // Faces packed in bytes under the negative-faces flag: from 650 the byte 0xFD is a
        // hole of three corners, followed by 125 one-corner faces; before, it is a face of
        // 253 corners. Both lists are valid, so only the reading tells them apart.
        {"signed face list", 650, shell_with_faces(), shell_with_faces(), with<TK_Shell>([](TK_Shell&) {}),
         as<TK_Shell>([](TK_Shell& s, bool carried) {
             ASSERT_EQ(s.GetFaceListLength(), 258);
             EXPECT_EQ(s.GetFaceList()[4], carried ? -3 : 253);
             EXPECT_EQ(s.GetFaceCount(), carried ? 126 : 2);
         })},
        {"dictionary flag", 105, Build().u8(TKE_File_Info).i32(0x400), Build().u8(TKE_File_Info).i32(0x400),
         with<TK_File_Info>([](TK_File_Info&) {}), as<TK_File_Info>([](TK_File_Info& f, bool carried) {
             EXPECT_EQ(f.GetFlags(), carried ? 0x400u : 0u);
         })},
    };
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.field);
        read_at(g.carrying, g.make, g.version, false, true, g.check);
        read_at(g.older, g.make, g.version - 1, false, false, g.check);
    }
}

}  // namespace
