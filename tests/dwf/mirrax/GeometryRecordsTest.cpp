/*
 * Checks the geometry, camera, image and texture record handlers against the stream toolkit
 * harness. Most tests build a handler through a factory, write it, compare the bytes with a layout
 * built by Build, and read them back into a fresh handler to compare fields. Version hooks on the
 * toolkit show which parts appear only from a given target. Further tests cover counts the reader
 * rejects, how the polypoint array grows, clone, the hand-over to the text form when HSX mode is
 * on, and reads of corrupted bytes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/ImageRecords.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/PrimitiveRecords.h"
#include "dwf/mirrax/TextureRecords.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

TEST(TkGeomBounding, WritesTypeAndValuesAndSetsWorldBoundingOnlyForInfo) {
    struct Case {
        int opcode;
        unsigned char type;
        float values[6];
        int value_count;
        bool sets_world;
        float world[6];
    };
    // Type 1 is a sphere written as 4 floats, center then radius, and its world bounding becomes
    // the box center ± radius: center (1,2,3) with radius 1 gives (0,1,2) to (2,3,4). Every other
    // type writes 6 floats, min then max, copied unchanged.
    const Case cases[] = {
        {TKE_Bounding_Info, 0, {-1, -2, -3, 4, 5, 6}, 6, true, {-1, -2, -3, 4, 5, 6}},
        {TKE_Bounding_Info, 1, {1, 2, 3, 1, 0, 0}, 4, true, {0, 1, 2, 2, 3, 4}},
        // Every type but 1 is a box.
        {TKE_Bounding_Info, 2, {0, 0, 0, 1, 1, 1}, 6, true, {0, 0, 0, 1, 1, 1}},
        {TKE_Bounding, 1, {1, 2, 3, 1, 0, 0}, 4, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " type " << (int)c.type);
        // The round trip calls make for the writer and a fresh handler for the reader, so the two
        // never share state.
        auto make = [&] {
            auto h = std::make_unique<TK_Bounding>((unsigned char)c.opcode);
            h->Type = c.type;
            std::memcpy(h->Values, c.values, sizeof c.values);
            return h;
        };
        // Only value_count floats are expected, so the last two values of a sphere case never
        // reach the bytes.
        Bytes expected = Build().u8(c.opcode).u8(c.type).f32(c.values, c.value_count);
        EXPECT_EQ(harness::check_round_trip(make,
                                            [&](BStreamFileToolkit& tk, BBaseOpcodeHandler& h) {
                                                auto& b = static_cast<TK_Bounding&>(h);
                                                EXPECT_EQ(b.Type, c.type);
                                                for (int i = 0; i < c.value_count; ++i)
                                                    EXPECT_EQ(b.Values[i], c.values[i]);
                                                // A plain TKE_Bounding record leaves the reader's
                                                // world bounding unset.
                                                if (!c.sets_world) {
                                                    EXPECT_EQ(tk.GetWorldBounding(), nullptr);
                                                    return;
                                                }
                                                ASSERT_NE(tk.GetWorldBounding(), nullptr);
                                                for (int i = 0; i < 6; ++i)
                                                    EXPECT_EQ(tk.GetWorldBounding()[i], c.world[i]);
                                            }),
                  expected);
        // The writer's context learns the world bounding too.
        TK_Bounding h((unsigned char)c.opcode);
        h.Type = c.type;
        std::memcpy(h.Values, c.values, sizeof c.values);
        // One record is at most 1 opcode + 1 type + 24 bytes of floats = 26 bytes, so a 64-byte
        // output chunk holds it in one Write.
        harness::RecordingToolkit tk;
        char chunk[64];
        tk.set_output_chunk(chunk, sizeof chunk);
        ASSERT_EQ(h.Write(tk), StreamStatus::Ok);
        EXPECT_EQ(tk.GetWorldBounding() != nullptr, c.sets_world);
    }
}

TEST(TkGeomBounding, BoxConstructorTakesCorners) {
    const float min[3] = {1, 2, 3}, max[3] = {4, 5, 6};
    TK_Bounding box(TKE_Bounding_Info, min, max);
    EXPECT_EQ(box.Type, TK_Bounding::Box_Type);
    // 'B' is the byte written for TKE_Bounding_Info, and type 0 is the box type, followed by min
    // then max.
    EXPECT_EQ(tkgeom::write_once(box).bytes, Bytes(Build().u8('B').u8(0).f32({1, 2, 3, 4, 5, 6})));
}

TEST(TkGeomPoint, OptionsOnlyForLightsFromVersion1170) {
    struct Case {
        int opcode;
        int target;
        size_t length;
        unsigned int required;
    };
    // A point is 13 bytes, the opcode plus three floats; a light written for 1170 or later adds
    // the one-byte Options (14 bytes) and then requires 1170, while markers and text paths never
    // add it.
    const Case cases[] = {
        {TKE_Local_Light, 1169, 13, 0},      {TKE_Local_Light, 1170, 14, 1170},
        {TKE_Distant_Light, 1555, 14, 1170}, {TKE_Marker, 1555, 13, 0},
        {TKE_Text_Path, 1555, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " at " << c.target);
        auto make = [&] {
            auto h = std::make_unique<TK_Point>((unsigned char)c.opcode);
            h->Point[0] = 1.5f, h->Point[1] = -2, h->Point[2] = 3;
            h->Options = 0x5A;
            return h;
        };
        auto target = [&](BStreamFileToolkit& tk) { tk.SetTargetVersion(c.target); };
        // The reader gets the same number as its file version, and that version decides whether it
        // expects the Options byte.
        auto file = [&](BStreamFileToolkit& tk) { tk.SetFileVersion(c.target); };
        Bytes data = harness::check_round_trip(
            make,
            [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                auto& p = static_cast<TK_Point&>(h);
                EXPECT_EQ(p.Point[0], 1.5f);
                EXPECT_EQ(p.Point[2], 3.0f);
                // When no Options byte was written, the reader leaves Options at 0.
                EXPECT_EQ(p.Options, c.length == 14 ? 0x5A : 0);
            },
            target, file);
        Bytes expected = Build().u8(c.opcode).f32({1.5f, -2, 3});
        if (c.length == 14) expected.push_back(0x5A);
        EXPECT_EQ(data, expected);
        // A separate handler written once shows the RequiredVersion the writer records: 1170 only
        // when Options went out.
        auto fresh = make();
        tkgeom::write_once(*fresh, target);
        EXPECT_EQ(fresh->RequiredVersion(), c.required);
    }
}

TEST(TkGeomPoint, TextPathIsNeverTaggedButMarkerIs) {
    auto tag_all = [](BStreamFileToolkit& tk) {
        // With these write flags and a last key of 77, a marker's 13 bytes are followed by a
        // TKE_Tag record, while the text path stays at 13 bytes.
        tk.SetWriteFlags(0x20);
        tk.SetLastKey(77);
    };
    TK_Point path(TKE_Text_Path), marker(TKE_Marker);
    EXPECT_EQ(tkgeom::write_once(path, tag_all).bytes.size(), 13u);
    tkgeom::Once tagged = tkgeom::write_once(marker, tag_all);
    EXPECT_EQ(tagged.status, StreamStatus::Ok);
    ASSERT_GT(tagged.bytes.size(), 13u);
    EXPECT_EQ(tagged.bytes[13], TKE_Tag);
}

TEST(TkGeomLine, SixFloatsAndInfiniteLineOnlyFrom1515) {
    const float points[6] = {0, 1, 2, 3, 4, 5};
    auto line = [&] {
        auto h = std::make_unique<TK_Line>();
        std::memcpy(h->Points, points, sizeof points);
        return h;
    };
    auto infinite = [&] {
        auto h = std::make_unique<TK_Infinite_Line>();
        std::memcpy(h->Points, points, sizeof points);
        return h;
    };
    auto check = [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        // Both record types keep six floats in Points, so the opcode alone picks the cast.
        const float* got = h.Opcode() == TKE_Line ? static_cast<TK_Line&>(h).Points
                                                  : static_cast<TK_Infinite_Line&>(h).Points;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], points[i]);
    };
    // Each record is one opcode byte plus six floats, and the infinite line's opcode byte is 0x60.
    EXPECT_EQ(harness::check_round_trip(line, check), Bytes(Build().u8('l').f32(points, 6)));
    EXPECT_EQ(harness::check_round_trip(infinite, check), Bytes(Build().u8(0x60).f32(points, 6)));
    // Written for 1514, the infinite line is left out with status Ok, since the record needs 1515.
    tkgeom::Once old =
        tkgeom::write_once(*infinite(), [](BStreamFileToolkit& tk) { tk.SetTargetVersion(1514); });
    EXPECT_EQ(old.status, StreamStatus::Ok);
    EXPECT_TRUE(old.bytes.empty());
}

TEST(TkGeomPolypoint, SignedCountRoundTripsForPolylines) {
    const float points[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (int opcode : {TKE_Polyline, TKE_Polygon}) {
        // Only a polyline count may be negative; its magnitude is still the point count, here 4
        // points or 12 floats.
        int count = opcode == TKE_Polyline ? -4 : 4;
        auto make = [&] {
            auto h = std::make_unique<TK_Polypoint>((unsigned char)opcode);
            EXPECT_TRUE(h->SetPoints(count, points));
            return h;
        };
        Bytes data =
            harness::check_round_trip(make, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                auto& p = static_cast<TK_Polypoint&>(h);
                EXPECT_EQ(p.GetCount(), count);
                for (int i = 0; i < 12; ++i) EXPECT_EQ(p.GetPoints()[i], points[i]);
            });
        EXPECT_EQ(data, Bytes(Build().u8(opcode).i32(count).f32(points, 12)));
        tkgeom::check_truncations(data);
    }
}

TEST(TkGeomPolypoint, BadCountsFailTheRead) {
    struct Case {
        int opcode;
        long long count;
    };
    // The accepted magnitude ends at 0x1000000, so 0x1000001 with either sign fails, as do INT_MIN
    // and 0x7FFFFFFF; a polygon may not be negative at all.
    const Case cases[] = {
        {TKE_Polygon, -4},
        {TKE_Polygon, 0x1000001},
        // A polyline may be negative, but its magnitude has the same bound.
        {TKE_Polyline, -0x1000001},
        {TKE_Polyline, INT_MIN},
        {TKE_Polyline, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " " << c.count);
        tkgeom::expect_read_error(Build().u8(c.opcode).i32(c.count).f32({0, 0, 0}),
                                  "bad Polypoint count");
    }
}

TEST(TkGeomPolypoint, ArrayGrowsBySixteenAndIsKept) {
    TK_Polypoint h(TKE_Polyline);
    // SetPoints(10) makes room for the count plus 16 = 26 points. A later count whose magnitude
    // fits, such as -20, keeps the same array, and Reset zeroes the count without freeing it; 27
    // exceeds 26, so the array regrows to 27 + 16 = 43.
    ASSERT_TRUE(h.SetPoints(10));
    EXPECT_EQ(h.GetCapacity(), 26);
    const float* array = h.GetPoints();
    ASSERT_TRUE(h.SetPoints(-20));
    EXPECT_EQ(h.GetCapacity(), 26);
    EXPECT_EQ(h.GetPoints(), array);
    h.Reset();
    EXPECT_EQ(h.GetCount(), 0);
    EXPECT_EQ(h.GetPoints(), array);
    ASSERT_TRUE(h.SetPoints(27));
    EXPECT_EQ(h.GetCapacity(), 43);
}

TEST(TkGeomClone, KeepsOrFixesTheOpcode) {
    harness::RecordingToolkit tk;
    struct Case {
        std::unique_ptr<BBaseOpcodeHandler> source;
        int opcode;
    };
    Case cases[] = {
        {std::make_unique<TK_Bounding>(TKE_Bounding), TKE_Bounding},
        {std::make_unique<TK_Point>(TKE_Distant_Light), TKE_Distant_Light},
        {std::make_unique<TK_Line>(), TKE_Line},
        {std::make_unique<TK_Infinite_Line>(), TKE_Infinite_Line},
        {std::make_unique<TK_Polypoint>(TKE_Polygon), TKE_Polygon},
        {std::make_unique<TK_Circle>(TKE_Circular_Wedge), TKE_Circular_Wedge},
        {std::make_unique<TK_Ellipse>(TKE_Elliptical_Arc), TKE_Elliptical_Arc},
        {std::make_unique<TK_Sphere>(), TKE_Sphere},
        {std::make_unique<TK_Cylinder>(), TKE_Cylinder},
        {std::make_unique<TK_PolyCylinder>(), TKE_PolyCylinder},
        {std::make_unique<TK_Grid>(), TKE_Grid},
        {std::make_unique<TK_Window>(), TKE_Window},
        {std::make_unique<TK_Image>(), TKE_Image},
        {std::make_unique<TK_Texture>(), TKE_Texture},
        {std::make_unique<TK_Thumbnail>(), TKE_Thumbnail},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode);
        BBaseOpcodeHandler* made = nullptr;
        // clone hands a new handler back through the out pointer, and the caller takes ownership
        // of it.
        ASSERT_EQ(c.source->clone(tk, &made), StreamStatus::Ok);
        std::unique_ptr<BBaseOpcodeHandler> owned(made);
        EXPECT_EQ(made->Opcode(), c.opcode);
    }

    // Clones start in the initial state, not the source's.
    TK_Circle circle(TKE_Circle);
    // The sources are moved off their defaults, so the clone's values can only come from
    // construction: circle Flags 0, sphere Flags Default_Orientation, Radius -1 and Axis[1] 1.
    circle.Flags = TK_Circle::Center_Present;
    TK_Sphere sphere;
    sphere.Flags = 0, sphere.Radius = 3, sphere.Axis[1] = 0;
    BBaseOpcodeHandler* made = nullptr;
    ASSERT_EQ(circle.clone(tk, &made), StreamStatus::Ok);
    std::unique_ptr<BBaseOpcodeHandler> owned(made);
    EXPECT_EQ(static_cast<TK_Circle&>(*made).Flags, 0);
    ASSERT_EQ(sphere.clone(tk, &made), StreamStatus::Ok);
    owned.reset(made);
    const auto& fresh = static_cast<TK_Sphere&>(*made);
    EXPECT_EQ(fresh.Flags, TK_Sphere::Default_Orientation);
    EXPECT_EQ(fresh.Radius, -1.0f);
    EXPECT_EQ(fresh.Axis[1], 1.0f);
}

// In text mode every record hands over to its text form before a byte moves, so the
// output differs from the binary record (today the text form refuses).
TEST(TkGeomTextForm, EveryRecordHandsOverInTextMode) {
    std::vector<std::unique_ptr<BBaseOpcodeHandler>> handlers;
    handlers.push_back(std::make_unique<TK_Bounding>(TKE_Bounding_Info));
    handlers.push_back(std::make_unique<TK_Point>(TKE_Marker));
    handlers.push_back(std::make_unique<TK_Line>());
    handlers.push_back(std::make_unique<TK_Infinite_Line>());
    handlers.push_back(std::make_unique<TK_Polypoint>(TKE_Polyline));
    handlers.push_back(std::make_unique<TK_Circle>(TKE_Circle));
    handlers.push_back(std::make_unique<TK_Ellipse>(TKE_Elliptical_Arc));
    handlers.push_back(std::make_unique<TK_Sphere>());
    handlers.push_back(std::make_unique<TK_Cylinder>());
    handlers.push_back(std::make_unique<TK_PolyCylinder>());
    handlers.push_back(std::make_unique<TK_Grid>());
    handlers.push_back(std::make_unique<TK_Camera>(TKE_View));
    handlers.push_back(std::make_unique<TK_Window>());
    // Texture, thumbnail and image are given a name, sizes and data so that their binary write
    // succeeds with bytes to compare against.
    auto texture = std::make_unique<TK_Texture>();
    texture->SetName("a");
    handlers.push_back(std::move(texture));
    auto thumbnail = std::make_unique<TK_Thumbnail>();
    thumbnail->Format = 0;
    thumbnail->Size[0] = thumbnail->Size[1] = 1;
    thumbnail->SetBytes(3);
    handlers.push_back(std::move(thumbnail));
    auto image = std::make_unique<TK_Image>();
    image->SetFormat(0);
    image->Size[0] = image->Size[1] = 1;
    image->SetData(1);
    handlers.push_back(std::move(image));
    for (auto& h : handlers) {
        SCOPED_TRACE(testing::Message() << "opcode " << (int)h->Opcode());
        tkgeom::Once binary = tkgeom::write_once(*h);
        ASSERT_EQ(binary.status, StreamStatus::Ok);
        ASSERT_FALSE(binary.bytes.empty());
        // Reset sends the handler back to its first stage before the text write, and the texture's
        // name is set again after it.
        h->Reset();
        if (h->Opcode() == TKE_Texture) static_cast<TK_Texture&>(*h).SetName("a");
        tkgeom::Once text =
            tkgeom::write_once(*h, [](BStreamFileToolkit& tk) { tk.SetHSXMode(true); });
        // Only inequality is checked, so this holds whatever bytes, if any, the text form
        // produces.
        EXPECT_NE(text.bytes, binary.bytes);
    }
}

// In text mode the text form is asked first, whatever the target: Write gives exactly what
// the text form gives, never a binary-version shortcut of its own.
TEST(TkGeomTextForm, OldTargetsStillReachTheTextForm) {
    struct Row {
        int target;  // below the record's first binary version
        std::function<std::unique_ptr<BBaseOpcodeHandler>()> make;
    };
    // Each target is just below the record's first binary version, for example 1514 for the
    // infinite line, which needs 1515, so a binary version cut-off would drop the record.
    const Row rows[] = {
        {609, [] { return std::make_unique<TK_Camera>(TKE_View); }},
        {1514, [] { return std::make_unique<TK_Infinite_Line>(TKE_Infinite_Line); }},
        {1154, [] { return std::make_unique<TK_Sphere>(); }},
        {649, [] { return std::make_unique<TK_Cylinder>(); }},
        {704, [] { return std::make_unique<TK_PolyCylinder>(); }},
    };
    for (const Row& row : rows) {
        auto through_write = row.make();
        auto direct = row.make();
        SCOPED_TRACE(testing::Message() << "opcode " << (int)through_write->Opcode());
        const int target = row.target;
        auto text_mode = [target](BStreamFileToolkit& tk) {
            tk.SetTargetVersion(target);
            tk.SetHSXMode(true);
        };
        tkgeom::Once written = tkgeom::write_once(*through_write, text_mode);
        // The text form on its own, through a toolkit set up the same way.
        harness::RecordingToolkit tk;
        text_mode(tk);
        std::vector<char> chunk(1 << 16);
        tk.set_output_chunk(chunk.data(), (int)chunk.size());
        StreamStatus status = StreamStatus::Error;
        if (auto* camera = dynamic_cast<TK_Camera*>(direct.get())) status = camera->WriteHSX(tk);
        if (auto* line = dynamic_cast<TK_Infinite_Line*>(direct.get())) status = line->WriteHSX(tk);
        if (auto* sphere = dynamic_cast<TK_Sphere*>(direct.get())) status = sphere->WriteHSX(tk);
        if (auto* cylinder = dynamic_cast<TK_Cylinder*>(direct.get())) status = cylinder->WriteHSX(tk);
        if (auto* tube = dynamic_cast<TK_PolyCylinder*>(direct.get())) status = tube->WriteHSX(tk);
        EXPECT_EQ(written.status, status);
        // The bytes must equal what WriteHSX left in the chunk, measured by CurrentBufferLength.
        EXPECT_EQ(written.bytes, Bytes(chunk.begin(), chunk.begin() + tk.CurrentBufferLength()));
    }
}

TEST(TkGeomCorruption, FlippedBytesNeverCrash) {
    // Each handler gets points, radii, names, image bytes or flags so that its written record
    // carries more than a bare opcode for check_flipped_bytes to alter.
    const float points[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    TK_Polypoint polyline(TKE_Polyline);
    ASSERT_TRUE(polyline.SetPoints(-3, points));
    TK_PolyCylinder tube;
    ASSERT_TRUE(tube.SetPoints(3, points));
    ASSERT_TRUE(tube.SetRadii(2, points));
    tube.Flags = 0x1F;
    TK_Texture texture;
    texture.SetName("name");
    texture.SetImage("image");
    texture.Flags = 0x7FFFF;
    texture.SetTransform("t");
    TK_Thumbnail thumbnail;
    thumbnail.Format = 1;
    thumbnail.Size[0] = 2, thumbnail.Size[1] = 3;
    thumbnail.SetBytes(24);
    TK_Camera view(TKE_View);
    view.Projection = 0x1D;
    view.SetName("view");
    for (BBaseOpcodeHandler* h : std::initializer_list<BBaseOpcodeHandler*>{
             &polyline, &tube, &texture, &thumbnail, &view}) {
        SCOPED_TRACE(testing::Message() << "opcode " << (int)h->Opcode());
        tkgeom::check_flipped_bytes(tkgeom::write_once(*h).bytes);
    }
}

}  // namespace
