// The mesh record: grid edges, size limits, every point form with attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "dwf/mirrax/GeometryTestSupport.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/ShellRecords.h"

namespace {

using harness::Bytes;
using tkgeom::Build;

// Reader-side factory; each call gives a blank TK_Mesh.
std::unique_ptr<BBaseOpcodeHandler> fresh_mesh() { return std::unique_ptr<BBaseOpcodeHandler>(new TK_Mesh); }

// Row-major grid: point (r, c) sits at x = c, y = r, z = 0.1·r·c, three floats each; 3 rows by 4
// columns give 12 points, the last at (3, 2, 0.6).
std::vector<float> grid_points(int rows, int columns) {
    std::vector<float> p;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) p.insert(p.end(), {static_cast<float>(c), static_cast<float>(r), 0.1f * static_cast<float>(r * c)});
    return p;
}

// A 2 by 2 grid has vertices 0, 1 in the first row and 2, 3 in the second, split into 2 triangles.
TEST(Mesh, GridEdges) {
    TK_Mesh m;
    ASSERT_EQ(m.SetGrid(2, 2), 0);
    EXPECT_EQ(m.GetFaceCount(), 2);
    ASSERT_EQ(m.enumerate_edges(), 0);
    // Each edge is listed larger index first: two horizontals, two verticals and the diagonal 2–1.
    const std::vector<int> want = {1, 0, 2, 0, 2, 1, 3, 1, 3, 2};
    ASSERT_EQ(m.GetEdgeCount(), 5);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), m.GetEdgeList()));
    // Every grid: the edges are those of the implied triangles, found independently, and
    // V - E + F = 1 (a grid is a disc).
    for (auto [rows, columns] : {std::pair<int, int>{1, 5}, {3, 4}, {5, 2}, {0, 3}}) {
        // The 0 by 3 and 1 by 5 grids have no triangles at all.
        TK_Mesh g;
        g.SetGrid(rows, columns);
        ASSERT_EQ(g.enumerate_edges(), 0);
        std::set<std::pair<int, int>> implied;
        // Horizontal edges join neighbours within each row.
        for (int c = 1; c < columns; ++c)
            for (int r = 0; r < rows; ++r) implied.insert({r * columns + c - 1, r * columns + c});
        for (int r = 1; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                // Vertical edge to the point above, then the diagonal from (r, c) up to (r - 1, c
                // + 1), the split the 2 by 2 case showed.
                implied.insert({(r - 1) * columns + c, r * columns + c});
                if (c + 1 < columns) implied.insert({std::min(r * columns + c, (r - 1) * columns + c + 1), std::max(r * columns + c, (r - 1) * columns + c + 1)});
            }
        std::set<std::pair<int, int>> found;
        // Each edge is two ints; ordering each pair ignores its direction.
        for (int e = 0; e < g.GetEdgeCount(); ++e) {
            int a = g.GetEdgeList()[2 * e], b = g.GetEdgeList()[2 * e + 1];
            found.insert({std::min(a, b), std::max(a, b)});
        }
        EXPECT_EQ(found, implied) << rows << " x " << columns;
        // For 3 by 4: 12 vertices, 9 + 8 + 6 = 23 edges and 12 faces give 1.
        if (rows >= 2 && columns >= 2) {
            EXPECT_EQ(rows * columns - g.GetEdgeCount() + g.GetFaceCount(), 1);
        }
        // One row has only horizontal edges.
        if (rows == 1) {
            EXPECT_EQ(g.GetEdgeCount(), columns - 1);
        }
    }
}

// Three point forms with face colours: raw floats, 48 vertex bits, and subop 0x83 with subop2
// 0x0008 and the toolkit's world bounding; the quantised forms get a tolerance.
TEST(Mesh, FormsRoundTrip) {
    struct Case {
        const char* name;
        unsigned char subop;
        unsigned short subop2;
        harness::Configure configure;
        float tolerance;
    };
    const float world[6] = {-1, -1, -1, 10, 10, 10};
    const std::vector<Case> cases = {
        {"raw points", 0x02, 0, nullptr, 0.0f},
        {"quantised points", 0x03, 0, [](BStreamFileToolkit& tk) { tk.SetNumVertexBits(48); }, 1e-3f},
        {"global quantisation", 0x83, 0x0008, [world](BStreamFileToolkit& tk) {
             tk.SetNumVertexBits(48);
             tk.SetWorldBounding(world);
         }, 2e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pts = grid_points(3, 4);
        auto make = [&] {
            auto m = std::make_unique<TK_Mesh>();
            // TKSH_HAS_OPTIONALS goes with every form so the face colours are written.
            m->SetSubop(static_cast<unsigned char>(c.subop | TK_Polyhedron::TKSH_HAS_OPTIONALS));
            m->SetSubop2(c.subop2);
            m->SetGrid(3, 4);
            m->set_points(12, pts.data());
            std::vector<float> colours(3 * 12, 0.5f);
            m->set_face_colors(colours.data());
            return std::unique_ptr<BBaseOpcodeHandler>(m.release());
        };
        Bytes data = harness::check_write(make, c.configure);
        harness::check_read(data, fresh_mesh, [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
            auto& m = static_cast<TK_Mesh&>(h);
            EXPECT_EQ(m.GetRows(), 3);
            EXPECT_EQ(m.GetColumns(), 4);
            // 3 by 4 points make 2 by 3 cells, two triangles each: 12 faces.
            EXPECT_EQ(m.GetFaceCount(), 12);
            ASSERT_EQ(m.GetPointCount(), 12);
            for (int i = 0; i < 36; ++i) EXPECT_NEAR(m.GetPoints()[i], pts[i], c.tolerance) << i;
            ASSERT_NE(m.GetFaceColors(), nullptr);
            // Colours come back within half a 1/255 step.
            EXPECT_NEAR(m.GetFaceColors()[35], 0.5f, 0.5f / 255 + 1e-6f);
        }, c.configure);
        harness::check_prefixes(data, fresh_mesh, c.configure);
    }
    // Below 806 global quantisation is dropped, and with it subop2.
    TK_Mesh old;
    old.SetSubop(0x80);
    old.SetSubop2(0x0008);
    old.SetGrid(1, 1);
    const float one[3] = {1, 2, 3};
    old.set_points(1, one);
    auto once = tkgeom::write_once(old, [world](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(805);
        tk.SetWorldBounding(world);
    });
    // Subop 0x80 goes out as 0x00, followed by rows, columns and the raw floats.
    EXPECT_EQ(harness::hex(once.bytes), harness::hex(Build().u8('M').u8(0x00).i32(1).i32(1).f32({1, 2, 3})));
    // Before version 101 there is no subop byte.
    harness::read_record(Build().u8('M').i32(1).i32(1).f32({1, 2, 3}), 1, fresh_mesh,
                         [](BStreamFileToolkit&, BBaseOpcodeHandler& h) { EXPECT_EQ(static_cast<TK_Mesh&>(h).GetPoints()[2], 3.0f); },
                         [](BStreamFileToolkit& tk) { tk.SetFileVersion(100); });
}

// 4097 by 4096 and the negatives are refused; 65536 by 65537 is 2^32 + 65536, which wraps to 65536
// in 32 bits, so it checks that the wrapped product is not accepted.
TEST(Mesh, GridSizesAreChecked) {
    for (auto [rows, columns] : {std::pair<int, int>{4097, 4096}, {65536, 65537}, {-1, -1}, {-2, 3}}) {
        tkgeom::expect_read_error(Build().u8('M').u8(0).i32(rows).i32(columns), "bad Mesh Point count");
    }
    std::string error;
    // 4096 by 4096 passes the check and waits for its points.
    EXPECT_EQ(tkgeom::parse(Build().u8('M').u8(0).i32(4096).i32(4096), &error), StreamStatus::Pending) << error;
    TK_Mesh m;
    // SetGrid returns 1 for a size it refuses.
    EXPECT_EQ(m.SetGrid(65536, 65537), 1);
}

}  // namespace
