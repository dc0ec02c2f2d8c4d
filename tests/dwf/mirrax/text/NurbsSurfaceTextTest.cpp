/*
 * Checks that NURBS surface records, with and without trim lists, survive conversion to the text
 * form and back, pins the exact text of one trimmed surface, and makes sure malformed text is
 * refused with the toolkit's own error message. Each case builds its handler through a
 * HandlerFactory that creates a fresh TK_NURBS_Surface and applies a Fill function to it. A
 * Configure from at() sets the version, and both are handed to the hsxtest helpers. The hostile
 * cases build their text by hand from field() lines, so tab depth, quoting and CRLF must match
 * what the writer emits.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/NurbsRecords.h"
#include "dwf/mirrax/text/HSXTestSupport.h"

namespace {

using harness::Configure;
using harness::HandlerFactory;

// Sets the target and the file version to the same value, so writing and reading pass through the
// same version gates.
Configure at(int version) {
    return [version](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(version);
        tk.SetFileVersion(version);
    };
}

// A field line with depth TABs in front.
std::string field(int depth, const char* tag, const std::string& value) {
    // For example, field(2, "Size", "1 1") gives two TABs, then <Size> "1 1" </Size> and a CRLF,
    // the same line shape the writer produces.
    return std::string(depth, '\t') + "<" + tag + "> \"" + value + "\" </" + tag + ">\r\n";
}

// For example, ramp(3, 1) gives 1, 1.25 and 1.5. Distinct values make a dropped, swapped or
// reordered entry show up in a comparison.
std::vector<float> ramp(int n, float start) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(start + 0.25f * i);
    return v;
}

using Fill = void (*)(TK_NURBS_Surface&);

// Each call of the returned factory builds and fills a new handler, so the round-trip helper can
// get as many fresh, identical handlers as it needs.
HandlerFactory surface(Fill fill) {
    return [fill]() -> std::unique_ptr<BBaseOpcodeHandler> {
        auto h = std::make_unique<TK_NURBS_Surface>();
        fill(*h);
        return h;
    };
}

// A 3 x 2 surface of degrees 2 and 1 with weights and knots.
void full_surface(TK_NURBS_Surface& s) {
    // The counts follow from the sizes: 3 x 2 points of 3 floats is 18, one weight per point is 6,
    // u knots are 3 + 2 + 1 = 6 and v knots are 2 + 1 + 1 = 4.
    const auto points = ramp(18, 0), weights = ramp(6, 1), u_knots = ramp(6, 0), v_knots = ramp(4, 0);
    s.SetSurface(2, 1, 3, 2, points.data(), weights.data(), u_knots.data(), v_knots.data());
}

void add_curve_trim(HT_NURBS_Trim* t, bool weights, bool knots) {
    // The curve has 4 points of 2 floats (8 values) and 4 + 2 + 1 = 7 knots. Passing nullptr
    // leaves out the weights or the knots, so both optional forms of a curve trim get exercised.
    const auto points = ramp(8, 0.125f), w = ramp(4, 1), k = ramp(7, 0);
    t->SetCurve(2, 4, points.data(), weights ? w.data() : nullptr, knots ? k.data() : nullptr);
}

TEST(HsxNurbsSurface, SurvivesTheTextFormInFreshHandlers) {
    struct Row {
        const char* name;
        Fill fill;
    };
    const std::vector<Row> rows = {
        {"no trims, weights and knots", full_surface},
        {"no options, 1 x 1",
         [](TK_NURBS_Surface& s) {
             const float p[3] = {1, -2, 3.5f};
             s.SetSurface(0, 0, 1, 1, p);
         }},
        {"trims option with an empty list",
         [](TK_NURBS_Surface& s) {
             full_surface(s);
             // Sets the trims flag without adding any trim, so an empty trim list has to survive
             // the round trip.
             s.SetOptions(s.GetOptions() | TK_NURBS_Surface::Trims_Present);
         }},
        // Written head first: the order must come back unchanged (distinct trims show it).
        {"polyline and curve trims",
         [](TK_NURBS_Surface& s) {
             full_surface(s);
             s.SetOptions(s.GetOptions() | TK_NURBS_Surface::Trims_Present);
             const auto poly = ramp(6, 0.5f);
             s.NewTrim(HT_NURBS_Trim::Poly_Type)->SetPoly(3, poly.data());
             add_curve_trim(s.NewTrim(HT_NURBS_Trim::Curve_Type), true, true);
             add_curve_trim(s.NewTrim(HT_NURBS_Trim::Curve_Type), false, false);
             // A polyline trim with zero points is the edge case of an empty point array.
             s.NewTrim(HT_NURBS_Trim::Poly_Type)->SetPoly(0);
         }},
        {"nested collections",
         [](TK_NURBS_Surface& s) {
             full_surface(s);
             s.SetOptions(s.GetOptions() | TK_NURBS_Surface::Trims_Present);
             const auto poly = ramp(4, 0.5f);
             s.NewTrim(HT_NURBS_Trim::Poly_Type)->SetPoly(2, poly.data());
             HT_NURBS_Trim* outer = s.NewTrim(HT_NURBS_Trim::Collection_Type);
             outer->SetCollection();
             outer->NewNestedTrim(HT_NURBS_Trim::Poly_Type)->SetPoly(1, poly.data());
             HT_NURBS_Trim* inner = outer->NewNestedTrim(HT_NURBS_Trim::Collection_Type);
             add_curve_trim(inner->NewNestedTrim(HT_NURBS_Trim::Curve_Type), false, true);
             inner->NewNestedTrim(HT_NURBS_Trim::Collection_Type);  // empty
             outer->NewNestedTrim(HT_NURBS_Trim::Poly_Type)->SetPoly(2, poly.data());
         }},
    };
    // SCOPED_TRACE tags any failure with the row's name, because all rows share one test body.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The helper returns the text form, which this test does not inspect; its own expectations
        // decide pass or fail.
        hsxtest::check_binary_round_trip(surface(row.fill), at(1555));
    }
}

TEST(HsxNurbsSurface, PinnedTextOfACollectionOfTwoPolylines) {
    auto make = surface([](TK_NURBS_Surface& s) {
        const float p[3] = {1, 2, 3};
        s.SetSurface(0, 0, 1, 1, p);
        s.SetOptions(TK_NURBS_Surface::Trims_Present);
        HT_NURBS_Trim* c = s.NewTrim(HT_NURBS_Trim::Collection_Type);
        c->SetCollection();
        const float a[2] = {0.5f, 0.25f}, b[4] = {0, 0, 1, 1};
        c->NewNestedTrim(HT_NURBS_Trim::Poly_Type)->SetPoly(1, a);
        c->NewNestedTrim(HT_NURBS_Trim::Poly_Type)->SetPoly(2, b);
    });
    // The collection's Type and Options lines sit at depth 3 and its two polylines at depth 4. The
    // two trailing Type 0x00000000 lines at depth 2 end the collection's list and then the
    // surface's list. The Optionals value is the one SetOptions wrote.
    const std::string expected =
        "\t<TKE_NURBS_Surface>\r\n" + field(2, "Optionals", "0x00000004") + field(2, "Degree", "0 0") +
        field(2, "Size", "1 1") + field(2, "Control_Points", "1 2 3") + field(3, "Type", "0x00000003") +
        field(3, "Options", "0x00000000") + field(4, "Type", "0x00000001") + field(4, "Options", "0x00000000") +
        field(4, "Count", "1") + field(4, "Points", "0.5 0.25") + field(4, "Type", "0x00000001") +
        field(4, "Options", "0x00000000") + field(4, "Count", "2") + field(4, "Points", "0 0 1 1") +
        field(2, "Type", "0x00000000") + field(2, "Type", "0x00000000") + "\t</TKE_NURBS_Surface>\r\n";
    EXPECT_EQ(hsxtest::check_binary_round_trip(make, at(1555)), expected);
    // Unknown to readers before 650: nothing at all.
    EXPECT_EQ(hsxtest::write_text(make, at(600)), "");
}

TEST(HsxNurbsSurface, HostileTextIsRefused) {
    const std::string head = "\t<TKE_NURBS_Surface>\r\n" + field(2, "Optionals", "0x00000004") + field(2, "Degree", "1 1");
    // A valid 1 x 1 surface header. The trim rows append bad trim lines to it, so the only thing
    // wrong in each of them is the trim.
    const std::string one = head + field(2, "Size", "1 1") + field(2, "Control_Points", "0 0 0");
    // Collections nested deeper than a reader follows.
    std::string deep = one;
    // Opens Max_Depth + 1 collections, one more than the reader follows, and never closes them,
    // because the error must come before any end.
    for (int i = 0; i <= HT_NURBS_Trim::Max_Depth; ++i)
        deep += field(3, "Type", "0x00000003") + field(3, "Options", "0x00000000");
    struct Row {
        const char* name;
        std::string text;
        const char* error;
    };
    // In the product row, 65536 and 257 are each below the 16777217 of the huge-count row, but
    // their product, 16842752, is above it. So the check has to apply to the product and not only
    // to each count.
    const std::vector<Row> rows = {
        {"huge u count", head + field(2, "Size", "16777217 0"), "bad NURBS Surface count"},
        {"negative v count", head + field(2, "Size", "1 -1"), "bad NURBS Surface count"},
        {"product above the limit", head + field(2, "Size", "65536 257"), "bad NURBS Surface count"},
        {"surface trim type 4", one + field(3, "Type", "0x00000004"), "Unknown trim type"},
        {"surface trim type beyond a byte", one + field(3, "Type", "0x00000101"), "Unknown trim type"},
        {"nested trim type 4",
         one + field(3, "Type", "0x00000003") + field(3, "Options", "0x00000000") + field(4, "Type", "0x00000004"),
         "Unknown trim type"},
        {"huge trim count",
         one + field(3, "Type", "0x00000001") + field(3, "Options", "0x00000000") + field(3, "Count", "16777217"),
         "bad NURBS Trim count"},
        {"negative trim count",
         one + field(3, "Type", "0x00000002") + field(3, "Options", "0x00000000") + field(3, "Count", "-2"),
         "bad NURBS Trim count"},
        {"nesting too deep", deep, "NURBS trims nested too deep"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each hostile text is read into a fresh, empty surface handler.
        hsxtest::ReadResult r = hsxtest::read_text(row.text, [] { return std::make_unique<TK_NURBS_Surface>(); });
        EXPECT_EQ(r.status, StreamStatus::Error);
        EXPECT_EQ(r.error, row.error);
    }
    // The deepest nesting a reader follows reads back.
    std::string deepest = one;
    // Opens exactly Max_Depth collections, the limit itself.
    for (int i = 0; i < HT_NURBS_Trim::Max_Depth; ++i)
        deepest += field(3, "Type", "0x00000003") + field(3, "Options", "0x00000000");
    // Max_Depth + 1 terminators: one for each opened collection and one for the surface's own trim
    // list.
    for (int i = 0; i <= HT_NURBS_Trim::Max_Depth; ++i) deepest += field(2, "Type", "0x00000000");
    deepest += "\t</TKE_NURBS_Surface>\r\n";
    hsxtest::ReadResult ok = hsxtest::read_text(deepest, [] { return std::make_unique<TK_NURBS_Surface>(); });
    // On failure, the streamed error message is shown next to the status.
    EXPECT_EQ(ok.status, StreamStatus::Ok) << ok.error;
}

}  // namespace
