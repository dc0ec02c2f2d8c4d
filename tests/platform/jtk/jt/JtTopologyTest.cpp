// Rebuilding meshes from topology symbol streams worked out by hand: an open
// triangle, two triangles sharing an edge (with several attribute records per
// vertex), a closed tetrahedron, a quad, a split reference; tori of many
// vertices written by a writer's rules; then damaged streams, which must fail
// cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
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

// Writes the symbol streams of a closed triangle mesh the way a writer does: it
// follows the rebuild step by step and, wherever the rebuild reads a symbol,
// emits the one that makes it grow the given mesh. Every vertex gets one
// attribute record. Triangles are corner triples with one winding throughout.
class Encoder {
public:
    explicit Encoder(const std::vector<std::array<int, 3>>& triangles) : _tris(triangles) {
        int vertices = 0;
        for (const auto& t : _tris)
            for (int v : t) vertices = std::max(vertices, v + 1);
        _decVertex.assign(static_cast<std::size_t>(vertices), -1);
        _made.assign(_tris.size(), false);
        // Around each vertex, triangle B follows A when B's corner after the
        // vertex is A's corner before it.
        std::map<std::pair<int, int>, int> byNextCorner;
        for (std::size_t t = 0; t < _tris.size(); ++t)
            for (int k = 0; k < 3; ++k) byNextCorner[{_tris[t][k], _tris[t][(k + 1) % 3]}] = static_cast<int>(t);
        _rings.resize(static_cast<std::size_t>(vertices));
        for (std::size_t t = 0; t < _tris.size(); ++t) {
            for (int k = 0; k < 3; ++k) {
                const int v = _tris[t][k];
                if (!_rings[v].empty()) continue;
                int at = static_cast<int>(t);
                do {
                    _rings[v].push_back(at);
                    at = byNextCorner.at({v, corner(at, v, -1)});
                } while (at != static_cast<int>(t));
            }
        }
    }

    // The streams, and the mesh the rebuild must give (vertices numbered in
    // the order the rebuild makes them).
    std::pair<TopologyStreams, std::vector<std::vector<std::uint32_t>>> run() {
        for (std::size_t t = 0; t < _tris.size(); ++t) {
            if (_made[t]) continue;
            const int p = newPolygon(static_cast<int>(t), 0);
            for (int i = 0; i < 3; ++i) readCorner(p, i);
            for (int f; (f = nextActive()) >= 0;) {
                completeVertex(f);
                _verts[f].finished = true;
            }
        }
        std::vector<std::vector<std::uint32_t>> expected;
        for (const Poly& p : _polys) {
            std::vector<std::uint32_t> corners;
            for (int k = 0; k < 3; ++k)
                corners.push_back(static_cast<std::uint32_t>(_decVertex[_tris[p.tri][(p.start + k) % 3]]));
            expected.push_back(corners);
        }
        return {_s, expected};
    }

private:
    struct Poly {
        int tri, start;
        std::array<int, 3> slots{-1, -1, -1};
    };
    struct Vert {
        int vertex, ringStart;
        std::vector<int> slots;
        int empty;
        bool finished = false;
    };

    // The corner of triangle t next to vertex v (step +1) or before it (-1).
    int corner(int t, int v, int step) const {
        for (int k = 0; k < 3; ++k)
            if (_tris[t][k] == v) return _tris[t][(k + 3 + step) % 3];
        return -1;
    }
    int ringIndex(int v, int t) const {
        const auto& ring = _rings[v];
        return static_cast<int>(std::find(ring.begin(), ring.end(), t) - ring.begin());
    }

    int newPolygon(int t, int start) {
        _s.valences.push_back(3);
        _s.groups.push_back(0);
        _s.flags.push_back(0);
        _made[t] = true;
        _polys.push_back({t, start});
        return static_cast<int>(_polys.size() - 1);
    }

    std::size_t context(int p) const {
        long n = 0, sum = 0;
        for (int f : _polys[p].slots) {
            if (f < 0) continue;
            ++n;
            sum += static_cast<long>(_verts[f].slots.size());
        }
        return sum < 6 * n ? 0 : sum == 6 * n ? 1 : 2;
    }

    void readCorner(int p, int i) {
        const Poly& poly = _polys[p];
        const int v = _tris[poly.tri][(poly.start + i) % 3];
        const std::size_t c = context(p);
        if (_decVertex[v] < 0) {
            const int degree = static_cast<int>(_rings[v].size());
            _s.degrees[c].push_back(degree);
            _s.masks[std::min(7, degree - 2)].push_back(1);
            if (degree >= 9) _s.maskHighParts.at(0).second.push_back(0);
            const int f = static_cast<int>(_verts.size());
            _verts.push_back({v, ringIndex(v, poly.tri), std::vector<int>(static_cast<std::size_t>(degree), -1), degree});
            _decVertex[v] = f;
            _verts[f].slots[0] = p;
            --_verts[f].empty;
            _polys[p].slots[i] = f;
            _active.push_back(f);
        } else {
            const int f = _decVertex[v];
            _s.degrees[c].push_back(0);
            const auto at = std::find(_active.begin(), _active.end(), f);
            ASSERT_NE(at, _active.end()) << "a split to a vertex no longer active";
            _s.splitFaces.push_back(static_cast<std::int32_t>(_active.end() - at));
            const int degree = static_cast<int>(_verts[f].slots.size());
            const int j = (ringIndex(v, poly.tri) - _verts[f].ringStart + degree) % degree;
            _s.splitPositions.push_back(j);
            _polys[p].slots[i] = f;
            attach(p, i, f, j);
        }
    }

    int findIn(const std::vector<int>& slots, int x) const {
        return static_cast<int>(std::find(slots.begin(), slots.end(), x) - slots.begin());
    }
    int findIn(const std::array<int, 3>& slots, int x) const {
        return static_cast<int>(std::find(slots.begin(), slots.end(), x) - slots.begin());
    }

    void attach(int p, int s, int f, int j) {
        Vert& v = _verts[f];
        const int degree = static_cast<int>(v.slots.size());
        if (v.slots[j] < 0) --v.empty;
        v.slots[j] = p;
        const int before = v.slots[(j + degree - 1) % degree];
        if (before >= 0 && _polys[p].slots[(s + 1) % 3] < 0)
            _polys[p].slots[(s + 1) % 3] = _polys[before].slots[(findIn(_polys[before].slots, f) + 2) % 3];
        const int after = v.slots[(j + 1) % degree];
        if (after >= 0 && _polys[p].slots[(s + 2) % 3] < 0)
            _polys[p].slots[(s + 2) % 3] = _polys[after].slots[(findIn(_polys[after].slots, f) + 1) % 3];
    }

    void completePolygon(int p, int j) {
        int previous = _polys[p].slots[0], position = j, i = 1;
        for (; i < 3; ++i) {
            const int g = _polys[p].slots[i];
            if (g < 0) break;
            const int dp = static_cast<int>(_verts[previous].slots.size());
            const int q = _verts[previous].slots[(position + dp - 1) % dp];
            if (q < 0) break;
            const int dg = static_cast<int>(_verts[g].slots.size());
            const int slot = (findIn(_verts[g].slots, q) + dg - 1) % dg;
            attach(p, i, g, slot);
            previous = g;
            position = slot;
        }
        const int forwardStop = i;
        previous = _polys[p].slots[0];
        position = j;
        for (i = 2; i >= forwardStop; --i) {
            const int g = _polys[p].slots[i];
            if (g < 0) break;
            const int dp = static_cast<int>(_verts[previous].slots.size());
            const int q = _verts[previous].slots[(position + 1) % dp];
            if (q < 0) break;
            const int dg = static_cast<int>(_verts[g].slots.size());
            const int slot = (findIn(_verts[g].slots, q) + 1) % dg;
            attach(p, i, g, slot);
            previous = g;
            position = slot;
        }
        for (int k = forwardStop; k <= i; ++k) readCorner(p, k);
    }

    void completeVertex(int f) {
        for (;;) {
            const int j = findIn(_verts[f].slots, -1);
            const int degree = static_cast<int>(_verts[f].slots.size());
            if (j == degree) return;
            const int v = _verts[f].vertex;
            const int t = _rings[v][(_verts[f].ringStart + j) % degree];
            const int p = newPolygon(t, findIn(_tris[t], v));
            _polys[p].slots[0] = f;
            attach(p, 0, f, j);
            completePolygon(p, j);
        }
    }

    // The writer's choice: the last 16 unfinished active vertices.
    int nextActive() {
        std::vector<int> kept;
        int best = -1;
        std::size_t live = 0;
        while (!_active.empty() && live < 16) {
            const int f = _active.back();
            _active.pop_back();
            if (_verts[f].finished) continue;
            ++live;
            kept.push_back(f);
            if (best < 0 || _verts[f].empty < _verts[best].empty) best = f;
        }
        _active.insert(_active.end(), kept.rbegin(), kept.rend());
        return best;
    }

    std::vector<std::array<int, 3>> _tris;
    std::vector<std::vector<int>> _rings;
    std::vector<int> _decVertex;
    std::vector<bool> _made;
    std::vector<Poly> _polys;
    std::vector<Vert> _verts;
    std::vector<int> _active;
    TopologyStreams _s = [] {
        TopologyStreams s;
        s.maskHighParts.emplace_back(30, std::vector<std::int32_t>{});
        return s;
    }();
};

// A torus of n x m quads, each split into two triangles: every vertex of degree
// 6, and the rebuild needs splits to close it (it has a hole through it).
std::vector<std::array<int, 3>> torus(int n, int m) {
    std::vector<std::array<int, 3>> tris;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            const int a = i * m + j, b = ((i + 1) % n) * m + j, c = ((i + 1) % n) * m + (j + 1) % m,
                      d = i * m + (j + 1) % m;
            tris.push_back({a, b, c});
            tris.push_back({a, c, d});
        }
    }
    return tris;
}

// Meshes large enough that finished vertices sit among the last 16 active ones:
// the next vertex is chosen among the last 16 unfinished ones, as writers do.
TEST(JtTopology, RebuildsWrittenMeshesOfManyVertices) {
    for (const auto& size : {std::pair<int, int>{3, 3}, {8, 12}, {24, 40}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        const auto written = Encoder(torus(size.first, size.second)).run();
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_FALSE(written.first.splitFaces.empty());
        const RebuiltMesh mesh = rebuild(written.first);
        EXPECT_EQ(polygons(mesh), written.second);
        EXPECT_EQ(mesh.vertexCount, static_cast<std::size_t>(size.first * size.second));
    }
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
