#include "dwf/mirrax/lod/FaceTriangulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <new>
#include <vector>

#include "dwf/mirrax/lod/FaceSweep.h"

// The face is projected onto the coordinate plane that drops its dominant axis and swept
// from bottom to top (FaceSweep). The sweep's triangles are handed out only when they cover
// the face exactly, each wound like it; a face the sweep cannot resolve (touching or
// crossing loops, a hole joined by a bridge) is cut into ears instead: every hole is joined
// to the outer loop by a bridge (two coincident edges) and ears are cut off the resulting
// single loop. Coincident corners and spikes are filtered out, so no triangle of zero area
// is handed out, and a work budget bounds the effort on hostile input.

namespace {

struct Node {
    double u, v;
    int index;  // point index handed to the callback
    Node* prev;
    Node* next;
};

// Corners cut or examined before the triangulation gives up on a face.
constexpr long long Work_Budget = 200000000;
// Deepest nesting of the last-resort split of a stuck loop.
constexpr int Max_Split_Depth = 64;

struct Context {
    std::deque<Node> nodes;  // every node, bridges included; a deque never moves them
    FaceTriangleCallback callback;
    void* user_data;
    bool reversed;  // the projection mirrored the face: corners are handed out swapped
    long long work = 0;
    bool failed = false;

    bool spend(long long amount = 1) {
        work += amount;
        if (work > Work_Budget) failed = true;
        return !failed;
    }
    void emit(const Node* a, const Node* b, const Node* c) {
        if (reversed)
            callback(user_data, 0, a->index, c->index, b->index);
        else
            callback(user_data, 0, a->index, b->index, c->index);
    }
};

// Positive for a left (counter-clockwise) turn a, b, c.
double cross(const Node* a, const Node* b, const Node* c) {
    return (b->u - a->u) * (c->v - a->v) - (b->v - a->v) * (c->u - a->u);
}

bool same_place(const Node* a, const Node* b) { return a->u == b->u && a->v == b->v; }

// p inside or on the counter-clockwise triangle a, b, c.
bool inside_ccw(const Node* a, const Node* b, const Node* c, const Node* p) {
    return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

// p inside or on the triangle a, b, c of either winding.
bool inside_any(double au, double av, double bu, double bv, double cu, double cv, double pu, double pv) {
    double d1 = (bu - au) * (pv - av) - (bv - av) * (pu - au);
    double d2 = (cu - bu) * (pv - bv) - (cv - bv) * (pu - bu);
    double d3 = (au - cu) * (pv - cv) - (av - cv) * (pu - cu);
    bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

void unlink(Node* p) {
    p->next->prev = p->prev;
    p->prev->next = p->next;
}

// Drops coincident neighbours and corners on a straight line (spikes included) from start
// around to end; returns a node still in the loop.
Node* filter(Context& ctx, Node* start, Node* end = nullptr) {
    if (!end) end = start;
    Node* p = start;
    bool again;
    do {
        again = false;
        if (!ctx.spend()) return p;
        if (same_place(p, p->next) || cross(p->prev, p, p->next) == 0) {
            unlink(p);
            p = end = p->prev;
            if (p == p->next) break;
            again = true;
        } else {
            p = p->next;
        }
    } while (again || p != end);
    return end;
}

bool on_segment(const Node* p, const Node* q, const Node* r) {
    return q->u <= std::max(p->u, r->u) && q->u >= std::min(p->u, r->u) && q->v <= std::max(p->v, r->v) &&
           q->v >= std::min(p->v, r->v);
}

int sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

bool intersects(const Node* p1, const Node* q1, const Node* p2, const Node* q2) {
    int o1 = sign(cross(p1, q1, p2)), o2 = sign(cross(p1, q1, q2));
    int o3 = sign(cross(p2, q2, p1)), o4 = sign(cross(p2, q2, q1));
    if (o1 != o2 && o3 != o4) return true;
    if (o1 == 0 && on_segment(p1, p2, q1)) return true;
    if (o2 == 0 && on_segment(p1, q2, q1)) return true;
    if (o3 == 0 && on_segment(p2, p1, q2)) return true;
    if (o4 == 0 && on_segment(p2, q1, q2)) return true;
    return false;
}

// The diagonal a-b leaves a into the polygon's inside.
bool locally_inside(const Node* a, const Node* b) {
    return cross(a->prev, a, a->next) > 0 ? cross(a, b, a->next) <= 0 && cross(a, a->prev, b) <= 0
                                          : cross(a, b, a->prev) > 0 || cross(a, a->next, b) > 0;
}

bool middle_inside(const Node* a, const Node* b) {
    const Node* p = a;
    bool inside = false;
    const double mu = (a->u + b->u) / 2, mv = (a->v + b->v) / 2;
    do {
        if (((p->v > mv) != (p->next->v > mv)) && p->next->v != p->v &&
            (mu < (p->next->u - p->u) * (mv - p->v) / (p->next->v - p->v) + p->u))
            inside = !inside;
        p = p->next;
    } while (p != a);
    return inside;
}

bool crosses_loop(Context& ctx, const Node* a, const Node* b) {
    const Node* p = a;
    do {
        ctx.spend();
        if (p->index != a->index && p->next->index != a->index && p->index != b->index &&
            p->next->index != b->index && intersects(p, p->next, a, b))
            return true;
        p = p->next;
    } while (p != a);
    return false;
}

bool valid_diagonal(Context& ctx, const Node* a, const Node* b) {
    return a->next->index != b->index && a->prev->index != b->index && !same_place(a, b) &&
           locally_inside(a, b) && locally_inside(b, a) && middle_inside(a, b) && !crosses_loop(ctx, a, b);
}

bool is_ear(Context& ctx, const Node* ear) {
    const Node* a = ear->prev;
    const Node* c = ear->next;
    if (cross(a, ear, c) <= 0) return false;  // reflex or flat
    for (const Node* p = c->next; p != a; p = p->next) {
        if (!ctx.spend()) return false;
        if (same_place(p, a) || same_place(p, ear) || same_place(p, c)) continue;
        if (inside_ccw(a, ear, c, p) && cross(p->prev, p, p->next) <= 0) return false;
    }
    return true;
}

// Links two loops at a and b by a pair of coincident edges; returns the copy of b.
Node* split_loop(Context& ctx, Node* a, Node* b) {
    ctx.nodes.push_back(*a);
    Node* a2 = &ctx.nodes.back();
    ctx.nodes.push_back(*b);
    Node* b2 = &ctx.nodes.back();
    Node* an = a->next;
    Node* bp = b->prev;
    a->next = b;
    b->prev = a;
    a2->next = an;
    an->prev = a2;
    b2->next = a2;
    a2->prev = b2;
    bp->next = b2;
    b2->prev = bp;
    return b2;
}

// Cuts off pairs of corners whose edges cross, as a triangle each.
Node* cure_crossings(Context& ctx, Node* start) {
    Node* p = start;
    do {
        if (!ctx.spend()) return p;
        Node* a = p->prev;
        Node* b = p->next->next;
        if (!same_place(a, b) && intersects(a, p, p->next, b) && locally_inside(a, b) && locally_inside(b, a)) {
            ctx.emit(a, p, b);
            unlink(p);
            unlink(p->next);
            p = start = b;
        }
        p = p->next;
    } while (p != start);
    return filter(ctx, p);
}

void cut_ears(Context& ctx, Node* ear, int pass, int depth);

// Last resort: splits the loop along a valid diagonal and triangulates both parts.
void split_and_cut(Context& ctx, Node* start, int depth) {
    if (depth > Max_Split_Depth) {
        ctx.failed = true;
        return;
    }
    Node* a = start;
    do {
        for (Node* b = a->next->next; b != a->prev; b = b->next) {
            if (!ctx.spend()) return;
            if (a->index != b->index && valid_diagonal(ctx, a, b)) {
                Node* c = split_loop(ctx, a, b);
                a = filter(ctx, a, a->next);
                c = filter(ctx, c, c->next);
                cut_ears(ctx, a, 0, depth + 1);
                cut_ears(ctx, c, 0, depth + 1);
                return;
            }
        }
        a = a->next;
    } while (a != start);
    ctx.failed = true;  // no diagonal: crossing or overlapping loops
}

void cut_ears(Context& ctx, Node* ear, int pass, int depth) {
    if (!ear) return;
    Node* stop = ear;
    while (ear->prev != ear->next && !ctx.failed) {
        Node* prev = ear->prev;
        Node* next = ear->next;
        if (is_ear(ctx, ear)) {
            ctx.emit(prev, ear, next);
            unlink(ear);
            ear = next->next;
            stop = next->next;
            continue;
        }
        ear = next;
        if (ear == stop) {
            // No ear left: drop flat corners, then cure crossings, then split.
            if (pass == 0)
                cut_ears(ctx, filter(ctx, ear), 1, depth);
            else if (pass == 1)
                cut_ears(ctx, cure_crossings(ctx, filter(ctx, ear)), 2, depth);
            else
                split_and_cut(ctx, ear, depth);
            return;
        }
    }
}

// Finds the outer-loop node the hole's leftmost node is bridged to, or null.
Node* find_bridge(Context& ctx, Node* hole, Node* outer) {
    Node* p = outer;
    const double hu = hole->u, hv = hole->v;
    double qu = -INFINITY;
    Node* m = nullptr;
    // The nearest edge to the left of the hole crossed by a horizontal ray.
    do {
        ctx.spend();
        if (hv <= p->v && hv >= p->next->v && p->next->v != p->v) {
            double u = p->u + (hv - p->v) * (p->next->u - p->u) / (p->next->v - p->v);
            if (u <= hu && u > qu) {
                qu = u;
                m = p->u < p->next->u ? p : p->next;
                if (u == hu) return m;
            }
        }
        p = p->next;
    } while (p != outer);
    if (!m) return nullptr;
    // A reflex corner inside the triangle (hole, ray hit, m) is seen at a smaller angle.
    Node* stop = m;
    const double mu = m->u, mv = m->v;
    double best = INFINITY;
    p = m;
    do {
        ctx.spend();
        if (hu >= p->u && p->u >= mu && hu != p->u &&
            inside_any(hv < mv ? hu : qu, hv, mu, mv, hv < mv ? qu : hu, hv, p->u, p->v)) {
            double tangent = std::fabs(hv - p->v) / (hu - p->u);
            if (locally_inside(p, hole) && (tangent < best || (tangent == best && p->u > m->u))) {
                m = p;
                best = tangent;
            }
        }
        p = p->next;
    } while (p != stop);
    return m;
}

}  // namespace

int FaceTriangulator(const float* points, int point_count, const float* normal, const int* face_start,
                     const int* face_end, FaceTriangleCallback callback, void* user_data) {
    if (!points || !face_start || !face_end || !callback || face_end <= face_start) return 0;
    const long long length = face_end - face_start;
    const int corners = face_start[0];
    if (corners < 3 || corners > length - 1) return 0;
    // The loops, each checked to fit and to name existing points.
    struct Loop {
        const int* indices;
        int count;
    };
    std::vector<Loop> loops;
    try {
        long long at = 0;
        while (at < length) {
            int count = face_start[at];
            if (at > 0 && count >= 0) break;  // the next face starts here
            long long n = count < 0 ? -(long long)count : count;
            if (n > length - at - 1) return 0;
            for (long long k = 0; k < n; ++k) {
                int index = face_start[at + 1 + k];
                if (index < 0 || index >= point_count) return 0;
                // A corner without a place (NaN or infinite) has no triangles.
                const float* p = points + 3 * static_cast<size_t>(index);
                if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return 0;
            }
            loops.push_back({face_start + at + 1, static_cast<int>(n)});
            at += n + 1;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (loops.size() == 1 && corners == 3) {
        callback(user_data, 0, loops[0].indices[0], loops[0].indices[1], loops[0].indices[2]);
        return 1;
    }

    // The dominant axis is dropped.
    int drop;
    float nx = normal ? normal[0] : 0, ny = normal ? normal[1] : 0, nz = normal ? normal[2] : 0;
    if (normal && (nx != 0 || ny != 0 || nz != 0)) {
        nx = std::fabs(nx), ny = std::fabs(ny), nz = std::fabs(nz);
        if (nx > ny)
            drop = nx < nz ? 2 : 0;
        else
            drop = ny < nz ? 2 : 1;
    } else {
        float lo[3], hi[3];
        for (int axis = 0; axis < 3; ++axis) lo[axis] = hi[axis] = points[3 * loops[0].indices[0] + axis];
        for (int k = 1; k < loops[0].count; ++k)
            for (int axis = 0; axis < 3; ++axis) {
                float value = points[3 * loops[0].indices[k] + axis];
                lo[axis] = std::min(lo[axis], value);
                hi[axis] = std::max(hi[axis], value);
            }
        float ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
        if (ey > ex)
            drop = ex > ez ? 2 : 0;
        else
            drop = ey > ez ? 2 : 1;
    }
    const int ua = drop == 0 ? 1 : (drop == 1 ? 2 : 0);
    const int va = drop == 0 ? 2 : (drop == 1 ? 0 : 1);

    try {
        // The sweep first; its triangles count only when they cover the face exactly.
        {
            std::vector<std::vector<lodsweep::Corner>> corners(loops.size());
            std::vector<std::vector<const lodsweep::Corner*>> rings(loops.size());
            double face_area = 0, outer = 0;
            for (size_t k = 0; k < loops.size(); ++k) {
                for (int i = 0; i < loops[k].count; ++i) {
                    const int index = loops[k].indices[i];
                    corners[k].push_back({points[3 * index + ua], points[3 * index + va], index});
                }
                double area = 0;
                for (int i = 0, j = loops[k].count - 1; i < loops[k].count; j = i++)
                    area += corners[k][j].u * corners[k][i].v - corners[k][i].u * corners[k][j].v;
                area /= 2;
                if (k == 0) outer = area;
                face_area += k == 0 ? std::fabs(area) : -std::fabs(area);
                for (const lodsweep::Corner& c : corners[k]) rings[k].push_back(&c);
            }
            std::vector<std::array<int, 3>> made;
            if (outer != 0 && lodsweep::sweep(rings, made)) {
                auto uv = [&](int index, int axis) { return static_cast<double>(points[3 * index + axis]); };
                double covered = 0;
                bool wound = true;
                for (const auto& t : made) {
                    const double turn = (uv(t[1], ua) - uv(t[0], ua)) * (uv(t[2], va) - uv(t[0], va)) -
                                        (uv(t[1], va) - uv(t[0], va)) * (uv(t[2], ua) - uv(t[0], ua));
                    wound = wound && (turn > 0) == (outer > 0) && turn != 0;
                    covered += std::fabs(turn) / 2;
                }
                if (wound && !made.empty() && std::fabs(covered - face_area) <= 1e-9 * std::max(1.0, std::fabs(face_area))) {
                    for (const auto& t : made) callback(user_data, 0, t[0], t[1], t[2]);
                    return 1;
                }
            }
        }
        Context ctx;
        ctx.callback = callback;
        ctx.user_data = user_data;
        auto project = [&](int index, Node& node) {
            node.u = points[3 * index + ua];
            node.v = points[3 * index + va];
            node.index = index;
        };
        // Builds a loop counter-clockwise (or clockwise) in the projection; null when flat.
        auto build = [&](const Loop& loop, bool counter_clockwise) -> Node* {
            double area = 0;
            for (int i = 0, j = loop.count - 1; i < loop.count; j = i++) {
                Node a, b;
                project(loop.indices[j], a);
                project(loop.indices[i], b);
                area += a.u * b.v - b.u * a.v;
            }
            const bool forward = (area > 0) == counter_clockwise;
            Node* first = nullptr;
            Node* last = nullptr;
            for (int k = 0; k < loop.count; ++k) {
                int index = loop.indices[forward ? k : loop.count - 1 - k];
                ctx.nodes.push_back(Node());
                Node* node = &ctx.nodes.back();
                project(index, *node);
                if (!first) {
                    first = node;
                    node->prev = node->next = node;
                } else {
                    node->prev = last;
                    node->next = first;
                    last->next = node;
                    first->prev = node;
                }
                last = node;
            }
            return area == 0 ? nullptr : first;
        };
        // The outer loop's winding in the projection decides how corners are handed out.
        {
            double area = 0;
            for (int i = 0, j = loops[0].count - 1; i < loops[0].count; j = i++) {
                Node a, b;
                project(loops[0].indices[j], a);
                project(loops[0].indices[i], b);
                area += a.u * b.v - b.u * a.v;
            }
            if (area == 0) return 0;  // the face has no area in its plane
            ctx.reversed = area < 0;
        }
        Node* outer = build(loops[0], true);
        outer = filter(ctx, outer);
        if (outer->next == outer->prev) return 0;
        // Holes join the outer loop from left to right.
        std::vector<Node*> holes;
        for (size_t h = 1; h < loops.size(); ++h) {
            Node* hole = build(loops[h], false);
            if (!hole) continue;  // a hole of no area cuts nothing away
            Node* leftmost = hole;
            Node* p = hole;
            do {
                if (p->u < leftmost->u || (p->u == leftmost->u && p->v < leftmost->v)) leftmost = p;
                p = p->next;
            } while (p != hole);
            holes.push_back(leftmost);
        }
        std::sort(holes.begin(), holes.end(), [](const Node* a, const Node* b) {
            return a->u < b->u || (a->u == b->u && a->v < b->v);
        });
        for (Node* hole : holes) {
            Node* bridge = find_bridge(ctx, hole, outer);
            if (!bridge) return 0;  // the hole lies outside the face
            Node* back = split_loop(ctx, bridge, hole);
            filter(ctx, back, back->next);
            outer = filter(ctx, bridge, bridge->next);
        }
        cut_ears(ctx, outer, 0, 0);
        return ctx.failed ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
