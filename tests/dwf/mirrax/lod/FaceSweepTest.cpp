// The sweep on its own: simple polygons, with and without holes, are resolved by it (not by
// the ear-cutting fallback of FaceTriangulator) and covered exactly, wound like the face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dwf/mirrax/lod/FaceSweep.h"

namespace {

using Point = std::pair<double, double>;
using lodsweep::Corner;

// Holds what sweep returned and how many triangles it produced, so each case can check both.
struct Outcome {
    int result = 0;
    size_t triangles = 0;
};

// Sweeps the loops and checks coverage and winding.
Outcome sweep_and_check(const std::vector<std::vector<Point>>& loops) {
    // corners is sized up front, and each inner vector is fully filled before any pointer into it
    // is taken, so the pointers in rings and by_index stay valid while sweep runs.
    std::vector<std::vector<Corner>> corners(loops.size());
    std::vector<std::vector<const Corner*>> rings(loops.size());
    // next numbers the corners across all loops in order; this is the index sweep writes into its
    // triangles, and by_index maps it back to the corner.
    int next = 0;
    double face_area = 0, outer = 0;
    for (size_t k = 0; k < loops.size(); ++k) {
        for (const Point& p : loops[k]) corners[k].push_back({p.first, p.second, next++});
        double area = 0;
        // Shoelace sum: twice the signed area. The outer loop's sign is the winding every triangle
        // must share. For the counter-clockwise 2×1 square the sum is +4, giving an area of 2.
        for (size_t i = 0, j = loops[k].size() - 1; i < loops[k].size(); j = i++)
            area += corners[k][j].u * corners[k][i].v - corners[k][i].u * corners[k][j].v;
        if (k == 0) outer = area;
        // Holes subtract their absolute area whatever their winding, so a 4×4 square with a 2×2
        // hole has an area of 16 - 4 = 12.
        face_area += (k == 0 ? 1 : -1) * std::fabs(area / 2);
        for (const Corner& c : corners[k]) rings[k].push_back(&c);
    }
    std::vector<const Corner*> by_index;
    for (const auto& loop : corners)
        for (const Corner& c : loop) by_index.push_back(&c);
    std::vector<std::array<int, 3>> made;
    Outcome out;
    out.result = lodsweep::sweep(rings, made);
    out.triangles = made.size();
    double covered = 0;
    for (const auto& t : made) {
        const Corner *a = by_index[t[0]], *b = by_index[t[1]], *c = by_index[t[2]];
        // Cross product of ab and ac: positive when a, b, c turn counter-clockwise, and half of it
        // is the triangle's area.
        const double turn = (b->u - a->u) * (c->v - a->v) - (b->v - a->v) * (c->u - a->u);
        EXPECT_GT(turn * outer, 0) << "a triangle without area or wound against the face";
        covered += std::fabs(turn) / 2;
    }
    // Overlapping triangles or gaps would make the summed area differ from the face's. The
    // tolerance scales with the area once the area exceeds 1.
    EXPECT_NEAR(covered, face_area, 1e-9 * std::max(1.0, face_area));
    return out;
}

TEST(FaceSweep, SimplePolygonsAreSweptAndCoveredExactly) {
    struct Case {
        const char* what;
        std::vector<std::vector<Point>> loops;
        size_t triangles;
    };
    // Expected counts follow corners + 2 × holes - 2: the comb's 12 corners give 10, and the
    // square with one hole gives 8 + 2 - 2 = 8. A count of 0 checks coverage only.
    const std::vector<Case> cases = {
        {"square", {{{0, 0}, {2, 0}, {2, 1}, {0, 1}}}, 2},
        {"clockwise square", {{{0, 0}, {0, 1}, {2, 1}, {2, 0}}}, 2},
        {"diamond", {{{1, 0}, {2, 1}, {1, 2}, {0, 1}}}, 2},
        {"hexagon", {{{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}, {-1, 1}}}, 4},
        {"L shape", {{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}}, 4},
        {"comb", {{{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}}, 10},
        {"V", {{{0, 3}, {1, 0}, {2, 3}, {1, 1}}}, 2},
        // (1,2), (2,2) and (3,2) lie on one line: 7 triangles with area, not 8.
        {"notched from below", {{{0, 0}, {1, 0}, {1, 2}, {2, 1}, {3, 2}, {3, 0}, {4, 0}, {4, 3}, {2, 2}, {0, 3}}}, 7},
        {"four-pointed star", {{{0, -1}, {0.3, -0.3}, {1, 0}, {0.3, 0.3}, {0, 1}, {-0.3, 0.3}, {-1, 0}, {-0.3, -0.3}}}, 6},
        {"square hole", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}, 8},
        {"hole wound like the outline", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}}, 8},
        {"diamond hole", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{2, 1}, {1, 2}, {2, 3}, {3, 2}}}, 8},
        {"two holes side by side",
         {{{0, 0}, {9, 0}, {9, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}, {{5, 1}, {5, 3}, {8, 2}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out = sweep_and_check(c.loops);
        // Every case must report 1; coverage and winding were already checked inside
        // sweep_and_check.
        EXPECT_EQ(out.result, 1);
        if (c.triangles) {
            EXPECT_EQ(out.triangles, c.triangles);
        }
    }
}

TEST(FaceSweep, RandomSimplePolygonsWithAndWithoutHolesAreSwept) {
    // A fixed seed makes every round repeatable, so a failing round number leads back to one
    // polygon.
    std::mt19937 random(5);
    auto turn = [](Point a, Point b, Point p) {
        return (b.first - a.first) * (p.second - a.second) - (b.second - a.second) * (p.first - a.first);
    };
    int swept = 0;
    for (int round = 0; round < 3000; ++round) {
        // Each loop has 3 to 42 corners; sorting the angles around the origin gives a star-shaped
        // loop before rounding.
        const int n = 3 + static_cast<int>(random() % 40);
        std::vector<double> angles(n);
        for (double& a : angles) a = std::uniform_real_distribution<double>(0, 2 * M_PI)(random);
        std::sort(angles.begin(), angles.end());
        std::vector<Point> c;
        for (double a : angles) {
            const double r = std::uniform_real_distribution<double>(0.3, 1)(random);
            // Rounding to whole units within roughly -16..16 makes repeated and collinear corners
            // likely; the steps below remove or reject them.
            c.push_back({std::round(16 * r * std::cos(a)), std::round(16 * r * std::sin(a))});
        }
        c.erase(std::unique(c.begin(), c.end()), c.end());
        while (c.size() > 1 && c.front() == c.back()) c.pop_back();
        const size_t m = c.size();
        if (m < 3) continue;
        // Only simple outlines without straight corners: no two edges meet but neighbours.
        bool simple = true;
        for (size_t i = 0; i < m && simple; ++i) {
            // A zero turn at a corner means it lies on the line through its neighbours, and such
            // outlines are excluded.
            if (turn(c[(i + m - 1) % m], c[i], c[(i + 1) % m]) == 0) simple = false;
            for (size_t j = i + 2; j < m && simple; ++j) {
                // The first and last edges share a corner, so they count as neighbours too.
                if (i == 0 && j == m - 1) continue;
                const Point a = c[i], b = c[(i + 1) % m], d = c[j], e = c[(j + 1) % m];
                const double d1 = turn(a, b, d), d2 = turn(a, b, e), d3 = turn(d, e, a), d4 = turn(d, e, b);
                // Any touch (a zero turn) or proper crossing between non-adjacent edges rejects
                // the loop.
                if (d1 == 0 || d2 == 0 || d3 == 0 || d4 == 0 || ((d1 > 0) != (d2 > 0) && (d3 > 0) != (d4 > 0)))
                    simple = false;
            }
        }
        if (!simple) continue;
        std::vector<std::vector<Point>> loops = {c};
        if (round % 2) {
            // A small square or diamond hole, kept only when it lies clear inside.
            const double x = static_cast<int>(random() % 5) - 2, y = static_cast<int>(random() % 5) - 2;
            // The hole's half-size is 1 or 2.
            const double s = 1 + random() % 2;
            // Both hole shapes are listed clockwise, the opposite of the outline built from
            // increasing angles.
            std::vector<Point> hole = {{x - s, y - s}, {x - s, y + s}, {x + s, y + s}, {x + s, y - s}};
            if (random() % 2) hole = {{x, y - s}, {x - s, y}, {x, y + s}, {x + s, y}};
            // Even-odd ray test: it counts the outline edges crossed by a ray from p towards +u,
            // and an odd count means inside.
            auto inside = [&](Point p) {
                bool in = false;
                for (size_t i = 0, j = m - 1; i < m; j = i++)
                    if ((c[i].second > p.second) != (c[j].second > p.second) &&
                        p.first < (c[j].first - c[i].first) * (p.second - c[i].second) / (c[j].second - c[i].second) +
                                      c[i].first)
                        in = !in;
                return in;
            };
            bool clear = true;
            // Every hole corner must lie inside, and no hole edge may touch or cross an outline
            // edge; together these keep the whole hole within the outline.
            for (const Point& q : hole) clear = clear && inside(q);
            for (size_t i = 0; i < m && clear; ++i)
                for (size_t j = 0; j < hole.size() && clear; ++j) {
                    const Point a = c[i], b = c[(i + 1) % m], d = hole[j], e = hole[(j + 1) % hole.size()];
                    const double d1 = turn(a, b, d), d2 = turn(a, b, e), d3 = turn(d, e, a), d4 = turn(d, e, b);
                    if (d1 == 0 || d2 == 0 || d3 == 0 || d4 == 0 || ((d1 > 0) != (d2 > 0) && (d3 > 0) != (d4 > 0)))
                        clear = false;
                }
            if (!clear) continue;
            loops.push_back(hole);
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(sweep_and_check(loops).result, 1);
        ++swept;
    }
    // At least 300 of the 3000 rounds must survive the filters, so the test cannot pass by
    // skipping nearly everything.
    EXPECT_GT(swept, 300);
}

TEST(FaceSweep, FlatOrEmptyLoopsGiveNothing) {
    std::vector<std::array<int, 3>> made;
    // No loops at all give a result of 0.
    EXPECT_EQ(lodsweep::sweep({}, made), 0);
    const Corner a{0, 0, 0}, b{1, 0, 1}, c{2, 0, 2};
    // Three corners on one line enclose no area: the result is 0 and no triangles are made.
    EXPECT_EQ(lodsweep::sweep({{&a, &b, &c}}, made), 0);
    EXPECT_TRUE(made.empty());
}

}  // namespace
