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
            const Bytes carrying = harness::write_record(g.make, 1 << 20, at(g.version, text)).bytes;
            const Bytes older = harness::write_record(g.make, 1 << 20, at(g.version - 1, text)).bytes;
            ASSERT_FALSE(older.empty());
            ASSERT_NE(carrying, older) << "the writer leaves the field out at both versions";
            read_at(carrying, g.make, g.version, text, true, g.check);
            read_at(older, g.make, g.version - 1, text, false, g.check);
        }
    }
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
