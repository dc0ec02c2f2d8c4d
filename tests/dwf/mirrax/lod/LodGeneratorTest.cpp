#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "dwf/mirrax/lod/LodGenerator.h"
#include "dwf/mirrax/lod/MeshTestSupport.h"

using lodtest::Mesh;

namespace {

int faces_in(const int* list, int length) {
    int faces = 0;
    for (int at = 0; at < length; at += 1 + std::abs(list[at]))
        if (list[at] > 0) ++faces;
    return faces;
}

void expect_indices_in_range(const LodLevel* level, int points) {
    for (int at = 0; at < level->face_list_length; at += 1 + std::abs(level->face_list[at])) {
        ASSERT_LE(at + std::abs(level->face_list[at]), level->face_list_length - 1);
        for (int k = 1; k <= std::abs(level->face_list[at]); ++k) {
            EXPECT_GE(level->face_list[at + k], 0);
            EXPECT_LT(level->face_list[at + k], points);
        }
    }
}

// A dense mesh with duplicated points along its seams: an 8 × 8 grid of quads, each quad
// with corners of its own.
Mesh quad_soup(int n, std::vector<int>& quads) {
    Mesh m;
    quads.clear();
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int base = static_cast<int>(m.points.size() / 3);
            // Heights belong to the grid corners, so a corner shared by four quads is one point
            // four times over.
            auto corner = [&](int x, int y) {
                m.points.insert(m.points.end(), {float(x), float(y), 0.05f * float((x * 7 + y * 3) % 5)});
            };
            corner(i, j);
            corner(i + 1, j);
            corner(i + 1, j + 1);
            corner(i, j + 1);
            quads.insert(quads.end(), {4, base, base + 1, base + 2, base + 3});
        }
    return m;
}

TEST(LodGenerator, GenerateLodClustersOrWeldsAndSimplifies) {
    const Mesh sphere = lodtest::icosphere(3);  // 642 points, 1280 triangles
    const std::vector<int> list = sphere.face_list();
    const int n = static_cast<int>(sphere.points.size() / 3);
    std::vector<float> points(3 * n);
    std::vector<int> faces(list.size());
    int count = 0, length = 0;

    ASSERT_EQ(GenerateLod(n, sphere.points.data(), (int)list.size(), list.data(), 0.5, 0, &count, points.data(),
                          &length, faces.data()),
              1);
    EXPECT_LT(count, n);
    EXPECT_GT(count, n / 8);
    const int clustered = faces_in(faces.data(), length);
    EXPECT_LT(clustered, 1280);
    EXPECT_GT(clustered, 1280 / 8);

    std::vector<int> quads;
    const Mesh soup = quad_soup(8, quads);  // 256 points, 64 quads = 128 triangles
    const int soup_n = static_cast<int>(soup.points.size() / 3);
    std::vector<float> soup_points(3 * soup_n);
    std::vector<int> soup_faces(quads.size());
    ASSERT_EQ(GenerateLod(soup_n, soup.points.data(), (int)quads.size(), quads.data(), 0.5, 1, &count,
                          soup_points.data(), &length, soup_faces.data()),
              1);
    // Welded to the 81 grid corners, triangulated and simplified to half the 128 triangles.
    EXPECT_LE(count, 81);
    EXPECT_LE(faces_in(soup_faces.data(), length), 64);
    EXPECT_GT(faces_in(soup_faces.data(), length), 0);
    Mesh level = Mesh::from(soup_points.data(), count, soup_faces.data(), length);
    EXPECT_EQ(lodtest::non_manifold_edges(level), 0);

    // Refusals: a face list that names a missing point, a level that does not fit.
    std::vector<int> bad = {3, 0, 1, 999};
    EXPECT_EQ(GenerateLod(n, sphere.points.data(), 4, bad.data(), 0.5, 1, &count, points.data(), &length,
                          faces.data()),
              0);
    std::vector<int> one_quad = {4, 0, 1, 2, 3};
    std::vector<int> small(5);
    // A quad at ratio 1 stays two triangles: 8 ints do not fit the caller's 5.
    EXPECT_EQ(GenerateLod(4, soup.points.data(), 5, one_quad.data(), 1.0, 1, &count, points.data(), &length,
                          small.data()),
              0);
}

TEST(LodGenerator, SimplifiedLevelsShrinkByTheRatio) {
    const Mesh sphere = lodtest::icosphere(3);
    const std::vector<int> list = sphere.face_list();
    const int n = static_cast<int>(sphere.points.size() / 3);
    LodLevel* chain = SimplifyLevels(n, sphere.points.data(), (int)list.size(), list.data(), 0.5f, 2);
    ASSERT_NE(chain, nullptr);
    int expected = 1280;
    int levels = 0;
    for (LodLevel* level = chain; level; level = level->next, ++levels) {
        expected /= 2;
        ASSERT_NE(level->points, nullptr);
        EXPECT_LE(faces_in(level->face_list, level->face_list_length), expected);
        EXPECT_GE(faces_in(level->face_list, level->face_list_length), expected - 2);
        expect_indices_in_range(level, level->point_count);
        Mesh m = Mesh::from(level->points, level->point_count, level->face_list, level->face_list_length);
        EXPECT_EQ(lodtest::non_manifold_edges(m), 0);
        EXPECT_LT(lodtest::hausdorff(sphere, m), 0.05);
    }
    EXPECT_EQ(levels, 3);
    lod_release_levels(chain);

    // Placement 0: no points, indices into the input points.
    LodOptions keep = lod_default_options();
    keep.placement_policy = 0;
    chain = SimplifyLevels(n, sphere.points.data(), (int)list.size(), list.data(), 0.5f, 0, &keep);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->points, nullptr);
    expect_indices_in_range(chain, n);
    EXPECT_LT(chain->point_count, n);
    lod_release_levels(chain);

    // One triangle at ratio 0.5 (a target of 0 faces) keeps its triangle.
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int one[4] = {3, 0, 1, 2};
    chain = SimplifyLevels(3, tri, 4, one, 0.5f, 0);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(faces_in(chain->face_list, chain->face_list_length), 1);
    lod_release_levels(chain);

    // Refusals.
    EXPECT_EQ(SimplifyLevels(3, tri, 4, one, 0.0f, 0), nullptr);
    EXPECT_EQ(SimplifyLevels(3, tri, 4, one, 1.5f, 0), nullptr);
    const int hole_first[4] = {-3, 0, 1, 2};
    EXPECT_EQ(SimplifyLevels(3, tri, 4, hole_first, 0.5f, 0), nullptr);
    const int short_list[3] = {3, 0, 1};
    EXPECT_EQ(SimplifyLevels(3, tri, 3, short_list, 0.5f, 0), nullptr);
}

TEST(LodGenerator, PolygonsWithHolesAreTriangulatedBeforeSimplifying) {
    // A square plate with a square hole as one face, and degenerate faces around it.
    const float pts[] = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 1, 1, 0, 1, 3, 0, 3, 3, 0, 3, 1, 0, 9, 9, 9};
    const int list[] = {4, 0, 1, 2, 3, -4, 4, 5, 6, 7,  // the plate
                        2, 0, 1,                         // too few corners
                        3, 0, 0, 1,                      // a corner named twice
                        4, 8, 8, 8, 8,                   // all at one point
                        3, 0, 1, 2};                     // a plain triangle on top
    LodLevel* chain = SimplifyLevels(9, pts, sizeof list / sizeof *list, list, 1.0f, 0);
    ASSERT_NE(chain, nullptr);
    // 8 triangles of the plate and the one on top; nothing of the degenerate faces.
    EXPECT_EQ(faces_in(chain->face_list, chain->face_list_length), 9);
    lod_release_levels(chain);
}

TEST(LodGenerator, SimplifyWithVertexMapFollowsMergesToTheEnd) {
    const Mesh sphere = lodtest::icosphere(2);
    const int n = static_cast<int>(sphere.points.size() / 3);
    // Faces as quads where two triangles share an edge would do; here plain triangles.
    const std::vector<int> list = sphere.face_list();
    LodOptions o = lod_default_options();
    o.ratio = 0.25f;
    int count = 0, length = 0;
    float* points = nullptr;
    int* faces = nullptr;
    int* map = nullptr;
    ASSERT_EQ(SimplifyWithVertexMap(n, sphere.points.data(), (int)list.size(), list.data(), &o, &count, &points,
                                    &length, &faces, &map),
              1);
    EXPECT_LE(faces_in(faces, length), 80);
    std::set<int> targets;
    for (int v = 0; v < n; ++v) {
        ASSERT_GE(map[v], 0) << "vertex " << v;
        ASSERT_LT(map[v], count);
        targets.insert(map[v]);
    }
    EXPECT_EQ(static_cast<int>(targets.size()), count);  // every output vertex is reached
    std::free(points);
    std::free(faces);
    std::free(map);
    // Holes are refused.
    const int holed[] = {3, 0, 1, 2, -3, 3, 4, 5};
    EXPECT_EQ(SimplifyWithVertexMap(n, sphere.points.data(), 8, holed, nullptr, &count, &points, &length, &faces,
                                    nullptr),
              0);
}

TEST(LodGenerator, ClusteringMergesCellsAndDropsCollapsedFaces) {
    // Two far apart groups of points: each group falls into one cell at a coarse grid.
    const float pts[] = {0, 0, 0, 0.01f, 0, 0, 0, 0.01f, 0,   // three points in one cell
                         10, 10, 10, 10.01f, 10, 10, 10, 10.01f, 10, 5, 0, 10};
    const int list[] = {3, 0, 1, 2,      // collapses into one cell: gone
                        3, 0, 3, 6,      // three cells: stays
                        4, 3, 4, 5, 6,   // two cells: gone
                        -3, 0, 3, 6};    // a hole: takes no part
    const float lo[3] = {0, 0, 0}, hi[3] = {20, 20, 20};
    LodLevel* level = ClusterLevel(7, pts, sizeof list / sizeof *list, list, lo, hi, 3);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->point_count, 3);
    ASSERT_EQ(level->face_list_length, 4);
    EXPECT_EQ(level->face_list[0], 3);
    EXPECT_EQ(level->source_point_count, 7);
    EXPECT_EQ(level->vertex_map[1], level->vertex_map[0]);
    EXPECT_EQ(level->vertex_map[4], level->vertex_map[3]);
    expect_indices_in_range(level, level->point_count);
    lod_release_levels(level);

    // A model far from the origin clusters like the same model at the origin.
    const Mesh sphere = lodtest::icosphere(3);
    const std::vector<int> faces = sphere.face_list();
    Mesh far = sphere;
    for (size_t i = 0; i < far.points.size(); i += 3) far.points[i] += 50000.0f;
    const int n = static_cast<int>(sphere.points.size() / 3);
    LodLevel* near_chain = ClusterLevels(n, sphere.points.data(), (int)faces.size(), faces.data(), 0.25f, 2);
    LodLevel* far_chain = ClusterLevels(n, far.points.data(), (int)faces.size(), faces.data(), 0.25f, 2);
    ASSERT_NE(near_chain, nullptr);
    ASSERT_NE(far_chain, nullptr);
    ASSERT_NE(near_chain->next, nullptr);
    EXPECT_EQ(near_chain->next->next, nullptr);
    EXPECT_GT(far_chain->point_count, near_chain->point_count / 2);
    EXPECT_LT(near_chain->next->point_count, near_chain->point_count);
    for (LodLevel* l = near_chain; l; l = l->next) expect_indices_in_range(l, l->point_count);
    lod_release_levels(near_chain);
    lod_release_levels(far_chain);

    // Tiny inputs and ratios keep the estimate meaningful.
    const float one[3] = {1, 2, 3};
    EXPECT_GE(EstimateClusterResolution(1, one, one, one, 0.01f), 2);
    EXPECT_GE(EstimateClusterResolution(0, one, one, one, 0.5f), 2);
    LodLevel* single = ClusterLevels(1, one, 0, nullptr, 0.5f, 3);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->point_count, 1);
    lod_release_levels(single);
}

// A real mesh whose topology stops the simplifier well above a tenth of its triangles: the
// level it reaches is handed over, but the shortfall is not reported as success.
TEST(LodGenerator, ALevelTheSimplifierCannotReachIsNotASuccess) {
    const char* const path = "/usr/share/assimp/models/OBJ/regr01.obj";  // Debian's assimp-testmodels
    Mesh mesh;
    if (!lodtest::read_obj(path, mesh)) GTEST_SKIP() << path << " is not installed (assimp-testmodels)";
    const std::vector<int> list = mesh.face_list();
    const int n = static_cast<int>(mesh.points.size() / 3);
    const int triangles = static_cast<int>(mesh.triangles.size());
    std::vector<float> points(3 * n);
    std::vector<int> faces(list.size());
    int count = 0, length = 0;
    EXPECT_EQ(GenerateLod(n, mesh.points.data(), (int)list.size(), list.data(), 0.1, 1, &count, points.data(),
                          &length, faces.data()),
              0);
    const int kept = faces_in(faces.data(), length);
    EXPECT_GT(kept, triangles / 10) << "the mesh reached its target: the test no longer shows a shortfall";
    EXPECT_LE(kept, triangles);
    EXPECT_GT(count, 0);

    LodLevel* chain = SimplifyLevels(n, mesh.points.data(), (int)list.size(), list.data(), 0.1f, 0);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->target_reached, 0);
    lod_release_levels(chain);

    // The same mesh at a ratio its topology allows is a success.
    chain = SimplifyLevels(n, mesh.points.data(), (int)list.size(), list.data(), 0.9f, 0);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->target_reached, 1);
    EXPECT_LE(faces_in(chain->face_list, chain->face_list_length), static_cast<int>(triangles * 0.9));
    lod_release_levels(chain);
}

// A point with no place (NaN or an infinity) stretches the grid until every face falls
// into one cell: clustering refuses the shell instead of returning an empty level.
TEST(LodGenerator, ClusteringRefusesPointsWithoutAPlace) {
    const Mesh sphere = lodtest::icosphere(2);
    const std::vector<int> list = sphere.face_list();
    const int n = static_cast<int>(sphere.points.size() / 3);
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    for (const float bad : {INFINITY, -INFINITY, NAN}) {
        for (const int coordinate : {0, 4, 3 * n - 1}) {
            SCOPED_TRACE(testing::Message() << bad << " at coordinate " << coordinate);
            Mesh broken = sphere;
            broken.points[coordinate] = bad;
            EXPECT_EQ(ClusterLevels(n, broken.points.data(), (int)list.size(), list.data(), 0.5f, 2), nullptr);
            EXPECT_EQ(ClusterLevel(n, broken.points.data(), (int)list.size(), list.data(), lo, hi, 4), nullptr);
            std::vector<float> points(3 * n);
            std::vector<int> faces(list.size());
            int count = -1, length = -1;
            EXPECT_EQ(GenerateLod(n, broken.points.data(), (int)list.size(), list.data(), 0.5, 0, &count,
                                  points.data(), &length, faces.data()),
                      0);
        }
    }
    const float infinite_box[3] = {INFINITY, 1, 1};
    EXPECT_EQ(ClusterLevel(n, sphere.points.data(), (int)list.size(), list.data(), lo, infinite_box, 4), nullptr);
}

}  // namespace

namespace {

// Nine points in one cell (5..10 on each axis of a 0..10 box at resolution 3), three faces
// whose planes meet at `meet`: the cell's point is that meeting point only when it lies in
// the cell itself.
TEST(LodGenerator, AClusterTakesItsQuadricsMinimiserOnlyInsideItsCell) {
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    const int list[] = {3, 0, 1, 2, 3, 3, 4, 5, 3, 6, 7, 8};
    {
        // Planes x = 7, y = 7, z = 7.
        const float pts[] = {7, 5, 5, 7, 9, 5, 7, 5, 9, 5, 7, 5, 9, 7, 5, 5, 7, 9, 5, 5, 7, 9, 5, 7, 5, 9, 7};
        LodLevel* level = ClusterLevel(9, pts, 12, list, lo, hi, 3);
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->point_count, 1);
        EXPECT_NEAR(level->points[0], 7, 1e-4);
        EXPECT_NEAR(level->points[1], 7, 1e-4);
        EXPECT_NEAR(level->points[2], 7, 1e-4);
        lod_release_levels(level);
    }
    {
        // Planes x + y - z = 2, x - y + z = 2, -x + y + z = 2 meet at (2, 2, 2), outside the
        // cell: the cell keeps its first point.
        const float pts[] = {5, 5, 8, 5, 6.5f, 9.5f, 6.5f, 5, 9.5f, 5, 8, 5, 5, 9.5f, 6.5f,
                             6.5f, 9.5f, 5, 8, 5, 5, 9.5f, 5, 6.5f, 9.5f, 6.5f, 5};
        LodLevel* level = ClusterLevel(9, pts, 12, list, lo, hi, 3);
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(level->point_count, 1);
        EXPECT_EQ(level->points[0], 5.0f);
        EXPECT_EQ(level->points[1], 5.0f);
        EXPECT_EQ(level->points[2], 8.0f);
        lod_release_levels(level);
    }
}

}  // namespace
