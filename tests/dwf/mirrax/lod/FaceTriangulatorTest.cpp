/*
 * Tests FaceTriangulator on planar faces built in one of three coordinate planes. A Face holds xyz
 * points and a face list in which each loop is a count followed by point indices, with a negative
 * count for a hole. run hands both to the triangulator, with collect as the callback that gathers
 * the triangles. expect_covers then checks, in the face's own plane, that only the face's corners
 * appear, that each triangle has area and is wound like the outer loop, and that the triangle
 * areas add up to the face's area. Further cases cover degenerate and crossing input and random
 * star-shaped loops filtered by a local simplicity test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "dwf/mirrax/lod/FaceTriangulator.h"

namespace {

// Gathers the triangles passed to collect through its user data pointer.
struct Triangles {
    std::vector<std::array<int, 3>> list;
};

// Callback given to FaceTriangulator: its second argument must be 0 on every call, and the three
// corner indices are appended.
void collect(void* user_data, int zero, int a, int b, int c) {
    EXPECT_EQ(zero, 0);
    static_cast<Triangles*>(user_data)->list.push_back({a, b, c});
}

// A planar test face: 2D corners (u, v) placed in 3D by dropping one axis.
struct Face {
    std::vector<float> points;  // xyz
    std::vector<int> list;      // HSF stretch: outer loop, then holes

    // Maps (u, v) onto the two axes of the chosen plane, fixes the third axis at 0.25, and returns
    // the new point's index. For plane 1, (u, v) = (2, 3) becomes (3, 0.25, 2).
    int add_point(double u, double v, int plane) {
        // plane 2: (x, y) = (u, v); 0: (y, z); 1: (z, x)
        float p[3] = {0.25f, 0.25f, 0.25f};
        const int ua = plane == 0 ? 1 : (plane == 1 ? 2 : 0);
        const int va = plane == 0 ? 2 : (plane == 1 ? 0 : 1);
        p[ua] = static_cast<float>(u);
        p[va] = static_cast<float>(v);
        points.insert(points.end(), p, p + 3);
        return static_cast<int>(points.size() / 3) - 1;
    }
    void loop(const std::vector<std::pair<double, double>>& corners, bool hole, int plane = 2) {
        // The count goes first, negated for a hole, followed by the indices of newly added points,
        // so corners are numbered in the order the loops are added.
        list.push_back(hole ? -static_cast<int>(corners.size()) : static_cast<int>(corners.size()));
        for (const auto& c : corners) list.push_back(add_point(c.first, c.second, plane));
    }
};

// Signed area of a loop of point indices in the (u, v) projection.
double shoelace(const std::vector<float>& pts, const int* idx, int n, int ua, int va) {
    double area = 0;
    // Pairs each corner with the one before it, starting from the last, so the loop closes.
    for (int i = 0, j = n - 1; i < n; j = i++)
        area += pts[3 * idx[j] + ua] * pts[3 * idx[i] + va] - pts[3 * idx[i] + ua] * pts[3 * idx[j] + va];
    return area / 2;
}

// Area of the face (outer loop minus holes) and the triangles' signed areas, both in the
// face's own plane, and a check that only the face's corners were used.
void expect_covers(const Face& f, const Triangles& t, int plane, double tolerance = 1e-6) {
    // Uses the same axis choice as add_point, so areas are measured in the plane the face was
    // built in.
    const int ua = plane == 0 ? 1 : (plane == 1 ? 2 : 0);
    const int va = plane == 0 ? 2 : (plane == 1 ? 0 : 1);
    double face_area = 0;
    double outer_sign = 0;
    std::set<int> corners;
    // Walks the list loop by loop: each entry's absolute value is that loop's corner count, and
    // the next loop starts count + 1 entries later.
    for (size_t at = 0; at < f.list.size();) {
        const int n = std::abs(f.list[at]);
        double a = std::fabs(shoelace(f.points, &f.list[at + 1], n, ua, va));
        // Only the first loop sets the winding that every triangle must share.
        if (at == 0) outer_sign = shoelace(f.points, &f.list[at + 1], n, ua, va) > 0 ? 1 : -1;
        // Loops with a negative count are holes, and their area is subtracted.
        face_area += f.list[at] > 0 ? a : -a;
        for (int k = 1; k <= n; ++k) corners.insert(f.list[at + k]);
        at += n + 1;
    }
    double sum = 0;
    for (const auto& tri : t.list) {
        for (int c : tri) EXPECT_TRUE(corners.count(c)) << "corner " << c << " is not the face's";
        const double a = shoelace(f.points, tri.data(), 3, ua, va);
        // A triangle wound the other way or with zero area fails here, before its area is added to
        // the sum.
        EXPECT_GT(a * outer_sign, 0) << "a triangle without area or wound against the face";
        sum += std::fabs(a);
    }
    // Overlaps or gaps would make the sum differ from the face's area; the tolerance grows with
    // the area once the area exceeds 1.
    EXPECT_NEAR(sum, face_area, tolerance * std::max(1.0, face_area));
}

int run(const Face& f, Triangles& t, const float* normal = nullptr) {
    // The point count is the number of xyz triples, and the list is passed as begin and end
    // pointers.
    return FaceTriangulator(f.points.data(), static_cast<int>(f.points.size() / 3), normal, f.list.data(),
                            f.list.data() + f.list.size(), collect, &t);
}

TEST(FaceTriangulator, ATriangleIsHandedOutAsItIs) {
    Face f;
    f.loop({{0, 0}, {0, 1}, {1, 0}}, false);
    Triangles t;
    EXPECT_EQ(run(f, t), 1);
    ASSERT_EQ(t.list.size(), 1u);
    // A single triangle comes back with its own indices in their given order.
    EXPECT_EQ(t.list[0], (std::array<int, 3>{0, 1, 2}));
}

TEST(FaceTriangulator, PolygonsAreCoveredExactlyInTheirOwnPlane) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::pair<double, double>>> loops;  // outer, then holes
        size_t triangles;                                           // 0: any count
    };
    // Where counts are given they follow corners + 2 × holes - 2; for example, the square with a
    // square hole gives 8 + 2 - 2 = 8. The bridge, collinear, spike and self-touching cases use 0,
    // so only their coverage is checked.
    const std::vector<Case> cases = {
        {"convex quadrilateral", {{{0, 0}, {2, 0}, {2, 1}, {0, 1}}}, 2},
        {"clockwise quadrilateral", {{{0, 0}, {0, 1}, {2, 1}, {2, 0}}}, 2},
        {"convex hexagon", {{{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}, {-1, 1}}}, 4},
        {"L shape", {{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}}, 4},
        {"comb", {{{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}}, 10},
        {"square with a square hole", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}, 8},
        {"hole wound like the outline", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}}, 8},
        {"two holes", {{{0, 0}, {9, 0}, {9, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}, {{5, 1}, {5, 3}, {8, 2}}}, 0},
        {"hole touching nothing but a concave outline",
         {{{0, 0}, {6, 0}, {6, 6}, {3, 3}, {0, 6}}, {{1, 1}, {1, 2}, {2, 2}, {2, 1}}}, 0},
        // One loop reaching the hole through a bridge: out along the bridge, around the
        // hole the other way, back along the bridge (coincident edges).
        {"holed by a bridge",
         {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 2}, {1, 2}, {1, 3}, {3, 3}, {3, 1}, {1, 1}, {1, 2}, {0, 2}}}, 0},
        {"collinear corners on the edges", {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}}, 0},
        {"repeated corner", {{{0, 0}, {2, 0}, {2, 0}, {2, 1}, {0, 1}}}, 2},
        {"spike", {{{0, 0}, {2, 0}, {2, 1}, {3, 1}, {2, 1}, {0, 1}}}, 0},
        {"self-touching at one corner", {{{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}}, 0},
    };
    // Every case runs in all three planes, so the triangulator's choice of projection is exercised
    // for each axis.
    for (int plane = 0; plane < 3; ++plane)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", plane " + std::to_string(plane));
            Face f;
            for (size_t k = 0; k < c.loops.size(); ++k) f.loop(c.loops[k], k > 0, plane);
            Triangles t;
            EXPECT_EQ(run(f, t), 1);
            if (c.triangles) {
                EXPECT_EQ(t.list.size(), c.triangles);
            }
            expect_covers(f, t, plane);
        }
}

TEST(FaceTriangulator, AGivenNormalChoosesTheProjection) {
    // A long thin face in the y-z plane: the extents alone would drop x too, but the normal
    // says so regardless of shape.
    Face f;
    f.loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, 0);
    // The normal lies mostly along x, the axis the (y, z) square was built without, plus a small y
    // part, so it is not exactly perpendicular to the face; coverage is still checked in (y, z).
    const float normal[3] = {-1, 0.1f, 0};
    Triangles t;
    EXPECT_EQ(run(f, t, normal), 1);
    expect_covers(f, t, 0);
}

TEST(FaceTriangulator, DegenerateFacesAreRefusedWithoutHarm) {
    struct Case {
        const char* what;
        std::vector<float> points;
        std::vector<int> list;
    };
    // A unit square at z = 0 and four points on the x axis serve as the point sets for most cases.
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<float> line = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    // Every case must return 0 and hand out no triangle. The cases cover too few corners, no area,
    // indices outside the points, counts running past the list, and corners that are NaN or
    // infinite.
    const std::vector<Case> cases = {
        {"two corners", square, {2, 0, 1}},
        {"no corners", square, {0}},
        {"all on one line", line, {4, 0, 1, 2, 3}},
        {"all at one point", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {4, 0, 1, 2, 3}},
        {"index beyond the points", square, {4, 0, 1, 2, 9}},
        {"negative index", square, {4, 0, -1, 2, 3}},
        {"count beyond the list", square, {6, 0, 1, 2, 3}},
        {"hole beyond the list", square, {4, 0, 1, 2, 3, -3, 0, 1}},
        {"triangle with a NaN corner", {0, 0, 0, 1, 0, 0, 0, NAN, 0}, {3, 0, 1, 2}},
        {"square with an infinite corner", {0, 0, 0, 1, 0, 0, INFINITY, 1, 0, 0, 1, 0}, {4, 0, 1, 2, 3}},
        {"hole with a NaN corner",
         {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 1, 1, 0, 2, 1, 0, NAN, 2, 0},
         {4, 0, 1, 2, 3, -3, 4, 6, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Triangles t;
        EXPECT_EQ(FaceTriangulator(c.points.data(), static_cast<int>(c.points.size() / 3), nullptr, c.list.data(),
                                   c.list.data() + c.list.size(), collect, &t),
                  0);
        EXPECT_TRUE(t.list.empty());
    }
}

TEST(FaceTriangulator, CrossingLoopsEndWithoutReachingOutside) {
    // A bow tie, a pentagram and a hole crossing the outline: the result is the
    // triangulator's to choose, but every corner handed out is the face's and it ends.
    const std::vector<std::vector<std::pair<double, double>>> shapes = {
        {{0, 0}, {2, 2}, {2, 0}, {0, 2}},
        {{0, 3}, {2, -3}, {-3, 1}, {3, 1}, {-2, -3}},
    };
    for (const auto& shape : shapes) {
        Face f;
        f.loop(shape, false);
        Triangles t;
        // The return value is not checked; the only requirements are that the call ends and that
        // every index belongs to the loop.
        run(f, t);
        for (const auto& tri : t.list)
            for (int c : tri) EXPECT_LT(c, static_cast<int>(shape.size()));
    }
    Face crossing;
    crossing.loop({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, false);
    // The hole spans x = 3 to 6, so it crosses the outline's edge at x = 4. Its corners are
    // indices 4 to 7, so every handed-out index must stay below 8.
    crossing.loop({{3, 1}, {3, 3}, {6, 3}, {6, 1}}, true);
    Triangles t;
    run(crossing, t);
    for (const auto& tri : t.list)
        for (int c : tri) EXPECT_LT(c, 8);
}

using Corner = std::pair<double, double>;

// Twice the signed area of a, b, c: positive for a left turn and zero when the three points are
// collinear.
double turn(const Corner& a, const Corner& b, const Corner& c) {
    return (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
}

// Whether p lies in the bounding box of a and b; it is only used for points already known to be
// collinear with them.
bool between(const Corner& a, const Corner& b, const Corner& p) {
    return std::min(a.first, b.first) <= p.first && p.first <= std::max(a.first, b.first) &&
           std::min(a.second, b.second) <= p.second && p.second <= std::max(a.second, b.second);
}

// True for a proper crossing, where each segment's ends lie strictly on opposite sides of the
// other, or when an end of one segment lies on the other.
bool segments_meet(const Corner& a, const Corner& b, const Corner& c, const Corner& d) {
    const double d1 = turn(a, b, c), d2 = turn(a, b, d), d3 = turn(c, d, a), d4 = turn(c, d, b);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    return (d1 == 0 && between(a, b, c)) || (d2 == 0 && between(a, b, d)) || (d3 == 0 && between(c, d, a)) ||
           (d4 == 0 && between(c, d, b));
}

// No two edges meet except neighbours at their shared corner (and those only there).
bool simple(const std::vector<Corner>& loop) {
    const size_t n = loop.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const Corner &a = loop[i], &b = loop[(i + 1) % n], &c = loop[j], &d = loop[(j + 1) % n];
            // Neighbouring edges always share a corner, so only folding back is checked for them,
            // not whether they meet.
            if (j == i + 1 || (i == 0 && j == n - 1)) {
                // Neighbours: folding back along each other is not simple.
                const Corner& shared = j == i + 1 ? b : a;
                const Corner& p = j == i + 1 ? a : b;
                const Corner& q = j == i + 1 ? d : c;
                // Collinear with a positive dot product from the shared corner means q lies back
                // along the edge towards p. In the spike (2,1), (3,1), (2,1), the shared corner is
                // (3,1), the turn is 0 and the dot product is 1, so the loop is not simple.
                if (turn(p, shared, q) == 0 && ((q.first - shared.first) * (p.first - shared.first) +
                                                    (q.second - shared.second) * (p.second - shared.second)) > 0)
                    return false;
                continue;
            }
            // Any other pair of edges must not meet at all.
            if (segments_meet(a, b, c, d)) return false;
        }
    return true;
}

TEST(FaceTriangulator, RandomStarShapedPolygonsAreCovered) {
    // A fixed seed makes every round repeatable.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        // There are 3 to 62 angles, and duplicates are removed so no two corners share a
        // direction.
        const int n = 3 + static_cast<int>(random() % 60);
        std::vector<double> angles(n);
        for (double& a : angles) a = std::uniform_real_distribution<double>(0, 2 * M_PI)(random);
        std::sort(angles.begin(), angles.end());
        angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
        if (angles.size() < 3) continue;
        std::vector<std::pair<double, double>> corners;
        for (double a : angles) {
            const double r = std::uniform_real_distribution<double>(0.2, 1.0)(random);
            // Coarse coordinates make collinear and repeated corners likely.
            corners.push_back({std::round(64 * r * std::cos(a)) / 64, std::round(64 * r * std::sin(a)) / 64});
        }
        // Rounding may fold a corner back over its neighbours; such loops are not simple.
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        while (corners.size() > 1 && corners.front() == corners.back()) corners.pop_back();
        // Loops that rounding left too short or not simple are skipped, because the coverage check
        // assumes a simple loop.
        if (corners.size() < 3 || !simple(corners)) continue;
        Face f;
        f.loop(corners, false);
        Triangles t;
        SCOPED_TRACE(round);
        // The triangulator may decline a loop; the result is checked for coverage in the (x, y)
        // plane only when it reports 1.
        if (run(f, t) == 1) expect_covers(f, t, 2);
    }
}

}  // namespace
