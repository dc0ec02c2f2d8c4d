#pragma once
// Quadric edge-collapse simplification of an indexed triangle mesh: each vertex carries the
// quadric of the planes around it, and the edge whose collapse adds the least error goes
// first. Plain records and functions; nothing throws (out of memory fails the call).
#include <deque>
#include <vector>

#include "dwf/mirrax/lod/LodMath.h"

// How a simplification runs. Every field has a default (see lod_default_options).
struct LodOptions {
    // Where a collapsed edge's vertex goes: 0 an endpoint, 1 an endpoint or the midpoint, 2
    // the best point of the edge, 3 the optimal point, 4 the optimal point only inside the
    // neighbours' box. 0 also makes levels keep the input points (indices only).
    int placement_policy;
    // Face quadric weights: 1 area, 2 corner angle, 5 the raw cross product, else none.
    int weighting_policy;
    // Weight of the planes that hold boundary edges; 0 or less adds none.
    float boundary_weight;
    // Kept for the compactness penalty, which the decimation does not apply.
    float compactness_ratio;
    float meshing_penalty;
    // Nonzero: collapses that would remove faces are skipped.
    int join_only;
    // Fraction of faces kept from one level to the next.
    float ratio;
    // An edge whose endpoint has more faces than this is collapsed after all others.
    int maximum_degree;
};

// Placement 4, weighting 1, boundary weight 1000, compactness 0, meshing penalty 0, join
// only 0, ratio 0.5, maximum degree 15.
LodOptions lod_default_options();
// The defaults, each replaced by the caller's field unless that is -1; the defaults alone
// without caller options.
LodOptions lod_merge_options(const LodOptions* caller);

// An indexed triangle mesh with per-vertex face lists and live bits.
struct LodModel {
    // Normal, colour and texture-coordinate bindings: 0 unbound, 1 face, 2 vertex.
    unsigned char normal_binding = 0, colour_binding = 0, texture_binding = 0;
    // Bindings allowed: two bits each for normals (0x03), colours (0x0C) and texture
    // coordinates (0x30).
    int binding_mask = 63;
    // Optional attributes, one entry per vertex or per face as their binding says: normals
    // (3 doubles), colours (3 bytes) and texture coordinates (2 doubles).
    std::vector<double> normals;
    std::vector<unsigned char> colours;
    std::vector<double> texture_coordinates;
    std::vector<std::vector<int>> vertex_faces;  // faces around each vertex
    std::vector<int> representative;  // the vertex each one was merged into (itself when live)
    std::vector<double> vertices;     // 3 per vertex
    std::vector<int> faces;           // 3 per face
    std::vector<unsigned char> vertex_live;
    std::vector<unsigned char> face_live;
    std::vector<unsigned char> vertex_mark;   // free for callers (partitioning)
    std::vector<unsigned char> face_mark;     // free for callers (partitioning)
    std::vector<unsigned char> face_counter;  // used by the compactness penalty
    int live_vertices = 0;
    int live_faces = 0;

    int vertex_count() const { return static_cast<int>(vertex_live.size()); }
    int face_count() const { return static_cast<int>(face_live.size()); }
};

// Room for the vertices expected; null when out of memory.
LodModel* lod_model_create(int expected_vertices);
void lod_model_destroy(LodModel* model);
// The new vertex's index, or -1 when out of memory.
int lod_model_add_vertex(LodModel* model, double x, double y, double z);
// The new face's index; -1 for a corner outside the vertices, a corner named twice, or out
// of memory.
int lod_model_add_face(LodModel* model, int a, int b, int c);
int lod_model_live_faces(const LodModel* model);
int lod_model_live_vertices(const LodModel* model);
// The normalised sum of the unit normals of a vertex's live faces; 0 when it has none or
// they cancel.
int lod_model_vertex_normal(const LodModel* model, int vertex, double* normal);
// Follows a vertex's merges to the live vertex that holds it now.
int lod_model_final_vertex(const LodModel* model, int vertex);

// Binds normals, colours and texture coordinates by name ("unbound", "face", "vertex";
// null leaves a binding, any other name unbinds), within the binding mask.
void lod_model_set_bindings(LodModel* model, const char* normals, const char* colours, const char* texture);
// Gives entry index (a vertex or a face, as bound) its attribute; colours are stored as
// bytes, each trunc(min(c, 1) × 255). 0 when the attribute is unbound, the index names no
// such element, or memory runs out.
int lod_model_set_normal(LodModel* model, int index, const double* normal);
int lod_model_set_colour(LodModel* model, int index, const double* rgb);
int lod_model_set_texture_coordinate(LodModel* model, int index, const double* uv);

// A face that is not linked into its corners' face lists (for callers that build their own
// adjacency); -1 as for lod_model_add_face.
int lod_model_add_face_unlinked(LodModel* model, int a, int b, int c);
// Removes a vertex no live face uses: the last vertex takes its index (faces, face list and
// representatives follow). 0 when the vertex is used or out of range.
int lod_model_remove_vertex(LodModel* model, int vertex);
// Sum of a face's edge lengths; edges is a mask (bit 0: corners 0-1, bit 1: 1-2, bit 2:
// 2-0) choosing the edges counted.
double lod_model_face_perimeter(const LodModel* model, int face, int edges = 7);
// Splits the edge a-b at point (its midpoint when null): each live face on the edge keeps
// the half at a and a new face takes the half at b, both wound like the face. The new
// vertex, or -1 when a and b share no live face or memory runs out.
int lod_model_split_edge(LodModel* model, int a, int b, const double* point = nullptr);
// Turns the edge a-b shared by exactly two live faces into the edge between their far
// corners. 0 when the edge has another number of faces or the far corners are one vertex or
// already joined.
int lod_model_flip_edge(LodModel* model, int a, int b);
// Splits a face into four: its three edges at their midpoints, then the edge between the
// first midpoint and the third corner flipped. 0 when a step fails.
int lod_model_subdivide_face(LodModel* model, int face);
// Drops removed vertices and dead faces, renumbering the rest in order; old_to_new (room for
// the old vertex count, may be null) receives each old vertex's new index, or the new index
// of the live vertex it was merged into, -1 when none. 0 when out of memory.
int lod_model_compact(LodModel* model, int* old_to_new = nullptr);
// Partitions a vertex's face list: marked faces first (order kept); how many are marked.
int lod_model_partition_faces(LodModel* model, int vertex);

// One collapse: K kept and moved by dK, R removed (it would have moved by dR), with the
// faces of R that survive (delta) and those that die.
struct LodContraction {
    int k, r;
    double dk[3], dr[3];
    std::vector<int> delta_faces;
    std::vector<int> dead_faces;
};
typedef void (*LodContractionCallback)(const LodContraction& contraction, void* user_data);

// Collapses the edge k-r of the model to target (model part only: no quadrics, no edge
// candidates); record (may be null) receives what undoes it. 0 when either vertex is not
// live or they are one vertex, or when out of memory.
int lod_model_contract(LodModel* model, int k, int r, const double* target, LodContraction* record);
// Undoes the last contraction recorded (a vertex split): R comes back where it was, with
// its surviving faces and the faces that died. 0 when the record does not fit the model.
int lod_model_uncontract(LodModel* model, const LodContraction& record);

struct LodEdge {
    LodHeapRecord heap;  // key: minus the collapse cost (less 1e12 for a degree penalty)
    int k, r;            // kept and removed vertex
    double target[3];
};

struct LodSimplifier {
    std::deque<LodEdge> edges;                  // every edge record, stable
    std::vector<std::vector<LodEdge*>> vertex_edges;
    LodModel* model = nullptr;
    std::vector<LodQuadric> quadrics;
    LodHeap heap{nullptr};
    int live_vertices = 0;
    int live_faces = 0;
    LodOptions options{};
    LodContractionCallback contraction_callback = nullptr;
    void* contraction_user_data = nullptr;
    const double* transform = nullptr;  // applied to every quadric when set (4×4)
};

// Builds the quadrics, boundary constraints and all edge candidates; null when out of memory.
LodSimplifier* lod_simplifier_prepare(LodModel* model, const LodOptions& options);
// Collapses edges until at most target faces live: 1 when reached, 0 when the candidates ran
// out first (the collapses made so far stay).
int lod_simplifier_decimate(LodSimplifier* simplifier, int target);
void lod_simplifier_release(LodSimplifier* simplifier);
// A new edge candidate i-j with its cost, in the heap; null when out of memory or i, j are
// not two live vertices.
LodEdge* lod_simplifier_add_edge(LodSimplifier* simplifier, int i, int j);
// After a vertex split (lod_model_uncontract) the edges of K and R follow the faces again:
// K's edges whose far end now only R reaches move to R, missing ones are made, and every
// edge of both gets a new cost. 0 when out of memory.
int lod_simplifier_update_after_split(LodSimplifier* simplifier, const LodContraction& record);
// The plane constraint of the edge i-j over the given faces (as for boundary edges): the
// plane through the edge perpendicular to each face that holds both, weighted like the
// boundary constraints; zero when none qualifies.
LodQuadric lod_simplifier_edge_constraint(const LodSimplifier* simplifier, int i, int j, const int* faces,
                                          int count);
// How much the compactness penalty lowers the edge's key: the smaller of the least
// compactness (4√3·area over the sum of squared edges) of the faces that survive around K
// and around R with the target in place, against the options' compactness ratio; (ratio -
// least) × 100 when the least is at most the ratio, else 0. Uses the faces' counters.
double lod_simplifier_compactness_penalty(LodSimplifier* simplifier, const LodEdge& edge);
// Faces around vertex (other than those holding other) whose normal would turn by more than
// the angle whose cosine is threshold when the vertex moves to target.
int lod_simplifier_fold_count(const LodModel& model, int vertex, int other, const double* target, double threshold);
// The smallest cosine between the normal of a live face around vertex before and after the
// vertex moves to target, leaving out the faces that also hold other (they die with the
// collapse of vertex and other); -1 when a face would lose its area, 1 without faces.
double lod_simplifier_min_cosine(const LodModel& model, int vertex, int other, const double* target);
