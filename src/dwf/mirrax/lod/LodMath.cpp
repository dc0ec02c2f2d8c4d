/*
 * Numeric support for the level-of-detail code: vector and 3×3 or 4×4 matrix routines over
 * row-major double arrays, triangle normals and planes, and quadric error terms held as the ten
 * distinct coefficients of a symmetric 4×4 matrix plus an area. LodBlock is a growable array of
 * fixed-size elements copied in by bytes; LodHeap keeps record pointers in such a block as a
 * max-heap on key, writing each record's slot into its position field so update and remove reach
 * it without a search. The face helpers work on triples of vertex indices.
 */
#include "dwf/mirrax/lod/LodMath.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- vectors

void lod_vec_add(int n, const double* a, const double* b, double* out) {
    // Each element is read before it is written, so out may be a or b; the callers below rely on
    // this for in-place divide and negate.
    for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
}
void lod_vec_sub(int n, const double* a, const double* b, double* out) {
    for (int i = 0; i < n; ++i) out[i] = a[i] - b[i];
}
void lod_vec_scale(int n, const double* a, double s, double* out) {
    for (int i = 0; i < n; ++i) out[i] = a[i] * s;
}
void lod_vec_divide(int n, const double* a, double s, double* out) {
    for (int i = 0; i < n; ++i) out[i] = a[i] / s;
}
void lod_vec_negate(int n, const double* a, double* out) {
    for (int i = 0; i < n; ++i) out[i] = -a[i];
}
void lod_vec_fill(int n, double* a, double value) {
    for (int i = 0; i < n; ++i) a[i] = value;
}
void lod_vec_copy(int n, const double* a, double* out) {
    for (int i = 0; i < n; ++i) out[i] = a[i];
}
double lod_vec_dot(int n, const double* a, const double* b) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}
double lod_vec_length(int n, const double* a) { return std::sqrt(lod_vec_dot(n, a, a)); }
double lod_vec_length_squared(int n, const double* a) { return lod_vec_dot(n, a, a); }

int lod_vec_normalize(int n, double* a) {
    double squared = lod_vec_dot(n, a, a);
    // A squared length below Lod_Epsilon, or a NaN, returns 0 and leaves a unchanged.
    if (!(squared >= Lod_Epsilon)) return 0;
    lod_vec_divide(n, a, std::sqrt(squared), a);
    return 1;
}

// Components go to temporaries first, so out may be a or b.
void lod_vec_cross(const double* a, const double* b, double* out) {
    double x = a[1] * b[2] - a[2] * b[1];
    double y = a[2] * b[0] - a[0] * b[2];
    double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// ---------------------------------------------------------------- triangles

void lod_triangle_normal(const double* p0, const double* p1, const double* p2, double* out) {
    // The normal is (p1 - p0) × (p2 - p0): it follows the corners' winding by the right-hand rule
    // and its length is twice the area.
    double e1[3], e2[3];
    lod_vec_sub(3, p1, p0, e1);
    lod_vec_sub(3, p2, p0, e2);
    lod_vec_cross(e1, e2, out);
}

double lod_triangle_area(const double* p0, const double* p1, const double* p2) {
    double n[3];
    lod_triangle_normal(p0, p1, p2, n);
    return lod_vec_length(3, n) / 2.0;
}

int lod_triangle_unit_normal(const double* p0, const double* p1, const double* p2, double* out) {
    double n[3];
    lod_triangle_normal(p0, p1, p2, n);
    double length = lod_vec_length(3, n);
    // Degenerate triangles, with a normal shorter than Lod_Epsilon, return 0 and leave out
    // untouched.
    if (!(length >= Lod_Epsilon)) return 0;
    lod_vec_divide(3, n, length, out);
    return 1;
}

int lod_triangle_plane(const double* p0, const double* p1, const double* p2, double* plane) {
    // plane holds the unit normal and d such that n · p + d = 0 on the plane: p0 = (0, 0, 1) with
    // normal (0, 0, 1) gives d = -1.
    if (!lod_triangle_unit_normal(p0, p1, p2, plane)) return 0;
    plane[3] = -lod_vec_dot(3, plane, p0);
    return 1;
}

// Same plane with the unnormalised normal, so its coefficients scale with twice the area; it never
// fails.
void lod_triangle_raw_plane(const double* p0, const double* p1, const double* p2, double* plane) {
    lod_triangle_normal(p0, p1, p2, plane);
    plane[3] = -lod_vec_dot(3, plane, p0);
}

// Area over the sum of squared edge lengths, times a constant; collinear corners give 0, thin
// triangles small values, and all corners coincident return 0 before the division.
double lod_triangle_compactness(const double* p0, const double* p1, const double* p2) {
    double e[3];
    double sum = 0.0;
    lod_vec_sub(3, p1, p0, e);
    sum += lod_vec_dot(3, e, e);
    lod_vec_sub(3, p2, p1, e);
    sum += lod_vec_dot(3, e, e);
    lod_vec_sub(3, p0, p2, e);
    sum += lod_vec_dot(3, e, e);
    if (sum == 0.0) return 0.0;
    return static_cast<double>(6.928203f) * lod_triangle_area(p0, p1, p2) / sum;
}

// ---------------------------------------------------------------- matrices

namespace {

// Cofactor expansion along the first row of a row-major 3×3.
double det3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Determinant of the 3×3 minor of m4 without row r and column c.
double minor4(const double* m, int r, int c) {
    // The nine remaining entries are gathered row by row, keeping their order.
    double v[9];
    int k = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == r) continue;
        for (int j = 0; j < 4; ++j) {
            if (j == c) continue;
            v[k++] = m[4 * i + j];
        }
    }
    return det3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

}  // namespace

// Row-major inverse by adjugate: c00, c01, c02 are the first row's cofactors and also expand the
// determinant. diag(2, 4, 1) gives det 8 and inverse diag(0.5, 0.25, 1). An exactly zero
// determinant returns 0 with out untouched; lod_quadric_optimize treats tiny ones as failure
// itself.
double lod_mat3_inverse(const double* m, double* out) {
    double c00 = m[4] * m[8] - m[5] * m[7];
    double c01 = m[5] * m[6] - m[3] * m[8];
    double c02 = m[3] * m[7] - m[4] * m[6];
    double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (det == 0.0) return 0.0;
    double adj[9] = {c00,
                     m[2] * m[7] - m[1] * m[8],
                     m[1] * m[5] - m[2] * m[4],
                     c01,
                     m[0] * m[8] - m[2] * m[6],
                     m[2] * m[3] - m[0] * m[5],
                     c02,
                     m[1] * m[6] - m[0] * m[7],
                     m[0] * m[4] - m[1] * m[3]};
    for (int i = 0; i < 9; ++i) out[i] = adj[i] / det;
    return det;
}

void lod_mat3_column(const double* m, int j, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = m[3 * i + j];
}

// Results go through r so out may be v.
void lod_mat3_times_vec(const double* m, const double* v, double* out) {
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
    lod_vec_copy(3, r, out);
}

// Cofactors carry the sign (-1)^(i+j); the determinant expands along the first row. An exactly
// zero determinant returns 0 and out is not written.
double lod_mat4_inverse(const double* m, double* out) {
    double cof[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) cof[4 * i + j] = (((i + j) & 1) ? -1.0 : 1.0) * minor4(m, i, j);
    double det = 0.0;
    for (int j = 0; j < 4; ++j) det += m[j] * cof[j];
    if (det == 0.0) return 0.0;
    // The inverse is the transposed cofactor matrix over the determinant.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = cof[4 * j + i] / det;
    return det;
}

// The product is built in r first, so out may be a or b; lod_quadric_transform passes it as both
// in turn.
void lod_mat4_product(const double* a, const double* b, double* out) {
    double r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = sum;
        }
    std::memcpy(out, r, sizeof r);
}

void lod_mat4_times_vec(const double* m, const double* v, double* out) {
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = lod_vec_dot(4, m + 4 * i, v);
    lod_vec_copy(4, r, out);
}

void lod_mat4_column(const double* m, int j, double* out) {
    for (int i = 0; i < 4; ++i) out[i] = m[4 * i + j];
}

// memmove, so out may overlap m.
void lod_mat4_copy(const double* m, double* out) { std::memmove(out, m, 16 * sizeof(double)); }

// Built in r first, so transposing in place works.
void lod_mat4_transpose(const double* m, double* out) {
    double r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[4 * j + i] = m[4 * i + j];
    std::memcpy(out, r, sizeof r);
}

// Expands a 4×4 determinant whose first row is left zero and whose other rows are a, b, c; dotting
// out with any of them gives a determinant with a repeated row, so out is orthogonal to all three.
void lod_vec4_cross(const double* a, const double* b, const double* c, double* out) {
    double m[16] = {0, 0, 0, 0, a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], c[0], c[1], c[2], c[3]};
    for (int j = 0; j < 4; ++j) out[j] = ((j & 1) ? -1.0 : 1.0) * minor4(m, 0, j);
}

// Bit 2 of k picks x from max, bit 1 picks y and bit 4 picks z: k = 0 is all min, k = 7 all max,
// and k = 2 is (max x, min y, min z).
void lod_box_corners(const double* min, const double* max, double corners[8][3]) {
    for (int k = 0; k < 8; ++k) {
        const double* z = (k & 4) ? max : min;
        const double* x = (k & 2) ? max : min;
        const double* y = (k & 1) ? max : min;
        corners[k][0] = x[0];
        corners[k][1] = y[1];
        corners[k][2] = z[2];
    }
}

// ---------------------------------------------------------------- quadrics

void lod_quadric_from_plane(LodQuadric& q, double a, double b, double c, double d, double area) {
    // The ten coefficients of (a, b, c, d) times its transpose, so evaluating gives (a x + b y + c
    // z + d) squared; area is stored as given.
    q.a2 = a * a;
    q.ab = a * b;
    q.ac = a * c;
    q.ad = a * d;
    q.b2 = b * b;
    q.bc = b * c;
    q.bd = b * d;
    q.c2 = c * c;
    q.cd = c * d;
    q.d2 = d * d;
    q.area = area;
}

// Reads the upper triangle of a row-major 4×4 at 0, 1, 2, 3, 5, 6, 7, 10, 11 and 15; the lower
// half is assumed symmetric.
void lod_quadric_from_matrix(LodQuadric& q, const double* m, double area) {
    q.a2 = m[0];
    q.ab = m[1];
    q.ac = m[2];
    q.ad = m[3];
    q.b2 = m[5];
    q.bc = m[6];
    q.bd = m[7];
    q.c2 = m[10];
    q.cd = m[11];
    q.d2 = m[15];
    q.area = area;
}

void lod_quadric_copy(const LodQuadric& from, LodQuadric& to) { to = from; }

// Area is summed along with the coefficients, as subtract takes it off.
void lod_quadric_add(LodQuadric& q, const LodQuadric& o) {
    q.a2 += o.a2; q.ab += o.ab; q.ac += o.ac; q.ad += o.ad; q.b2 += o.b2;
    q.bc += o.bc; q.bd += o.bd; q.c2 += o.c2; q.cd += o.cd; q.d2 += o.d2;
    q.area += o.area;
}

void lod_quadric_subtract(LodQuadric& q, const LodQuadric& o) {
    q.a2 -= o.a2; q.ab -= o.ab; q.ac -= o.ac; q.ad -= o.ad; q.b2 -= o.b2;
    q.bc -= o.bc; q.bd -= o.bd; q.c2 -= o.c2; q.cd -= o.cd; q.d2 -= o.d2;
    q.area -= o.area;
}

// Area is left unscaled.
void lod_quadric_scale(LodQuadric& q, double s) {
    q.a2 *= s; q.ab *= s; q.ac *= s; q.ad *= s; q.b2 *= s;
    q.bc *= s; q.bd *= s; q.c2 *= s; q.cd *= s; q.d2 *= s;
}

void lod_quadric_clear(LodQuadric& q) { std::memset(&q, 0, sizeof q); }

// v^T M v for v = (x, y, z, 1), with each off-diagonal term counted twice. For the plane z - 1 = 0
// at z = 3: 9 - 6 + 1 = 4, the squared distance.
double lod_quadric_evaluate(const LodQuadric& q, double x, double y, double z) {
    return x * x * q.a2 + 2 * x * y * q.ab + 2 * x * z * q.ac + 2 * x * q.ad + y * y * q.b2 +
           2 * y * z * q.bc + 2 * y * q.bd + z * z * q.c2 + 2 * z * q.cd + q.d2;
}

void lod_quadric_vector(const LodQuadric& q, double* b) {
    b[0] = q.ad;
    b[1] = q.bd;
    b[2] = q.cd;
}

// With A this tensor and b the vector above, Q(v) = v^T A v + 2 b · v + d2.
void lod_quadric_tensor(const LodQuadric& q, double* a) {
    const double m[9] = {q.a2, q.ab, q.ac, q.ab, q.b2, q.bc, q.ac, q.bc, q.c2};
    std::memcpy(a, m, sizeof m);
}

void lod_quadric_matrix(const LodQuadric& q, double* m) {
    const double r[16] = {q.a2, q.ab, q.ac, q.ad, q.ab, q.b2, q.bc, q.bd,
                          q.ac, q.bc, q.c2, q.cd, q.ad, q.bd, q.cd, q.d2};
    std::memcpy(m, r, sizeof r);
}

// The gradient 2 A v + 2 b vanishes at v = -A⁻¹ b. Planes x = 1, y = 2, z = 3 sum to A = I, b =
// (-1, -2, -3), giving (1, 2, 3). A determinant below Lod_Epsilon in size, or NaN, returns 0 with
// out untouched.
int lod_quadric_optimize(const LodQuadric& q, double* out) {
    double a[9], inverse[9], b[3];
    lod_quadric_tensor(q, a);
    double det = lod_mat3_inverse(a, inverse);
    if (!(std::fabs(det) >= Lod_Epsilon)) return 0;
    lod_quadric_vector(q, b);
    lod_mat3_times_vec(inverse, b, out);
    lod_vec_negate(3, out, out);
    return 1;
}

// Minimises Q along q + t (p - q), then clamps t to [0, 1], so the answer lies on the segment: t =
// 0 is q and t = 1 is p. When Q is flat along the segment the denominator vanishes and 0 is
// returned.
int lod_quadric_optimize_segment(const LodQuadric& quadric, const double* p, const double* q,
                                 double* out) {
    double a[9], b[3], e[3], ae[3], aq[3];
    lod_quadric_tensor(quadric, a);
    lod_quadric_vector(quadric, b);
    lod_vec_sub(3, p, q, e);
    lod_mat3_times_vec(a, e, ae);
    double denominator = 2.0 * lod_vec_dot(3, e, ae);
    if (!(std::fabs(denominator) >= Lod_Epsilon)) return 0;
    lod_mat3_times_vec(a, q, aq);
    double t = -(2.0 * lod_vec_dot(3, b, e) + 2.0 * lod_vec_dot(3, aq, e)) / denominator;
    if (t < 0.0) t = 0.0;
    if (t > 1.0) t = 1.0;
    for (int i = 0; i < 3; ++i) out[i] = q[i] + t * e[i];
    return 1;
}

// Parameters s and t weigh u and w from r; each is clamped separately to [0, 1] before the point
// is formed.
int lod_quadric_optimize_triangle(const LodQuadric& quadric, const double* p, const double* q,
                                  const double* r, double* out) {
    double a[9], b[3], u[3], w[3], au[3], aw[3], ar[3];
    lod_quadric_tensor(quadric, a);
    lod_quadric_vector(quadric, b);
    lod_vec_sub(3, p, r, u);
    lod_vec_sub(3, q, r, w);
    lod_mat3_times_vec(a, u, au);
    lod_mat3_times_vec(a, w, aw);
    lod_mat3_times_vec(a, r, ar);
    // Q(r + s·u + t·w) is minimal where H (s, t) = -g.
    const double h00 = lod_vec_dot(3, u, au), h01 = lod_vec_dot(3, u, aw), h11 = lod_vec_dot(3, w, aw);
    double g[3];
    lod_vec_add(3, ar, b, g);
    const double g0 = lod_vec_dot(3, u, g), g1 = lod_vec_dot(3, w, g);
    const double det = h00 * h11 - h01 * h01;
    if (!(std::fabs(det) >= Lod_Epsilon)) return 0;
    double s = (-g0 * h11 + g1 * h01) / det;
    double t = (-g1 * h00 + g0 * h01) / det;
    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    for (int i = 0; i < 3; ++i) out[i] = r[i] + s * u[i] + t * w[i];
    return 1;
}

// Q becomes T⁻ᵀ Q T⁻¹, so the new quadric at T v equals the old at v; a singular transform returns
// 0 and leaves q as it was. Area is kept.
int lod_quadric_transform(LodQuadric& q, const double* transform) {
    double inverse[16], transposed[16], m[16];
    if (lod_mat4_inverse(transform, inverse) == 0.0) return 0;
    lod_quadric_matrix(q, m);
    lod_mat4_transpose(inverse, transposed);
    lod_mat4_product(transposed, m, m);
    lod_mat4_product(m, inverse, m);
    lod_quadric_from_matrix(q, m, q.area);
    return 1;
}

// ---------------------------------------------------------------- blocks

LodBlock* lod_block_create(int element_size) {
    // Blocks start with room for three elements.
    if (element_size <= 0) return nullptr;
    LodBlock* block = static_cast<LodBlock*>(std::malloc(sizeof(LodBlock)));
    if (!block) return nullptr;
    block->element_size = element_size;
    block->capacity = 3;
    block->count = 0;
    block->data = static_cast<unsigned char*>(std::malloc(3 * static_cast<size_t>(element_size)));
    if (!block->data) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void lod_block_release(LodBlock* block) {
    if (!block) return;
    std::free(block->data);
    std::free(block);
}

void lod_block_reset(LodBlock* block) { block->count = 0; }

// Capacity is never taken below the current count or below 1; if realloc fails the old data and
// capacity stay valid and 0 is returned.
int lod_block_reserve(LodBlock* block, int capacity) {
    if (capacity < block->count) capacity = block->count;
    if (capacity < 1) capacity = 1;
    void* bigger = std::realloc(block->data, static_cast<size_t>(capacity) * block->element_size);
    if (!bigger) return 0;
    block->data = static_cast<unsigned char*>(bigger);
    block->capacity = capacity;
    return 1;
}

// Capacity doubles when full, 3, 6, 12 and on; past 0x3FFFFFFF doubling would overflow int, so the
// append fails. Returns the new element's index, or -1.
int lod_block_append(LodBlock* block, const void* element) {
    if (block->count == block->capacity) {
        if (block->capacity > 0x3FFFFFFF || !lod_block_reserve(block, 2 * block->capacity)) return -1;
    }
    std::memcpy(block->data + static_cast<size_t>(block->count) * block->element_size, element,
                block->element_size);
    return block->count++;
}

// No range check: callers keep index within the allocated capacity.
void* lod_block_at(LodBlock* block, int index) {
    return block->data + static_cast<size_t>(index) * block->element_size;
}

// memmove, because element may be another slot of the same block, as in lod_block_remove_at.
void lod_block_set(LodBlock* block, int index, const void* element) {
    std::memmove(lod_block_at(block, index), element, block->element_size);
}

void lod_block_swap(LodBlock* block, int i, int j) {
    if (i == j) return;
    unsigned char small[16];
    unsigned char* a = static_cast<unsigned char*>(lod_block_at(block, i));
    unsigned char* b = static_cast<unsigned char*>(lod_block_at(block, j));
    if (block->element_size <= 16) {
        std::memcpy(small, a, block->element_size);
        std::memcpy(a, b, block->element_size);
        std::memcpy(b, small, block->element_size);
        return;
    }
    // Larger elements go byte by byte, needing no buffer that could fail.
    for (int k = 0; k < block->element_size; ++k) {
        unsigned char t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

// The last element fills the hole, so order is not kept; out-of-range indices are ignored.
void lod_block_remove_at(LodBlock* block, int index) {
    if (index < 0 || index >= block->count) return;
    if (index != block->count - 1) lod_block_set(block, index, lod_block_at(block, block->count - 1));
    --block->count;
}

void lod_block_drop_last(LodBlock* block) {
    if (block->count > 0) --block->count;
}

// Reads the data as ints, so it fits only blocks of int elements; finds the first match by linear
// scan.
int lod_block_find_int(const LodBlock* block, int value, int* index) {
    const int* values = reinterpret_cast<const int*>(block->data);
    for (int i = 0; i < block->count; ++i)
        if (values[i] == value) {
            if (index) *index = i;
            return 1;
        }
    return 0;
}

int lod_block_remove_int(LodBlock* block, int value) {
    int index = 0;
    if (!lod_block_find_int(block, value, &index)) return 0;
    lod_block_remove_at(block, index);
    return 1;
}

// ---------------------------------------------------------------- heap

namespace {

// Returns a reference to the slot, so lod_heap_remove can store into it.
LodHeapRecord*& heap_at(LodHeap& heap, int i) {
    return *static_cast<LodHeapRecord**>(lod_block_at(heap.records, i));
}

// Both records get their new slot in position, keeping position and slot in step.
void heap_swap(LodHeap& heap, int i, int j) {
    lod_block_swap(heap.records, i, j);
    heap_at(heap, i)->position = i;
    heap_at(heap, j)->position = j;
}

LodHeapRecord** heap_array(LodHeap& heap) { return reinterpret_cast<LodHeapRecord**>(heap.records->data); }

// Both sifts move the record through a hole instead of swapping at every level; the records
// end where repeated swaps would put them.
void sift_up(LodHeap& heap, int i) {
    LodHeapRecord** a = heap_array(heap);
    LodHeapRecord* moving = a[i];
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!(moving->key > a[parent]->key)) break;
        a[i] = a[parent];
        a[i]->position = i;
        i = parent;
    }
    a[i] = moving;
    moving->position = i;
}

// The larger child moves up into the hole until neither child beats moving's key.
void sift_down(LodHeap& heap, int i) {
    LodHeapRecord** a = heap_array(heap);
    const int n = heap.records->count;
    if (i >= n) return;
    LodHeapRecord* moving = a[i];
    for (;;) {
        int child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && a[child + 1]->key > a[child]->key) ++child;
        if (!(a[child]->key > moving->key)) break;
        a[i] = a[child];
        a[i]->position = i;
        i = child;
    }
    a[i] = moving;
    moving->position = i;
}

}  // namespace

int lod_heap_create(LodHeap& heap) {
    heap.records = lod_block_create(sizeof(LodHeapRecord*));
    return heap.records ? 1 : 0;
}

void lod_heap_release(LodHeap& heap) {
    lod_block_release(heap.records);
    heap.records = nullptr;
}

// A heap whose block was never created reports 0.
int lod_heap_size(const LodHeap& heap) { return heap.records ? heap.records->count : 0; }

// If the block cannot grow, the record is marked outside the heap and 0 is returned.
int lod_heap_insert(LodHeap& heap, LodHeapRecord* record) {
    int at = lod_block_append(heap.records, &record);
    if (at < 0) {
        record->position = Lod_Outside_Heap;
        return 0;
    }
    record->position = at;
    sift_up(heap, at);
    return 1;
}

void lod_heap_update(LodHeap& heap, LodHeapRecord* record) {
    int i = record->position;
    // A record whose position does not name its own slot here is not in this heap and is left
    // alone.
    if (i < 0 || i >= heap.records->count || heap_at(heap, i) != record) return;
    // A key raised above its parent's rises; otherwise it may have fallen, and sift_down also
    // handles an unchanged key.
    if (i > 0 && record->key > heap_at(heap, (i - 1) / 2)->key)
        sift_up(heap, i);
    else
        sift_down(heap, i);
}

LodHeapRecord* lod_heap_top(LodHeap& heap) {
    return heap.records->count > 0 ? heap_at(heap, 0) : nullptr;
}

// The top swaps with the last record and is dropped, then the new top sinks; an empty heap gives
// null.
void* lod_heap_extract(LodHeap& heap) {
    if (heap.records->count == 0) return nullptr;
    LodHeapRecord* top = heap_at(heap, 0);
    heap_swap(heap, 0, heap.records->count - 1);
    lod_block_drop_last(heap.records);
    top->position = Lod_Outside_Heap;
    sift_down(heap, 0);
    return top->payload;
}

// Marked outside first, so a stale record can never be removed twice.
void lod_heap_remove(LodHeap& heap, LodHeapRecord* record) {
    int i = record->position;
    if (i == Lod_Outside_Heap) return;
    record->position = Lod_Outside_Heap;
    if (i < 0 || i >= heap.records->count || heap_at(heap, i) != record) return;
    const int last = heap.records->count - 1;
    if (i == last) {
        lod_block_drop_last(heap.records);
        return;
    }
    LodHeapRecord* moved = heap_at(heap, last);
    heap_at(heap, i) = moved;
    moved->position = i;
    lod_block_drop_last(heap.records);
    // The last record fills the hole; if it is smaller than the removed one it sinks, else it may
    // rise. Removing key 10 and moving in key 3 sifts down.
    if (record->key > moved->key)
        sift_down(heap, i);
    else
        sift_up(heap, i);
}

// ---------------------------------------------------------------- faces

int lod_face_position(const int* face, int v) { return face[0] == v ? 0 : (face[1] == v ? 1 : 2); }

// Returns the corner that is neither a nor b; when every corner is a or b, face[2] comes back.
int lod_face_third(const int* face, int a, int b) {
    for (int i = 0; i < 3; ++i)
        if (face[i] != a && face[i] != b) return face[i];
    return face[2];
}

// 1 when b comes right after a in cyclic order: for face 4 7 9, (9, 4) gives 1 and (4, 9) gives 0.
int lod_face_follows(const int* face, int a, int b) {
    for (int i = 0; i < 3; ++i)
        if (face[i] == a) return face[(i + 1) % 3] == b ? 1 : 0;
    return 0;
}

// Returns how many corners changed, 0 when a is not on the face.
int lod_face_replace(int* face, int a, int b) {
    int changed = 0;
    for (int i = 0; i < 3; ++i)
        if (face[i] == a) {
            face[i] = b;
            ++changed;
        }
    return changed;
}

// NaN or non-positive values give 0, values above 1 clamp to 255, and scaling truncates: 0.5 gives
// 127.
unsigned char lod_colour_byte(double c) {
    if (!(c > 0.0)) return 0;
    if (c > 1.0) c = 1.0;
    return static_cast<unsigned char>(c * 255.0);
}

// "face" gives 1, "vertex" gives 2, anything else or null gives 0.
int lod_binding(const char* name) {
    if (!name) return 0;
    if (std::strcmp(name, "face") == 0) return 1;
    if (std::strcmp(name, "vertex") == 0) return 2;
    return 0;
}
