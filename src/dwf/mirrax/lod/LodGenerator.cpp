/*
 * Builds coarser versions of a shell given as float points and an HSF face list, by two routes.
 * Quadric simplification loads the shell into a LodModel (polygons with holes through the
 * triangulator, or split into fans), lets a LodSimplifier collapse it to successive face targets,
 * and copies the live faces and vertices out after each target as a LodLevel. Clustering snaps
 * each point to a cell of a regular grid over a bounding box, places one point per occupied cell
 * and keeps faces that still span three cells, with EstimateClusterResolution choosing the grid
 * size. Each entry point first runs lod_check_face_list, and levels are malloc'd so
 * lod_release_levels can free a chain or a half-built level.
 */
#include "dwf/mirrax/lod/LodGenerator.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dwf/mirrax/lod/FaceTriangulator.h"
#include "dwf/mirrax/shell/VertexWelding.h"

namespace {

// Finest grid a clustering uses per axis.
constexpr int Max_Resolution = 1 << 20;

// calloc leaves every pointer null and every count zero, so lod_release_levels can free a level at
// any stage of being filled.
LodLevel* new_level() {
    LodLevel* level = static_cast<LodLevel*>(std::calloc(1, sizeof(LodLevel)));
    return level;
}

template <typename T>
T* allocate(size_t count) {
    // A count of zero still asks for one element, so a null return can only mean memory ran out,
    // never an empty request.
    return static_cast<T*>(std::malloc((count ? count : 1) * sizeof(T)));
}

// Triangulator callback: each triangle it emits becomes a face of the LodModel passed as user
// data; the second argument is not used.
void add_triangle(void* user_data, int, int a, int b, int c) {
    lod_model_add_face(static_cast<LodModel*>(user_data), a, b, c);
}

// The model of a checked face list: triangles as they are, other faces with their holes
// through the triangulator.
LodModel* build_model(int n, const float* points, int length, const int* list) {
    LodModel* model = lod_model_create(n);
    if (!model) return nullptr;
    for (int i = 0; i < n; ++i)
        if (lod_model_add_vertex(model, points[3 * i], points[3 * i + 1], points[3 * i + 2]) < 0) {
            lod_model_destroy(model);
            return nullptr;
        }
    int at = 0;
    while (at < length) {
        // at always lands on a non-negative count, because the checked list starts with a face and
        // each step also skips that face's holes.
        const int count = list[at];
        // A face's stretch runs to the next non-negative count, so its holes go with it.
        int end = at + 1 + std::abs(count);
        while (end < length && list[end] < 0) end += 1 - list[end];
        // A triangle goes in directly, even when holes follow it; counts of 0 to 2 add nothing.
        // For the list 4 0 1 2 3 -3 4 5 6, count is 4, end is 9, and the triangulator gets all
        // nine ints, square and hole.
        if (count == 3) {
            lod_model_add_face(model, list[at + 1], list[at + 2], list[at + 3]);
        } else if (count > 3) {
            FaceTriangulator(points, n, nullptr, list + at, list + end, add_triangle, model);
        }
        at = end;
    }
    return model;
}

// Writes the model's live faces (and, unless the points stay the input's, its live
// vertices compacted in vertex order) as a level.
LodLevel* write_level(const LodModel& model, bool keep_points, std::vector<int>& renumber) {
    LodLevel* level = new_level();
    if (!level) return nullptr;
    const int n = model.vertex_count();
    // renumber maps each model vertex to its index among the live ones, or -1; it stays filled for
    // the caller. With four vertices and vertex 1 dead it becomes 0 -1 1 2.
    renumber.assign(static_cast<size_t>(n), -1);
    int live = 0;
    for (int v = 0; v < n; ++v)
        if (model.vertex_live[v]) renumber[v] = live++;
    level->point_count = live;
    // When the points are kept, level->points stays null and the faces below use the model's
    // indices unchanged.
    if (!keep_points) {
        level->points = allocate<float>(3 * static_cast<size_t>(live));
        if (!level->points) {
            lod_release_levels(level);
            return nullptr;
        }
        for (int v = 0; v < n; ++v)
            if (model.vertex_live[v])
                for (int a = 0; a < 3; ++a)
                    level->points[3 * renumber[v] + a] = static_cast<float>(model.vertices[3 * v + a]);
    }
    // Room for four ints per live face: the count 3 and three corners.
    level->face_list = allocate<int>(4 * static_cast<size_t>(model.live_faces));
    if (!level->face_list) {
        lod_release_levels(level);
        return nullptr;
    }
    int at = 0;
    for (int f = 0; f < model.face_count(); ++f) {
        if (!model.face_live[f]) continue;
        level->face_list[at++] = 3;
        for (int a = 0; a < 3; ++a) {
            const int v = model.faces[3 * f + a];
            level->face_list[at++] = keep_points ? v : renumber[v];
        }
    }
    level->face_list_length = at;
    return level;
}

// Cell coordinates along one axis.
int cell_of(float value, float min, double scale, int resolution) {
    // With min 0, scale 1 and resolution 4, value 2.5 gives cell 2 and value 7 is clamped to 3;
    // values below min, and a NaN, fail the c > 0 test and land in cell 0.
    double c = (static_cast<double>(value) - min) * scale;
    if (!(c > 0)) return 0;
    if (c >= resolution - 1) return resolution - 1;
    return static_cast<int>(c);
}

// Each index takes 21 bits; resolutions are held to at most 2^20, so indices stay below 2^20 and
// distinct cells get distinct keys.
uint64_t cell_key(int x, int y, int z) {
    return (static_cast<uint64_t>(x) << 42) | (static_cast<uint64_t>(y) << 21) | static_cast<uint64_t>(z);
}

// Maps the box's extent onto cells 0 to resolution - 1; a flat axis gets scale 0, which puts every
// point in cell 0 on that axis.
double axis_scale(int resolution, float min, float max) {
    const double extent = static_cast<double>(max) - min;
    return extent > 0 ? (resolution - 1) / extent : 0.0;
}

// Every coordinate a number: a NaN or an infinity has no cell, and would stretch the grid
// until every face fell into one cell.
bool all_finite(long long count, const float* values) {
    for (long long i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// With no points the box is all zeros.
void bounding_box(int n, const float* points, float* lo, float* hi) {
    // The box starts at the first point, so a model far from the origin gets its own box.
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = n > 0 ? points[a] : 0.0f;
    for (int i = 1; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::fmin(lo[a], points[3 * i + a]);
            hi[a] = std::fmax(hi[a], points[3 * i + a]);
        }
}

}  // namespace

// next is read before each level is freed; freeing a null array does nothing, so levels without
// points or vertex map are fine.
void lod_release_levels(LodLevel* chain) {
    while (chain) {
        LodLevel* next = chain->next;
        std::free(chain->points);
        std::free(chain->face_list);
        std::free(chain->vertex_map);
        std::free(chain);
        chain = next;
    }
}

bool lod_check_face_list(int n, int length, const int* list) {
    // A null list is accepted only when it is empty.
    if (n < 0 || length < 0 || (length > 0 && !list)) return false;
    long long at = 0;
    while (at < length) {
        const int count = list[at];
        // Widened to long long so negating INT_MIN cannot overflow.
        const long long corners = count < 0 ? -static_cast<long long>(count) : count;
        if (at == 0 && count < 0) return false;  // a hole needs a face before it
        // The corners must fit before the end: with length 4, the count at 0 may name at most 3
        // corners.
        if (corners > length - at - 1) return false;
        for (long long k = 1; k <= corners; ++k)
            if (list[at + k] < 0 || list[at + k] >= n) return false;
        at += corners + 1;
    }
    return true;
}

LodLevel* SimplifyLevels(int n, const float* points, int length, const int* list, float ratio, int extra_levels,
                         const LodOptions* options) {
    // The negated range test also refuses a NaN ratio.
    if (!(ratio > 0.0f && ratio <= 1.0f) || extra_levels < 0 || (n > 0 && !points) ||
        !lod_check_face_list(n, length, list))
        return nullptr;
    LodModel* model = build_model(n, points, length, list);
    if (!model) return nullptr;
    LodOptions o = lod_merge_options(options);
    o.ratio = ratio;
    LodSimplifier* simplifier = lod_simplifier_prepare(model, o);
    LodLevel* chain = nullptr;
    LodLevel** tail = &chain;
    bool failed = !simplifier;
    try {
        std::vector<int> renumber;
        // Targets compound: 1000 live faces with ratio 0.5 and two extra levels ask for 500, 250
        // and 125 faces, and each level keeps decimating the same model, so it starts from the one
        // before.
        int target = static_cast<int>(model->live_faces * static_cast<double>(ratio));
        for (int level = 0; !failed && level <= extra_levels; ++level) {
            // A level keeps at least one face: a shell does not vanish at a distance.
            if (target < 1) target = 1;
            const int reached = lod_simplifier_decimate(simplifier, target);
            // With placement policy 0 the level carries no points of its own and its faces index
            // the model's vertices directly.
            LodLevel* made = write_level(*model, o.placement_policy == 0, renumber);
            if (!made) {
                failed = true;
                break;
            }
            // Levels are linked through tail, the address of the last next field, so the chain
            // stays in the order the levels were made.
            made->target_reached = reached;
            *tail = made;
            tail = &made->next;
            target = static_cast<int>(target * static_cast<double>(ratio));
        }
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    // Simplifier and model are released on every path; the chain survives only when every level
    // was made.
    lod_simplifier_release(simplifier);
    lod_model_destroy(model);
    if (failed) {
        lod_release_levels(chain);
        return nullptr;
    }
    return chain;
}

int SimplifyWithVertexMap(int n, const float* points, int length, const int* list, const LodOptions* options,
                          int* out_point_count, float** out_points, int* out_face_list_length,
                          int** out_face_list, int** out_vertex_map) {
    if (!out_point_count || !out_points || !out_face_list_length || !out_face_list) return 0;
    if ((n > 0 && !points) || !lod_check_face_list(n, length, list)) return 0;
    // Only the counts are walked here; a negative one is a hole, which a fan split cannot carry.
    for (int at = 0; at < length; at += 1 + std::abs(list[at]))
        if (list[at] < 0) return 0;  // fans need faces without holes
    LodModel* model = lod_model_create(n);
    if (!model) return 0;
    int result = 0;
    LodSimplifier* simplifier = nullptr;
    LodLevel* level = nullptr;
    try {
        for (int i = 0; i < n; ++i)
            if (lod_model_add_vertex(model, points[3 * i], points[3 * i + 1], points[3 * i + 2]) < 0)
                throw std::bad_alloc();
        // Fan split: the face 4 a b c d becomes triangles a b c and a c d; counts below 3 give no
        // triangle.
        for (int at = 0; at < length; at += 1 + list[at])
            for (int j = 3; j <= list[at]; ++j)
                lod_model_add_face(model, list[at + 1], list[at + j - 1], list[at + j]);
        const LodOptions o = lod_merge_options(options);
        simplifier = lod_simplifier_prepare(model, o);
        if (!simplifier) throw std::bad_alloc();
        // The target comes from the merged options' ratio; unlike SimplifyLevels, no ratio
        // argument overrides it.
        int target = static_cast<int>(model->live_faces * static_cast<double>(o.ratio));
        if (target < 1) target = 1;
        lod_simplifier_decimate(simplifier, target);
        std::vector<int> renumber;
        // Points are always written out, so the output never indexes the caller's input array.
        level = write_level(*model, false, renumber);
        if (!level) throw std::bad_alloc();
        int* map = nullptr;
        if (out_vertex_map) {
            map = allocate<int>(static_cast<size_t>(n));
            if (!map) throw std::bad_alloc();
            // Each vertex follows its merges to the end.
            for (int v = 0; v < n; ++v) {
                const int final_vertex = lod_model_final_vertex(model, v);
                // A merged vertex reports the live vertex it ended in, renumbered to the output's
                // compact indices; a negative final vertex maps to -1.
                map[v] = final_vertex < 0 ? -1 : renumber[final_vertex];
            }
            *out_vertex_map = map;
        }
        *out_point_count = level->point_count;
        *out_points = level->points;
        *out_face_list_length = level->face_list_length;
        *out_face_list = level->face_list;
        // The arrays now belong to the caller; nulling them keeps lod_release_levels below from
        // freeing them.
        level->points = nullptr;
        level->face_list = nullptr;
        result = 1;
    } catch (const std::bad_alloc&) {
        result = 0;
    }
    lod_release_levels(level);
    lod_simplifier_release(simplifier);
    lod_model_destroy(model);
    return result;
}

int EstimateClusterResolution(int count, const float* points, const float* lo, const float* hi, float ratio) {
    // Below one target cluster the logarithms mean nothing: the target is at least 1, the
    // trial grid at least 2 cells, the result at least 2.
    long long t = static_cast<long long>(count * static_cast<double>(ratio));
    if (t < 1) t = 1;
    // Trial grid size: for t = 1000 the log is about 6.91, times 1.75 less 6 is about 6.09, so p
    // is 6 and the trial grid has 64 cells per axis.
    int p = static_cast<int>(std::log(static_cast<double>(t)) * 1.75 - 6.0);
    if (p < 1) p = 1;
    if (p > 20) p = 20;
    const int a = 1 << p;
    const int cube_root = static_cast<int>(std::cbrt(static_cast<double>(t)));
    try {
        std::unordered_set<uint64_t> fine, coarse;
        double scale[3];
        for (int axis = 0; axis < 3; ++axis) scale[axis] = axis_scale(a, lo[axis], hi[axis]);
        for (int i = 0; i < count; ++i) {
            int c[3];
            for (int axis = 0; axis < 3; ++axis) c[axis] = cell_of(points[3 * i + axis], lo[axis], scale[axis], a);
            fine.insert(cell_key(c[0], c[1], c[2]));
            // Halving the fine indices counts the same points on a grid of a / 2 cells per axis
            // without a second pass.
            coarse.insert(cell_key(c[0] / 2, c[1] / 2, c[2] / 2));
        }
        const double f = static_cast<double>(fine.size()), cc = static_cast<double>(coarse.size());
        // cube_root cells per axis make about t cells in a full grid; the result never falls below
        // it, and it stands alone when f equals cc, where the fit has no slope.
        long long result = cube_root;
        if (f != cc && cc > 0) {
            // Occupied cells are taken to grow as a power of the grid size, and growth is the
            // factor past a / 2 at which they reach t. With cc = 100, f = 400 and t = 1000 the
            // power is 2, growth is about 3.16 and grown about 32 × 3.16 + 1, near 102.
            const double growth = std::pow(2.0, std::log(static_cast<double>(t) / cc) / std::log(f / cc));
            const double grown = (a / 2) * growth + 1;
            if (grown > result) result = grown > Max_Resolution ? Max_Resolution : static_cast<long long>(grown);
        }
        if (result < 2) result = 2;
        if (result > Max_Resolution) result = Max_Resolution;
        return static_cast<int>(result);
    } catch (const std::bad_alloc&) {
        // Without memory for the cell sets, the cube root alone is returned, clamped the same way.
        return cube_root < 2 ? 2 : (cube_root > Max_Resolution ? Max_Resolution : cube_root);
    }
}

LodLevel* ClusterLevel(int n, const float* points, int length, const int* list, const float* lo, const float* hi,
                       int resolution) {
    if ((n > 0 && !points) || !lod_check_face_list(n, length, list)) return nullptr;
    // A NaN or infinite coordinate in the box or the points refuses the call before any cell is
    // computed.
    if (!lo || !hi || !all_finite(3, lo) || !all_finite(3, hi) || !all_finite(3LL * n, points)) return nullptr;
    if (resolution < 2) resolution = 2;
    if (resolution > Max_Resolution) resolution = Max_Resolution;
    LodLevel* level = new_level();
    if (!level) return nullptr;
    try {
        double scale[3];
        for (int axis = 0; axis < 3; ++axis) scale[axis] = axis_scale(resolution, lo[axis], hi[axis]);
        struct Cell {
            int c[3];
            int first;  // the first point that fell in the cell
            LodQuadric q;
        };
        std::vector<Cell> cells;
        // index maps a cell key to its slot in cells, so slots are numbered in the order points
        // first reach them.
        std::unordered_map<uint64_t, int> index;
        level->source_point_count = n;
        level->vertex_map = allocate<int>(static_cast<size_t>(n));
        if (!level->vertex_map) throw std::bad_alloc();
        for (int i = 0; i < n; ++i) {
            int c[3];
            for (int axis = 0; axis < 3; ++axis)
                c[axis] = cell_of(points[3 * i + axis], lo[axis], scale[axis], resolution);
            // emplace inserts only for a new key; either way found.first names the cell's slot,
            // which becomes the point's vertex_map entry.
            auto found = index.emplace(cell_key(c[0], c[1], c[2]), static_cast<int>(cells.size()));
            if (found.second) {
                Cell cell;
                std::memcpy(cell.c, c, sizeof c);
                cell.first = i;
                lod_quadric_clear(cell.q);
                cells.push_back(cell);
            }
            level->vertex_map[i] = found.first->second;
        }
        std::vector<int> faces;
        std::vector<int> ring;
        for (int at = 0; at < length; at += 1 + std::abs(list[at])) {
            const int count = list[at];
            // Negative counts are holes; the loop step uses the absolute count so the walk stays
            // on the list's structure.
            if (count < 3) continue;  // holes and small faces take no part
            const int* c = list + at + 1;
            const float* p0 = points + 3 * c[0];
            const float* p1 = points + 3 * c[1];
            const float* p2 = points + 3 * c[2];
            // A, B, C is the cross product (p1 - p0) × (p2 - p0) of the first three corners, not
            // normalised, so its length grows with the triangle's area and larger faces weigh more
            // in the quadrics; D puts p0 on the plane.
            const double A = (double)(p1[2] - p2[2]) * p0[1] + (double)(p2[2] - p0[2]) * p1[1] +
                             (double)(p0[2] - p1[2]) * p2[1];
            const double B = (double)(p1[0] - p2[0]) * p0[2] + (double)(p2[0] - p0[0]) * p1[2] +
                             (double)(p0[0] - p1[0]) * p2[2];
            const double C = (double)(p1[1] - p2[1]) * p0[0] + (double)(p2[1] - p0[1]) * p1[0] +
                             (double)(p0[1] - p1[1]) * p2[0];
            const double D = -(A * p0[0] + B * p0[1] + C * p0[2]);
            LodQuadric q;
            lod_quadric_from_plane(q, A, B, C, D, 1.0);
            ring.clear();
            // Every corner adds the face's quadric to its cell, and the ring keeps one entry per
            // run of corners in the same cell, compared cyclically with the previous corner. Cells
            // 5 5 7 9 give the ring 5 7 9; cells 5 5 7 give 5 7, which is dropped as fewer than
            // three.
            for (int k = 0; k < count; ++k) {
                const int cell = level->vertex_map[c[k]];
                lod_quadric_add(cells[cell].q, q);
                const int previous = level->vertex_map[c[(k + count - 1) % count]];
                if (cell != previous) ring.push_back(cell);
            }
            if (ring.size() > 2) {
                faces.push_back(static_cast<int>(ring.size()));
                faces.insert(faces.end(), ring.begin(), ring.end());
            }
        }
        level->point_count = static_cast<int>(cells.size());
        level->points = allocate<float>(3 * cells.size());
        level->face_list = allocate<int>(faces.size());
        if (!level->points || !level->face_list) throw std::bad_alloc();
        for (size_t k = 0; k < cells.size(); ++k) {
            const Cell& cell = cells[k];
            double x[3];
            // A singular quadric fails here, as for a cell whose faces all lie in one plane or
            // that has no faces; the cell's first point is used then.
            bool use = lod_quadric_optimize(cell.q, x) != 0;
            // The minimiser must lie inside the cell; an axis without extent has one place.
            for (int axis = 0; use && axis < 3; ++axis) {
                double from = lo[axis], to = lo[axis];
                if (scale[axis] > 0) {
                    // The bounds invert cell_of: cell c covers lo + c / scale to lo + (c + 1) /
                    // scale.
                    from = lo[axis] + cell.c[axis] / scale[axis];
                    to = lo[axis] + (cell.c[axis] + 1) / scale[axis];
                }
                if (!(x[axis] >= from && x[axis] <= to)) use = false;
            }
            for (int axis = 0; axis < 3; ++axis)
                level->points[3 * k + axis] = use ? static_cast<float>(x[axis]) : points[3 * cell.first + axis];
        }
        if (!faces.empty()) std::memcpy(level->face_list, faces.data(), faces.size() * sizeof(int));
        level->face_list_length = static_cast<int>(faces.size());
        level->target_reached = 1;
        return level;
    } catch (const std::bad_alloc&) {
        lod_release_levels(level);
        return nullptr;
    }
}

LodLevel* ClusterLevels(int n, const float* points, int length, const int* list, float ratio, int levels) {
    if (!(ratio > 0.0f && ratio <= 1.0f) || (n > 0 && !points) || !lod_check_face_list(n, length, list))
        return nullptr;
    if (n > 0 && !all_finite(3LL * n, points)) return nullptr;
    float lo[3], hi[3];
    bounding_box(n, points, lo, hi);
    if (levels < 1) levels = 1;
    // Every level uses the original box, so all levels grid the same extent.
    LodLevel* chain = ClusterLevel(n, points, length, list, lo, hi,
                                   EstimateClusterResolution(n, points, lo, hi, ratio));
    LodLevel* last = chain;
    // Each further level clusters the points and faces of the one before, re-estimating the grid
    // for its smaller point count; a failed first level skips the loop and null is returned.
    for (int k = 1; last && k < levels; ++k) {
        LodLevel* made = ClusterLevel(last->point_count, last->points, last->face_list_length, last->face_list, lo,
                                      hi,
                                      EstimateClusterResolution(last->point_count, last->points, lo, hi, ratio));
        if (!made) {
            lod_release_levels(chain);
            return nullptr;
        }
        last->next = made;
        last = made;
    }
    return chain;
}

int GenerateLod(int n, const float* points, int length, const int* list, double ratio, int method,
                int* out_point_count, float* out_points, int* out_face_list_length, int* out_face_list) {
    // The face list output may be null only when length is 0.
    if (!out_point_count || !out_points || !out_face_list_length || (length > 0 && !out_face_list)) return 0;
    if ((n > 0 && !points) || !lod_check_face_list(n, length, list)) return 0;
    LodLevel* chain = nullptr;
    if (method == 0) {
        chain = ClusterLevels(n, points, length, list, static_cast<float>(ratio), 1);
    } else {
        // Exactly coincident points are welded first, so the simplifier sees connected faces.
        float* welded_points = allocate<float>(3 * static_cast<size_t>(n));
        int* welded_faces = allocate<int>(static_cast<size_t>(length));
        int welded_n = 0, welded_length = 0;
        // SimplifyLevels runs with one extra level, but only the first level of the chain is
        // copied out below.
        if (welded_points && welded_faces &&
            WeldShellVertices(n, points, nullptr, 0, nullptr, length, list, weld_default_match, 0.0, 0.0, 0.0, false,
                              &welded_n, welded_points, &welded_length, welded_faces, nullptr, nullptr))
            chain = SimplifyLevels(welded_n, welded_points, welded_length, welded_faces, static_cast<float>(ratio), 1);
        std::free(welded_points);
        std::free(welded_faces);
    }
    int result = 0;
    // The level is copied only when it fits the caller's arrays of n points and length ints.
    if (chain && chain->point_count <= n && chain->face_list_length <= length) {
        *out_point_count = chain->point_count;
        // A level that kept the input points has null points, and out_points is left untouched.
        if (chain->points) std::memcpy(out_points, chain->points, 3 * sizeof(float) * chain->point_count);
        *out_face_list_length = chain->face_list_length;
        if (chain->face_list_length > 0)
            std::memcpy(out_face_list, chain->face_list, sizeof(int) * chain->face_list_length);
        // A level the simplifier could not bring down to its target is handed over, but not
        // as a success.
        result = chain->target_reached ? 1 : 0;
    }
    lod_release_levels(chain);
    return result;
}
