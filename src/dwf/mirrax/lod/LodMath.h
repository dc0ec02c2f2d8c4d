#pragma once
// Support routines of the level-of-detail code: small vector and matrix routines over
// doubles, the quadric error type with its solvers, growable blocks of fixed-size elements,
// a binary max-heap of prioritised records and a few triangle-face routines. Plain functions
// over caller-owned storage; nothing throws.
#include <cstddef>

// Squared lengths and determinants below this count as zero.
constexpr double Lod_Epsilon = 1.0e-12;

// ---- vectors of n doubles
void lod_vec_add(int n, const double* a, const double* b, double* out);
void lod_vec_sub(int n, const double* a, const double* b, double* out);
void lod_vec_scale(int n, const double* a, double s, double* out);
void lod_vec_divide(int n, const double* a, double s, double* out);
void lod_vec_negate(int n, const double* a, double* out);
void lod_vec_fill(int n, double* a, double value);
void lod_vec_copy(int n, const double* a, double* out);
double lod_vec_dot(int n, const double* a, const double* b);
double lod_vec_length(int n, const double* a);
double lod_vec_length_squared(int n, const double* a);
// Divides a by its length; 0 (a unchanged) when a·a is below Lod_Epsilon.
int lod_vec_normalize(int n, double* a);
void lod_vec_cross(const double* a, const double* b, double* out);

// ---- triangles p0, p1, p2
double lod_triangle_area(const double* p0, const double* p1, const double* p2);
// (p1 - p0) × (p2 - p0), not normalised.
void lod_triangle_normal(const double* p0, const double* p1, const double* p2, double* out);
// 0 when the normal is shorter than Lod_Epsilon (out unchanged).
int lod_triangle_unit_normal(const double* p0, const double* p1, const double* p2, double* out);
// Unit normal and d = -(n · p0) in plane[4]; fails like the unit normal.
int lod_triangle_plane(const double* p0, const double* p1, const double* p2, double* plane);
// Unnormalised normal and d = -(n · p0); never fails.
void lod_triangle_raw_plane(const double* p0, const double* p1, const double* p2, double* plane);
// 4√3·area / (sum of the squared edge lengths): 1 for an equilateral triangle, 0 for a
// degenerate one (and for three coincident corners).
double lod_triangle_compactness(const double* p0, const double* p1, const double* p2);

// ---- matrices, row by row
// Writes the inverse of m to out and returns the determinant; 0 means singular (out untouched).
double lod_mat3_inverse(const double* m, double* out);
void lod_mat3_column(const double* m, int j, double* out);
void lod_mat3_times_vec(const double* m, const double* v, double* out);
// Inverse by cofactors; returns the determinant, 0 meaning singular (out untouched).
double lod_mat4_inverse(const double* m, double* out);
void lod_mat4_product(const double* a, const double* b, double* out);
void lod_mat4_times_vec(const double* m, const double* v, double* out);
void lod_mat4_column(const double* m, int j, double* out);
void lod_mat4_copy(const double* m, double* out);
void lod_mat4_transpose(const double* m, double* out);
// The 4-vector orthogonal to a, b and c.
void lod_vec4_cross(const double* a, const double* b, const double* c, double* out);
// The 8 corners of the box min..max: (x0,y0,z0), (x0,y1,z0), (x1,y0,z0), (x1,y1,z0), then with z1.
void lod_box_corners(const double* min, const double* max, double corners[8][3]);

// ---- quadrics: the upper triangle of the symmetric 4×4 matrix of a plane (a, b, c, d)
struct LodQuadric {
    double a2, ab, ac, ad, b2, bc, bd, c2, cd, d2;
    double area;
};

void lod_quadric_from_plane(LodQuadric& q, double a, double b, double c, double d, double area);
void lod_quadric_from_matrix(LodQuadric& q, const double* m4, double area);
void lod_quadric_copy(const LodQuadric& from, LodQuadric& to);
void lod_quadric_add(LodQuadric& q, const LodQuadric& other);
void lod_quadric_subtract(LodQuadric& q, const LodQuadric& other);
// The ten coefficients times s; the area unchanged.
void lod_quadric_scale(LodQuadric& q, double s);
void lod_quadric_clear(LodQuadric& q);
double lod_quadric_evaluate(const LodQuadric& q, double x, double y, double z);
// (ad, bd, cd); the 3×3 part; the whole symmetric 4×4 matrix.
void lod_quadric_vector(const LodQuadric& q, double* b);
void lod_quadric_tensor(const LodQuadric& q, double* a3);
void lod_quadric_matrix(const LodQuadric& q, double* m4);
// x = -A⁻¹b; 0 when |det A| is below Lod_Epsilon.
int lod_quadric_optimize(const LodQuadric& q, double* out);
// Best point q + t(p - q) of the segment, t clamped to 0..1; 0 when the quadric is flat
// along it.
int lod_quadric_optimize_segment(const LodQuadric& quadric, const double* p, const double* q,
                                 double* out);
// Best point of the triangle r + s(p - r) + t(q - r), s and t each clamped to 0..1; 0 when
// its linear system is degenerate.
int lod_quadric_optimize_triangle(const LodQuadric& quadric, const double* p, const double* q,
                                  const double* r, double* out);
// Re-expresses the quadric through the inverse of a 4×4 transform on both sides; 0 (q
// unchanged) when the transform is singular.
int lod_quadric_transform(LodQuadric& q, const double* transform);

// ---- growable blocks of fixed-size elements
struct LodBlock {
    int element_size;
    int capacity;
    int count;
    unsigned char* data;
};

// A block with room for 3 elements; null when out of memory.
LodBlock* lod_block_create(int element_size);
void lod_block_release(LodBlock* block);
void lod_block_reset(LodBlock* block);
// Copies one element in, doubling the room when full; its index, or -1 when out of memory.
int lod_block_append(LodBlock* block, const void* element);
void* lod_block_at(LodBlock* block, int index);
void lod_block_set(LodBlock* block, int index, const void* element);
void lod_block_swap(LodBlock* block, int i, int j);
// Moves the last element into the gap.
void lod_block_remove_at(LodBlock* block, int index);
// Room for capacity elements (never below the count); 0 when out of memory.
int lod_block_reserve(LodBlock* block, int capacity);
void lod_block_drop_last(LodBlock* block);
// For blocks of ints: 1 and the index when value is held, else 0.
int lod_block_find_int(const LodBlock* block, int value, int* index);
// Removes the first int equal to value; 1 when there was one.
int lod_block_remove_int(LodBlock* block, int value);

// ---- binary max-heap of records carrying their own position
constexpr int Lod_Outside_Heap = -47;

// A record the heap orders: the key first, its position (Lod_Outside_Heap while outside).
struct LodHeapRecord {
    double key;
    int position;
    void* payload;
};

struct LodHeap {
    LodBlock* records;  // LodHeapRecord* elements
};

// 0 when out of memory.
int lod_heap_create(LodHeap& heap);
void lod_heap_release(LodHeap& heap);
int lod_heap_size(const LodHeap& heap);
// 0 when out of memory (record left outside).
int lod_heap_insert(LodHeap& heap, LodHeapRecord* record);
// Moves a record whose key changed to its new place.
void lod_heap_update(LodHeap& heap, LodHeapRecord* record);
// The payload of the record with the largest key, taken out; null when empty.
void* lod_heap_extract(LodHeap& heap);
LodHeapRecord* lod_heap_top(LodHeap& heap);
void lod_heap_remove(LodHeap& heap, LodHeapRecord* record);

// ---- triangle faces (three vertex indices)
// Position of v in the face: 0, 1, else 2.
int lod_face_position(const int* face, int v);
// The corner that is neither a nor b.
int lod_face_third(const int* face, int a, int b);
// 1 when b follows a in the face's cyclic order.
int lod_face_follows(const int* face, int a, int b);
// Replaces a by b; how many corners changed.
int lod_face_replace(int* face, int a, int b);
// trunc(min(c, 1) × 255) (negative values give 0).
unsigned char lod_colour_byte(double c);
// "unbound" 0, "face" 1, "vertex" 2, anything else 0.
int lod_binding(const char* name);
