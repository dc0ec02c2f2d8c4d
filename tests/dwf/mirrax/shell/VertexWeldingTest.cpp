#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "dwf/mirrax/shell/VertexWelding.h"

namespace {

struct WeldResult {
    int ok = 0;
    int point_count = -1;
    std::vector<float> points;
    int face_length = -1;
    std::vector<int> faces;
    std::vector<int> vertex_map;
    std::vector<int> face_map;
};

int count_faces(const std::vector<int>& faces) {
    int n = 0;
    for (size_t pos = 0; pos < faces.size(); pos += 1 + std::abs(faces[pos]))
        ++n;
    return n;
}

WeldResult weld(const std::vector<float>& points, const std::vector<int>& faces, double tolerance,
                bool only_referenced = false, const std::vector<float>* normals = nullptr,
                double angle = 0.1) {
    WeldResult r;
    const int n = static_cast<int>(points.size() / 3);
    r.points.assign(points.size(), -999.0f);
    r.faces.assign(faces.size(), -999);
    r.vertex_map.assign(n, -999);
    r.face_map.assign(count_faces(faces), -999);
    r.ok = WeldShellVertices(n, points.data(), normals ? normals->data() : nullptr, 0, nullptr,
                             static_cast<int>(faces.size()), faces.data(), nullptr, tolerance,
                             angle, 0.0, only_referenced, &r.point_count, r.points.data(),
                             &r.face_length, r.faces.data(), r.vertex_map.data(),
                             r.face_map.data());
    r.points.resize(3 * static_cast<size_t>(std::max(r.point_count, 0)));
    r.faces.resize(std::max(r.face_length, 0));
    return r;
}

std::array<float, 3> at(const std::vector<float>& p, int i) { return {p[3 * i], p[3 * i + 1], p[3 * i + 2]}; }

// Every kept face, read through the new points, shows the input face's corner positions with
// consecutive repeats (cyclically) removed; dropped faces had fewer than three such corners.
void expect_same_geometry(const std::vector<int>& faces,
                          const WeldResult& r) {
    size_t out = 0;
    int face = 0;
    for (size_t pos = 0; pos < faces.size(); ++face) {
        const int count = faces[pos], corners = std::abs(count);
        std::vector<std::array<float, 3>> expected;
        for (int k = 0; k < corners; ++k) {
            const auto p = at(r.points, r.vertex_map[faces[pos + 1 + k]]);
            const auto& last = corners ? at(r.points, r.vertex_map[faces[pos + corners]]) : p;
            if ((expected.empty() && p != last) || (!expected.empty() && p != expected.back()))
                expected.push_back(p);
        }
        pos += 1 + corners;
        if (expected.size() < 3) {
            EXPECT_EQ(-1, r.face_map[face]);
            continue;
        }
        ASSERT_LT(out, r.faces.size());
        EXPECT_EQ(count < 0 ? -static_cast<int>(expected.size()) : static_cast<int>(expected.size()),
                  r.faces[out]);
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(expected[k], at(r.points, r.faces[out + 1 + k]));
        out += 1 + expected.size();
    }
    EXPECT_EQ(out, r.faces.size());
}

// Exact duplicates only, against an all-pairs model, on clouds full of equal coordinate sums
// (permuted coordinates) so that the sweep window holds many non-matching points.
TEST(VertexWelding, ZeroToleranceMergesExactlyTheEqualPoints) {
    std::mt19937 rng(17);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::array<float, 3>> distinct;
        for (int i = 0; i < 30; ++i) {
            std::array<float, 3> p = {float(rng() % 5), float(rng() % 5), float(rng() % 5)};
            distinct.push_back(p);
            std::swap(p[0], p[2]);
            distinct.push_back(p);
        }
        std::vector<float> points;
        for (int i = 0; i < 200; ++i) {
            const auto& p = distinct[rng() % distinct.size()];
            points.insert(points.end(), p.begin(), p.end());
        }
        std::vector<int> faces;
        for (int f = 0; f < 60; ++f) {
            const int corners = 3 + static_cast<int>(rng() % 3);
            faces.push_back(f % 7 == 6 ? -corners : corners);
            for (int k = 0; k < corners; ++k)
                faces.push_back(static_cast<int>(rng() % 200));
        }
        const WeldResult r = weld(points, faces, 0.0);
        ASSERT_EQ(1, r.ok);
        for (int a = 0; a < 200; ++a)
            for (int b = 0; b < 200; ++b)
                ASSERT_EQ(at(points, a) == at(points, b), r.vertex_map[a] == r.vertex_map[b])
                    << a << " " << b;
        for (int a = 0; a < 200; ++a)
            EXPECT_EQ(at(points, a), at(r.points, r.vertex_map[a]));
        expect_same_geometry(faces, r);
    }
}

// Well-separated jittered clusters come back as exactly those clusters.
TEST(VertexWelding, NearPointsWithinTheToleranceMerge) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
    const double t = 0.1;
    std::vector<float> points;
    std::vector<int> centre;
    for (int i = 0; i < 400; ++i) {
        const int c = static_cast<int>(rng() % 60);
        centre.push_back(c);
        // Centres 1 apart along a diagonal-free lattice: other clusters are far beyond t.
        points.push_back(float(c % 4) + jitter(rng));
        points.push_back(float((c / 4) % 5) + jitter(rng));
        points.push_back(float(c / 20) + jitter(rng));
    }
    const WeldResult r = weld(points, {}, t);
    ASSERT_EQ(1, r.ok);
    for (int a = 0; a < 400; ++a)
        for (int b = 0; b < 400; ++b)
            ASSERT_EQ(centre[a] == centre[b], r.vertex_map[a] == r.vertex_map[b]);
    EXPECT_EQ(0, r.face_length);
}

// Merged pairs always pass the test, whatever the cloud.
TEST(VertexWelding, EveryMergedPairIsWithinTolerance) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(0.0f, 1.0f);
    std::vector<float> points(3 * 500);
    for (float& v : points)
        v = coord(rng);
    const double t = 0.08;
    const WeldResult r = weld(points, {}, t);
    ASSERT_EQ(1, r.ok);
    EXPECT_LT(r.point_count, 500);
    for (int a = 0; a < 500; ++a)
        for (int b = a + 1; b < 500; ++b)
            if (r.vertex_map[a] == r.vertex_map[b]) {
                ASSERT_EQ(1, weld_default_match(points.data(), nullptr, 0, nullptr, a, b, t * t, 0, 0));
            }
}

TEST(VertexWelding, Cases) {
    // Two quads sharing an edge through duplicated vertices: one shared edge afterwards.
    {
        const std::vector<float> p = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,
                                      1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0};
        const WeldResult r = weld(p, {4, 0, 1, 2, 3, 4, 4, 5, 6, 7}, 0.0);
        EXPECT_EQ(6, r.point_count);
        EXPECT_EQ(r.vertex_map[1], r.vertex_map[4]);
        EXPECT_EQ(r.vertex_map[2], r.vertex_map[7]);
        EXPECT_EQ((std::vector<int>{0, 1}), r.face_map);
    }
    // A triangle whose corners weld into two points is dropped; later faces renumbered; a
    // hole keeps its sign.
    {
        const std::vector<float> p = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5};
        const WeldResult r = weld(p, {3, 0, 1, 2, 3, 0, 2, 3, -3, 2, 3, 4}, 0.0);
        EXPECT_EQ((std::vector<int>{-1, 0, 1}), r.face_map);
        ASSERT_EQ(8, r.face_length);
        EXPECT_EQ(3, r.faces[0]);
        EXPECT_EQ(-3, r.faces[4]);
    }
    // Relative tolerance -1: within a tenth of the shortest edge (1) merges, beyond it not.
    {
        const std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0.05f, 0, 0, 0, 0.3f, 0};
        const WeldResult r = weld(p, {3, 0, 1, 2}, -1.0);
        EXPECT_EQ(r.vertex_map[0], r.vertex_map[3]);
        EXPECT_NE(r.vertex_map[0], r.vertex_map[4]);
    }
    // Relative tolerance with no edge at all: the squared tolerance is 1e30 x 0.01.
    {
        const std::vector<float> p = {0, 0, 0, 1e13f, 0, 0, 1e15f, 0, 0};
        const WeldResult r = weld(p, {}, -1.0);
        EXPECT_EQ(r.vertex_map[0], r.vertex_map[1]);
        EXPECT_NE(r.vertex_map[0], r.vertex_map[2]);
    }
    // Only referenced vertices survive.
    {
        const std::vector<float> p = {0, 0, 0, 9, 9, 9, 1, 0, 0, 0, 1, 0};
        const WeldResult r = weld(p, {3, 0, 2, 3}, 0.0, true);
        EXPECT_EQ(3, r.point_count);
        EXPECT_EQ(-1, r.vertex_map[1]);
    }
    // A chain a - b - c: b is within reach of a and c, c is not within reach of a: c stays out.
    {
        const std::vector<float> p = {0, 0, 0, 0.08f, 0, 0, 0.16f, 0, 0};
        const WeldResult r = weld(p, {}, 0.1);
        EXPECT_EQ(r.vertex_map[0], r.vertex_map[1]);
        EXPECT_NE(r.vertex_map[0], r.vertex_map[2]);
    }
    // Coincident points whose normals differ by more than the angle stay apart.
    {
        const std::vector<float> p = {1, 2, 3, 1, 2, 3, 1, 2, 3};
        const std::vector<float> nrm = {0, 0, 1, 0, 0, -1, 0, 0.05f, 0.99875f};
        const WeldResult r = weld(p, {}, 0.0, false, &nrm, 0.1);
        EXPECT_NE(r.vertex_map[0], r.vertex_map[1]);
        EXPECT_EQ(r.vertex_map[0], r.vertex_map[2]);
    }
    // Empty input, and a face list that runs past its end or names a missing vertex.
    {
        const WeldResult empty = weld({}, {}, 0.0);
        EXPECT_EQ(1, empty.ok);
        EXPECT_EQ(0, empty.point_count);
        EXPECT_EQ(0, empty.face_length);
        const std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        EXPECT_EQ(0, weld(p, {4, 0, 1, 2}, 0.0).ok);
        EXPECT_EQ(0, weld(p, {3, 0, 1, 3}, 0.0).ok);
        EXPECT_EQ(0, weld(p, {3, 0, -1, 2}, 0.0).ok);
    }
}

}  // namespace
