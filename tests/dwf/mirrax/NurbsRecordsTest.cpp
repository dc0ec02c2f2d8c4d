/*
 * Checks the NURBS curve and surface records: exact bytes for full and minimal curves, trims on
 * surfaces, version gating, and refusal of bad counts, trim types and nesting. Writes go through
 * the harness from factories, reads go into fresh handlers, and prefix and flipped-byte checks run
 * over the same data. NewTrim adds each trim at the head of the surface's list; the writer walks
 * the list from the head and the reader puts each trim it reads at the head, so the list read back
 * comes out in the order the trims were added.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/NurbsRecords.h"

using harness::Bytes;
using tkgeom::Build;

namespace {

// Reader-side factories for a blank curve or surface.
harness::HandlerFactory fresh_curve() {
    return [] { return std::unique_ptr<BBaseOpcodeHandler>(new TK_NURBS_Curve()); };
}
harness::HandlerFactory fresh_surface() {
    return [] { return std::unique_ptr<BBaseOpcodeHandler>(new TK_NURBS_Surface()); };
}
// Sets the version the writer aims at.
harness::Configure target(int version) {
    return [version](BStreamFileToolkit& tk) { tk.SetTargetVersion(version); };
}

// n values from start in steps of 0.5; ramp(4, 0.25) is 0.25, 0.75, 1.25, 1.75.
std::vector<float> ramp(int n, float start) {
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; ++i) v[(size_t)i] = start + 0.5f * (float)i;
    return v;
}

// Exact comparison, since the records carry raw floats; the ASSERT returns only from this helper.
void expect_floats(const float* got, const std::vector<float>& expected) {
    ASSERT_NE(got, nullptr);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "at " << i;
}

// Recursive: collections compare their nested lists pair by pair and must end together; other
// trims compare count and 2·count points, and curves also degree, weights when present and count +
// degree + 1 knots.
void expect_same_trim(const HT_NURBS_Trim* a, const HT_NURBS_Trim* b) {
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetType(), b->GetType());
    EXPECT_EQ(a->GetOptions(), b->GetOptions());
    if (a->GetType() == HT_NURBS_Trim::Collection_Type) {
        const HT_NURBS_Trim* x = a->GetList();
        const HT_NURBS_Trim* y = b->GetList();
        for (; x && y; x = x->GetNext(), y = y->GetNext()) expect_same_trim(x, y);
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(y, nullptr);
        return;
    }
    ASSERT_EQ(a->GetCount(), b->GetCount());
    expect_floats(a->GetPoints(), std::vector<float>(b->GetPoints(), b->GetPoints() + 2 * b->GetCount()));
    if (a->GetType() != HT_NURBS_Trim::Curve_Type) return;
    EXPECT_EQ(a->GetDegree(), b->GetDegree());
    if (b->GetOptions() & HT_NURBS_Trim::Weights_Present)
        expect_floats(a->GetWeights(), std::vector<float>(b->GetWeights(), b->GetWeights() + b->GetCount()));
    if (b->GetOptions() & HT_NURBS_Trim::Knots_Present) {
        int n = b->GetCount() + b->GetDegree() + 1;
        expect_floats(a->GetKnots(), std::vector<float>(b->GetKnots(), b->GetKnots() + n));
    }
}

// Degree 3 with 4 control points of three floats, 4 weights, 4 + 3 + 1 = 8 knots, a start and an
// end: all four option bits, 0x0F.
TEST(TkNurbsCurve, AllOptionsPinnedAndReadBack) {
    const auto points = ramp(12, 1), weights = ramp(4, 0.25f), knots = ramp(8, 0);
    auto make = [&] {
        auto h = std::make_unique<TK_NURBS_Curve>();
        EXPECT_TRUE(h->SetCurve(3, 4, points.data(), weights.data(), knots.data(), 0.125f, 0.75f));
        return h;
    };
    Bytes data = harness::check_write(make);
    // Layout: 'N', options, degree byte, count, points, weights, knots, start, end.
    Bytes expected = Build()
                         .u8('N')
                         .u8(0x0F)
                         .u8(3)
                         .i32(4)
                         .f32(points.data(), 12)
                         .f32(weights.data(), 4)
                         .f32(knots.data(), 8)
                         .f32({0.125f, 0.75f});
    // 7 bytes of opcode, options, degree and count plus 26 floats of 4 bytes gives 111.
    EXPECT_EQ(data.size(), 111u);
    EXPECT_EQ(data, expected);
    harness::check_read(data, fresh_curve(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& c = static_cast<TK_NURBS_Curve&>(h);
        EXPECT_EQ(c.GetOptions(), 0x0F);
        EXPECT_EQ(c.GetDegree(), 3);
        EXPECT_EQ(c.GetPointCount(), 4);
        EXPECT_EQ(c.GetKnotCount(), 8);
        expect_floats(c.GetPoints(), points);
        expect_floats(c.GetWeights(), weights);
        expect_floats(c.GetKnots(), knots);
        EXPECT_EQ(c.GetStart(), 0.125f);
        EXPECT_EQ(c.GetEnd(), 0.75f);
    });
    harness::check_prefixes(data, fresh_curve());
    tkgeom::check_flipped_bytes(data);
}

TEST(TkNurbsCurve, OptionBitsAndDefaults) {
    TK_NURBS_Curve c;
    // Passing start 0.5 and end 1.0 sets only Start_Present.
    ASSERT_TRUE(c.SetCurve(2, 3, nullptr, nullptr, nullptr, 0.5f, 1.0f));
    EXPECT_EQ(c.GetOptions(), TK_NURBS_Curve::Start_Present);
    // SetCurve only adds bits.
    ASSERT_TRUE(c.SetCurve(2, 3));
    EXPECT_EQ(c.GetOptions(), TK_NURBS_Curve::Start_Present);

    // Without start and end on the stream the range reads back as 0 to 1.
    const auto points = ramp(6, -1);
    // No weights, knots, start or end: options 0 and only the points follow the count.
    auto make = [&] {
        auto h = std::make_unique<TK_NURBS_Curve>();
        h->SetCurve(1, 2, points.data());
        return h;
    };
    Bytes data = harness::check_write(make);
    EXPECT_EQ(data, Bytes(Build().u8('N').u8(0).u8(1).i32(2).f32(points.data(), 6)));
    harness::check_read(data, fresh_curve(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& c = static_cast<TK_NURBS_Curve&>(h);
        EXPECT_EQ(c.GetStart(), 0.0f);
        EXPECT_EQ(c.GetEnd(), 1.0f);
        expect_floats(c.GetPoints(), points);
        EXPECT_EQ(c.GetWeights(), nullptr);
    });
}

// Degree 2 by 1 with 3 by 2 control points: 18 point floats, 6 weights, 3 + 2 + 1 = 6 u knots and
// 2 + 1 + 1 = 4 v knots.
TEST(TkNurbsSurface, TrimsWrittenFromTheHeadAndReadBackInReverse) {
    const auto points = ramp(3 * 6, 0), weights = ramp(6, 1), u_knots = ramp(6, 0),
               v_knots = ramp(4, 0);
    const auto poly = ramp(6, 0.1f), curve = ramp(8, 0.2f), curve_w = ramp(4, 1),
               curve_k = ramp(7, 0);
    auto make = [&] {
        auto h = std::make_unique<TK_NURBS_Surface>();
        EXPECT_TRUE(h->SetSurface(2, 1, 3, 2, points.data(), weights.data(), u_knots.data(),
                                  v_knots.data()));
        // Trims_Present joins the bits SetSurface set, giving the 0x07 read back below.
        h->SetOptions(h->GetOptions() | TK_NURBS_Surface::Trims_Present);
        // A, B, C in that order: C is written first.
        h->NewTrim(HT_NURBS_Trim::Poly_Type)->SetPoly(3, poly.data());
        // Curve trim of degree 2: 4 points as 8 floats, 4 weights and 4 + 2 + 1 = 7 knots.
        h->NewTrim(HT_NURBS_Trim::Curve_Type)
            ->SetCurve(2, 4, curve.data(), curve_w.data(), curve_k.data());
        // A collection holding a poly and a further collection, which holds a curve.
        HT_NURBS_Trim* c = h->NewTrim(HT_NURBS_Trim::Collection_Type);
        c->SetCollection();
        c->NewNestedTrim(HT_NURBS_Trim::Poly_Type)->SetPoly(1, poly.data());
        HT_NURBS_Trim* inner = c->NewNestedTrim(HT_NURBS_Trim::Collection_Type);
        inner->NewNestedTrim(HT_NURBS_Trim::Curve_Type)->SetCurve(1, 2, curve.data());
        return h;
    };
    Bytes data = harness::check_write(make);
    auto written = make();
    harness::check_read(data, fresh_surface(), [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& s = static_cast<TK_NURBS_Surface&>(h);
        EXPECT_EQ(s.GetOptions(), 0x07);
        EXPECT_EQ(s.GetUDegree(), 2);
        EXPECT_EQ(s.GetVDegree(), 1);
        EXPECT_EQ(s.GetUCount(), 3);
        EXPECT_EQ(s.GetVCount(), 2);
        expect_floats(s.GetPoints(), points);
        expect_floats(s.GetWeights(), weights);
        expect_floats(s.GetUKnots(), u_knots);
        expect_floats(s.GetVKnots(), v_knots);
        // Written C, B, A and each read trim goes to the head: A, B, C again.
        std::vector<const HT_NURBS_Trim*> read, original;
        for (const HT_NURBS_Trim* t = s.GetTrims(); t; t = t->GetNext()) read.push_back(t);
        for (const HT_NURBS_Trim* t = written->GetTrims(); t; t = t->GetNext()) original.push_back(t);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[0]->GetType(), HT_NURBS_Trim::Poly_Type);
        EXPECT_EQ(read[1]->GetType(), HT_NURBS_Trim::Curve_Type);
        EXPECT_EQ(read[2]->GetType(), HT_NURBS_Trim::Collection_Type);
        // The original list runs C, B, A, hence the reversed index.
        for (size_t i = 0; i < 3; ++i) expect_same_trim(read[i], original[2 - i]);
        // The surface that was read writes again, trims and nested trims included.
        struct Stage : BBaseOpcodeHandler {
            static int BBaseOpcodeHandler::*of() { return &Stage::m_stage; }
        };
        s.*Stage::of() = 0;
        harness::RecordingToolkit again;
        std::vector<char> out(1 << 16);
        again.set_output_chunk(out.data(), (int)out.size());
        EXPECT_EQ(s.Write(again), StreamStatus::Ok) << again.last_error();
        // The rewrite has the same length as the first write.
        EXPECT_EQ((size_t)again.CurrentBufferLength(), data.size());
    });
    harness::check_prefixes(data, fresh_surface());
    tkgeom::check_flipped_bytes(data);
}

// A zero-size surface with one collection holding one poly trim, each with its own options byte.
TEST(TkNurbsSurface, PinnedTrimBytesAndVersion) {
    const float pts[4] = {0.25f, 0.5f, 0.75f, 1};
    auto collection = [&] {
        auto h = std::make_unique<TK_NURBS_Surface>();
        h->SetSurface(0, 0, 0, 0);
        h->SetOptions(TK_NURBS_Surface::Trims_Present);
        HT_NURBS_Trim* c = h->NewTrim(HT_NURBS_Trim::Collection_Type);
        c->SetOptions(0x40);
        HT_NURBS_Trim* p = c->NewNestedTrim(HT_NURBS_Trim::Poly_Type);
        p->SetPoly(2, pts);
        p->SetOptions(0x10);
        return h;
    };
    // Head: 'A', options 4 (Trims_Present), two zero degrees and two zero counts.
    const Bytes head = Build().u8('A').u8(4).u8(0).u8(0).i32(0).i32(0);
    Bytes data = harness::check_write(collection);
    // After the head: type 3 and options 0x40 for the collection; type 1, options 0x10, count 2
    // and 4 floats for the poly; then one 0 ending the nested list and one ending the top list.
    EXPECT_EQ(data, Bytes(Build()
                              .raw(head)
                              .u8(3)
                              .u8(0x40)
                              .u8(1)
                              .u8(0x10)
                              .i32(2)
                              .f32(pts, 4)
                              .u8(0)
                              .u8(0)))
        << harness::hex(data);

    auto empty = [] {
        auto h = std::make_unique<TK_NURBS_Surface>();
        h->SetOptions(TK_NURBS_Surface::Trims_Present);
        return h;
    };
    // Without trims only the head and the closing 0 remain.
    EXPECT_EQ(harness::check_write(empty), Bytes(Build().raw(head).u8(0)));

    auto old = empty();
    // At target 649 the record writes nothing, reports Ok and needs no version.
    auto once = tkgeom::write_once(*old, target(649));
    EXPECT_EQ(once.status, StreamStatus::Ok);
    EXPECT_TRUE(once.bytes.empty());
    EXPECT_EQ(old->RequiredVersion(), 0u);
}

// Counts above 0x1000000 or below 0 are refused, for each surface size on its own as well, so 0 by
// 0x7FFFFFFF fails though its product is 0; 0x10000 by 0x101 = 0x1010000 exceeds the limit. Trim
// type 4 is unknown at either level.
TEST(TkNurbs, RefusedCountsTypesAndNesting) {
    struct Case {
        const char* what;
        Bytes data;
        const char* message;
    };
    Bytes nested = Build().u8('A').u8(4).u8(0).u8(0).i32(0).i32(0);
    // Max_Depth + 2 collection openers, type 3 with options 0, each nested in the last.
    for (int i = 0; i < HT_NURBS_Trim::Max_Depth + 2; ++i) nested.insert(nested.end(), {3, 0});
    const Case cases[] = {
        {"curve count -1", Build().u8('N').u8(0).u8(1).i32(-1), "bad NURBS Curve count"},
        {"curve count too big", Build().u8('N').u8(0).u8(1).i32(0x1000001), "bad NURBS Curve count"},
        {"surface sizes negative", Build().u8('A').u8(0).u8(1).u8(1).i32(-2).i32(-2),
         "bad NURBS Surface count"},
        {"surface product too big", Build().u8('A').u8(0).u8(1).u8(1).i32(0x10000).i32(0x101),
         "bad NURBS Surface count"},
        {"surface count big beside 0", Build().u8('A').u8(0).u8(1).u8(1).i32(0).i32(0x7FFFFFFF),
         "bad NURBS Surface count"},
        {"trim type 4", Build().u8('A').u8(4).u8(0).u8(0).i32(0).i32(0).u8(4), "Unknown trim type"},
        {"nested trim type 4", Build().u8('A').u8(4).u8(0).u8(0).i32(0).i32(0).u8(3).u8(0).u8(4),
         "Unknown trim type"},
        {"trim count", Build().u8('A').u8(4).u8(0).u8(0).i32(0).i32(0).u8(1).u8(0).i32(-5),
         "bad NURBS Trim count"},
        {"collections nested too deep", nested, "NURBS trims nested too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tkgeom::expect_read_error(c.data, c.message);
    }
    // A large count with little data behind it waits for the data.
    Bytes announced = Build().u8('N').u8(0).u8(1).i32(0x1000000).f32({1, 2, 3});
    EXPECT_EQ(tkgeom::parse(announced), StreamStatus::Pending);
}

// Weights_Present with no weights held still writes Ok, while knots announced with none held are
// refused with nothing written.
TEST(TkNurbs, WriterRefusesArraysShorterThanTheirCounts) {
    TK_NURBS_Curve c;
    c.SetCurve(1, 2);
    c.SetOptions(TK_NURBS_Curve::Weights_Present);
    EXPECT_EQ(tkgeom::write_once(c).status, StreamStatus::Ok);
    c.Reset();
    c.SetOptions(TK_NURBS_Curve::Knots_Present);  // knots announced, none held
    auto once = tkgeom::write_once(c);
    EXPECT_EQ(once.status, StreamStatus::Error);
    EXPECT_TRUE(once.bytes.empty());
}

}  // namespace
