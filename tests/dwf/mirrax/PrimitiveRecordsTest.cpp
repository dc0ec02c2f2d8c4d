/*
 * Checks the byte layouts that the circle, ellipse, sphere, cylinder, grid and poly-cylinder
 * records write, and that those bytes read back into the same fields. Each test gives a handler
 * factory and toolkit callbacks that set the target or file version to harness::check_round_trip,
 * which writes and rereads the record and returns the bytes for comparison with a layout assembled
 * by Build. tkgeom::write_once writes one record so its status and RequiredVersion can be
 * inspected. For the sphere, cylinder and poly-cylinder, a target below a certain version writes
 * no bytes at all.
 */
#include <gtest/gtest.h>

#include <memory>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/PrimitiveRecords.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

// Three points on the unit circle in the z=0 plane, and a centre off that plane whose z of 0.5 can
// only come back if it was written to the stream.
const float kStart[3] = {1, 0, 0}, kMiddle[3] = {0, 1, 0}, kEnd[3] = {-1, 0, 0},
            kCenter[3] = {0, 0, 0.5f};

// Builds a handler for any circle-family opcode with the shared points and centre; the flags
// decide whether the centre is written.
std::unique_ptr<TK_Circle> circle(int opcode, unsigned char flags) {
    auto h = std::make_unique<TK_Circle>((unsigned char)opcode);
    std::memcpy(h->Start, kStart, sizeof kStart);
    std::memcpy(h->Middle, kMiddle, sizeof kMiddle);
    std::memcpy(h->End, kEnd, sizeof kEnd);
    std::memcpy(h->Center, kCenter, sizeof kCenter);
    h->Flags = flags;
    return h;
}

TEST(TkGeomCircle, FlagsAndCentreFollowTheTargetVersion) {
    struct Case {
        int opcode;
        int target;
        unsigned char flags;
        size_t length;
        unsigned int required;
    };
    // The lengths trace the layout: 1 opcode byte plus nine floats (36 bytes) make 37 before
    // version 1215; from 1215 a flags byte makes 38, and flag bit 1 adds the 12-byte centre for
    // 50. At target 1214 the required version stays 0 even with flag 1, because nothing of the
    // newer layout is written.
    const Case cases[] = {
        {TKE_Circle, 1214, 0x01, 37, 0},
        {TKE_Circle, 1215, 0x01, 50, 1215},
        {TKE_Circular_Arc, 1215, 0x00, 38, 1215},
        {TKE_Circular_Wedge, 1555, 0x01, 50, 1215},
        {TKE_Circular_Chord, 1555, 0x01, 50, 1215},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " at " << c.target);
        auto make = [&] { return circle(c.opcode, c.flags); };
        auto target = [&](BStreamFileToolkit& tk) { tk.SetTargetVersion(c.target); };
        auto file = [&](BStreamFileToolkit& tk) { tk.SetFileVersion(c.target); };
        Bytes data = harness::check_round_trip(
            make,
            [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                auto& r = static_cast<TK_Circle&>(h);
                EXPECT_EQ(r.Middle[1], 1.0f);
                // A 37-byte record has no flags byte, so the reader reports 0 whatever flags the
                // handler was built with.
                EXPECT_EQ(r.Flags, c.length == 37 ? 0 : c.flags);
                if (r.Flags & 1) {
                    EXPECT_EQ(r.Center[2], 0.5f);
                }
            },
            target, file);
        Build expected;
        expected.u8(c.opcode).f32(kStart, 3).f32(kMiddle, 3).f32(kEnd, 3);
        if (c.length > 37) expected.u8(c.flags);
        if (c.length == 50) expected.f32(kCenter, 3);
        EXPECT_EQ(data, Bytes(expected));
        // RequiredVersion is checked on a handler that has only been written at the case's target,
        // not one that has also been read.
        auto fresh = make();
        tkgeom::write_once(*fresh, target);
        EXPECT_EQ(fresh->RequiredVersion(), c.required);
    }
}

TEST(TkGeomCircle, OldStreamsCarryNoFlags) {
    // Written at 1555 with a centre, the first 37 bytes are a complete version-1200 record.
    Bytes data = tkgeom::write_once(*circle(TKE_Circle, 0x01)).bytes;
    // This keeps the opcode byte and the 36 point bytes; file version 1200 tells the reader not to
    // look for the flags byte that would follow.
    data.resize(37);
    harness::check_read(
        data, [] { return circle(TKE_Circle, 0x01); },
        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            EXPECT_EQ(static_cast<TK_Circle&>(h).Flags, 0);
        },
        [](BStreamFileToolkit& tk) { tk.SetFileVersion(1200); });
}

TEST(TkGeomCircle, OpcodeAloneTellsArcFromCircle) {
    // Circle and arc write the same fields with the same values, so only the first byte lets a
    // reader tell them apart.
    Bytes full = tkgeom::write_once(*circle(TKE_Circle, 0)).bytes;
    Bytes arc = tkgeom::write_once(*circle(TKE_Circular_Arc, 0)).bytes;
    ASSERT_EQ(full.size(), arc.size());
    EXPECT_EQ(full[0], TKE_Circle);
    EXPECT_EQ(arc[0], TKE_Circular_Arc);
    EXPECT_TRUE(std::equal(full.begin() + 1, full.end(), arc.begin() + 1));
}

// An ellipse is the opcode plus centre, major and minor vectors (9 floats, 37 bytes); the arc form
// appends its two limits for 45 bytes.
TEST(TkGeomEllipse, ArcAddsItsLimits) {
    for (int opcode : {TKE_Ellipse, TKE_Elliptical_Arc}) {
        auto make = [&] {
            auto h = std::make_unique<TK_Ellipse>((unsigned char)opcode);
            h->Center[0] = 1, h->Major[0] = 3, h->Minor[1] = 2;
            h->Limits[0] = 0.25f, h->Limits[1] = 0.75f;
            return h;
        };
        Bytes data =
            harness::check_round_trip(make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                auto& e = static_cast<TK_Ellipse&>(h);
                EXPECT_EQ(e.Major[0], 3.0f);
                EXPECT_EQ(e.Minor[1], 2.0f);
                if (opcode == TKE_Elliptical_Arc) {
                    EXPECT_EQ(e.Limits[1], 0.75f);
                }
            });
        Build expected;
        expected.u8(opcode).f32({1, 0, 0, 3, 0, 0, 0, 2, 0});
        if (opcode == TKE_Elliptical_Arc) expected.f32({0.25f, 0.75f});
        EXPECT_EQ(data, Bytes(expected));
    }
}

TEST(TkGeomSphere, DefaultOrientationLeavesAxesOut) {
    // A reset sphere: flags 01, centre, radius -1.
    auto fresh = [] {
        auto h = std::make_unique<TK_Sphere>();
        h->Reset();
        return h;
    };
    // With flag 1 the axis and ortho vectors are left out, so the opcode, flags, centre and radius
    // make 1 + 1 + 16 = 18 bytes.
    EXPECT_EQ(
        harness::check_write(fresh, [](BStreamFileToolkit& tk) { tk.SetTargetVersion(1155); }),
        Bytes(Build().u8(0x1A).u8(0x01).f32({0, 0, 0, -1})));
    // One version lower the sphere is skipped: write_once reports Ok but produces no bytes.
    tkgeom::Once old =
        tkgeom::write_once(*fresh(), [](BStreamFileToolkit& tk) { tk.SetTargetVersion(1154); });
    EXPECT_EQ(old.status, StreamStatus::Ok);
    EXPECT_TRUE(old.bytes.empty());

    // Flags 0 puts the axis and ortho vectors into the stream after centre and radius, 42 bytes in
    // all, and the record still needs only version 1155.
    auto oriented = [] {
        auto h = std::make_unique<TK_Sphere>();
        h->Flags = 0;
        h->Center[1] = 2;
        h->Radius = 3;
        h->Axis[0] = 1, h->Axis[1] = 0;
        h->Ortho[0] = 0, h->Ortho[2] = 1;
        return h;
    };
    Bytes data =
        harness::check_round_trip(oriented, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& s = static_cast<TK_Sphere&>(h);
            EXPECT_EQ(s.Radius, 3.0f);
            EXPECT_EQ(s.Axis[0], 1.0f);
            EXPECT_EQ(s.Ortho[2], 1.0f);
        });
    EXPECT_EQ(data, Bytes(Build().u8(0x1A).u8(0).f32({0, 2, 0, 3, 1, 0, 0, 0, 0, 1})));
    auto h = oriented();
    tkgeom::write_once(*h);
    EXPECT_EQ(h->RequiredVersion(), 1155u);
}

TEST(TkGeomCylinderAndGrid, FixedLayoutsRoundTrip) {
    // A cylinder is the opcode, six axis floats, the radius and a flags byte, 30 bytes; at target
    // 649 it is not written at all.
    auto cylinder = [] {
        auto h = std::make_unique<TK_Cylinder>();
        for (int i = 0; i < 6; ++i) h->Axis[i] = (float)i;
        h->Radius = 0.5f;
        h->Flags = 3;
        return h;
    };
    EXPECT_EQ(harness::check_round_trip(cylinder,
                                        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                                            auto& c = static_cast<TK_Cylinder&>(h);
                                            EXPECT_EQ(c.Axis[5], 5.0f);
                                            EXPECT_EQ(c.Flags, 3);
                                        }),
              Bytes(Build().u8('Y').f32({0, 1, 2, 3, 4, 5, 0.5f}).u8(3)));
    EXPECT_TRUE(tkgeom::write_once(*cylinder(), [](BStreamFileToolkit& tk) {
                    tk.SetTargetVersion(649);
                }).bytes.empty());

    // A grid is the opcode, a type byte, nine floats (three left at zero, then Ref1 (1,0,0) and
    // Ref2 (0,1,0)) and two signed 32-bit counts; the negative count -2 must survive the round
    // trip.
    auto grid = [] {
        auto h = std::make_unique<TK_Grid>();
        h->Type = 1;
        h->Ref1[0] = 1;
        h->Ref2[1] = 1;
        h->Counts[0] = 4, h->Counts[1] = -2;
        return h;
    };
    EXPECT_EQ(harness::check_round_trip(grid,
                                        [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                                            auto& g = static_cast<TK_Grid&>(h);
                                            EXPECT_EQ(g.Type, 1);
                                            EXPECT_EQ(g.Counts[1], -2);
                                        }),
              Bytes(Build().u8('g').u8(1).f32({0, 0, 0, 1, 0, 0, 0, 1, 0}).i32(4).i32(-2)));
}

// Two axis points along z from 0 to 10, so GetAxisPoints()[5] is the far end's z of 10.
const float kAxis[6] = {0, 0, 0, 0, 0, 10};

// A two-point tube with one radius shared by both ends; the end normals point down and up the axis
// and are only written for some flag values.
std::unique_ptr<TK_PolyCylinder> tube(unsigned char flags) {
    auto h = std::make_unique<TK_PolyCylinder>();
    const float radius = 0.5f;
    EXPECT_TRUE(h->SetPoints(2, kAxis));
    EXPECT_TRUE(h->SetRadii(1, &radius));
    h->Flags = flags;
    h->Normals[2] = -1;
    h->Normals[5] = 1;
    return h;
}

TEST(TkGeomPolyCylinder, FlagsAndTrailersFollowTheTargetVersion) {
    // Every case starts with the same 37 bytes: opcode, point count 2, six floats, radius count 1
    // and the radius. The cases differ only in the tail.
    const Bytes head = Build().u8('Q').i32(2).f32(kAxis, 6).i32(1).f32({0.5f});
    struct Case {
        int target;
        unsigned char flags;
        Bytes tail;
    };
    // Each tail is the flags byte as written, then six normal floats in the 0x0C and 0x1F cases at
    // 1555, and for 0x1F also the attribute list's end byte.
    const Case cases[] = {
        {1555, 0x01, Build().u8(0x01)},
        // Readers before 805 know only the two low bits and expect nothing after them.
        {804, 0x1F, Build().u8(0x03)},
        {1555, 0x0C, Build().u8(0x0C).f32({0, 0, -1, 0, 0, 1})},
        // The attribute list with no attribute set is its end marker alone.
        {1555, 0x1F, Build().u8(0x1F).f32({0, 0, -1, 0, 0, 1}).u8(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << (int)c.flags << " at " << c.target);
        Bytes data = harness::check_round_trip(
            [&] { return tube(c.flags); },
            [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                auto& t = static_cast<TK_PolyCylinder&>(h);
                ASSERT_EQ(t.GetCount(), 2);
                EXPECT_EQ(t.GetAxisPoints()[5], 10.0f);
                ASSERT_EQ(t.GetRadiusCount(), 1);
                EXPECT_EQ(t.GetRadii()[0], 0.5f);
                EXPECT_EQ(t.GetPointCount(), 2);  // the polyhedron sees one vertex per axis point
                // The flags read back equal the byte written, for example 0x03 rather than 0x1F at
                // target 804.
                EXPECT_EQ(t.Flags, c.tail[0]);
                if (c.tail[0] & 0x08) {
                    EXPECT_EQ(t.Normals[5], 1.0f);
                }
            },
            [&](BStreamFileToolkit& tk) { tk.SetTargetVersion(c.target); });
        Bytes expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(data, expected);
        tkgeom::check_truncations(data);
    }
    // At target 704 a poly-cylinder is not written at all.
    EXPECT_TRUE(tkgeom::write_once(*tube(0), [](BStreamFileToolkit& tk) {
                    tk.SetTargetVersion(704);
                }).bytes.empty());
}

// Counts are read as signed 32-bit values: -1 and the too-large 0x1000001 fail as a bad count, and
// a negative radius count fails on its own check.
TEST(TkGeomPolyCylinder, BadCountsFailTheRead) {
    tkgeom::expect_read_error(Build().u8('Q').i32(-1), "bad TK_PolyCylinder count");
    tkgeom::expect_read_error(Build().u8('Q').i32(0x1000001), "bad TK_PolyCylinder count");
    tkgeom::expect_read_error(Build().u8('Q').i32(1).f32({0, 0, 0}).i32(-5),
                              "bad TK_PolyCylinder radius_count");
    // With both counts 0 and flag 0x10 the reader goes on into the polyhedron's attribute list,
    // where the byte 48 is not a case it recognises.
    tkgeom::expect_read_error(Build().u8('Q').i32(0).i32(0).u8(0x10).u8(48),
                              "unrecognized case in TK_Polyhedron::Read");
}

TEST(TkGeomPolyCylinder, ResetKeepsFlagsAndNormals) {
    // Reset empties the axis points and radii but leaves Flags and Normals as they were.
    auto h = tube(0x0C);
    h->Reset();
    EXPECT_EQ(h->GetCount(), 0);
    EXPECT_EQ(h->GetAxisPoints(), nullptr);
    EXPECT_EQ(h->GetRadiusCount(), 0);
    EXPECT_EQ(h->Flags, 0x0C);
    EXPECT_EQ(h->Normals[5], 1.0f);
}

}  // namespace
