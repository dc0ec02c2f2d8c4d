/*
 * Exercises the LoD math layer with GoogleTest, one group per test: 3- and 4-vectors and triangle
 * measures, 3×3 and 4×4 inversion, plane quadrics and their optimisation over space, segments and
 * triangles, growable blocks, the keyed max-heap over caller-owned records, and small face, colour
 * and binding helpers. Each test builds inputs whose answers can be worked out by hand and checks
 * them to tight tolerances. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dwf/mirrax/lod/LodMath.h"

namespace {

TEST(LodMath, VectorsAndTriangles) {
    // A length of 1e-7 is too short for lod_vec_normalize, which reports 0 instead of dividing.
    double tiny[3] = {1e-7, 0, 0};
    EXPECT_EQ(lod_vec_normalize(3, tiny), 0);
    EXPECT_EQ(tiny[0], 1e-7);  // left as it was
    // (3, 0, 4) has length 5, so normalising gives (0.6, 0, 0.8) and returns 1.
    double v[3] = {3, 0, 4};
    ASSERT_EQ(lod_vec_normalize(3, v), 1);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[2], 0.8);
    double c[3];
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, o[3] = {0, 0, 0};
    lod_vec_cross(x, y, c);
    EXPECT_EQ(c[2], 1.0);

    // An equilateral triangle of side 1, for which compactness is expected to reach its top value
    // of 1.
    const double e0[3] = {0, 0, 0}, e1[3] = {1, 0, 0}, e2[3] = {0.5, std::sqrt(3.0) / 2, 0};
    EXPECT_NEAR(lod_triangle_compactness(e0, e1, e2), 1.0, 1e-6);
    // The right triangle with unit legs along x and y has area 1 × 1 / 2 = 0.5.
    EXPECT_NEAR(lod_triangle_area(o, x, y), 0.5, 1e-15);
    double plane[4];
    // A repeated corner spans no plane, so the call returns 0.
    EXPECT_EQ(lod_triangle_plane(o, x, x, plane), 0);  // degenerate
    // o, x, y run counterclockwise about +z, so the unit normal is (0, 0, 1); the plane passes
    // through the origin, so its offset is 0.
    ASSERT_EQ(lod_triangle_plane(o, x, y, plane), 1);
    EXPECT_EQ(plane[2], 1.0);
    EXPECT_EQ(plane[3], 0.0);
}

TEST(LodMath, MatricesInvertOrReportSingular) {
    // Row-major; the determinant is 2·(3·4 − 1·1) − 1·(1·4 − 1·0) + 0 = 22 − 4 = 18, and the call
    // returns it.
    const double m[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
    double inverse[9];
    double det = lod_mat3_inverse(m, inverse);
    EXPECT_NEAR(det, 18.0, 1e-12);
    // Multiplies m by its inverse in row-major order (entry 3i + j) and expects the identity.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += m[3 * i + k] * inverse[3 * k + j];
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12);
        }
    // The second row is twice the first, so the determinant is 0; the call returns 0 and must not
    // write to its output, which keeps its 7s.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
    double untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(lod_mat3_inverse(singular, untouched), 0.0);
    EXPECT_EQ(untouched[0], 7.0);

    // Row-major scale (2, 3, 4) with translation (1, 2, 3) in the last column; i % 5 == 0 selects
    // entries 0, 5, 10 and 15, the diagonal of the expected identity.
    const double t[16] = {2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1};
    double ti[16], product[16];
    ASSERT_NE(lod_mat4_inverse(t, ti), 0.0);
    lod_mat4_product(t, ti, product);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-12);

    const double a[4] = {1, 2, 3, 4}, b[4] = {0, 1, 0, 2}, c[4] = {5, 0, 1, 1};
    double n[4];
    // The 4D cross product of three vectors must be orthogonal to each of them; a nonzero length
    // shows the three are independent.
    lod_vec4_cross(a, b, c, n);
    EXPECT_NEAR(lod_vec_dot(4, n, a), 0, 1e-12);
    EXPECT_NEAR(lod_vec_dot(4, n, b), 0, 1e-12);
    EXPECT_NEAR(lod_vec_dot(4, n, c), 0, 1e-12);
    EXPECT_GT(lod_vec_length(4, n), 0);

    const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
    double corners[8][3];
    // The three checks expect index 1 to raise y, index 2 to raise x and index 4 to raise z.
    lod_box_corners(lo, hi, corners);
    EXPECT_EQ(corners[1][1], 2.0);  // (x0, y1, z0)
    EXPECT_EQ(corners[2][0], 1.0);  // (x1, y0, z0)
    EXPECT_EQ(corners[4][2], 3.0);  // (x0, y0, z1)
}

TEST(LodMath, QuadricsMeasureSquaredPlaneDistances) {
    // Plane x + 2y + 2z - 3 = 0, normalised, weighted 5.
    const double s = 3.0;
    LodQuadric q;
    lod_quadric_from_plane(q, 1 / s, 2 / s, 2 / s, -3 / s, 0.25);
    // Scaling weights the error by 5 but, as the next check shows, leaves the stored area at 0.25.
    lod_quadric_scale(q, 5.0);
    EXPECT_EQ(q.area, 0.25);
    const double p[3] = {4, -1, 2};
    // For p = (4, −1, 2): 4 − 2 + 4 − 3 = 3, divided by 3 gives distance 1, so the expected value
    // is 5 · 1² = 5.
    const double distance = (p[0] + 2 * p[1] + 2 * p[2] - 3) / s;
    EXPECT_NEAR(lod_quadric_evaluate(q, p[0], p[1], p[2]), 5 * distance * distance, 1e-12);
    // One plane leaves the optimum undetermined.
    double x[3];
    EXPECT_EQ(lod_quadric_optimize(q, x), 0);
    // Three planes through (1, 2, 3) fix it.
    LodQuadric sum;
    lod_quadric_clear(sum);
    // The planes x = 1, y = 2 and z = 3 (offset −(axis + 1)); their sum has a single minimum at
    // (1, 2, 3), and the three areas of 1 add to 3.
    for (int axis = 0; axis < 3; ++axis) {
        double n[3] = {0, 0, 0};
        n[axis] = 1;
        LodQuadric plane;
        lod_quadric_from_plane(plane, n[0], n[1], n[2], -(axis + 1.0), 1.0);
        lod_quadric_add(sum, plane);
    }
    ASSERT_EQ(lod_quadric_optimize(sum, x), 1);
    EXPECT_NEAR(x[0], 1, 1e-12);
    EXPECT_NEAR(x[1], 2, 1e-12);
    EXPECT_NEAR(x[2], 3, 1e-12);
    EXPECT_NEAR(sum.area, 3.0, 0);

    // Along a segment: flat gives no answer; a minimum beyond an end clamps to it.
    LodQuadric plane_x;
    lod_quadric_from_plane(plane_x, 1, 0, 0, -5, 1);  // x = 5
    const double a[3] = {0, 0, 0}, b[3] = {0, 1, 0}, c[3] = {1, 0, 0}, d[3] = {10, 0, 0};
    // b to a runs along x = 0, where the error to x = 5 is the same everywhere, so no single point
    // is returned.
    EXPECT_EQ(lod_quadric_optimize_segment(plane_x, b, a, x), 0);
    // c to a spans x from 0 to 1; the minimum at x = 5 lies past c, so the result clamps to c.
    ASSERT_EQ(lod_quadric_optimize_segment(plane_x, c, a, x), 1);
    EXPECT_NEAR(x[0], 1.0, 1e-12);  // clamped at the far end
    // d to a spans x from 0 to 10, so x = 5 lies inside and is returned unclamped.
    ASSERT_EQ(lod_quadric_optimize_segment(plane_x, d, a, x), 1);
    EXPECT_NEAR(x[0], 5.0, 1e-12);
    // In a triangle.
    LodQuadric two = plane_x;
    LodQuadric plane_y;
    lod_quadric_from_plane(plane_y, 0, 1, 0, -0.25, 1);
    lod_quadric_add(two, plane_y);
    const double t0[3] = {0, 0, 0}, t1[3] = {10, 0, 0}, t2[3] = {0, 10, 0};
    // x = 5 and y = 0.25 meet at (5, 0.25), which lies inside the triangle because 5 + 0.25 < 10.
    ASSERT_EQ(lod_quadric_optimize_triangle(two, t1, t2, t0, x), 1);
    EXPECT_NEAR(x[0], 5.0, 1e-12);
    EXPECT_NEAR(x[1], 0.25, 1e-12);

    // A translated quadric measures from the moved plane.
    const double move[16] = {1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    LodQuadric moved = plane_x;
    ASSERT_EQ(lod_quadric_transform(moved, move), 1);
    EXPECT_NEAR(lod_quadric_evaluate(moved, 7, 0, 0), 0.0, 1e-12);
    EXPECT_NEAR(lod_quadric_evaluate(moved, 8, 0, 0), 1.0, 1e-12);
}

TEST(LodMath, BlocksGrowByDoublingAndFillGapsFromTheEnd) {
    // A fresh block starts with room for 3 elements.
    LodBlock* block = lod_block_create(sizeof(int));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->capacity, 3);
    std::vector<int> capacities;
    // Each append returns the new element's index; capacity doubles when full: 3, then 6 at the
    // fourth element, 12 at the seventh and 24 at the thirteenth.
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(lod_block_append(block, &i), i);
        capacities.push_back(block->capacity);
    }
    EXPECT_EQ(capacities[2], 3);
    EXPECT_EQ(capacities[3], 6);
    EXPECT_EQ(capacities[6], 12);
    EXPECT_EQ(capacities[12], 24);
    // The last element, 12, moves into slot 4, so the count drops from 13 to 12.
    lod_block_remove_at(block, 4);
    EXPECT_EQ(*static_cast<int*>(lod_block_at(block, 4)), 12);
    EXPECT_EQ(block->count, 12);
    int at = -1;
    // Slot 7 was not touched by the removal, so value 7 is still found there.
    EXPECT_EQ(lod_block_find_int(block, 7, &at), 1);
    EXPECT_EQ(at, 7);
    EXPECT_EQ(lod_block_remove_int(block, 99), 0);
    // A missing value returns 0; removing value 0 moves the current last element, 11, into slot 0.
    EXPECT_EQ(lod_block_remove_int(block, 0), 1);
    EXPECT_EQ(*static_cast<int*>(lod_block_at(block, 0)), 11);
    lod_block_release(block);

    // Elements above 16 bytes swap too.
    struct Big {
        double v[4];
    };
    LodBlock* big = lod_block_create(sizeof(Big));
    Big one{{1, 2, 3, 4}}, two{{5, 6, 7, 8}};
    lod_block_append(big, &one);
    lod_block_append(big, &two);
    lod_block_swap(big, 0, 1);
    EXPECT_EQ(static_cast<Big*>(lod_block_at(big, 0))->v[3], 8.0);
    EXPECT_EQ(static_cast<Big*>(lod_block_at(big, 1))->v[0], 1.0);
    lod_block_release(big);
}

TEST(LodMath, HeapAgreesWithASortedModelUnderUpdatesAndRemovals) {
    LodHeap heap;
    // An empty heap yields nullptr on extract.
    ASSERT_EQ(lod_heap_create(heap), 1);
    EXPECT_EQ(lod_heap_extract(heap), nullptr);
    // A fixed seed keeps every run identical.
    std::mt19937 random(7);
    std::vector<LodHeapRecord> records(500);
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].key = std::uniform_real_distribution<double>(-100, 100)(random);
        records[i].position = Lod_Outside_Heap;
        records[i].payload = &records[i];
        ASSERT_EQ(lod_heap_insert(heap, &records[i]), 1);
    }
    // Checks that each record's position names its slot and that each parent, at (i − 1) / 2, has
    // a key no smaller than its child, which is max-heap order.
    auto check_positions = [&] {
        for (int i = 0; i < lod_heap_size(heap); ++i) {
            LodHeapRecord* r = *static_cast<LodHeapRecord**>(lod_block_at(heap.records, i));
            ASSERT_EQ(r->position, i);
            if (i > 0) {
                LodHeapRecord* parent = *static_cast<LodHeapRecord**>(lod_block_at(heap.records, (i - 1) / 2));
                ASSERT_GE(parent->key, r->key);
            }
        }
    };
    // Every third round removes a random record; other rounds give a record still in the heap a
    // new key and call lod_heap_update so it moves to its new place.
    for (int round = 0; round < 300; ++round) {
        LodHeapRecord& r = records[random() % records.size()];
        if (round % 3 == 0) {
            lod_heap_remove(heap, &r);
            lod_heap_remove(heap, &r);  // already outside: nothing happens
            EXPECT_EQ(r.position, Lod_Outside_Heap);
        } else if (r.position != Lod_Outside_Heap) {
            r.key = std::uniform_real_distribution<double>(-100, 100)(random);
            lod_heap_update(heap, &r);
        }
        check_positions();
    }
    // The surviving keys, sorted in descending order through reverse iterators, are what
    // extraction must yield.
    std::vector<double> expected;
    for (const LodHeapRecord& r : records)
        if (r.position != Lod_Outside_Heap) expected.push_back(r.key);
    std::sort(expected.rbegin(), expected.rend());
    std::vector<double> got;
    while (void* payload = lod_heap_extract(heap)) got.push_back(static_cast<LodHeapRecord*>(payload)->key);
    EXPECT_EQ(got, expected);
    lod_heap_release(heap);
}

TEST(LodMath, FaceRoutines) {
    int face[3] = {4, 7, 9};
    // 7 sits at index 1 of the face, and the corner besides 9 and 4 is 7.
    EXPECT_EQ(lod_face_position(face, 7), 1);
    EXPECT_EQ(lod_face_third(face, 9, 4), 7);
    // In the cyclic order 4, 7, 9, 4 comes next after 9 (wrapping round), but 9 does not come next
    // after 4.
    EXPECT_EQ(lod_face_follows(face, 9, 4), 1);
    EXPECT_EQ(lod_face_follows(face, 4, 9), 0);
    EXPECT_EQ(lod_face_replace(face, 7, 5), 1);
    EXPECT_EQ(face[1], 5);
    // Values are clamped to [0, 1] and scaled by 255 with truncation: 0.5 gives 127.5, kept as
    // 127.
    EXPECT_EQ(lod_colour_byte(2.0), 255);
    EXPECT_EQ(lod_colour_byte(0.5), 127);
    EXPECT_EQ(lod_colour_byte(-1.0), 0);
    // "vertex" maps to 2 and "face" to 1; any other name, including the capitalised "Face", maps
    // to 0.
    EXPECT_EQ(lod_binding("vertex"), 2);
    EXPECT_EQ(lod_binding("face"), 1);
    EXPECT_EQ(lod_binding("Face"), 0);
    EXPECT_EQ(lod_binding("unbound"), 0);
}

}  // namespace
