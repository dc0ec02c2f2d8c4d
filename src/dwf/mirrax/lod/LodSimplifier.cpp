/*
 * Simplifies an indexed triangle model by collapsing edges, guided by a quadric error per vertex.
 * The model keeps flat position and corner arrays, a face list per vertex, live flags and
 * representative links. Contract merges one vertex into another and records enough to undo it with
 * uncontract. The simplifier builds vertex quadrics from face planes and border planes, makes one
 * edge record per pair of live vertices sharing a live face, and keeps edges in a max-heap keyed
 * by negative cost. Decimate extracts the cheapest edge, rejects collapses that break topology or
 * turn faces over, contracts the model, merges quadrics, moves edges and re-costs the edges at the
 * kept vertex.
 */
#include "dwf/mirrax/lod/LodSimplifier.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The heap extracts the largest key and keys are negated costs, so subtracting this from an edge
// whose end lies on too many faces moves it behind every ordinary edge.
constexpr double Degree_Penalty = 1.0e12;

// Vertex v's coordinates start at 3v in the flat array; the size_t cast keeps 3v from overflowing
// int for large indices.
const double* position(const LodModel& m, int v) { return &m.vertices[3 * static_cast<size_t>(v)]; }
double* position(LodModel& m, int v) { return &m.vertices[3 * static_cast<size_t>(v)]; }
// Face f's three corner indices start at 3f in the flat faces array.
const int* corners(const LodModel& m, int f) { return &m.faces[3 * static_cast<size_t>(f)]; }
int* corners(LodModel& m, int f) { return &m.faces[3 * static_cast<size_t>(f)]; }

// Linear search; it is used on per-vertex lists, which stay short on ordinary meshes.
bool contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Removes only the first match; a value that is absent leaves the list unchanged.
void erase_value(std::vector<int>& list, int value) {
    auto at = std::find(list.begin(), list.end(), value);
    if (at != list.end()) list.erase(at);
}

// Live vertices sharing a live face with v, each once.
void face_neighbours(const LodModel& m, int v, std::vector<int>& out) {
    // Clearing first lets callers reuse one scratch vector; the order follows v's face list and
    // then corner order within each face.
    out.clear();
    for (int f : m.vertex_faces[v]) {
        if (!m.face_live[f]) continue;
        for (int k = 0; k < 3; ++k) {
            int w = corners(m, f)[k];
            if (w != v && !contains(out, w)) out.push_back(w);
        }
    }
}

// The angle at corner p between the edges to a and b (edges of zero length stay unnormalised).
double corner_angle(const double* p, const double* a, const double* b) {
    // Result in radians, 0 to π. When an edge has zero length it stays the zero vector, the dot is
    // 0 and the angle is π/2.
    double e1[3], e2[3];
    lod_vec_sub(3, a, p, e1);
    lod_vec_sub(3, b, p, e2);
    lod_vec_normalize(3, e1);
    lod_vec_normalize(3, e2);
    double c = lod_vec_dot(3, e1, e2);
    // Rounding can push the dot of two unit vectors just past ±1, where acos would give NaN.
    c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
    return std::acos(c);
}

// Policy 5 uses the unnormalised plane, whose normal has length twice the area, so the quadric
// carries 4·area² as its weight; a face of area 0.5 then gives the same quadric as its unit plane,
// and a degenerate face gives an all-zero quadric.
void add_face_quadrics(LodSimplifier& s, int f) {
    LodModel& m = *s.model;
    const int* c = corners(m, f);
    const double* p0 = position(m, c[0]);
    const double* p1 = position(m, c[1]);
    const double* p2 = position(m, c[2]);
    double plane[4];
    if (s.options.weighting_policy == 5) {
        lod_triangle_raw_plane(p0, p1, p2, plane);
    } else if (!lod_triangle_plane(p0, p1, p2, plane)) {
        return;  // a degenerate face contributes nothing
    }
    LodQuadric q;
    // The face area is handed in as the quadric's area field; the policies below scale only the
    // ten coefficients.
    lod_quadric_from_plane(q, plane[0], plane[1], plane[2], plane[3], lod_triangle_area(p0, p1, p2));
    switch (s.options.weighting_policy) {
        // Area weighting: all three corners receive the plane quadric times the face area.
        case 1:
            lod_quadric_scale(q, q.area);
            for (int k = 0; k < 3; ++k) lod_quadric_add(s.quadrics[c[k]], q);
            break;
        // Angle weighting: each corner gets the quadric times its own interior angle; the angles
        // add up to π, so the face gives π times its unweighted quadric in total.
        case 2:
            for (int k = 0; k < 3; ++k) {
                LodQuadric weighted = q;
                lod_quadric_scale(weighted, corner_angle(position(m, c[k]), position(m, c[(k + 1) % 3]),
                                                         position(m, c[(k + 2) % 3])));
                lod_quadric_add(s.quadrics[c[k]], weighted);
            }
            break;
        // Any other policy, 5 included, adds the quadric unchanged to each corner.
        default:
            for (int k = 0; k < 3; ++k) lod_quadric_add(s.quadrics[c[k]], q);
            break;
    }
}

// The plane through the edge i-j perpendicular to its only face, so that an open outline
// keeps its place.
void add_boundary_constraint(LodSimplifier& s, int i, int j, int face) {
    LodModel& m = *s.model;
    const int* c = corners(m, face);
    double n[4];
    if (!lod_triangle_plane(position(m, c[0]), position(m, c[1]), position(m, c[2]), n)) return;
    double e[3], normal[3];
    lod_vec_sub(3, position(m, j), position(m, i), e);
    lod_vec_cross(e, n, normal);
    // The negated comparison also rejects NaN; the length is |e| times the sine of the edge–normal
    // angle, zero for an edge of zero length.
    if (!(lod_vec_length(3, normal) >= Lod_Epsilon)) return;
    lod_vec_normalize(3, normal);
    LodQuadric q;
    // Area 0 keeps this constraint from adding to any vertex's stored area.
    lod_quadric_from_plane(q, normal[0], normal[1], normal[2], -lod_vec_dot(3, normal, position(m, i)), 0.0);
    double weight = s.options.boundary_weight;
    if (s.options.weighting_policy == 1)
        weight *= lod_triangle_area(position(m, c[0]), position(m, c[1]), position(m, c[2]));
    lod_quadric_scale(q, weight);
    // Both ends get the plane, so moving either of them off the outline costs.
    lod_quadric_add(s.quadrics[i], q);
    lod_quadric_add(s.quadrics[j], q);
}

// Bounds are inclusive on all three axes.
bool inside(const double* x, const double* lo, const double* hi) {
    for (int a = 0; a < 3; ++a)
        if (x[a] < lo[a] || x[a] > hi[a]) return false;
    return true;
}

// Sums the end quadrics, chooses the target point for the collapse and stores the negated error
// there as the heap key, so the largest key is the cheapest collapse.
void cost_and_target(LodSimplifier& s, LodEdge& e) {
    LodModel& m = *s.model;
    LodQuadric q = s.quadrics[e.k];
    lod_quadric_add(q, s.quadrics[e.r]);
    if (s.transform) lod_quadric_transform(q, s.transform);
    const double* pk = position(m, e.k);
    const double* pr = position(m, e.r);
    const int policy = s.options.placement_policy;
    bool found = false;
    bool outside_box = false;
    // Policies 3 and 4 first try the unconstrained optimum; it fails when the quadric's 3×3 part
    // is singular, as for a flat patch.
    if (policy == 3 || policy == 4) {
        found = lod_quadric_optimize(q, e.target) != 0;
        if (found && policy == 4) {
            // Edge e is in the edge list of both ends, so the box always takes in both pk and pr;
            // policy 4 rejects an optimum lying outside the box around the far ends of all edges
            // at either end.
            double lo[3] = {1.0e6, 1.0e6, 1.0e6}, hi[3] = {-1.0e6, -1.0e6, -1.0e6};
            for (int end : {e.k, e.r})
                for (const LodEdge* other : s.vertex_edges[end]) {
                    const double* p = position(m, other->k == end ? other->r : other->k);
                    for (int a = 0; a < 3; ++a) {
                        lo[a] = std::min(lo[a], p[a]);
                        hi[a] = std::max(hi[a], p[a]);
                    }
                }
            if (!inside(e.target, lo, hi)) {
                found = false;
                outside_box = true;
            }
        }
    }
    // An optimum rejected by the box does not go on to the segment search; it falls straight to
    // the endpoint choice below.
    if (!found && !outside_box && (policy == 2 || policy == 3 || policy == 4))
        found = lod_quadric_optimize_segment(q, pk, pr, e.target) != 0;
    // Fallback: the cheaper end, pr on a tie; every policy above 0 also tries the midpoint.
    // Example: ck = 2, cr = 1, midpoint cost 0.5 gives the midpoint and a key of -0.5.
    if (!found) {
        const double ck = lod_quadric_evaluate(q, pk[0], pk[1], pk[2]);
        const double cr = lod_quadric_evaluate(q, pr[0], pr[1], pr[2]);
        lod_vec_copy(3, ck < cr ? pk : pr, e.target);
        if (policy > 0) {
            double mid[3];
            lod_vec_add(3, pk, pr, mid);
            lod_vec_scale(3, mid, 0.5, mid);
            if (lod_quadric_evaluate(q, mid[0], mid[1], mid[2]) < std::min(ck, cr)) lod_vec_copy(3, mid, e.target);
        }
    }
    e.heap.key = -lod_quadric_evaluate(q, e.target[0], e.target[1], e.target[2]);
    // The face lists hold the faces listed at each end; a count above maximum_degree on either end
    // applies the penalty.
    const size_t most = static_cast<size_t>(s.options.maximum_degree);
    if (m.vertex_faces[e.k].size() > most || m.vertex_faces[e.r].size() > most) e.heap.key -= Degree_Penalty;
}

// A collapse keeps a manifold mesh manifold only when the vertices next to both ends are
// exactly the far corners of the faces on the edge, and it must not fold two faces onto
// the same corners.
bool collapse_keeps_topology(const LodModel& m, int k, int r, const std::vector<int>& dead,
                             const std::vector<int>& delta, std::vector<int>& scratch_k,
                             std::vector<int>& scratch_r) {
    // Link condition: every vertex next to both k and r must be a corner of a face on the edge
    // k–r. With no such face, as for an edge added between vertices that share no face, any common
    // neighbour rejects the collapse.
    face_neighbours(m, k, scratch_k);
    face_neighbours(m, r, scratch_r);
    int shared = 0;
    for (int w : scratch_r)
        if (w != k && contains(scratch_k, w)) {
            bool opposite = false;
            for (int f : dead) {
                const int* c = corners(m, f);
                if (c[0] == w || c[1] == w || c[2] == w) opposite = true;
            }
            if (!opposite) return false;
            ++shared;
        }
    if (dead.empty() && shared > 0) return false;
    // A surviving face of R must not land on the corners of a face of K.
    for (int f : delta) {
        int c[3];
        for (int a = 0; a < 3; ++a) c[a] = corners(m, f)[a] == r ? k : corners(m, f)[a];
        std::sort(c, c + 3);
        for (int g : m.vertex_faces[k]) {
            if (!m.face_live[g]) continue;
            int d[3] = {corners(m, g)[0], corners(m, g)[1], corners(m, g)[2]};
            std::sort(d, d + 3);
            if (c[0] == d[0] && c[1] == d[1] && c[2] == d[2]) return false;
        }
    }
    return true;
}

}  // namespace

// Smallest cosine between each surviving face's unit normal before and after vertex moves to
// target; 1 when no face is checked. Faces already degenerate are skipped, and a face that becomes
// degenerate returns -1, which decimate treats as turned over.
double lod_simplifier_min_cosine(const LodModel& m, int vertex, int other, const double* target) {
    double least = 1.0;
    for (int f : m.vertex_faces[vertex]) {
        if (!m.face_live[f]) continue;
        const int* c = corners(m, f);
        // Faces holding both ends disappear in the collapse, so their normals do not matter.
        if (c[0] == other || c[1] == other || c[2] == other) continue;  // dies with the collapse
        const double* p[3];
        for (int a = 0; a < 3; ++a) p[a] = position(m, c[a]);
        double before[3], after[3];
        if (!lod_triangle_unit_normal(p[0], p[1], p[2], before)) continue;
        for (int a = 0; a < 3; ++a)
            if (c[a] == vertex) p[a] = target;
        if (!lod_triangle_unit_normal(p[0], p[1], p[2], after)) return -1.0;
        least = std::min(least, lod_vec_dot(3, before, after));
    }
    return least;
}

// Same before/after test as the minimum cosine, but counts the faces whose cosine falls below
// threshold or that become degenerate; with threshold 0.5 a face counts once it turns more than
// 60°.
int lod_simplifier_fold_count(const LodModel& m, int vertex, int other, const double* target, double threshold) {
    int folded = 0;
    for (int f : m.vertex_faces[vertex]) {
        if (!m.face_live[f]) continue;
        const int* c = corners(m, f);
        if (c[0] == other || c[1] == other || c[2] == other) continue;
        const double* p[3];
        for (int a = 0; a < 3; ++a) p[a] = position(m, c[a]);
        double before[3], after[3];
        if (!lod_triangle_unit_normal(p[0], p[1], p[2], before)) continue;
        for (int a = 0; a < 3; ++a)
            if (c[a] == vertex) p[a] = target;
        if (!lod_triangle_unit_normal(p[0], p[1], p[2], after) || lod_vec_dot(3, before, after) < threshold) ++folded;
    }
    return folded;
}

// The values lod_merge_options starts from: placement with the box check, area weighting, a border
// weight of 1000, and faces halved.
LodOptions lod_default_options() {
    LodOptions o;
    o.placement_policy = 4;
    o.weighting_policy = 1;
    o.boundary_weight = 1000.0f;
    o.compactness_ratio = 0.0f;
    o.meshing_penalty = 0.0f;
    o.join_only = 0;
    o.ratio = 0.5f;
    o.maximum_degree = 15;
    return o;
}

// A field equal to -1 keeps the default, compared exactly; a null caller gets every default.
LodOptions lod_merge_options(const LodOptions* caller) {
    LodOptions o = lod_default_options();
    if (!caller) return o;
    if (caller->placement_policy != -1) o.placement_policy = caller->placement_policy;
    if (caller->weighting_policy != -1) o.weighting_policy = caller->weighting_policy;
    if (caller->boundary_weight != -1.0f) o.boundary_weight = caller->boundary_weight;
    if (caller->compactness_ratio != -1.0f) o.compactness_ratio = caller->compactness_ratio;
    if (caller->meshing_penalty != -1.0f) o.meshing_penalty = caller->meshing_penalty;
    if (caller->join_only != -1) o.join_only = caller->join_only;
    if (caller->ratio != -1.0f) o.ratio = caller->ratio;
    if (caller->maximum_degree != -1) o.maximum_degree = caller->maximum_degree;
    return o;
}

// Reserves the per-vertex arrays for expected_vertices when it is positive; a failed reservation
// frees the model and returns null.
LodModel* lod_model_create(int expected_vertices) {
    LodModel* model = new (std::nothrow) LodModel();
    if (!model) return nullptr;
    try {
        if (expected_vertices > 0) {
            model->vertices.reserve(3 * static_cast<size_t>(expected_vertices));
            model->vertex_faces.reserve(static_cast<size_t>(expected_vertices));
            model->representative.reserve(static_cast<size_t>(expected_vertices));
            model->vertex_live.reserve(static_cast<size_t>(expected_vertices));
        }
    } catch (const std::bad_alloc&) {
        delete model;
        return nullptr;
    }
    return model;
}

void lod_model_destroy(LodModel* model) { delete model; }

// Appends one entry to every per-vertex array; the new vertex is its own representative, meaning
// not merged.
int lod_model_add_vertex(LodModel* m, double x, double y, double z) {
    const int index = m->vertex_count();
    try {
        m->vertices.insert(m->vertices.end(), {x, y, z});
        m->vertex_faces.emplace_back();
        m->representative.push_back(index);
        m->vertex_live.push_back(1);
        m->vertex_mark.push_back(0);
    } catch (const std::bad_alloc&) {
        // Truncating every array back to index keeps all per-vertex arrays the same length after a
        // partial append.
        m->vertices.resize(3 * static_cast<size_t>(index));
        m->vertex_faces.resize(static_cast<size_t>(index));
        m->representative.resize(static_cast<size_t>(index));
        m->vertex_live.resize(static_cast<size_t>(index));
        m->vertex_mark.resize(static_cast<size_t>(index));
        return -1;
    }
    ++m->live_vertices;
    return index;
}

namespace {

// Rejects an index out of range or a repeated corner with -1. With link false the face exists and
// counts as live, but no vertex lists it, so neighbour and collapse code never reach it.
int add_face(LodModel* m, int a, int b, int c, bool link) {
    const int n = m->vertex_count();
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n || a == b || b == c || a == c) return -1;
    const int index = m->face_count();
    try {
        m->faces.insert(m->faces.end(), {a, b, c});
        m->face_live.push_back(1);
        m->face_mark.push_back(0);
        m->face_counter.push_back(0);
        if (link) {
            m->vertex_faces[a].push_back(index);
            m->vertex_faces[b].push_back(index);
            m->vertex_faces[c].push_back(index);
        }
    } catch (const std::bad_alloc&) {
        m->faces.resize(3 * static_cast<size_t>(index));
        m->face_live.resize(static_cast<size_t>(index));
        m->face_mark.resize(static_cast<size_t>(index));
        m->face_counter.resize(static_cast<size_t>(index));
        // Removes the index from the corner lists it may have reached before the failure; a list
        // it never reached is left unchanged.
        for (int v : {a, b, c}) erase_value(m->vertex_faces[v], index);
        return -1;
    }
    ++m->live_faces;
    return index;
}

// The live faces holding both a and b.
std::vector<int> faces_on_edge(const LodModel& m, int a, int b) {
    std::vector<int> out;
    for (int f : m.vertex_faces[a])
        if (m.face_live[f] && contains(m.vertex_faces[b], f)) out.push_back(f);
    return out;
}

}  // namespace

int lod_model_add_face(LodModel* m, int a, int b, int c) { return add_face(m, a, b, c, true); }

namespace {

// Sets entry index of an attribute array of `width` values per element.
template <typename T>
int set_attribute(const LodModel& m, unsigned char binding, std::vector<T>& values, int width, int index,
                  const T* value) {
    const int elements = binding == 2 ? m.vertex_count() : (binding == 1 ? m.face_count() : 0);
    if (index < 0 || index >= elements) return 0;
    try {
        if (values.size() < static_cast<size_t>(elements) * width) values.resize(static_cast<size_t>(elements) * width);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int k = 0; k < width; ++k) values[static_cast<size_t>(index) * width + k] = value[k];
    return 1;
}

// Moves entry `from` of a per-element array to `to` and drops everything from `from` on.
template <typename T>
void move_last(std::vector<T>& values, int width, int to, int from) {
    // An array that never reached entry `from` (attributes are sized lazily) is left as it is.
    if (values.size() < static_cast<size_t>(from + 1) * width) return;
    for (int k = 0; k < width; ++k) values[static_cast<size_t>(to) * width + k] = values[static_cast<size_t>(from) * width + k];
    // Example: width 2, to 1, from 4 copies values 8 and 9 into 2 and 3, then shrinks the array to
    // 8 values.
    values.resize(static_cast<size_t>(from) * width);
}

// Keeps the entries of the kept elements, in order.
template <typename T>
void keep_entries(std::vector<T>& values, int width, const std::vector<int>& kept) {
    std::vector<T> out;
    for (int e : kept)
        for (int k = 0; k < width; ++k)
            out.push_back(values.size() >= static_cast<size_t>(e + 1) * width ? values[static_cast<size_t>(e) * width + k] : T());
    values.swap(out);
}

}  // namespace

void lod_model_set_bindings(LodModel* m, const char* normals, const char* colours, const char* texture) {
    // A null name leaves that binding as it is. binding_mask holds two bits per attribute at
    // shifts 0, 2 and 4, and the named binding is masked by them: with colour bits 01 the name
    // "vertex" (2) gives 2 & 1 = 0, unbound.
    auto bind = [&](const char* name, unsigned char& binding, int shift) {
        if (!name) return;
        binding = static_cast<unsigned char>(lod_binding(name) & ((m->binding_mask >> shift) & 3));
    };
    bind(normals, m->normal_binding, 0);
    bind(colours, m->colour_binding, 2);
    bind(texture, m->texture_binding, 4);
}

int lod_model_set_normal(LodModel* m, int index, const double* normal) {
    return set_attribute(*m, m->normal_binding, m->normals, 3, index, normal);
}

int lod_model_set_colour(LodModel* m, int index, const double* rgb) {
    // Colours are stored as bytes: 0.5 becomes trunc(127.5) = 127.
    const unsigned char bytes[3] = {lod_colour_byte(rgb[0]), lod_colour_byte(rgb[1]), lod_colour_byte(rgb[2])};
    return set_attribute(*m, m->colour_binding, m->colours, 3, index, bytes);
}

int lod_model_set_texture_coordinate(LodModel* m, int index, const double* uv) {
    return set_attribute(*m, m->texture_binding, m->texture_coordinates, 2, index, uv);
}

// The face is stored and counted live but not linked to its corners.
int lod_model_add_face_unlinked(LodModel* m, int a, int b, int c) { return add_face(m, a, b, c, false); }

// Refuses a vertex still used by a live face. The last vertex is moved into slot v and the arrays
// shrink by one, so the vertex that was numbered last is afterwards numbered v.
int lod_model_remove_vertex(LodModel* m, int v) {
    const int n = m->vertex_count();
    if (v < 0 || v >= n) return 0;
    for (int f : m->vertex_faces[v])
        if (m->face_live[f]) return 0;
    const int last = n - 1;
    if (m->vertex_live[v]) --m->live_vertices;
    // Vertices merged into v now lead where v led (nowhere when v was live).
    const int onward = m->representative[v];
    for (int i = 0; i < n; ++i)
        if (i != v && m->representative[i] == v) m->representative[i] = onward == v ? i : onward;
    if (v != last) {
        for (int a = 0; a < 3; ++a) m->vertices[3 * v + a] = m->vertices[3 * last + a];
        m->vertex_faces[v] = std::move(m->vertex_faces[last]);
        m->vertex_live[v] = m->vertex_live[last];
        m->vertex_mark[v] = m->vertex_mark[last];
        m->representative[v] = m->representative[last];
        // The moved vertex's listed faces are renamed first; dead faces may still name the old
        // index without being listed, so all of them are scanned too.
        for (int f : m->vertex_faces[v]) lod_face_replace(corners(*m, f), last, v);
        for (int f = 0; f < m->face_count(); ++f)
            if (!m->face_live[f]) lod_face_replace(corners(*m, f), last, v);
        // Representative links that named the old last index follow it to v.
        for (int& r : m->representative)
            if (r == last) r = v;
    }
    // Per-vertex attributes move with their vertex.
    if (m->normal_binding == 2) move_last(m->normals, 3, v, last);
    if (m->colour_binding == 2) move_last(m->colours, 3, v, last);
    if (m->texture_binding == 2) move_last(m->texture_coordinates, 2, v, last);
    m->vertices.resize(3 * static_cast<size_t>(last));
    m->vertex_faces.resize(static_cast<size_t>(last));
    m->vertex_live.resize(static_cast<size_t>(last));
    m->vertex_mark.resize(static_cast<size_t>(last));
    m->representative.resize(static_cast<size_t>(last));
    return 1;
}

// Bit k of edges selects the edge from corner k to corner k+1: edges = 5 adds c0→c1 and c2→c0. An
// index out of range gives 0.
double lod_model_face_perimeter(const LodModel* m, int f, int edges) {
    if (f < 0 || f >= m->face_count()) return 0.0;
    const int* c = corners(*m, f);
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        if (!(edges & (1 << k))) continue;
        double e[3];
        lod_vec_sub(3, position(*m, c[(k + 1) % 3]), position(*m, c[k]), e);
        sum += lod_vec_length(3, e);
    }
    return sum;
}

// Splits every live face on a–b into two at a new vertex, placed at point or else at the midpoint,
// keeping each face's orientation. For a face (a, b, c) where b follows a, a new face (mid, b, c)
// is added and the face itself becomes (a, mid, c). Returns the new vertex, or -1.
int lod_model_split_edge(LodModel* m, int a, int b, const double* point) {
    const int n = m->vertex_count();
    if (a < 0 || b < 0 || a >= n || b >= n || a == b) return -1;
    const std::vector<int> on_edge = faces_on_edge(*m, a, b);
    if (on_edge.empty()) return -1;
    double middle[3];
    if (!point) {
        lod_vec_add(3, position(*m, a), position(*m, b), middle);
        lod_vec_scale(3, middle, 0.5, middle);
        point = middle;
    }
    // point may address the model's own vertex array, which adding a vertex can reallocate, so the
    // coordinates are copied first.
    const double at[3] = {point[0], point[1], point[2]};
    const int mid = lod_model_add_vertex(m, at[0], at[1], at[2]);
    if (mid < 0) return -1;
    for (int f : on_edge) {
        // Of the edge's two ends, `first` comes before `second` in the face's turn.
        const int first = lod_face_follows(corners(*m, f), a, b) ? a : b;
        const int second = first == a ? b : a;
        int copy[3] = {corners(*m, f)[0], corners(*m, f)[1], corners(*m, f)[2]};
        lod_face_replace(copy, first, mid);
        const int added = lod_model_add_face(m, copy[0], copy[1], copy[2]);
        if (added < 0) return -1;
        lod_face_replace(corners(*m, f), second, mid);
        // The original face no longer holds `second`, so it leaves that vertex's list and joins
        // the new vertex's list; the added face was linked by add_face.
        erase_value(m->vertex_faces[second], f);
        m->vertex_faces[mid].push_back(f);
    }
    return mid;
}

// Needs exactly two live faces on a–b running in opposite directions and opposite corners c and d
// that differ and share no face yet. The faces become (a, d, c) and (d, b, c), keeping their
// orientation; returns 1 on success.
int lod_model_flip_edge(LodModel* m, int a, int b) {
    const int n = m->vertex_count();
    if (a < 0 || b < 0 || a >= n || b >= n || a == b) return 0;
    const std::vector<int> on_edge = faces_on_edge(*m, a, b);
    if (on_edge.size() != 2) return 0;
    // f1 runs a to b, f2 b to a.
    int f1 = on_edge[0], f2 = on_edge[1];
    if (!lod_face_follows(corners(*m, f1), a, b)) std::swap(f1, f2);
    if (!lod_face_follows(corners(*m, f1), a, b) || !lod_face_follows(corners(*m, f2), b, a)) return 0;
    const int c = lod_face_third(corners(*m, f1), a, b);
    const int d = lod_face_third(corners(*m, f2), a, b);
    if (c == d || !faces_on_edge(*m, c, d).empty()) return 0;
    int* p = corners(*m, f1);
    p[0] = a, p[1] = d, p[2] = c;
    int* q = corners(*m, f2);
    q[0] = d, q[1] = b, q[2] = c;
    // a no longer lies on f2 and b no longer on f1, while c gains f2 and d gains f1.
    erase_value(m->vertex_faces[a], f2);
    erase_value(m->vertex_faces[b], f1);
    m->vertex_faces[c].push_back(f2);
    m->vertex_faces[d].push_back(f1);
    return 1;
}

// After the three splits the face is a fan around m1; the flip of m1–c2 turns the two faces on it
// into the centre triangle m1, m2, m3 and the corner triangle at c2, giving four faces. Faces
// beyond each edge are split as well.
int lod_model_subdivide_face(LodModel* m, int face) {
    if (face < 0 || face >= m->face_count() || !m->face_live[face]) return 0;
    const int c0 = corners(*m, face)[0], c1 = corners(*m, face)[1], c2 = corners(*m, face)[2];
    const int m1 = lod_model_split_edge(m, c0, c1);
    if (m1 < 0) return 0;
    if (lod_model_split_edge(m, c1, c2) < 0 || lod_model_split_edge(m, c2, c0) < 0) return 0;
    return lod_model_flip_edge(m, m1, c2);
}

// Builds a new model holding only live vertices and faces, numbered in their old order, and moves
// it into m only when everything succeeded, so a 0 return leaves m as it was. old_to_new needs one
// slot per old vertex and maps each through its final representative: live flags 1, 0, 1 with
// vertex 1 merged into 2 give 0, 1, 1.
int lod_model_compact(LodModel* m, int* old_to_new) {
    try {
        const int n = m->vertex_count();
        std::vector<int> renumber(static_cast<size_t>(n), -1);
        int kept = 0;
        for (int v = 0; v < n; ++v)
            if (m->vertex_live[v]) renumber[v] = kept++;
        if (old_to_new)
            for (int v = 0; v < n; ++v) {
                const int final_vertex = lod_model_final_vertex(m, v);
                old_to_new[v] = final_vertex < 0 ? -1 : renumber[final_vertex];
            }
        LodModel compacted;
        compacted.normal_binding = m->normal_binding;
        compacted.colour_binding = m->colour_binding;
        compacted.texture_binding = m->texture_binding;
        compacted.binding_mask = m->binding_mask;
        // Attributes follow their vertices or faces.
        std::vector<int> kept_vertices, kept_faces;
        for (int v = 0; v < n; ++v)
            if (m->vertex_live[v]) kept_vertices.push_back(v);
        for (int f = 0; f < m->face_count(); ++f)
            if (m->face_live[f]) kept_faces.push_back(f);
        // Attribute arrays are trimmed before vertices are added; adding vertices does not touch
        // them.
        compacted.normals = m->normals;
        compacted.colours = m->colours;
        compacted.texture_coordinates = m->texture_coordinates;
        if (m->normal_binding) keep_entries(compacted.normals, 3, m->normal_binding == 2 ? kept_vertices : kept_faces);
        if (m->colour_binding) keep_entries(compacted.colours, 3, m->colour_binding == 2 ? kept_vertices : kept_faces);
        if (m->texture_binding)
            keep_entries(compacted.texture_coordinates, 2, m->texture_binding == 2 ? kept_vertices : kept_faces);
        for (int v = 0; v < n; ++v)
            if (m->vertex_live[v]) {
                lod_model_add_vertex(&compacted, m->vertices[3 * v], m->vertices[3 * v + 1], m->vertices[3 * v + 2]);
                compacted.vertex_mark.back() = m->vertex_mark[v];
            }
        // lod_model_add_vertex reports failure with -1 rather than throwing, so a short count is
        // the only sign of it.
        if (compacted.vertex_count() != kept) return 0;
        for (int f = 0; f < m->face_count(); ++f) {
            if (!m->face_live[f]) continue;
            const int* c = corners(*m, f);
            const int made = lod_model_add_face(&compacted, renumber[c[0]], renumber[c[1]], renumber[c[2]]);
            if (made < 0) return 0;
            compacted.face_mark[made] = m->face_mark[f];
        }
        *m = std::move(compacted);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Moves v's marked faces (nonzero face_mark) to the front of its list, keeping relative order, and
// returns how many there are.
int lod_model_partition_faces(LodModel* m, int v) {
    if (v < 0 || v >= m->vertex_count()) return 0;
    auto& list = m->vertex_faces[v];
    auto split = std::stable_partition(list.begin(), list.end(), [&](int f) { return m->face_mark[f] != 0; });
    return static_cast<int>(split - list.begin());
}

// Merges r into k at target: faces holding both die, r's other live faces are renamed to k, and dk
// and dr keep target minus each old position so uncontract can put the vertices back. A null
// record uses a local one.
int lod_model_contract(LodModel* m, int k, int r, const double* target, LodContraction* record) {
    const int n = m->vertex_count();
    if (k < 0 || r < 0 || k >= n || r >= n || k == r || !m->vertex_live[k] || !m->vertex_live[r]) return 0;
    try {
        LodContraction local;
        LodContraction& c = record ? *record : local;
        c.k = k;
        c.r = r;
        c.delta_faces.clear();
        c.dead_faces.clear();
        for (int f : m->vertex_faces[r]) {
            if (!m->face_live[f]) continue;
            if (contains(m->vertex_faces[k], f))
                c.dead_faces.push_back(f);
            else
                c.delta_faces.push_back(f);
        }
        lod_vec_sub(3, target, position(*m, k), c.dk);
        lod_vec_sub(3, target, position(*m, r), c.dr);
        // Room first, growing geometrically, so nothing below can fail half done.
        std::vector<int>& k_faces = m->vertex_faces[k];
        const size_t need = k_faces.size() + c.delta_faces.size();
        // Reserving before any count or flag changes means the pushes below cannot run out of
        // memory halfway; doubling keeps repeated contractions onto one vertex cheap.
        if (k_faces.capacity() < need) k_faces.reserve(std::max(need, 2 * k_faces.capacity()));
        --m->live_vertices;
        m->live_faces -= static_cast<int>(c.dead_faces.size());
        lod_vec_copy(3, target, position(*m, k));
        // Dead faces keep their corners and stay in r's list until it is cleared; only the other
        // corners drop them.
        for (int f : c.dead_faces) {
            m->face_live[f] = 0;
            for (int a = 0; a < 3; ++a) {
                const int v = corners(*m, f)[a];
                if (v != r) erase_value(m->vertex_faces[v], f);
            }
        }
        for (int f : c.delta_faces) {
            lod_face_replace(corners(*m, f), r, k);
            m->vertex_faces[k].push_back(f);
        }
        m->vertex_live[r] = 0;
        m->vertex_faces[r].clear();
        // The link lets lod_model_final_vertex and compaction follow r to k.
        m->representative[r] = k;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Checks that the record fits the current state: k live, r dead and merged into k, delta faces
// live and listed at k, dead faces dead. Contractions must therefore be undone in reverse order.
int lod_model_uncontract(LodModel* m, const LodContraction& c) {
    const int n = m->vertex_count();
    if (c.k < 0 || c.r < 0 || c.k >= n || c.r >= n || !m->vertex_live[c.k] || m->vertex_live[c.r] ||
        m->representative[c.r] != c.k)
        return 0;
    for (int f : c.delta_faces)
        if (f < 0 || f >= m->face_count() || !m->face_live[f] || !contains(m->vertex_faces[c.k], f)) return 0;
    for (int f : c.dead_faces)
        if (f < 0 || f >= m->face_count() || m->face_live[f]) return 0;
    try {
        m->vertex_faces[c.r].reserve(c.delta_faces.size() + c.dead_faces.size());
        const double* now = position(*m, c.k);
        double r_at[3], k_at[3];
        // Positions come back from the offsets: with k at (0,0,0), r at (2,0,0) and target
        // (1,0,0), dk = (1,0,0) and dr = (-1,0,0), so k returns to 0 and r to 2.
        lod_vec_sub(3, now, c.dr, r_at);
        lod_vec_sub(3, now, c.dk, k_at);
        lod_vec_copy(3, r_at, position(*m, c.r));
        lod_vec_copy(3, k_at, position(*m, c.k));
        for (int f : c.delta_faces) {
            lod_face_replace(corners(*m, f), c.k, c.r);
            erase_value(m->vertex_faces[c.k], f);
            m->vertex_faces[c.r].push_back(f);
        }
        for (int f : c.dead_faces) {
            m->face_live[f] = 1;
            for (int a = 0; a < 3; ++a) {
                const int v = corners(*m, f)[a];
                // Dead faces were unlinked from all corners but r; the contains test stops a face
                // being listed twice.
                if (!contains(m->vertex_faces[v], f)) m->vertex_faces[v].push_back(f);
            }
        }
        m->vertex_live[c.r] = 1;
        m->representative[c.r] = c.r;
        ++m->live_vertices;
        m->live_faces += static_cast<int>(c.dead_faces.size());
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int lod_model_live_faces(const LodModel* model) { return model->live_faces; }
int lod_model_live_vertices(const LodModel* model) { return model->live_vertices; }

// Adds the unit normals of the live faces, each counted once regardless of area and skipping
// degenerate ones, then normalises. Returns 0 with a zero normal for an index out of range, no
// usable face or normals that cancel.
int lod_model_vertex_normal(const LodModel* m, int vertex, double* normal) {
    lod_vec_fill(3, normal, 0.0);
    if (vertex < 0 || vertex >= m->vertex_count()) return 0;
    for (int f : m->vertex_faces[vertex]) {
        if (!m->face_live[f]) continue;
        const int* c = corners(*m, f);
        double n[3];
        if (lod_triangle_unit_normal(position(*m, c[0]), position(*m, c[1]), position(*m, c[2]), n))
            lod_vec_add(3, normal, n, normal);
    }
    return lod_vec_normalize(3, normal);
}

// Follows representative links to the end of the chain; -1 when the chain ends at a dead vertex or
// the index is out of range.
int lod_model_final_vertex(const LodModel* m, int vertex) {
    if (vertex < 0 || vertex >= m->vertex_count()) return -1;
    // Each merge points at a vertex live at the time, so the chain is at most as long as
    // the vertex count.
    for (int steps = 0; steps <= m->vertex_count() && m->representative[vertex] != vertex; ++steps)
        vertex = m->representative[vertex];
    return m->vertex_live[vertex] ? vertex : -1;
}

// Must run on a finished model. Quadrics start at zero and take every live face's planes; then
// each pair of live neighbours i < j gets one edge, plus a border plane when boundary_weight is
// positive and the pair shares exactly one live face. The simplifier keeps its own live counts.
// Any failure frees it and returns null.
LodSimplifier* lod_simplifier_prepare(LodModel* model, const LodOptions& options) {
    if (!model) return nullptr;
    LodSimplifier* s = new (std::nothrow) LodSimplifier();
    if (!s) return nullptr;
    try {
        s->model = model;
        s->options = options;
        const int n = model->vertex_count();
        LodQuadric zero;
        lod_quadric_clear(zero);
        s->quadrics.assign(static_cast<size_t>(n), zero);
        s->vertex_edges.assign(static_cast<size_t>(n), {});
        s->live_vertices = model->live_vertices;
        s->live_faces = model->live_faces;
        if (!lod_heap_create(s->heap)) throw std::bad_alloc();
        for (int f = 0; f < model->face_count(); ++f)
            if (model->face_live[f]) add_face_quadrics(*s, f);
        std::vector<int> neighbours;
        for (int i = 0; i < n; ++i) {
            if (!model->vertex_live[i]) continue;
            face_neighbours(*model, i, neighbours);
            for (int j : neighbours) {
                if (j <= i) continue;
                if (options.boundary_weight > 0) {
                    int only = -1, count = 0;
                    for (int f : model->vertex_faces[i])
                        if (model->face_live[f] && contains(model->vertex_faces[j], f)) {
                            only = f;
                            ++count;
                        }
                    if (count == 1) add_boundary_constraint(*s, i, j, only);
                }
                s->edges.push_back(LodEdge());
                LodEdge& e = s->edges.back();
                e.k = i;
                e.r = j;
                e.heap.position = Lod_Outside_Heap;
                e.heap.payload = &e;
                s->vertex_edges[i].push_back(&e);
                s->vertex_edges[j].push_back(&e);
            }
        }
        // Costs need every quadric in place first.
        for (LodEdge& e : s->edges) {
            cost_and_target(*s, e);
            if (!lod_heap_insert(s->heap, &e.heap)) throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        lod_simplifier_release(s);
        return nullptr;
    }
    return s;
}

// Collapses edges until the simplifier's live face count is at most target; returns 0 when the
// heap empties first or memory runs out.
int lod_simplifier_decimate(LodSimplifier* s, int target) {
    if (!s) return 0;
    LodModel& m = *s->model;
    try {
        LodContraction c;
        std::vector<int> scratch_k, scratch_r, others;
        while (s->live_faces > target) {
            LodEdge* e = static_cast<LodEdge*>(lod_heap_extract(s->heap));
            if (!e) return 0;
            const int k = e->k, r = e->r;
            // Edges whose ends died since they were costed are dropped; they are out of the heap
            // now and return only if re-costed.
            if (!m.vertex_live[k] || !m.vertex_live[r] || k == r) continue;
            c.k = k;
            c.r = r;
            c.delta_faces.clear();
            c.dead_faces.clear();
            for (int f : m.vertex_faces[r]) {
                if (!m.face_live[f]) continue;
                if (contains(m.vertex_faces[k], f))
                    c.dead_faces.push_back(f);
                else
                    c.delta_faces.push_back(f);
            }
            // With join_only, only edges sharing no face are collapsed, which joins separate
            // pieces instead of thinning a surface.
            if (s->options.join_only && !c.dead_faces.empty()) continue;
            if (!collapse_keeps_topology(m, k, r, c.dead_faces, c.delta_faces, scratch_k, scratch_r)) continue;
            // A collapse that turns a surviving face over folds the surface onto itself.
            if (lod_simplifier_min_cosine(m, k, r, e->target) <= 0.0 ||
                lod_simplifier_min_cosine(m, r, k, e->target) <= 0.0)
                continue;
            lod_vec_sub(3, e->target, position(m, k), c.dk);
            lod_vec_sub(3, e->target, position(m, r), c.dr);
            // The callback sees the filled record before the model changes, with the model in its
            // pre-collapse state.
            if (s->contraction_callback) s->contraction_callback(c, s->contraction_user_data);

            // The model first: it alone can run out of memory here.
            if (!lod_model_contract(&m, k, r, e->target, nullptr)) return 0;

            // Counts and quadrics (the model counts its own).
            --s->live_vertices;
            s->live_faces -= static_cast<int>(c.dead_faces.size());
            // The merged vertex's quadric is the sum of both, so later costs still measure
            // distance to every plane either end carried.
            lod_quadric_add(s->quadrics[k], s->quadrics[r]);

            // Edges: R's edges move to K unless K already reaches their far end.
            others.clear();
            for (LodEdge* ke : s->vertex_edges[k]) others.push_back(ke->k == k ? ke->r : ke->k);
            for (LodEdge* re : s->vertex_edges[r]) {
                const int other = re->k == r ? re->r : re->k;
                // An edge from r to k (the collapsed one) or to a vertex k already reaches would
                // duplicate an edge of k, so it leaves the far end's list and the heap.
                if (other == k || contains(others, other)) {
                    auto& list = s->vertex_edges[other];
                    list.erase(std::remove(list.begin(), list.end(), re), list.end());
                    lod_heap_remove(s->heap, &re->heap);
                } else {
                    // The moved edge is renamed with k first, which is the end cost_and_target and
                    // decimate read as the kept vertex.
                    re->k = k;
                    re->r = other;
                    s->vertex_edges[k].push_back(re);
                    others.push_back(other);
                }
            }
            s->vertex_edges[r].clear();


            // K's edges get new costs.
            for (LodEdge* ke : s->vertex_edges[k]) {
                cost_and_target(*s, *ke);
                if (ke->heap.position == Lod_Outside_Heap) {
                    if (!lod_heap_insert(s->heap, &ke->heap)) return 0;
                } else {
                    lod_heap_update(s->heap, &ke->heap);
                }
            }
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Frees the heap and the simplifier; the model is not destroyed.
void lod_simplifier_release(LodSimplifier* s) {
    if (!s) return;
    lod_heap_release(s->heap);
    delete s;
}

// Adds an edge between two live vertices that need not share a face, costs it with the current
// quadrics and puts it in the heap; returns null on failure.
LodEdge* lod_simplifier_add_edge(LodSimplifier* s, int i, int j) {
    if (!s) return nullptr;
    const LodModel& m = *s->model;
    if (i < 0 || j < 0 || i >= m.vertex_count() || j >= m.vertex_count() || i == j || !m.vertex_live[i] ||
        !m.vertex_live[j])
        return nullptr;
    try {
        // Room in both lists is taken before the edge is stored.
        s->vertex_edges[i].reserve(s->vertex_edges[i].size() + 1);
        s->vertex_edges[j].reserve(s->vertex_edges[j].size() + 1);
        s->edges.push_back(LodEdge());
        LodEdge& e = s->edges.back();
        e.k = i;
        e.r = j;
        e.heap.position = Lod_Outside_Heap;
        e.heap.payload = &e;
        s->vertex_edges[i].push_back(&e);
        s->vertex_edges[j].push_back(&e);
        cost_and_target(*s, e);
        if (!lod_heap_insert(s->heap, &e.heap)) return nullptr;
        return &e;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Brings the simplifier back in line after a contraction has been undone in the model with
// lod_model_uncontract: restores the counts, gives r the edges of k that now lead only to r's
// neighbours, adds edges for r's neighbours it lacks and re-costs every edge at both ends.
int lod_simplifier_update_after_split(LodSimplifier* s, const LodContraction& c) {
    if (!s) return 0;
    LodModel& m = *s->model;
    try {
        // The quadrics must cover every vertex of the model, since new edges are costed from them.
        if (static_cast<int>(s->quadrics.size()) < m.vertex_count()) return 0;
        ++s->live_vertices;
        s->live_faces += static_cast<int>(c.dead_faces.size());
        std::vector<int> near_r, near_k;
        face_neighbours(m, c.r, near_r);
        face_neighbours(m, c.k, near_k);
        // K's edges to vertices only R reaches now belong to R.
        auto& k_edges = s->vertex_edges[c.k];
        for (size_t at = 0; at < k_edges.size();) {
            LodEdge* e = k_edges[at];
            const int other = e->k == c.k ? e->r : e->k;
            if (!contains(near_k, other) && contains(near_r, other)) {
                e->k = c.r;
                e->r = other;
                s->vertex_edges[c.r].push_back(e);
                // The index is not advanced, because erasing moves the next edge into this slot.
                k_edges.erase(k_edges.begin() + static_cast<long>(at));
            } else {
                ++at;
            }
        }
        for (int w : near_r) {
            bool found = false;
            for (const LodEdge* e : s->vertex_edges[c.r]) found = found || e->k == w || e->r == w;
            if (!found && !lod_simplifier_add_edge(s, c.r, w)) return 0;
        }
        for (int end : {c.k, c.r})
            for (LodEdge* e : s->vertex_edges[end]) {
                cost_and_target(*s, *e);
                if (e->heap.position == Lod_Outside_Heap) {
                    if (!lod_heap_insert(s->heap, &e->heap)) return 0;
                } else {
                    lod_heap_update(s->heap, &e->heap);
                }
            }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// The same upright border plane as add_boundary_constraint, summed over those listed faces that
// hold both i and j and returned without touching the vertex quadrics; a zero quadric when none
// apply.
LodQuadric lod_simplifier_edge_constraint(const LodSimplifier* s, int i, int j, const int* faces, int count) {
    LodQuadric sum;
    lod_quadric_clear(sum);
    if (!s || !faces) return sum;
    const LodModel& m = *s->model;
    if (i < 0 || j < 0 || i >= m.vertex_count() || j >= m.vertex_count()) return sum;
    for (int k = 0; k < count; ++k) {
        const int f = faces[k];
        if (f < 0 || f >= m.face_count()) continue;
        const int* c = corners(m, f);
        const bool has_i = c[0] == i || c[1] == i || c[2] == i;
        const bool has_j = c[0] == j || c[1] == j || c[2] == j;
        if (!has_i || !has_j) continue;
        double n[4], e[3], normal[3];
        if (!lod_triangle_plane(position(m, c[0]), position(m, c[1]), position(m, c[2]), n)) continue;
        lod_vec_sub(3, position(m, j), position(m, i), e);
        lod_vec_cross(e, n, normal);
        if (!lod_vec_normalize(3, normal)) continue;
        LodQuadric q;
        lod_quadric_from_plane(q, normal[0], normal[1], normal[2], -lod_vec_dot(3, normal, position(m, i)), 0.0);
        double weight = s->options.boundary_weight;
        if (s->options.weighting_policy == 1)
            weight *= lod_triangle_area(position(m, c[0]), position(m, c[1]), position(m, c[2]));
        lod_quadric_scale(q, weight);
        lod_quadric_add(sum, q);
    }
    return sum;
}

// Penalises collapses that leave thin faces: each face kept after moving both ends to the target
// is scored by its compactness, and the least score below compactness_ratio gives (ratio - least)
// × 100, so ratio 0.3 and least 0.1 give 20. face_counter on the model is overwritten as scratch.
double lod_simplifier_compactness_penalty(LodSimplifier* s, const LodEdge& e) {
    if (!s) return 0.0;
    const LodOptions& o = s->options;
    if (!(o.compactness_ratio >= 0.0f || o.meshing_penalty > 0.0f)) return 0.0;
    LodModel& m = *s->model;
    // Counters: faces of both ends reach 2 (they die), faces of one end stay at 1.
    for (int f : m.vertex_faces[e.r]) m.face_counter[f] = 0;
    for (int f : m.vertex_faces[e.k]) m.face_counter[f] = 1;
    for (int f : m.vertex_faces[e.r]) ++m.face_counter[f];
    double least = 1.0;
    for (int end : {e.k, e.r})
        for (int f : m.vertex_faces[end]) {
            if (!m.face_live[f] || m.face_counter[f] != 1) continue;
            const int* c = corners(m, f);
            const double* p[3];
            // Corners at either end are both moved to the target, as the collapse would move them.
            for (int a = 0; a < 3; ++a) p[a] = (c[a] == e.k || c[a] == e.r) ? e.target : position(m, c[a]);
            least = std::min(least, lod_triangle_compactness(p[0], p[1], p[2]));
        }
    return least <= o.compactness_ratio ? (o.compactness_ratio - least) * 100.0 : 0.0;
}
