// Rebuilding meshes from topology symbol streams worked out by hand: an open
// triangle, two triangles sharing an edge (with several attribute records per
// vertex), a closed tetrahedron, a quad, a split reference; then damaged
// streams, which must fail cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/jtk/jt/JtTopology.h"

namespace {

using jtk::jt::Budget;
using jtk::jt::Cursor;
using jtk::jt::RebuiltMesh;
using jtk::jt::TopologyStreams;

RebuiltMesh rebuild(const TopologyStreams& s) {
    const Cursor at(nullptr, 0, false, "test");
    Budget budget(100000);
    return jtk::jt::rebuildMesh(s, budget, at);
}

std::vector<std::vector<std::uint32_t>> polygons(const RebuiltMesh& m) {
    std::vector<std::vector<std::uint32_t>> out;
    for (std::size_t p = 0; p + 1 < m.polygonStarts.size(); ++p) {
        out.emplace_back(m.corners.begin() + static_cast<std::ptrdiff_t>(m.polygonStarts[p]),
                         m.corners.begin() + static_cast<std::ptrdiff_t>(m.polygonStarts[p + 1]));
    }
    return out;
}

// One triangle A B C closed by a hole polygon (group -1) on its back, so every
// vertex has degree 2. Corners: A in context 1 (nothing known), B and C in
// context 0 (degree sum below 6 per known corner). Vertex C (the last active
// one) is completed first: the hole's corners all come from its neighbours.
TopologyStreams triangle() {
    TopologyStreams s;
    s.valences = {3, 3};
    s.groups = {0, -1};
    s.flags = {0, 0};
    s.degrees[1] = {2};
    s.degrees[0] = {2, 2};
    s.masks[0] = {1, 1, 1};
    return s;
}

// Triangles T0 = A B C and T1 = A C D, closed by the hole D C B A (valence 4).
// Degrees A 3, B 2, C 3, D 2. Reads: T0's corners A (context 1), B, C (context
// 0); B is completed first (fewest empty slots): the hole B A _ C gets D read
// in context 3 (valence 4, degree sum 8 < 4 * 3); D is completed next: T1 = D A C.
// Masks: A 0b110 (records 0, 1), B 0b1 (2), C 0b011 (3, 4), D 0b1 (5). Around A
// the slots are T0 T1 hole: T0 sits before A's first set bit and takes A's last
// record (1), T1 takes record 0. Around C (T0 hole T1) T0 takes 3 and T1 4.
TopologyStreams twoTriangles() {
    TopologyStreams s;
    s.valences = {3, 4, 3};
    s.groups = {0, -1, 0};
    s.flags = {0, 0, 0};
    s.degrees[1] = {3};
    s.degrees[0] = {2, 3};
    s.degrees[3] = {2};
    s.masks[1] = {6, 3};
    s.masks[0] = {1, 1};
    return s;
}

TEST(JtTopology, RebuildsHandWorkedMeshes) {
    const RebuiltMesh one = rebuild(triangle());
    EXPECT_EQ(polygons(one), (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}}));
    EXPECT_EQ(one.vertexCount, 3u);
    EXPECT_EQ(one.cornerRecords, (std::vector<std::int64_t>{0, 1, 2}));

    const RebuiltMesh two = rebuild(twoTriangles());
    EXPECT_EQ(polygons(two), (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {3, 0, 2}}));
    EXPECT_EQ(two.vertexCount, 4u);
    EXPECT_EQ(two.recordCount, 6u);
    EXPECT_EQ(two.cornerRecords, (std::vector<std::int64_t>{1, 2, 3, 5, 0, 4}));

    // Tetrahedron A B C D with outward faces A B C, C B D, C D A, D B A: every
    // vertex has degree 3; after the first face no corner needs a split.
    TopologyStreams tet;
    tet.valences = {3, 3, 3, 3};
    tet.groups = {0, 0, 0, 0};
    tet.degrees[1] = {3};
    tet.degrees[0] = {3, 3, 3};
    tet.masks[1] = {1, 1, 1, 1};
    EXPECT_EQ(polygons(rebuild(tet)),
              (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {2, 1, 3}, {2, 3, 0}, {3, 1, 0}}));

    // A quad (corners in contexts 4, 3, 3, 3) and its hole.
    TopologyStreams quad;
    quad.valences = {4, 4};
    quad.groups = {0, -1};
    quad.degrees[4] = {2};
    quad.degrees[3] = {2, 2, 2};
    quad.masks[0] = {1, 1, 1, 1};
    EXPECT_EQ(polygons(rebuild(quad)), (std::vector<std::vector<std::uint32_t>>{{0, 1, 2, 3}}));

    // Degree 0 is a split: split face 2 names the active vertex two from the
    // end (vertex 0), split position 0 its slot, which already holds the polygon.
    TopologyStreams split;
    split.valences = {3};
    split.groups = {0};
    split.degrees[1] = {1};
    split.degrees[0] = {1, 0};
    split.masks[0] = {1, 1};
    split.splitFaces = {2};
    split.splitPositions = {0};
    EXPECT_EQ(polygons(rebuild(split)), (std::vector<std::vector<std::uint32_t>>{{0, 1, 0}}));
}

TEST(JtTopology, DamagedStreamsFailCleanly) {
    const struct {
        const char* what;
        void (*damage)(TopologyStreams&);
    } cases[] = {
        {"valence 0", [](TopologyStreams& s) { s.valences[0] = 0; }},
        {"negative valence", [](TopologyStreams& s) { s.valences[1] = -5; }},
        {"huge valence", [](TopologyStreams& s) { s.valences[0] = 0x7FFFFFFF; }},
        {"huge degree", [](TopologyStreams& s) { s.degrees[1][0] = 0x7FFFFFFF; }},
        {"degrees run out", [](TopologyStreams& s) { s.degrees[0].pop_back(); }},
        {"valences run out", [](TopologyStreams& s) { s.valences.pop_back(); }},
        {"symbols left over", [](TopologyStreams& s) { s.degrees[5].push_back(3); }},
        {"masks left over", [](TopologyStreams& s) { s.masks[2].push_back(1); }},
        {"split without active vertices", [](TopologyStreams& s) { s.degrees[1][0] = 0; s.splitFaces = {1}; s.splitPositions = {0}; }},
        {"split beyond the active list", [](TopologyStreams& s) { s.degrees[0][1] = 0; s.splitFaces = {7}; s.splitPositions = {0}; }},
        {"split position beyond the degree", [](TopologyStreams& s) { s.degrees[0][1] = 0; s.splitFaces = {1}; s.splitPositions = {9}; }},
        {"degree too small to close", [](TopologyStreams& s) { s.degrees[3][0] = 1; }},
        {"high-degree masks missing", [](TopologyStreams& s) { s.degrees[1][0] = 70; }},
    };
    for (const auto& c : cases) {
        TopologyStreams s = twoTriangles();
        c.damage(s);
        EXPECT_THROW(rebuild(s), jtk::ModelError) << c.what;
    }
}

}  // namespace
