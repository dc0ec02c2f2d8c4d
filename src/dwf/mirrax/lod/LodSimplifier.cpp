#include "dwf/mirrax/lod/LodSimplifier.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double Degree_Penalty = 1.0e12;

const double* position(const LodModel& m, int v) { return &m.vertices[3 * static_cast<size_t>(v)]; }
double* position(LodModel& m, int v) { return &m.vertices[3 * static_cast<size_t>(v)]; }
const int* corners(const LodModel& m, int f) { return &m.faces[3 * static_cast<size_t>(f)]; }
int* corners(LodModel& m, int f) { return &m.faces[3 * static_cast<size_t>(f)]; }

bool contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

void erase_value(std::vector<int>& list, int value) {
    auto at = std::find(list.begin(), list.end(), value);
    if (at != list.end()) list.erase(at);
}

// Live vertices sharing a live face with v, each once.
void face_neighbours(const LodModel& m, int v, std::vector<int>& out) {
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
    double e1[3], e2[3];
    lod_vec_sub(3, a, p, e1);
    lod_vec_sub(3, b, p, e2);
    lod_vec_normalize(3, e1);
    lod_vec_normalize(3, e2);
    double c = lod_vec_dot(3, e1, e2);
    c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
    return std::acos(c);
}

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
    lod_quadric_from_plane(q, plane[0], plane[1], plane[2], plane[3], lod_triangle_area(p0, p1, p2));
    switch (s.options.weighting_policy) {
        case 1:
            lod_quadric_scale(q, q.area);
            for (int k = 0; k < 3; ++k) lod_quadric_add(s.quadrics[c[k]], q);
            break;
        case 2:
            for (int k = 0; k < 3; ++k) {
                LodQuadric weighted = q;
                lod_quadric_scale(weighted, corner_angle(position(m, c[k]), position(m, c[(k + 1) % 3]),
                                                         position(m, c[(k + 2) % 3])));
                lod_quadric_add(s.quadrics[c[k]], weighted);
            }
            break;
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
    if (!(lod_vec_length(3, normal) >= Lod_Epsilon)) return;
    lod_vec_normalize(3, normal);
    LodQuadric q;
    lod_quadric_from_plane(q, normal[0], normal[1], normal[2], -lod_vec_dot(3, normal, position(m, i)), 0.0);
    double weight = s.options.boundary_weight;
    if (s.options.weighting_policy == 1)
        weight *= lod_triangle_area(position(m, c[0]), position(m, c[1]), position(m, c[2]));
    lod_quadric_scale(q, weight);
    lod_quadric_add(s.quadrics[i], q);
    lod_quadric_add(s.quadrics[j], q);
}

bool inside(const double* x, const double* lo, const double* hi) {
    for (int a = 0; a < 3; ++a)
        if (x[a] < lo[a] || x[a] > hi[a]) return false;
    return true;
}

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
    if (policy == 3 || policy == 4) {
        found = lod_quadric_optimize(q, e.target) != 0;
        if (found && policy == 4) {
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
    if (!found && !outside_box && (policy == 2 || policy == 3 || policy == 4))
        found = lod_quadric_optimize_segment(q, pk, pr, e.target) != 0;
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
    const size_t most = static_cast<size_t>(s.options.maximum_degree);
    if (m.vertex_faces[e.k].size() > most || m.vertex_faces[e.r].size() > most) e.heap.key -= Degree_Penalty;
}

// A collapse keeps a manifold mesh manifold only when the vertices next to both ends are
// exactly the far corners of the faces on the edge, and it must not fold two faces onto
// the same corners.
bool collapse_keeps_topology(const LodModel& m, int k, int r, const std::vector<int>& dead,
                             const std::vector<int>& delta, std::vector<int>& scratch_k,
                             std::vector<int>& scratch_r) {
    face_neighbours(m, k, scratch_k);
    face_neighbours(m, r, scratch_r);
    int shared = 0;
    for (int w : scratch_r)
        if (w != k && contains(scratch_k, w)) {
            bool opposite = false;
            for (int f : dead)
                if (contains(std::vector<int>(corners(m, f), corners(m, f) + 3), w)) opposite = true;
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

double lod_simplifier_min_cosine(const LodModel& m, int vertex, int other, const double* target) {
    double least = 1.0;
    for (int f : m.vertex_faces[vertex]) {
        if (!m.face_live[f]) continue;
        const int* c = corners(m, f);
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

int lod_model_add_vertex(LodModel* m, double x, double y, double z) {
    const int index = m->vertex_count();
    try {
        m->vertices.insert(m->vertices.end(), {x, y, z});
        m->vertex_faces.emplace_back();
        m->representative.push_back(index);
        m->vertex_live.push_back(1);
    } catch (const std::bad_alloc&) {
        m->vertices.resize(3 * static_cast<size_t>(index));
        m->vertex_faces.resize(static_cast<size_t>(index));
        m->representative.resize(static_cast<size_t>(index));
        m->vertex_live.resize(static_cast<size_t>(index));
        return -1;
    }
    ++m->live_vertices;
    return index;
}

int lod_model_add_face(LodModel* m, int a, int b, int c) {
    const int n = m->vertex_count();
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n || a == b || b == c || a == c) return -1;
    const int index = m->face_count();
    try {
        m->faces.insert(m->faces.end(), {a, b, c});
        m->face_live.push_back(1);
        m->vertex_faces[a].push_back(index);
        m->vertex_faces[b].push_back(index);
        m->vertex_faces[c].push_back(index);
    } catch (const std::bad_alloc&) {
        m->faces.resize(3 * static_cast<size_t>(index));
        m->face_live.resize(static_cast<size_t>(index));
        for (int v : {a, b, c}) erase_value(m->vertex_faces[v], index);
        return -1;
    }
    ++m->live_faces;
    return index;
}

int lod_model_live_faces(const LodModel* model) { return model->live_faces; }
int lod_model_live_vertices(const LodModel* model) { return model->live_vertices; }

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

int lod_model_final_vertex(const LodModel* m, int vertex) {
    if (vertex < 0 || vertex >= m->vertex_count()) return -1;
    // Each merge points at a vertex live at the time, so the chain is at most as long as
    // the vertex count.
    for (int steps = 0; steps <= m->vertex_count() && m->representative[vertex] != vertex; ++steps)
        vertex = m->representative[vertex];
    return m->vertex_live[vertex] ? vertex : -1;
}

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
            if (s->options.join_only && !c.dead_faces.empty()) continue;
            if (!collapse_keeps_topology(m, k, r, c.dead_faces, c.delta_faces, scratch_k, scratch_r)) continue;
            // A collapse that turns a surviving face over folds the surface onto itself.
            if (lod_simplifier_min_cosine(m, k, r, e->target) <= 0.0 ||
                lod_simplifier_min_cosine(m, r, k, e->target) <= 0.0)
                continue;
            lod_vec_sub(3, e->target, position(m, k), c.dk);
            lod_vec_sub(3, e->target, position(m, r), c.dr);
            if (s->contraction_callback) s->contraction_callback(c, s->contraction_user_data);

            // Counts and quadrics.
            --s->live_vertices;
            --m.live_vertices;
            s->live_faces -= static_cast<int>(c.dead_faces.size());
            m.live_faces -= static_cast<int>(c.dead_faces.size());
            lod_quadric_add(s->quadrics[k], s->quadrics[r]);

            // Edges: R's edges move to K unless K already reaches their far end.
            others.clear();
            for (LodEdge* ke : s->vertex_edges[k]) others.push_back(ke->k == k ? ke->r : ke->k);
            for (LodEdge* re : s->vertex_edges[r]) {
                const int other = re->k == r ? re->r : re->k;
                if (other == k || contains(others, other)) {
                    auto& list = s->vertex_edges[other];
                    list.erase(std::remove(list.begin(), list.end(), re), list.end());
                    lod_heap_remove(s->heap, &re->heap);
                } else {
                    re->k = k;
                    re->r = other;
                    s->vertex_edges[k].push_back(re);
                    others.push_back(other);
                }
            }
            s->vertex_edges[r].clear();

            // The model.
            lod_vec_copy(3, e->target, position(m, k));
            for (int f : c.dead_faces) {
                m.face_live[f] = 0;
                for (int a = 0; a < 3; ++a) {
                    int v = corners(m, f)[a];
                    if (v != r) erase_value(m.vertex_faces[v], f);
                }
            }
            for (int f : c.delta_faces) {
                lod_face_replace(corners(m, f), r, k);
                m.vertex_faces[k].push_back(f);
            }
            m.vertex_live[r] = 0;
            m.vertex_faces[r].clear();
            m.representative[r] = k;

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

void lod_simplifier_release(LodSimplifier* s) {
    if (!s) return;
    lod_heap_release(s->heap);
    delete s;
}
