/*
 * Compresses a shell's face list, and optionally its points and normals, into an Edgebreaker
 * block. It first turns polygons or strips into triangles and pairs their half-edges. It then
 * reshapes the mesh so each connected component has exactly one open boundary loop, by cutting
 * closed components, splitting vertex fans and closing extra holes with dummy vertices. A
 * traversal then emits one opcode per triangle, retried up to three times when it has to cut a
 * handle. The result is checked against the decoder's own connectivity code. Quantised values
 * follow as prediction residuals, with a side table and a header, all written only once the whole
 * block fits.
 */
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "dwf/mirrax/WorkCheck.h"
#include "dwf/mirrax/shell/EdgebreakerInternal.h"

using namespace edgebreaker;

namespace {

// A width equal to this is left out of the side table; any other point or normal width sets
// kHasPointBits or kHasNormalBits there.
constexpr int kDefaultBits = 11;

// The caller's options over the defaults; false when a bit count is out of range for the
// target version. Widths above 30 are refused as well: a prediction residual of wider codes
// does not fit the ladders.
bool merge_config(const EdgebreakerConfig* given, EdgebreakerConfig& out) {
    // Every field starts at its default, so a null config gives a full default set.
    out = EdgebreakerConfig();
    if (given == nullptr)
        return true;
    // The world box and its flag are copied as given; -1 has no meaning for them.
    out.has_world_box = given->has_world_box;
    std::memcpy(out.world_box, given->world_box, sizeof out.world_box);
    // -1.0f keeps the default of 1.5.
    if (given->point_factor != -1.0f)
        out.point_factor = given->point_factor;
    const int* in_bits[6] = {&given->x_bits,        &given->y_bits,        &given->z_bits,
                             &given->normal_x_bits, &given->normal_y_bits, &given->normal_z_bits};
    int* out_bits[6] = {&out.x_bits,        &out.y_bits,        &out.z_bits,
                        &out.normal_x_bits, &out.normal_y_bits, &out.normal_z_bits};
    // Widths are checked against the target the caller gave, before -1 in target_version is
    // replaced by the default below.
    const int target = given->target_version;
    for (int k = 0; k < 6; ++k) {
        if (*in_bits[k] == -1)
            continue;
        // At such targets a given normal width is skipped without being checked, and the default
        // of 11 stays.
        const bool normal = k >= 3;
        if (normal && target <= 650)
            continue;  // normals are not coded for such targets
        // The effective range is 1..16 below target 1000 and 1..30 from 1000 on: 31 and 32 pass
        // the limit but fail the test for 30.
        const int limit = target < 1000 ? 16 : 32;
        if (*in_bits[k] < 1 || *in_bits[k] > limit || *in_bits[k] > 30)
            return false;
        *out_bits[k] = *in_bits[k];
    }
    if (given->flags != -1)
        out.flags = given->flags;
    // A custom allocator is taken only as a pair, so memory from one allocate is never handed to
    // the other release.
    if (given->allocate != nullptr && given->release != nullptr) {
        out.allocate = given->allocate;
        out.release = given->release;
    }
    if (given->hook != nullptr)
        out.hook = given->hook;
    // user_data is copied even when null, so it always matches the caller's callbacks.
    out.user_data = given->user_data;
    if (given->target_version != -1)
        out.target_version = given->target_version;
    return true;
}

// The mesh the traversal runs on: corners (vertex and twin), the origin of every vertex number
// (an input point, or kDummy for a vertex that closes a hole) and the vertex capacity.
struct Mesh {
    // cv[c] is the vertex number at corner c, ct[c] the corner across the edge from cv[c] to the
    // next corner's vertex, or kNone. Corners 3t..3t+2 make triangle t. origin.size() is the
    // vertex count and may never exceed capacity.
    explicit Mesh(const AllocatorRecord* r)
        : cv(CallAllocator<int>(r)), ct(CallAllocator<int>(r)), origin(CallAllocator<int>(r)) {}
    Vec<int> cv, ct, origin;
    int capacity = 0;
    int triangles() const { return static_cast<int>(cv.size() / 3); }
};

// Vertex-to-corner lists, rebuilt whenever vertex numbers change.
struct CornerLists {
    explicit CornerLists(const AllocatorRecord* r)
        : start(CallAllocator<int>(r)), corners(CallAllocator<int>(r)) {}
    Vec<int> start, corners;
    // Counting sort of corners by vertex: start[v+1] first counts v's corners, and the prefix sum
    // turns start into offsets. For cv = {0,1,2, 2,1,3} the counts 1,2,2,1 give start =
    // {0,1,3,5,6} and corners = {0, 1,4, 2,3, 5}, each vertex's corners in increasing order.
    void build(const Mesh& m) {
        const int vertices = static_cast<int>(m.origin.size());
        start.assign(static_cast<size_t>(vertices) + 1, 0);
        for (int v : m.cv)
            ++start[v + 1];
        for (int v = 0; v < vertices; ++v)
            start[v + 1] += start[v];
        corners.assign(m.cv.size(), 0);
        // fill is a per-vertex write cursor that starts at each vertex's offset. start's last
        // entry is only an end mark.
        Vec<int> fill(start.begin(), start.end() - 1, start.get_allocator());
        for (int c = 0; c < static_cast<int>(m.cv.size()); ++c) {
            corners[fill[m.cv[c]]++] = c;
            TK_WorkCheck::Tick();
        }
    }
};

// Pairs each half-edge with the one opposite it. An edge used once each way is paired; an edge
// used more often, or twice the same way, stays unpaired on every side (a boundary), and the
// vertex duplication that follows makes the surface manifold again. Gives false when any edge
// was left unpaired for that reason.
bool match_twins(Mesh& m, const CornerLists& lists) {
    // For each corner's edge a->b, same counts the a->b edges (this one included) and opposite
    // counts the b->a edges. Only the case of one of each pairs c with that reverse corner. One
    // a->b and no b->a is an ordinary boundary and keeps the result true.
    bool manifold = true;
    const int corners = static_cast<int>(m.cv.size());
    m.ct.assign(static_cast<size_t>(corners), kNone);
    for (int c = 0; c < corners; ++c) {
        TK_WorkCheck::Tick();
        // Both searches scan the corner lists of a single vertex, so each corner costs the degree
        // of its two end vertices.
        const int a = m.cv[c], b = m.cv[next_corner(c)];
        int same = 0, opposite = 0, found = kNone;
        for (int k = lists.start[a]; k < lists.start[a + 1]; ++k)
            if (m.cv[next_corner(lists.corners[k])] == b)
                ++same;
        for (int k = lists.start[b]; k < lists.start[b + 1]; ++k) {
            const int d = lists.corners[k];
            if (m.cv[next_corner(d)] == a) {
                ++opposite;
                found = d;
            }
        }
        // found is the last b->a corner seen, and it is the only one when opposite is 1.
        if (same == 1 && opposite == 1)
            m.ct[c] = found;
        else if (opposite > 0 || same > 1)
            manifold = false;
    }
    return manifold;
}

// Gives every fan of a vertex after the first its own vertex number (a duplicate of the same
// input point). False when the vertex capacity runs out.
bool split_fans(Mesh& m, CornerLists& lists, const AllocatorRecord* record) {
    // The lists are rebuilt because a retry in compress reaches here after earlier splits and
    // dummy fans have changed vertex numbers.
    lists.build(m);
    const int vertices = static_cast<int>(m.origin.size());
    // seen is kept per corner, so each corner lands in exactly one fan of its vertex.
    Vec<unsigned char> seen(m.cv.size(), 0, CallAllocator<unsigned char>(record));
    Vec<int> fan{CallAllocator<int>(record)};
    for (int v = 0; v < vertices; ++v) {
        TK_WorkCheck::Tick();
        int fans = 0;
        for (int k = lists.start[v]; k < lists.start[v + 1]; ++k) {
            const int first = lists.corners[k];
            if (seen[first])
                continue;
            fan.clear();
            fan.push_back(first);
            seen[first] = 1;
            // One way round: across the edge entering the vertex.
            for (int c = first;;) {
                // The edge of prev_corner(c) ends at this vertex, and its twin starts there, so t
                // is another corner of the same vertex.
                const int t = m.ct[prev_corner(c)];
                if (t == kNone || seen[t])
                    break;
                seen[t] = 1;
                fan.push_back(t);
                c = t;
            }
            // The other way: across the edge leaving it.
            for (int c = first;;) {
                const int t = m.ct[c];
                if (t == kNone)
                    break;
                const int d = next_corner(t);
                if (seen[d])
                    break;
                seen[d] = 1;
                fan.push_back(d);
                c = d;
            }
            // The first fan found keeps the vertex number. Each later fan gets a fresh number with
            // the same origin, so one input point may appear as several vertices.
            if (fans++ == 0)
                continue;
            // Running out of the room set by point_factor refuses the mesh.
            if (static_cast<int>(m.origin.size()) >= m.capacity)
                return false;
            const int copy = static_cast<int>(m.origin.size());
            m.origin.push_back(m.origin[v]);
            for (int c : fan)
                m.cv[c] = copy;
        }
    }
    return true;
}

// Labels the triangles of each connected component.
int label_components(const Mesh& m, Vec<int>& component, const AllocatorRecord* record) {
    // Components are numbered 0, 1, ... in the order of their lowest triangle, by a depth-first
    // walk across paired edges with an explicit stack.
    const int triangles = m.triangles();
    component.assign(static_cast<size_t>(triangles), -1);
    Vec<int> stack{CallAllocator<int>(record)};
    int count = 0;
    for (int t = 0; t < triangles; ++t) {
        if (component[t] >= 0)
            continue;
        component[t] = count;
        stack.push_back(t);
        // Each triangle is pushed once, when it is first labelled, so the walk ends after
        // triangles pushes.
        while (!stack.empty()) {
            const int u = stack.back();
            stack.pop_back();
            TK_WorkCheck::Tick();
            for (int k = 0; k < 3; ++k) {
                const int tw = m.ct[3 * u + k];
                if (tw != kNone && component[tw / 3] < 0) {
                    component[tw / 3] = count;
                    stack.push_back(tw / 3);
                }
            }
        }
        ++count;
    }
    return count;
}

// The boundary corner that follows q along its loop: turn around the far vertex of q's edge.
int next_boundary(const Mesh& m, int q) {
    // q must be a boundary corner. Its edge ends at the vertex of next_corner(q), and the loop
    // turns around that vertex through paired edges until it meets an unpaired one, which is the
    // next boundary edge.
    int d = next_corner(q);
    // More steps than corners means the twins do not close around the vertex; kNone then tells the
    // caller the loop cannot be followed.
    for (int guard = 0; m.ct[d] != kNone; ++guard) {
        if (guard > static_cast<int>(m.cv.size()))
            return kNone;
        d = next_corner(m.ct[d]);
    }
    return d;
}

// Closes the boundary loop through corner q with a fan of triangles around a new dummy vertex.
bool close_loop(Mesh& m, int q, Vec<int>& loop) {
    // A dummy vertex is needed, so a full capacity refuses at once, before the loop is collected.
    if (static_cast<int>(m.origin.size()) >= m.capacity)
        return false;
    loop.clear();
    int c = q;
    // The loop is followed from q until it returns to q. A broken chain or a loop longer than the
    // corner count ends in refusal.
    do {
        TK_WorkCheck::Tick();
        loop.push_back(c);
        c = next_boundary(m, c);
        if (c == kNone || loop.size() > m.cv.size())
            return false;
    } while (c != q);
    // The dummy gets the next vertex number and origin kDummy, which later moves its position into
    // the side table's dummy list.
    const int dummy = static_cast<int>(m.origin.size());
    m.origin.push_back(kDummy);
    const int first = m.triangles();
    const int count = static_cast<int>(loop.size());
    for (int k = 0; k < count; ++k) {
        // Triangle (b, a, dummy) for the loop edge a->b: its edge b->a faces the loop edge,
        // its edge dummy->b meets b->dummy of the next fan triangle.
        TK_WorkCheck::Tick();
        // For loop edge e from a to b, triangle t gets corners (b, a, dummy). Its corner 0 edge
        // b->a pairs with e, so the hole's edge is no longer a boundary.
        const int e = loop[k];
        const int t = first + k;
        const int u = first + (k + 1) % count;
        m.cv.push_back(m.cv[next_corner(e)]);
        m.cv.push_back(m.cv[e]);
        m.cv.push_back(dummy);
        // Corner 1 (a->dummy) pairs with corner 2 (dummy->a) of the previous fan triangle, and
        // corner 2 (dummy->b) with corner 1 of the next. The indices wrap, so with a loop of 3 the
        // fan closes on itself.
        m.ct.push_back(e);
        m.ct.push_back(3 * (first + (k + count - 1) % count) + 2);
        m.ct.push_back(3 * u + 1);
        // After this loop e is paired, so next_boundary no longer treats it as part of a hole.
        m.ct[e] = 3 * t;
    }
    return true;
}

// Prepares the mesh for the traversal: opens closed components, splits multiple fans, closes
// every boundary loop but one per component. Gives the start corner of each component's
// remaining loop, in corner order.
bool prepare(Mesh& m, CornerLists& lists, Vec<int>& starts, const AllocatorRecord* record) {
    // Order matters: closed components must be opened before split_fans, and fans must be split
    // before loops are traced, because next_boundary needs each vertex to have a single fan.
    Vec<int> component{CallAllocator<int>(record)};
    const int components = label_components(m, component, record);
    Vec<unsigned char> open(static_cast<size_t>(components), 0, CallAllocator<unsigned char>(record));
    // A component is open when any of its corners has no twin.
    for (int c = 0; c < static_cast<int>(m.cv.size()); ++c) {
        TK_WorkCheck::Tick();
        if (m.ct[c] == kNone)
            open[component[c / 3]] = 1;
    }
    // A closed component is cut open along two edges of its first triangle.
    Vec<unsigned char> done(static_cast<size_t>(components), 0, CallAllocator<unsigned char>(record));
    // Only the first triangle met of each closed component is cut; done stops a second cut in the
    // same component.
    for (int t = 0; t < m.triangles(); ++t) {
        TK_WorkCheck::Tick();
        const int k = component[t];
        if (open[k] || done[k])
            continue;
        done[k] = 1;
        // Unpairing the edges of corners 3t and 3t+1 on both sides opens a slit along two edges of
        // the triangle, which becomes that component's boundary.
        for (int c : {3 * t, 3 * t + 1}) {
            const int tw = m.ct[c];
            m.ct[c] = kNone;
            if (tw != kNone)
                m.ct[tw] = kNone;
        }
    }
    // The traversal's fan walks need one fan per vertex number, so this runs before loops are
    // traced.
    if (!split_fans(m, lists, record))
        return false;

    // Boundary loops, numbered in corner order. Each component keeps its longest loop open as
    // the traversal's first loop (a slit left by a non-manifold edge can be a loop of two,
    // which cannot start one); every other loop is closed with a dummy fan.
    const int corners = static_cast<int>(m.cv.size());
    // Each unpaired corner goes to one loop id. A corner met twice while tracing means
    // next_boundary does not cycle cleanly, and the mesh is refused.
    Vec<int> loop_of(static_cast<size_t>(corners), kNone, CallAllocator<int>(record));
    Vec<int> loop_start{CallAllocator<int>(record)};
    Vec<int> loop_size{CallAllocator<int>(record)};
    Vec<int> kept(static_cast<size_t>(components), kNone, CallAllocator<int>(record));
    // Loops get ids in the order of their lowest corner, which fixes the order of starts.
    for (int c = 0; c < corners; ++c) {
        TK_WorkCheck::Tick();
        if (m.ct[c] != kNone || loop_of[c] != kNone)
            continue;
        const int id = static_cast<int>(loop_start.size());
        loop_start.push_back(c);
        int q = c, size = 0;
        // guard bounds the walk by the corner count. Revisiting a corner already in a loop, or a
        // broken link, refuses.
        for (int guard = 0;; ++guard) {
            if (guard > corners || q == kNone || loop_of[q] != kNone)
                return false;
            TK_WorkCheck::Tick();
            loop_of[q] = id;
            ++size;
            q = next_boundary(m, q);
            if (q == c)
                break;
        }
        loop_size.push_back(size);
        int& k = kept[component[c / 3]];
        // On equal lengths the loop found first stays kept, because the test needs strictly
        // longer.
        if (k == kNone || size > loop_size[k])
            k = id;
    }
    starts.clear();
    Vec<int> loop{CallAllocator<int>(record)};
    // Loops are closed only after all of them are traced, because close_loop appends triangles
    // whose corners loop_of and component do not cover.
    for (int id = 0; id < static_cast<int>(loop_start.size()); ++id) {
        TK_WorkCheck::Tick();
        const int c = loop_start[id];
        if (kept[component[c / 3]] == id) {
            // A kept loop of fewer than 3 corners cannot seed the traversal's ring, so the mesh is
            // refused.
            if (loop_size[id] < 3)
                return false;
            starts.push_back(c);
        } else if (!close_loop(m, c, loop)) {
            return false;
        }
    }
    return true;
}

// Loop nodes of the encoder's traversal: vertex, ring links and the corner of the unvisited
// triangle whose edge this loop edge is.
struct Ring {
    // Four parallel arrays indexed by node number. Nodes are never freed inside one component:
    // removed nodes are only unlinked, and clear() empties the pool before the next start.
    explicit Ring(const AllocatorRecord* r)
        : vertex(CallAllocator<int>(r)), next(CallAllocator<int>(r)), prev(CallAllocator<int>(r)),
          corner(CallAllocator<int>(r)) {}
    Vec<int> vertex, next, prev, corner;
    // A new node links to itself; the caller splices it in.
    int make(int v, int c) {
        const int n = static_cast<int>(vertex.size());
        vertex.push_back(v);
        next.push_back(n);
        prev.push_back(n);
        corner.push_back(c);
        return n;
    }
    void clear() {
        vertex.clear();
        next.clear();
        prev.clear();
        corner.clear();
    }
};

// kCutHandle means the traversal unpaired edges of the mesh and compress must prepare and traverse
// again.
enum TraversalResult { kFailed = 0, kDone = 1, kCutHandle = 4 };

struct Traversal {
    explicit Traversal(const AllocatorRecord* r)
        : ops(CallAllocator<unsigned char>(r)), order(CallAllocator<int>(r)),
          triangle_corner(CallAllocator<int>(r)), position(CallAllocator<int>(r)),
          visited_triangle(CallAllocator<int>(r)), on_loop(CallAllocator<int>(r)), ring(r),
          set_aside(CallAllocator<int>(r)) {}
    // One opcode per emitted triangle, in emission order; its length is the block's triangle
    // count.
    Vec<unsigned char> ops;
    Vec<int> order;            // vertex numbers by position
    Vec<int> triangle_corner;  // the gate corner of each emitted triangle
    Vec<int> position;         // position of each vertex number, or kNone
    Vec<int> visited_triangle; // emitted index of each triangle, or kNone
    Vec<int> on_loop;          // loop nodes holding each vertex number
    Ring ring;
    // Stack of gate nodes of the loops an S split off, taken up again by E in last-in, first-out
    // order.
    Vec<int> set_aside;
};

// Unpairs the twin edge behind every node of the loop through g, on both sides. Those edges become
// boundary, so the next prepare sees the handle opened there.
void cut_loop(Mesh& m, const Ring& ring, int g) {
    int x = g;
    do {
        const int c = ring.corner[x];
        const int tw = m.ct[c];
        m.ct[c] = kNone;
        if (tw != kNone)
            m.ct[tw] = kNone;
        x = ring.next[x];
    } while (x != g);
}

// Runs one traversal per start corner. The gate edge g -> next[g] always borders an unvisited
// triangle through ring.corner[g]. Each step emits that triangle's opcode and moves the gate.
// order records the vertex numbers in the positions the decoder gives them.
TraversalResult traverse(Mesh& m, const Vec<int>& starts, Traversal& s) {
    const int vertices = static_cast<int>(m.origin.size());
    s.ops.clear();
    s.order.clear();
    s.triangle_corner.clear();
    s.ops.reserve(static_cast<size_t>(m.triangles()));
    s.order.reserve(static_cast<size_t>(vertices));
    s.triangle_corner.reserve(static_cast<size_t>(m.triangles()));
    s.position.assign(static_cast<size_t>(vertices), kNone);
    s.visited_triangle.assign(static_cast<size_t>(m.triangles()), kNone);
    s.on_loop.assign(static_cast<size_t>(vertices), 0);
    Ring& ring = s.ring;
    // Every vertex gets its position when first reached, either on the initial loop or as a C tip.
    auto emit = [&](int v) {
        s.position[v] = static_cast<int>(s.order.size());
        s.order.push_back(v);
    };
    // Each component's ring and set-aside stack start empty; position and visited_triangle carry
    // over to catch vertices and triangles shared across starts.
    for (int start : starts) {
        ring.clear();
        s.set_aside.clear();
        // The initial loop, in loop order from the start corner.
        int g = kNone, last = kNone;
        int q = start;
        // The initial loop's vertices get positions in loop order from the start corner, and each
        // node's corner is the boundary corner itself.
        do {
            TK_WorkCheck::Tick();
            const int n = ring.make(m.cv[q], q);
            // A vertex met twice on boundary loops would need two positions, so the traversal
            // fails.
            if (s.position[m.cv[q]] != kNone)
                return kFailed;
            emit(m.cv[q]);
            ++s.on_loop[m.cv[q]];
            if (g == kNone) {
                g = n;
            } else {
                ring.next[last] = n;
                ring.prev[n] = last;
            }
            last = n;
            q = next_boundary(m, q);
            if (q == kNone)
                return kFailed;
        } while (q != start);
        // The loop closes into a ring, with g at the node of the start corner.
        ring.next[last] = g;
        ring.prev[g] = last;

        for (;;) {
            TK_WorkCheck::Tick();
            // c is the corner whose edge is the gate, so c/3 is the triangle about to be emitted.
            const int c = ring.corner[g];
            const int t = c / 3;
            if (s.visited_triangle[t] != kNone)
                return kFailed;
            const int gn = ring.next[g];
            const int l = ring.vertex[g], mv = ring.vertex[gn];
            const int tip = m.cv[prev_corner(c)];
            // The triangle's edge at c must run from the gate node's vertex to the next node's
            // vertex; otherwise ring and mesh disagree.
            if (m.cv[c] != l || m.cv[next_corner(c)] != mv)
                return kFailed;
            int op;
            int tip_node = kNone;
            // Cases by the tip, the vertex opposite the gate: a tip never reached gives C; one
            // equal to the node before g gives L, or E when the ring has just three nodes; one
            // equal to the node after next[g] gives R; any other tip on the ring gives S.
            if (s.position[tip] == kNone) {
                op = kOpC;
            } else if (tip == ring.vertex[ring.prev[g]]) {
                op = ring.next[gn] == ring.prev[g] ? kOpE : kOpL;
            } else if (tip == ring.vertex[ring.next[gn]]) {
                op = kOpR;
            } else {
                // Search both ways at once: the cost is that of the smaller part of the split.
                for (int f = ring.next[gn], b = ring.prev[g];; f = ring.next[f], b = ring.prev[b]) {
                    TK_WorkCheck::Tick();
                    if (ring.vertex[f] == tip) {
                        tip_node = f;
                        break;
                    }
                    if (ring.vertex[b] == tip) {
                        tip_node = b;
                        break;
                    }
                    // The walks stop when f and b meet or become neighbours, so the nodes between
                    // them have all been looked at.
                    if (f == b || ring.next[f] == b)
                        break;
                }
                // The tip has a position but is not on the current ring.
                if (tip_node == kNone) {
                    // A tip that is on no loop at all cannot be reached, so the traversal fails. A
                    // tip on a set-aside loop means the two loops are joined by a handle.
                    if (s.on_loop[tip] == 0)
                        return kFailed;
                    cut_loop(m, ring, g);  // the tip lies on a loop set aside: a handle
                    return kCutHandle;
                }
                op = kOpS;
            }
            // The opcode is recorded before the case checks; a failing check returns kFailed and
            // the partial output is cleared by the next call.
            s.visited_triangle[t] = static_cast<int>(s.ops.size());
            s.ops.push_back(static_cast<unsigned char>(op));
            s.triangle_corner.push_back(c);
            // edge_in continues the ring past the tip toward mv and edge_out runs from the tip
            // back toward l; each is kNone where the triangle borders the boundary.
            const int edge_in = m.ct[next_corner(c)];  // the far side of m -> tip
            const int edge_out = m.ct[prev_corner(c)]; // the far side of tip -> l
            switch (op) {
            // C inserts a node (l, edge_out) before g and moves g to the tip, so the ring grows by
            // one node: ... l, tip, mv ...
            case kOpC: {
                if (edge_in == kNone || edge_out == kNone)
                    return kFailed;
                emit(tip);
                ++s.on_loop[tip];
                const int nl = ring.make(l, edge_out);
                const int gp = ring.prev[g];
                ring.next[gp] = nl;
                ring.prev[nl] = gp;
                ring.next[nl] = g;
                ring.prev[g] = nl;
                ring.vertex[g] = tip;
                ring.corner[g] = edge_in;
                break;
            }
            // L unlinks the node before g, which holds the tip, and g takes the tip as its vertex.
            // l thus leaves the ring and its on_loop count drops.
            case kOpL: {
                if (edge_in == kNone)
                    return kFailed;
                const int p = ring.prev[g];
                ring.next[ring.prev[p]] = g;
                ring.prev[g] = ring.prev[p];
                --s.on_loop[l];
                ring.vertex[g] = tip;
                ring.corner[g] = edge_in;
                break;
            }
            // R unlinks gn, so mv leaves the ring and the gate becomes l -> tip.
            case kOpR: {
                if (edge_out == kNone)
                    return kFailed;
                const int n = ring.next[gn];
                ring.next[g] = n;
                ring.prev[n] = g;
                --s.on_loop[mv];
                ring.corner[g] = edge_out;
                break;
            }
            // E finishes the current ring: its three vertices leave, and the traversal continues
            // with the most recent loop an S set aside, or ends this component.
            case kOpE: {
                --s.on_loop[l];
                --s.on_loop[mv];
                --s.on_loop[tip];
                if (s.set_aside.empty()) {
                    g = kNone;
                } else {
                    g = s.set_aside.back();
                    s.set_aside.pop_back();
                }
                break;
            }
            // S splits the ring at the tip node. nl (l, edge_out) heads the loop l, tip, ..., gp,
            // which is set aside. g becomes (tip, edge_in) on the loop tip, mv, ..., y that the
            // traversal keeps working on. The tip is now on two loops.
            default: {  // S
                if (edge_in == kNone || edge_out == kNone)
                    return kFailed;
                const int gp = ring.prev[g];
                const int y = ring.prev[tip_node];
                const int nl = ring.make(l, edge_out);
                ring.next[gp] = nl;
                ring.prev[nl] = gp;
                ring.next[nl] = tip_node;
                ring.prev[tip_node] = nl;
                ring.next[y] = g;
                ring.prev[g] = y;
                ring.vertex[g] = tip;
                ring.corner[g] = edge_in;
                ++s.on_loop[tip];
                s.set_aside.push_back(nl);
                break;
            }
            }
            if (g == kNone)
                break;
        }
    }
    // A triangle no gate reached leaves the encoding incomplete, so the traversal fails.
    for (int v : s.visited_triangle)
        if (v == kNone)
            return kFailed;
    return kDone;
}

// Quantised values of the decoded vertices, three components each.
void quantize_all(const float* values, const Vec<int>& vertex_map, int count, const float* box,
                  const int* bits, Vec<int64_t>& out) {
    // out holds three values per decoded vertex; vertex_map[i] is the input point of decoded
    // vertex i.
    out.resize(3 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        TK_WorkCheck::Tick();
        // Values are read in decoded order, so points no triangle uses are never quantised.
        const float* v = values + 3 * static_cast<size_t>(vertex_map[i]);
        for (int k = 0; k < 3; ++k)
            out[3 * i + k] = quantize(v[k], box[k], box[3 + k], bits[k]);
    }
}

int compress(int point_count, const float* points, const float* normals, int face_list_length,
             const int* face_list, int* block_length, unsigned char* block, int* vertex_map_length,
             int* vertex_map, const EdgebreakerConfig& cfg, const AllocatorRecord* record) {
    // Block layout by target: 2 from 906, 1 from 651, 0 below. The older layouts predict each
    // vertex from its association and carry no strips.
    const int scheme = cfg.target_version >= 906 ? 2 : (cfg.target_version >= 651 ? 1 : 0);
    const int header_size = scheme == 0 ? kHeaderSizeScheme0 : kHeaderSize;
    // Points are written as ladder residuals from target 601 on; at target 600 or below they
    // become 16-bit residuals.
    const int legacy_points_scheme = points != nullptr && cfg.target_version > 600 ? 1 : 0;
    // This applies only to layout 0 with points, which writes two bytes per residual.
    if (scheme < 2 && points != nullptr && legacy_points_scheme == 0 &&
        (cfg.x_bits > 15 || cfg.y_bits > 15 || cfg.z_bits > 15))
        return 0;  // 16-bit residuals cannot hold wider codes
    // Layout 0 never carries normals; layout 1 keeps them for its separate normals section.
    if (scheme < 2)
        normals = scheme == 1 ? normals : nullptr;
    const bool strip_mode = (cfg.flags & EdgebreakerConfig::kStripMode) != 0;
    // The product is taken in float, as the size estimate does. With 1000 points and factor 1.5
    // the capacity is 1500. A factor below 1, or a NaN, fails the next test.
    const double capacity = std::floor(static_cast<double>(static_cast<float>(point_count) * cfg.point_factor));
    // The cap of 2^28 vertex numbers keeps 3 x capacity and the corner arithmetic within int
    // range.
    if (!(capacity >= point_count) || capacity > (1 << 28))
        return 0;

    Mesh m(record);
    m.capacity = static_cast<int>(capacity);
    // Every input point starts as its own vertex number; split_fans and close_loop append more
    // numbers.
    m.origin.resize(static_cast<size_t>(point_count));
    for (int v = 0; v < point_count; ++v) {
        m.origin[v] = v;
        TK_WorkCheck::Tick();
    }

    // Triangles: fans of polygons, or strips with alternating orientation.
    struct Strip {
        int first_triangle, length;
    };
    // Two ints per strip of 3 or more vertices: index of its first triangle and its vertex count.
    Vec<int> strip_data{CallAllocator<int>(record)};  // first triangle, length
    // Room for the triangles of the list and the fans that may close holes.
    m.cv.reserve(3 * static_cast<size_t>(face_list_length) + 64);
    for (int pos = 0; pos < face_list_length;) {
        const int n = face_list[pos];
        // The 64-bit sum keeps a huge count from wrapping past the end check.
        if (n < 0 || int64_t(pos) + 1 + n > face_list_length)
            return 0;
        const int* f = face_list + pos + 1;
        // Any index outside 0..point_count-1 refuses the whole mesh, including one in a polygon
        // too short to make a triangle.
        for (int k = 0; k < n; ++k)
            if (f[k] < 0 || f[k] >= point_count)
                return 0;
        TK_WorkCheck::Tick();
        // Strip mode is chosen by kStripMode in the merged config's flags.
        if (strip_mode) {
            if (n >= 3) {
                strip_data.push_back(m.triangles());
                strip_data.push_back(n);
            }
            for (int k = 0; k + 2 < n; ++k) {
                TK_WorkCheck::Tick();
                // Odd triangles swap their first two vertices, so every triangle keeps one
                // orientation. The strip 0,1,2,3 gives (0,1,2) and (2,1,3).
                const int a = k % 2 == 0 ? f[k] : f[k + 1];
                const int b = k % 2 == 0 ? f[k + 1] : f[k];
                const int c = f[k + 2];
                // In strip mode a degenerate triangle refuses the mesh, because skipping it would
                // break the strip's one-to-one map from strip vertices to triangles.
                if (a == b || b == c || a == c)
                    return 0;  // a degenerate strip triangle could not be read back
                m.cv.push_back(a);
                m.cv.push_back(b);
                m.cv.push_back(c);
            }
        } else {
            // A polygon becomes a fan around its first vertex: 0,1,2,3,4 gives (0,1,2), (0,2,3)
            // and (0,3,4).
            for (int k = 2; k < n; ++k) {
                TK_WorkCheck::Tick();
                const int a = f[0], b = f[k - 1], c = f[k];
                // Degenerate fan triangles are simply dropped, since polygons are not rebuilt from
                // the block.
                if (a == b || b == c || a == c)
                    continue;
                m.cv.push_back(a);
                m.cv.push_back(b);
                m.cv.push_back(c);
            }
        }
        pos += 1 + n;
    }
    // An empty list, or one of degenerate or short faces only, is refused.
    if (m.triangles() == 0)
        return 0;

    CornerLists lists(record);
    lists.build(m);
    // Sharing test: a soup of unshared triangles does not compress.
    int shared = 0;
    // A point counts as shared when at least two corners use it.
    for (int v = 0; v < point_count; ++v) {
        TK_WorkCheck::Tick();
        if (lists.start[v + 1] - lists.start[v] >= 2)
            ++shared;
    }
    // Sharing is measured against the capacity, not the point count. With 1000 points and capacity
    // 1500, at least 301 shared points are needed.
    if (!(shared > 0.2 * m.capacity))
        return 0;
    // match_twins sits first in the condition, so it always runs and pairs twins even when strips
    // are not wanted. Strips stay only with a manifold mesh, strip mode and layout 2.
    bool keep_strips = match_twins(m, lists) && strip_mode && scheme == 2;

    Vec<int> starts{CallAllocator<int>(record)};
    Traversal s(record);
    TraversalResult result = kFailed;
    // Each kCutHandle has unpaired edges, so the next prepare opens that handle. Three cuts in a
    // row, or any kFailed, refuse the mesh.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!prepare(m, lists, starts, record))
            return 0;
        result = traverse(m, starts, s);
        if (result != kCutHandle)
            break;
        keep_strips = false;
    }
    // kCutHandle left after the third attempt is refused here too.
    if (result != kDone)
        return 0;

    // Positions: dummies out, repeated input points become patches.
    const int positions = static_cast<int>(s.order.size());
    Vec<int> dummies{CallAllocator<int>(record)};
    Vec<int> patch_positions{CallAllocator<int>(record)};
    Vec<int> patch_targets{CallAllocator<int>(record)};
    Vec<int> compact(static_cast<size_t>(point_count), kNone, CallAllocator<int>(record));
    Vec<int> map{CallAllocator<int>(record)};
    // Positions are sorted into three kinds. For origins {4, 7, dummy, 4} in order: map = {4, 7},
    // dummies = {2}, and position 3 becomes a patch to decoded vertex 0.
    for (int p = 0; p < positions; ++p) {
        TK_WorkCheck::Tick();
        const int o = m.origin[s.order[p]];
        if (o == kDummy) {
            dummies.push_back(p);
        } else if (compact[o] == kNone) {
            compact[o] = static_cast<int>(map.size());
            map.push_back(o);
        } else {
            patch_positions.push_back(p);
            patch_targets.push_back(compact[o]);
        }
    }
    const int decoded_points = static_cast<int>(map.size());

    // The decoder's view of the result, computed by the decoder's own code: it must give back
    // exactly the triangles emitted, or the block is not written.
    const int triangle_count = static_cast<int>(s.ops.size());
    Connectivity conn(record);
    // The decoder must end up with exactly as many positions as the traversal gave out.
    if (!decode_connectivity(s.ops.data(), triangle_count, record, conn) || conn.positions != positions)
        return 0;
    for (int t = 0; t < triangle_count; ++t) {
        TK_WorkCheck::Tick();
        const int c = s.triangle_corner[t];
        if (conn.corner_vertex[3 * t] != s.position[m.cv[c]] ||
            conn.corner_vertex[3 * t + 1] != s.position[m.cv[next_corner(c)]] ||
            conn.corner_vertex[3 * t + 2] != s.position[m.cv[prev_corner(c)]])
            return 0;
    }
    // The dummy and patch lists that go into the side table must resolve against the decoded
    // connectivity into decoded_points vertices.
    if (!resolve_positions(conn, dummies, patch_positions, patch_targets, decoded_points, record))
        return 0;

    // Strips survive when the decoder rebuilds every one of them.
    Vec<int> strip_starts{CallAllocator<int>(record)};
    // Strips are kept only if the decoder's rebuild_strip, starting from the corner that holds
    // each strip's first vertex, gives back every strip vertex as its decoded vertex. One mismatch
    // drops strips for the whole block.
    if (keep_strips) {
        Vec<int> rebuilt{CallAllocator<int>(record)};
        int pos = 0;
        for (size_t k = 0; k < strip_data.size() && keep_strips; k += 2) {
            // Entries shorter than 3 have no strip_data record and are stepped over, so pos stays
            // with the k-th real strip.
            while (face_list[pos] < 3)
                pos += 1 + face_list[pos];
            const int n = face_list[pos];
            const int first = strip_data[k] * 3;
            const int emitted = s.visited_triangle[first / 3];
            const int gate = s.triangle_corner[emitted];
            // The strip's first triangle was emitted with its gate at some corner. rotation is how
            // far the strip's first corner lies past the gate, and start is that corner in the
            // decoder's numbering, where the gate is corner 0.
            const int rotation = first == gate ? 0 : (first == next_corner(gate) ? 1 : 2);
            const int start = 3 * emitted + rotation;
            rebuilt.resize(static_cast<size_t>(n));
            // On false keep_strips drops at once; the comparison below is skipped and the outer
            // loop stops after this strip.
            if (!rebuild_strip(conn.corner_vertex, conn.twin, start, n, rebuilt.data()))
                keep_strips = false;
            for (int i = 0; keep_strips && i < n; ++i) {
                TK_WorkCheck::Tick();
                // compact turns input point numbers into decoded vertex numbers, the numbering
                // rebuild_strip returns.
                if (rebuilt[i] != compact[face_list[pos + 1 + i]])
                    keep_strips = false;
            }
            strip_starts.push_back(start);
            pos += 1 + n;
        }
    }

    // Box and quantised values.
    const int point_bits[3] = {cfg.x_bits, cfg.y_bits, cfg.z_bits};
    const int normal_bits[3] = {cfg.normal_x_bits, cfg.normal_y_bits, cfg.normal_z_bits};
    // The default box [-1, 1] on each axis is used when no points and no world box are given.
    float box[6] = {-1, -1, -1, 1, 1, 1};
    bool write_box = false;
    // A world box comes from the caller's config and is not written to the side table.
    if (cfg.has_world_box) {
        std::memcpy(box, cfg.world_box, sizeof box);
    } else if (points != nullptr) {
        for (int k = 0; k < 3; ++k) {
            box[k] = INFINITY;
            box[3 + k] = -INFINITY;
        }
        // Only points the decoded shell uses widen the box.
        for (int i = 0; i < decoded_points; ++i) {
            TK_WorkCheck::Tick();
            for (int k = 0; k < 3; ++k) {
                const float x = points[3 * static_cast<size_t>(map[i]) + k];
                if (x < box[k]) box[k] = x;
                if (x > box[3 + k]) box[3 + k] = x;
            }
        }
        // A NaN or infinite coordinate gives no usable box, so the mesh is refused.
        for (int k = 0; k < 3; ++k)
            if (!(box[k] <= box[3 + k]) || !std::isfinite(box[k]) || !std::isfinite(box[3 + k]))
                return 0;  // no finite box to quantise in
        write_box = true;
    } else if (normals != nullptr && cfg.target_version <= 1024) {
        write_box = true;
    }
    // Normals are always quantised in [-1, 1], whatever the point box.
    const float normal_box[6] = {-1, -1, -1, 1, 1, 1};
    Vec<int64_t> qp{CallAllocator<int64_t>(record)}, qn{CallAllocator<int64_t>(record)};
    if (points != nullptr)
        quantize_all(points, map, decoded_points, box, point_bits, qp);
    if (normals != nullptr)
        quantize_all(normals, map, decoded_points, normal_box, normal_bits, qn);

    // The value stream: roots absolute, the others as prediction minus actual. The walk
    // pushes a root triangle's corners in the order 0, 1, 2 whichever corner is the root;
    // the decoder walks the same way.
    Vec<int> roots{CallAllocator<int>(record)};
    Vec<int> predicted{CallAllocator<int>(record)};  // vertex, a, b, opposite
    // The walk reports each decoded vertex either as a root, stored as is, or with the corners a,
    // b and o of a parallelogram. The same walk drives decoding, so the value order matches.
    if (!prediction_walk(conn.corner_vertex, conn.twin, decoded_points, record,
                         [&](int v) {
                             TK_WorkCheck::Tick();
                             roots.push_back(v);
                             return true;
                         },
                         [&](int v, int a, int b, int o) {
                             TK_WorkCheck::Tick();
                             predicted.push_back(v);
                             predicted.push_back(a);
                             predicted.push_back(b);
                             predicted.push_back(o);
                             return true;
                         }))
        return 0;
    // Layout 2 writes one stream only when there is something to put in it; otherwise its points
    // section is empty.
    const bool has_stream = scheme == 2 && (points != nullptr || normals != nullptr || keep_strips);
    BitWriter stream(record);
    // The older layouts: one residual triple (actual minus prediction) per vertex of the
    // decoded shell, in vertex order, each predicted from its association in the decoder's
    // list (legacy_associations).
    BitWriter legacy_points(record), legacy_normals(record);
    Vec<unsigned char> short_points{CallAllocator<unsigned char>(record)};
    if (scheme < 2) {
        // The older layouts use the decoder's list of associations instead of the parallelogram
        // walk.
        const Vec<int> assoc_of = legacy_associations(conn, record);
        for (int v = 0; v < decoded_points; ++v) {
            TK_WorkCheck::Tick();
            const int* assoc = &conn.association[3 * static_cast<size_t>(assoc_of[v])];
            for (int k = 0; k < 3; ++k) {
                if (!qp.empty()) {
                    // Here the residual is actual minus prediction, the opposite sign of the
                    // current layout's stream.
                    const int64_t r = qp[3 * static_cast<size_t>(v) + k] - association_prediction(qp, assoc, k);
                    if (legacy_points_scheme == 1) {
                        if (!legacy_points.put_ladder(r, kLegacyLadder, 8))
                            return 0;
                    } else {
                        // A residual outside -32768..32767 does not fit two bytes, so the mesh is
                        // refused.
                        if (r < -32768 || r > 32767)
                            return 0;
                        // Low byte first: -2 is written as 0xFE, 0xFF.
                        short_points.push_back(static_cast<unsigned char>(r & 0xFF));
                        short_points.push_back(static_cast<unsigned char>((r >> 8) & 0xFF));
                    }
                }
                if (!qn.empty()) {
                    const int64_t r = qn[3 * static_cast<size_t>(v) + k] - association_prediction(qn, assoc, k);
                    if (!legacy_normals.put_ladder(r, kLegacyLadder, 8))
                        return 0;
                }
            }
        }
    }
    // Stream order: strip flag, root count and predicted count, then for points and then normals
    // the root triples followed by one residual triple per predicted vertex, then the strips.
    if (has_stream) {
        // A false return from any put carries through ok and refuses the block at the end.
        bool ok = stream.put_long(keep_strips ? 1 : 0);
        ok = ok && stream.put_short(static_cast<int64_t>(roots.size()));
        ok = ok && stream.put_short(static_cast<int64_t>(predicted.size() / 4));
        // An empty set, with no points or no normals, adds nothing, so the decoder learns from the
        // header which sets are present.
        for (const Vec<int64_t>* q : {&qp, &qn}) {
            if (q->empty())
                continue;
            for (int v : roots) {
                TK_WorkCheck::Tick();
                for (int k = 0; k < 3; ++k)
                    ok = ok && stream.put_short((*q)[3 * v + k]);
            }
            for (size_t i = 0; i < predicted.size(); i += 4) {
                TK_WorkCheck::Tick();
                const int v = predicted[i], a = predicted[i + 1], b = predicted[i + 2],
                          o = predicted[i + 3];
                for (int k = 0; k < 3; ++k) {
                    // Parallelogram rule: with a = 10, b = 20 and o = 12 the prediction is 18; an
                    // actual value of 17 is written as 1.
                    const int64_t prediction = (*q)[3 * a + k] + (*q)[3 * b + k] - (*q)[3 * o + k];
                    ok = ok && stream.put_long(prediction - (*q)[3 * v + k]);
                }
            }
        }
        // Strip starts are written as differences from the previous start, the first one absolute:
        // starts 12, 30 and 45 give 12, 18 and 15.
        if (keep_strips) {
            ok = ok && stream.put_short(static_cast<int64_t>(strip_starts.size()));
            int previous = 0;
            for (size_t k = 0; k < strip_starts.size(); ++k) {
                TK_WorkCheck::Tick();
                ok = ok && stream.put_short(k == 0 ? strip_starts[k] : strip_starts[k] - previous);
                previous = strip_starts[k];
            }
            for (size_t k = 0; k < strip_data.size(); k += 2) {
                TK_WorkCheck::Tick();
                // Every strip has at least 3 vertices, so its length is written minus 3.
                ok = ok && stream.put_long(strip_data[k + 1] - 3);
            }
        }
        if (!ok)
            return 0;
    }

    // Side table.
    Vec<int32_t> side{CallAllocator<int32_t>(record)};
    // Side table: a flags word, the counts the flags announce, dummy positions and patch pairs,
    // then box and widths, each only when its flag is set.
    int flags = 0;
    if (!dummies.empty())
        flags |= kHasDummies;
    if (!patch_positions.empty())
        flags |= kHasPatches;
    if (write_box && !cfg.has_world_box)
        flags |= kHasBox;
    if (point_bits[0] != kDefaultBits || point_bits[1] != kDefaultBits || point_bits[2] != kDefaultBits)
        flags |= kHasPointBits;
    if (normal_bits[0] != kDefaultBits || normal_bits[1] != kDefaultBits ||
        normal_bits[2] != kDefaultBits)
        flags |= kHasNormalBits;
    side.push_back(flags);
    if (flags & kHasDummies)
        side.push_back(static_cast<int32_t>(dummies.size()));
    // Patches take two ints each, so the count is the number of ints that follow for them.
    if (flags & kHasPatches)
        side.push_back(static_cast<int32_t>(2 * patch_positions.size()));
    // Dummy positions rise, so each is written as its difference from the one before: 5, 9 and 20
    // give 5, 4 and 11.
    for (size_t k = 0; k < dummies.size(); ++k)
        side.push_back(k == 0 ? dummies[k] : dummies[k] - dummies[k - 1]);
    for (size_t k = 0; k < patch_positions.size(); ++k) {
        side.push_back(k == 0 ? patch_positions[k] : patch_positions[k] - patch_positions[k - 1]);
        side.push_back(patch_targets[k]);
    }
    // The box goes in as the raw bit patterns of its six floats.
    if (flags & kHasBox)
        for (float f : box) {
            int32_t w;
            std::memcpy(&w, &f, sizeof w);
            side.push_back(w);
        }
    if (flags & kHasPointBits)
        for (int b : point_bits)
            side.push_back(b);
    if (flags & kHasNormalBits)
        for (int b : normal_bits)
            side.push_back(b);

    // Sections: header, opcodes, side table, points (the stream in the current layout) and,
    // in layout 1, normals; each after the opcodes on a multiple of 4.
    const Vec<uint32_t>& point_words = scheme == 2 ? stream.words() : legacy_points.words();
    // Opcodes take one byte each straight after the header, and the side table starts at the next
    // multiple of 4: a sum of 34 starts it at 36.
    const int64_t side_offset = align4(header_size + int64_t(triangle_count));
    const int64_t points_offset = side_offset + 4 * int64_t(side.size());
    // Layout 0 with points stores its short residuals byte for byte; every other case stores
    // 32-bit words.
    const int64_t points_bytes = scheme < 2 && legacy_points_scheme == 0
                                     ? int64_t(short_points.size())
                                     : 4 * int64_t(point_words.size());
    const int64_t normals_offset = align4(points_offset + points_bytes);
    const int64_t normals_bytes = scheme == 1 ? 4 * int64_t(legacy_normals.words().size()) : 0;
    const int64_t total = align4(normals_offset + normals_bytes);
    // A block too small refuses without writing anything, so *block_length is left as given.
    if (total > *block_length)
        return 0;
    // Zeroing fills the padding between sections and the header fields a layout does not set.
    std::memset(block, 0, static_cast<size_t>(total));
    // Header: layout, a zero byte, the points code, the normals code, then triangle count,
    // side-table bytes, points bytes and decoded vertex count, each as a 4-byte int.
    block[0] = static_cast<unsigned char>(scheme);
    block[1] = 0;
    // In layout 2 code 3 marks stream-coded values. In the older layouts the byte is 1 for ladder
    // residuals, and 0 for short residuals or no points.
    block[2] = scheme == 2 ? (points != nullptr ? 3 : 0) : static_cast<unsigned char>(legacy_points_scheme);
    block[3] = scheme == 2 && normals != nullptr ? 3 : 0;
    put_int(block + 4, triangle_count);
    put_int(block + 8, static_cast<int32_t>(4 * side.size()));
    put_int(block + 12, static_cast<int32_t>(points_bytes));
    put_int(block + 16, decoded_points);
    // In layout 2 both sets share one stream, so the normals field repeats the points size when
    // normals are present. Layout 1 gives the size of its separate normals section; layout 0
    // leaves the field zero.
    if (scheme == 2)
        put_int(block + 20, normals != nullptr ? static_cast<int32_t>(points_bytes) : 0);
    else if (scheme == 1)
        put_int(block + 20, static_cast<int32_t>(normals_bytes));
    std::memcpy(block + header_size, s.ops.data(), static_cast<size_t>(triangle_count));
    for (size_t k = 0; k < side.size(); ++k)
        put_int(block + side_offset + 4 * k, side[k]);
    // Short residuals are copied as bytes; all other cases copy point words, which in layout 2 are
    // the stream.
    if (scheme < 2 && legacy_points_scheme == 0) {
        if (!short_points.empty())  // none without points
            std::memcpy(block + points_offset, short_points.data(), short_points.size());
    }
    else
        for (size_t k = 0; k < point_words.size(); ++k)
            put_int(block + points_offset + 4 * k, static_cast<int32_t>(point_words[k]));
    for (size_t k = 0; k < legacy_normals.words().size(); ++k)
        put_int(block + normals_offset + 4 * k, static_cast<int32_t>(legacy_normals.words()[k]));
    *block_length = static_cast<int>(total);
    // map holds distinct input points, so decoded_points is at most point_count and fits the room
    // the caller gave.
    for (int i = 0; i < decoded_points; ++i)
        vertex_map[i] = map[i];
    *vertex_map_length = decoded_points;
    return 1;
}

}  // namespace

int EdgebreakerCompress(int point_count, const float* points, const float* normals,
                        int face_list_length, const int* face_list, int* block_length, void* block,
                        int* vertex_map_length, int* vertex_map, const EdgebreakerConfig* config) {
    // Null output pointers, negative counts or a block too small for a header are refused before
    // any work is done.
    if (point_count < 0 || face_list_length < 0 || (face_list_length > 0 && face_list == nullptr) ||
        block_length == nullptr || block == nullptr || vertex_map_length == nullptr ||
        vertex_map == nullptr || *block_length < kHeaderSize)
        return 0;
    EdgebreakerConfig cfg;
    if (!merge_config(config, cfg))
        return 0;
    // All working memory goes through this record, so it uses the merged allocator pair.
    const AllocatorRecord record = make_record(cfg.allocate, cfg.release, cfg.hook, cfg.user_data);
    try {
        return compress(point_count, points, normals, face_list_length, face_list, block_length,
                        static_cast<unsigned char*>(block), vertex_map_length, vertex_map, cfg,
                        &record);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
