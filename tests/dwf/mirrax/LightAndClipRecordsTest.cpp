/*
 * Round-trip tests for light and clip opcode handlers. Each test fills a handler, writes it
 * through harness::check_write, and compares the bytes with a layout assembled by tkgeom::Build:
 * an opcode byte, then bytes, 32-bit counts and floats. It then reads those bytes back through
 * check_read and passes them to check_prefixes, and some tests also pass them to
 * check_flipped_bytes. Cutting planes switch layout on the target and file versions set through
 * the target and file helpers. RefusedCounts requires bad counts to fail with a message naming the
 * record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dwf/mirrax/ClipRecords.h"
#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/LightRecords.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

// Returns a factory rather than a handler, so every read made by the harness starts from a newly
// constructed handler.
template <typename T>
harness::HandlerFactory fresh() {
    return [] { return std::unique_ptr<BBaseOpcodeHandler>(new T()); };
}
// target sets the version a write aims at, and file sets the version the data being read claims.
harness::Configure target(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetTargetVersion(version); };
}
harness::Configure file(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetFileVersion(version); };
}

void expect_floats(const float* got, const float* expected, int n) {
    // A null array is accepted only when nothing is compared; otherwise it must exist before it is
    // indexed.
    ASSERT_TRUE(n == 0 || got != nullptr);
    for (int i = 0; i < n; ++i) EXPECT_EQ(got[i], expected[i]) << "at " << i;
}

TEST(TkAreaLight, PolygonAndOptionsRoundTrip) {
    const float pts[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0.5f};
    auto make = [&] {
        auto h = std::make_unique<TK_Area_Light>();
        h->SetPoints(3, pts);
        h->Options = 0xA5;
        return h;
    };
    Bytes data = harness::check_write(make);
    // 1 opcode byte + 4 count + 36 for nine floats + 1 options byte = 42 bytes.
    EXPECT_EQ(data, Bytes(Build().u8('a').i32(3).f32(pts, 9).u8(0xA5)));
    harness::check_read(data, fresh<TK_Area_Light>(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& l = static_cast<TK_Area_Light&>(h);
        EXPECT_EQ(l.GetCount(), 3);
        expect_floats(l.GetPoints(), pts, 9);
        EXPECT_EQ(l.Options, 0xA5);
    });
    harness::check_prefixes(data, fresh<TK_Area_Light>());
    tkgeom::check_flipped_bytes(data);
}

TEST(TkSpotLight, OptionalFieldsFollowTheirBits) {
    struct Case {
        unsigned char options;
        size_t length;
        bool outer, inner, concentration;
    };
    // The base record is 26 bytes: 1 opcode, 12 for position, 12 for target, 1 options. Each
    // optional float adds 4, so 0x23 (outer, concentration) and 0x1E (outer, inner) give 34, and
    // 0x04 (inner) gives 30.
    const Case cases[] = {
        {0x00, 26, false, false, false}, {0x23, 34, true, false, true},
        {0x04, 30, false, true, false},  {0x1E, 34, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << (int)c.options);
        auto make = [&] {
            auto h = std::make_unique<TK_Spot_Light>();
            for (int i = 0; i < 3; ++i) h->Position[i] = (float)i, h->Target[i] = 10.0f + i;
            h->Options = c.options;
            h->Outer = 30, h->Inner = 20, h->Concentration = 2;
            return h;
        };
        Bytes expected = Build().u8('^').f32({0, 1, 2}).f32({10, 11, 12}).u8(c.options);
        // Optional floats follow the options byte in the fixed order outer, inner, concentration.
        if (c.outer) expected = Build().raw(expected).f32({30});
        if (c.inner) expected = Build().raw(expected).f32({20});
        if (c.concentration) expected = Build().raw(expected).f32({2});
        Bytes data = harness::check_write(make);
        EXPECT_EQ(data.size(), c.length);
        EXPECT_EQ(data, expected);
        // Fields the options leave out keep what the handler held before.
        auto preset = [] {
            auto h = std::make_unique<TK_Spot_Light>();
            // -7 is a value the writer never uses, so any field still at -7 after the read was not
            // touched.
            h->Outer = h->Inner = h->Concentration = -7;
            return std::unique_ptr<BBaseOpcodeHandler>(h.release());
        };
        harness::check_read_into(data, preset, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& s = static_cast<TK_Spot_Light&>(h);
            EXPECT_EQ(s.Position[2], 2.0f);
            EXPECT_EQ(s.Target[0], 10.0f);
            EXPECT_EQ(s.Options, c.options);
            EXPECT_EQ(s.Outer, c.outer ? 30.0f : -7.0f);
            EXPECT_EQ(s.Inner, c.inner ? 20.0f : -7.0f);
            EXPECT_EQ(s.Concentration, c.concentration ? 2.0f : -7.0f);
        });
        harness::check_prefixes(data, fresh<TK_Spot_Light>());
    }
}

TEST(TkCuttingPlane, CountFromVersion1305AndFirstPlaneBefore) {
    const float planes[8] = {1, 0, 0, -1, 0, 1, 0, 2};
    auto make = [&] {
        auto h = std::make_unique<TK_Cutting_Plane>();
        h->SetPlanes(2, planes);
        return h;
    };
    // Target 1555 writes the count and both planes: 1 + 4 + 32 = 37 bytes.
    Bytes now = harness::check_write(make, target(1555));
    EXPECT_EQ(now, Bytes(Build().u8('/').i32(2).f32(planes, 8)));
    // Target 1304 writes no count and only the first plane: 1 + 16 = 17 bytes.
    Bytes old = harness::check_write(make, target(1304));
    EXPECT_EQ(old, Bytes(Build().u8('/').f32(planes, 4)));
    for (int version : {1304, 1555}) {
        auto h = make();
        tkgeom::write_once(*h, target(version));
        // The required version is 1305 only when the target allows it, and 0 otherwise.
        EXPECT_EQ(h->RequiredVersion(), version >= 1305 ? 1305u : 0u);
    }
    harness::check_read(now, fresh<TK_Cutting_Plane>(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& p = static_cast<TK_Cutting_Plane&>(h);
        EXPECT_EQ(p.GetCount(), 2);
        expect_floats(p.GetPlanes(), planes, 8);
    });
    // Old data read with file version 1300 gives exactly one plane.
    harness::check_read(old, fresh<TK_Cutting_Plane>(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& p = static_cast<TK_Cutting_Plane&>(h);
        EXPECT_EQ(p.GetCount(), 1);
        expect_floats(p.GetPlanes(), planes, 4);
    }, file(1300));
    harness::check_prefixes(now, fresh<TK_Cutting_Plane>());

    // Mended: an old target needs a plane; without one nothing is written.
    TK_Cutting_Plane none;
    auto once = tkgeom::write_once(none, target(1304));
    EXPECT_EQ(once.status, StreamStatus::Error);
    EXPECT_TRUE(once.bytes.empty());
}

// Setting the same count again reuses the existing array, and a count of 0 leaves no array at all.
TEST(TkCuttingPlane, SetPlanesKeepsTheArrayForTheSameCount) {
    TK_Cutting_Plane p;
    const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    ASSERT_TRUE(p.SetPlanes(1, a));
    const float* array = p.GetPlanes();
    ASSERT_TRUE(p.SetPlanes(1, b));
    EXPECT_EQ(p.GetPlanes(), array);
    expect_floats(p.GetPlanes(), b, 4);
    ASSERT_TRUE(p.SetPlanes(0));
    EXPECT_EQ(p.GetPlanes(), nullptr);
}

TEST(TkClipRectangle, AlwaysEighteenBytes) {
    auto make = [] {
        auto h = std::make_unique<TK_Clip_Rectangle>();
        h->Options = 3;
        const float r[4] = {-1, -0.5f, 1, 0.5f};
        std::memcpy(h->Rect, r, sizeof r);
        return h;
    };
    Bytes data = harness::check_write(make);
    // 1 opcode + 1 options + 16 for four floats = 18 bytes, whatever the contents.
    EXPECT_EQ(data, Bytes(Build().u8('o').u8(3).f32({-1, -0.5f, 1, 0.5f})));
    harness::check_read(data, fresh<TK_Clip_Rectangle>(), [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& r = static_cast<TK_Clip_Rectangle&>(h);
        EXPECT_EQ(r.Options, 3);
        EXPECT_EQ(r.Rect[0], -1.0f);
        EXPECT_EQ(r.Rect[1], -0.5f);
        EXPECT_EQ(r.Rect[2], 1.0f);
        EXPECT_EQ(r.Rect[3], 0.5f);
    });
    harness::check_prefixes(data, fresh<TK_Clip_Rectangle>());
}

TEST(TkClipRegion, PolygonRoundTripsAndEmptyRegionHasNoArray) {
    const float pts[12] = {0, 0, 0, 4, 0, 0, 4, 3, 0, 0, 3, 0};
    for (int count : {4, 0}) {
        SCOPED_TRACE(count);
        auto make = [&] {
            auto h = std::make_unique<TK_Clip_Region>();
            h->SetPoints(count, pts);
            h->Options = 0x11;
            return h;
        };
        Bytes data = harness::check_write(make);
        // Four points give 1 + 1 + 4 + 48 = 54 bytes, and zero points give only the 6-byte header.
        EXPECT_EQ(data, Bytes(Build().u8('O').u8(0x11).i32(count).f32(pts, 3 * count)));
        EXPECT_EQ(data.size(), count ? 54u : 6u);
        harness::check_read(data, fresh<TK_Clip_Region>(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& r = static_cast<TK_Clip_Region&>(h);
            EXPECT_EQ(r.Options, 0x11);
            EXPECT_EQ(r.GetCount(), count);
            if (count)
                expect_floats(r.GetPoints(), pts, 12);
            else
                EXPECT_EQ(r.GetPoints(), nullptr);
        });
        harness::check_prefixes(data, fresh<TK_Clip_Region>());
        tkgeom::check_flipped_bytes(data);
    }
}

TEST(TkClipRegion, SecondRegionOfTheSameCountReusesTheArray) {
    const float a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {6, 5, 4, 3, 2, 1};
    // No opcode byte appears here because Read is called on the handler directly, so the stream
    // starts at the options byte.
    Bytes data = Build().u8(0).i32(2).f32(a, 6).u8(0).i32(2).f32(b, 6);
    harness::RecordingToolkit tk;
    TK_Clip_Region r;
    tk.GetByteBuffer().set_input(data.data(), (int)data.size());
    ASSERT_EQ(r.Read(tk), StreamStatus::Ok);
    const float* array = r.GetPoints();
    expect_floats(array, a, 6);
    r.BBaseOpcodeHandler::Reset();  // the stages only: the points stay
    ASSERT_EQ(r.Read(tk), StreamStatus::Ok);
    // The second region has the same count, so its points overwrite the first array in place
    // instead of allocating a new one.
    EXPECT_EQ(r.GetPoints(), array);
    expect_floats(r.GetPoints(), b, 6);
}

TEST(TkLightsAndClips, RefusedCounts) {
    struct Case {
        Bytes data;
        const char* message;
    };
    // Each case uses a negative count or one too large for its record, and the error message names
    // the record that refused it.
    const Case cases[] = {
        {Build().u8('a').i32(-1), "bad Area Light count"},
        {Build().u8('a').i32(0x1000001), "bad Area Light count"},
        {Build().u8('O').u8(0).i32(-1), "bad Clip Region count"},
        {Build().u8('/').i32(-3), "bad Cutting Plane count"},
        {Build().u8('/').i32(0x40000000), "bad Cutting Plane count"},
    };
    for (const Case& c : cases) {
        // The trace prints the input bytes so a failing case can be identified.
        SCOPED_TRACE(harness::hex(c.data));
        tkgeom::expect_read_error(c.data, c.message);
    }
}

}  // namespace
