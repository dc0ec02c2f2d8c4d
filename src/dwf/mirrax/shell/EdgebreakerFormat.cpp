/*
 * Holds the shared pieces of the Edgebreaker block format: per-call allocator records, a
 * most-significant-bit-first word stream with ladder-coded integers, quantisation, the
 * opcode-to-triangle decoder, the mapping of positions to vertex indices, the strip rebuild, the
 * size estimate and the header check. read_header bounds every count by the block's bytes before
 * anything is sized from it. decode_connectivity fills a Connectivity in positions, and
 * resolve_positions must run on that result before rebuild_strip or prediction_walk, because both
 * expect vertex indices and kDummy markers.
 */
#include <climits>
#include <cmath>
#include <cstdlib>

#include "dwf/mirrax/WorkCheck.h"
#include "dwf/mirrax/shell/EdgebreakerInternal.h"

namespace edgebreaker {

// A ladder escapes from each width to the next with an all-ones code. For example, 3 with the long
// ladder is too big for width 2 (range -1..1), so 0b11 is written, then 3 + 31 = 34 in 6 bits.
const int kLongLadder[9] = {2, 6, 10, 14, 18, 22, 26, 31, 32};
const int kShortLadder[3] = {16, 31, 32};
const int kLegacyLadder[8] = {2, 6, 10, 14, 18, 22, 26, 31};

namespace {

// Default callbacks take the user pointer only to match the callback signatures, and ignore it.
void* default_allocate(size_t size, void*) { return std::malloc(size); }
void default_free(void* memory, void*) { std::free(memory); }
void default_hook(void*) {}

inline uint32_t width_mask(int w) { return w >= 32 ? 0xFFFFFFFFu : (1u << w) - 1u; }
inline int64_t width_range(int w) { return (int64_t(1) << (w - 1)) - 1; }

}  // namespace

AllocatorRecord make_record(EdgebreakerConfig::Allocate allocate, EdgebreakerConfig::Free release,
                            EdgebreakerConfig::Hook hook, void* user_data) {
    // The caller's pair is taken only whole: a foreign allocate with the C runtime's free
    // would release memory into the wrong heap.
    if (allocate == nullptr || release == nullptr) {
        allocate = default_allocate;
        release = default_free;
    }
    // A missing hook becomes a no-op, so the record can always call its hook.
    return AllocatorRecord{allocate, release, hook ? hook : default_hook, user_data};
}

// m_used == 32 means the last word is full, which is also the starting state, so the first put
// pushes the first word.
void BitWriter::put(uint32_t code, int bits) {
    code &= width_mask(bits);
    if (m_used == 32) {
        m_words.push_back(0);
        m_used = 0;
    }
    const int total = m_used + bits;
    if (total <= 32) {
        if (bits == 32)
            m_words.back() = code;
        else
            m_words.back() |= code << (32 - total);
        m_used = total;
    } else {
        const int rest = total - 32;
        m_words.back() |= code >> rest;
        m_words.push_back(code << (32 - rest));
        m_used = rest;
    }
}

// When this returns false, every width has already written its all-ones escape into the stream.
bool BitWriter::put_ladder(int64_t v, const int* widths, int count) {
    for (int i = 0; i < count; ++i) {
        const int w = widths[i];
        const int64_t range = width_range(w);
        if (v >= -range && v <= range) {
            put(static_cast<uint32_t>(v + range), w);
            return true;
        }
        put(width_mask(w), w);
    }
    return false;
}

bool BitWriter::put_long(int64_t v) { return put_ladder(v, kLongLadder, 9); }
bool BitWriter::put_short(int64_t v) { return put_ladder(v, kShortLadder, 3); }

// Words are read as little-endian ints and joined into 64 bits so that a code spanning two words
// comes out with one shift. With m_used 30 and 6 bits, total is 36: the shift by 28 keeps 36 bits
// and the mask keeps the last 6. A read that ends exactly on a word boundary moves to the next
// word with m_used 0.
uint32_t BitReader::get(int bits) {
    const int total = m_used + bits;
    // A read fails if the current word is past the end, or if the code straddles into a next word
    // that does not exist. A failed reader keeps returning 0.
    if (!m_ok || m_index >= m_words || (total > 32 && m_index + 1 >= m_words)) {
        m_ok = false;
        return 0;
    }
    const unsigned char* p = m_bytes + 4 * static_cast<size_t>(m_index);
    uint64_t pair = static_cast<uint64_t>(static_cast<uint32_t>(get_int(p))) << 32;
    if (total > 32)
        pair |= static_cast<uint32_t>(get_int(p + 4));
    const uint32_t code = static_cast<uint32_t>(pair >> (64 - total)) & width_mask(bits);
    if (total < 32) {
        m_used = total;
    } else {
        ++m_index;
        m_used = total - 32;
    }
    return code;
}

// Mirrors put_ladder: any code other than all ones ends the ladder and is unbiased by the width's
// range. An all-ones code at the last width has no next width, so it fails the reader.
bool BitReader::get_ladder(const int* widths, int count, int64_t* value) {
    for (int i = 0; i < count; ++i) {
        const int w = widths[i];
        const uint32_t u = get(w);
        if (!m_ok)
            return false;
        if (u != width_mask(w)) {
            *value = static_cast<int64_t>(u) - width_range(w);
            return true;
        }
    }
    m_ok = false;
    return false;
}

bool BitReader::get_long(int64_t* value) { return get_ladder(kLongLadder, 9, value); }
bool BitReader::get_short(int64_t* value) { return get_ladder(kShortLadder, 3, value); }

// For example, with 8 bits, min 0, max 1 and x = 0.5, q = 0.5 * 255 + 0.5 = 128.0, giving 128. An
// empty range gives 0 rather than dividing by zero.
uint32_t quantize(float x, float min, float max, int bits) {
    const uint32_t top = width_mask(bits);
    if (max == min)
        return 0;
    const float q = (x - min) * static_cast<float>(top) / (max - min) + 0.5f;
    // Written as a negated test so that NaN also lands on 0. Any q below 1 truncates to 0 anyway.
    if (!(q >= 1.0f))
        return 0;
    if (q >= static_cast<float>(top))
        return top;
    return static_cast<uint32_t>(q);
}

float dequantize(int64_t q, float min, float max, int bits) {
    const int64_t top = width_mask(bits);
    // The top code returns max exactly instead of a value that the float arithmetic could leave
    // just short of it.
    if (q == top)
        return max;
    return static_cast<float>(q) * (max - min) / static_cast<float>(top) + min;
}

namespace {

// Loop nodes of the decoder: a ring per loop, recycled through a free list.
struct Nodes {
    // Parallel arrays indexed by node. next and prev form the rings. corner is the built
    // triangle's corner on the loop edge leaving the node, or kNone on edges of the initial loop.
    explicit Nodes(const AllocatorRecord* r)
        : vertex(CallAllocator<int>(r)), next(CallAllocator<int>(r)), prev(CallAllocator<int>(r)),
          corner(CallAllocator<int>(r)), free_list(CallAllocator<int>(r)) {}
    Vec<int> vertex, next, prev, corner, free_list;
    // A fresh node starts as a ring of one. A recycled node keeps its stale links, so every caller
    // relinks it at once.
    int make(int v, int c) {
        int n;
        if (!free_list.empty()) {
            n = free_list.back();
            free_list.pop_back();
            vertex[n] = v;
            corner[n] = c;
        } else {
            n = static_cast<int>(vertex.size());
            vertex.push_back(v);
            next.push_back(n);
            prev.push_back(n);
            corner.push_back(c);
        }
        return n;
    }
    // The removed node's own links are left unchanged; make overwrites or relinks them before
    // reuse.
    void unlink(int n) {
        next[prev[n]] = next[n];
        prev[next[n]] = prev[n];
        free_list.push_back(n);
    }
};

// The node offset + 2 places after g on a ring of size nodes, reached from whichever side is
// nearer: a split then costs the smaller of its two parts, so no opcode sequence makes the
// walks quadratic.
int split_node(const Nodes& nodes, int g, int offset, int size) {
    // For example, on a ring of 10 with offset 5, going forward would take 7 steps, so the walk
    // goes 3 steps back, which reaches the same node.
    int x = g;
    if (offset + 2 <= size - offset - 2) {
        for (int k = 0; k < offset + 2; ++k)
            x = nodes.next[x];
    } else {
        for (int k = 0; k < size - offset - 2; ++k)
            x = nodes.prev[x];
    }
    return x;
}

void make_twins(Vec<int>& twin, int a, int b) {
    // kNone means the gate edge came from the initial loop, so the new corner stays without a
    // twin.
    if (b == kNone)
        return;
    twin[a] = b;
    twin[b] = a;
}

}  // namespace

// Each component is an opcode run that ends in an E with no S still open. Positions count up
// across components, and out gets three corners and three twins per opcode.
bool decode_connectivity(const unsigned char* ops, int count, const AllocatorRecord* record,
                         Connectivity& out) {
    out.corner_vertex.clear();
    out.twin.clear();
    out.association.clear();
    out.corner_vertex.reserve(3 * static_cast<size_t>(count));
    out.twin.reserve(3 * static_cast<size_t>(count));
    out.positions = 0;
    Nodes nodes(record);
    Vec<int> offsets{CallAllocator<int>(record)};
    Vec<int> pending{CallAllocator<int>(record)};  // pre-pass stack: S index, value
    Vec<int> set_aside{CallAllocator<int>(record)};  // gate node, loop size
    int i = 0;
    while (i < count) {
        // Pre-pass: the initial loop length and the split offset of every S of the component.
        offsets.clear();
        pending.clear();
        int64_t r = 0;
        int end = -1;
        // r falls by one for each C and S, rises by one for each L and R, and rises by 3 when an E
        // closes an S; initial is r + 3. For example, "S E E": S records (0, -1) and r becomes -1;
        // the first E gives offset -1 - (-1) + 1 = 1 and r = 2; the second E ends the run, so the
        // initial loop is 5.
        for (int j = i; j < count && end < 0; ++j) {
            TK_WorkCheck::Tick();
            switch (ops[j]) {
            case kOpC:
                --r;
                break;
            case kOpL:
            case kOpR:
                ++r;
                break;
            case kOpS:
                // The pending stack holds pairs: the offset slot is pushed first and the r value
                // second, so they pop in reverse order.
                pending.push_back(static_cast<int>(offsets.size()));
                pending.push_back(static_cast<int>(r - 1));
                offsets.push_back(-1);
                --r;
                break;
            case kOpE:
                if (pending.empty()) {
                    end = j;
                } else {
                    const int c = pending.back();
                    pending.pop_back();
                    const int k = pending.back();
                    pending.pop_back();
                    const int64_t offset = r - c + 1;
                    if (offset < 1 || offset > INT_MAX)
                        return false;
                    offsets[k] = static_cast<int>(offset);
                    r += 3;
                }
                break;
            default:
                return false;  // 5 and 6 are never written; anything else is not an opcode
            }
        }
        const int64_t initial = r + 3;
        // An initial loop below 3 cannot hold a triangle. A loop larger than the opcode count plus
        // three could never shrink to the last triangle's three.
        if (end < 0 || initial < 3 || initial > int64_t(end - i) + 3)
            return false;

        // The initial loop: new vertices in loop order, the gate on the first.
        int size = static_cast<int>(initial);
        int g = kNone, last = kNone;
        int opposite = kNone;
        for (int k = 0; k < size; ++k) {
            TK_WorkCheck::Tick();
            // Every initial-loop vertex after the first is predicted from the position just before
            // it.
            out.association.insert(out.association.end(),
                                   {k == 0 ? kNone : out.positions - 1, kNone, kNone});
            const int n = nodes.make(out.positions++, kNone);
            if (g == kNone) {
                g = n;
            } else {
                nodes.next[last] = n;
                nodes.prev[n] = last;
            }
            last = n;
        }
        nodes.next[last] = g;
        nodes.prev[g] = last;
        set_aside.clear();
        int s_index = 0;

        // The gate runs from l at node g to m at the next node, and each opcode adds the triangle
        // l, m, tip. opposite is the vertex across the gate, set by the previous opcode for the
        // prediction of the next C's tip.
        for (int j = i; j <= end; ++j) {
            TK_WorkCheck::Tick();
            const int gn = nodes.next[g];
            const int l = nodes.vertex[g], m = nodes.vertex[gn];
            const int t = static_cast<int>(out.corner_vertex.size());
            const int c0 = t, c1 = t + 1, c2 = t + 2;
            int tip, tip_node = kNone;
            const int op = ops[j];
            switch (op) {
            case kOpC:
                out.association.insert(out.association.end(), {l, m, opposite});
                tip = out.positions++;
                break;
            case kOpL:
            case kOpE:
                tip = nodes.vertex[nodes.prev[g]];
                break;
            case kOpR:
                tip = nodes.vertex[nodes.next[gn]];
                break;
            default: {  // S
                const int offset = offsets[s_index];
                // Offsets from 1 to size - 4 leave both parts of the split with at least 3 nodes.
                // In "S E E", size 5 allows only offset 1, giving two loops of 3.
                if (offset < 1 || offset > size - 4)
                    return false;
                tip_node = split_node(nodes, g, offset, size);
                tip = nodes.vertex[tip_node];
                break;
            }
            }
            // A repeated vertex here means the opcodes disagree with the loop, so the block is
            // refused instead of building a degenerate triangle.
            if (tip == l || tip == m || l == m)
                return false;
            out.corner_vertex.push_back(l);
            out.corner_vertex.push_back(m);
            out.corner_vertex.push_back(tip);
            out.twin.push_back(kNone);
            out.twin.push_back(kNone);
            out.twin.push_back(kNone);
            make_twins(out.twin, c0, nodes.corner[g]);

            switch (op) {
            case kOpC: {
                // nl takes l in front of g, and g becomes the new vertex, so the loop reads l,
                // tip, m. The gate moves to tip–m, and the edge l–tip keeps c2 for its later twin.
                const int nl = nodes.make(l, c2);
                const int gp = nodes.prev[g];
                nodes.next[gp] = nl;
                nodes.prev[nl] = gp;
                nodes.next[nl] = g;
                nodes.prev[g] = nl;
                nodes.vertex[g] = tip;
                nodes.corner[g] = c1;
                opposite = l;
                ++size;
                break;
            }
            case kOpL: {
                // L and R remove a node, so the loop must keep at least 3 afterwards.
                if (size < 4)
                    return false;
                // The loop edge into g touches tip, so it pairs with c2 before its node p is
                // dropped.
                const int p = nodes.prev[g];
                make_twins(out.twin, c2, nodes.corner[p]);
                nodes.unlink(p);
                nodes.vertex[g] = tip;
                nodes.corner[g] = c1;
                opposite = l;
                --size;
                break;
            }
            case kOpR: {
                if (size < 4)
                    return false;
                // R drops m's node, and g keeps l with the edge l–tip, which then carries c2. The
                // new gate's opposite vertex is m.
                make_twins(out.twin, c1, nodes.corner[gn]);
                nodes.unlink(gn);
                nodes.corner[g] = c2;
                opposite = m;
                --size;
                break;
            }
            case kOpE: {
                const int p = nodes.prev[g];
                if (size != 3)
                    return false;
                make_twins(out.twin, c1, nodes.corner[gn]);
                make_twins(out.twin, c2, nodes.corner[p]);
                // The three nodes of the closed loop go back to the free list without being
                // unlinked, since the whole ring is discarded.
                nodes.free_list.push_back(g);
                nodes.free_list.push_back(gn);
                nodes.free_list.push_back(p);
                // With no loop set aside, only the component's final E may close a loop; otherwise
                // the next split-off loop resumes with its saved gate, size and opposite vertex.
                if (set_aside.empty()) {
                    if (j != end)
                        return false;
                } else {
                    opposite = set_aside.back();
                    set_aside.pop_back();
                    size = set_aside.back();
                    set_aside.pop_back();
                    g = set_aside.back();
                    set_aside.pop_back();
                }
                break;
            }
            // The current ring becomes g (now tip), m and the nodes up to y, with offset + 2
            // nodes. The far ring starts at nl (l), goes through tn (tip) and on to gp, with size
            // - offset - 1 nodes. Together they hold one node more than before, because tip
            // appears in both rings.
            default: {  // S: the far part of the loop is set aside behind a new node with l
                const int offset = offsets[s_index++];
                const int tn = tip_node;
                const int y = nodes.prev[tn];
                const int gp = nodes.prev[g];
                const int nl = nodes.make(l, c2);
                nodes.next[gp] = nl;
                nodes.prev[nl] = gp;
                nodes.next[nl] = tn;
                nodes.prev[tn] = nl;
                nodes.next[y] = g;
                nodes.prev[g] = y;
                nodes.vertex[g] = tip;
                nodes.corner[g] = c1;
                // set_aside holds triples pushed as gate, size, opposite, and the E case pops them
                // in reverse.
                set_aside.push_back(nl);
                set_aside.push_back(size - offset - 1);
                set_aside.push_back(m);
                size = offset + 2;
                opposite = l;
                break;
            }
            }
        }
        i = end + 1;
    }
    return true;
}

// For example, with 5 positions, a dummy at 1 and position 3 patched to vertex 0, the map becomes
// 0, kDummy, 1, 0, 2; two positions are marked, so point_count must be 3.
bool resolve_positions(Connectivity& c, const Vec<int>& dummies, const Vec<int>& patch_positions,
                       const Vec<int>& patch_targets, int point_count,
                       const AllocatorRecord* record) {
    const int positions = c.positions;
    Vec<int> map(static_cast<size_t>(positions), 0, CallAllocator<int>(record));
    // Mark: -1 normal, kDummy dummy, else patch target + 1 stored negated below.
    constexpr int kPlain = INT_MIN;
    for (int& m : map)
        m = kPlain;
    for (int d : dummies) {
        // Checking against kPlain refuses a position listed twice, or listed both as a dummy and
        // as a patch.
        if (d < 0 || d >= positions || map[d] != kPlain)
            return false;
        map[d] = kDummy;
    }
    for (size_t k = 0; k < patch_positions.size(); ++k) {
        const int p = patch_positions[k], target = patch_targets[k];
        if (p < 0 || p >= positions || map[p] != kPlain || target < 0 || target >= point_count)
            return false;
        map[p] = -2 - target;  // below -1: a patch
    }
    int marked = 0;
    for (int p = 0; p < positions; ++p) {
        TK_WorkCheck::Tick();
        if (map[p] == kDummy) {
            ++marked;
        } else if (map[p] != kPlain) {
            // Decodes -2 - target back to target, so a patch shares an existing vertex index and
            // does not use up a new one.
            map[p] = -2 - map[p];
            ++marked;
        } else {
            map[p] = p - marked;
        }
    }
    if (positions - marked != point_count)
        return false;
    for (int& a : c.association)
        if (a != kNone)
            a = map[a] == kDummy ? kNone : map[a];
    const int corners = static_cast<int>(c.corner_vertex.size());
    for (int t = 0; t < corners; t += 3) {
        TK_WorkCheck::Tick();
        // One dummy corner makes the whole triangle dummy. Its twins are cut on both sides, so no
        // walk over twins enters it.
        const bool dummy = map[c.corner_vertex[t]] == kDummy ||
                           map[c.corner_vertex[t + 1]] == kDummy ||
                           map[c.corner_vertex[t + 2]] == kDummy;
        for (int k = 0; k < 3; ++k) {
            c.corner_vertex[t + k] = dummy ? kDummy : map[c.corner_vertex[t + k]];
            if (dummy && c.twin[t + k] != kNone) {
                c.twin[c.twin[t + k]] = kNone;
                c.twin[t + k] = kNone;
            }
        }
    }
    // The finished map moves into position_map, and the local vector takes the old contents, which
    // are released on return.
    c.position_map.swap(map);
    // A patch may turn a triangle degenerate only in a corrupt block.
    for (int t = 0; t < corners; t += 3) {
        const int a = c.corner_vertex[t], b = c.corner_vertex[t + 1], d = c.corner_vertex[t + 2];
        // Dummy triangles carry kDummy on every corner, so testing the first corner is enough to
        // skip them.
        if (a != kDummy && (a == b || b == d || a == d))
            return false;
    }
    return true;
}

// The strip starts with the start triangle, then alternately crosses the edge at k and the edge at
// the far vertex's corner. Each step adds one vertex, so n vertices cover n - 2 triangles. Dummy
// triangles have no twins, so a strip stops at them.
bool rebuild_strip(const Vec<int>& cv, const Vec<int>& twin, int start, int n, int* out) {
    const int corners = static_cast<int>(cv.size());
    if (start < 0 || start >= corners || n < 3 || cv[start] == kDummy)
        return false;
    out[0] = cv[start];
    out[1] = cv[next_corner(start)];
    out[2] = cv[prev_corner(start)];
    int k = next_corner(start);
    for (int written = 3; written < n;) {
        TK_WorkCheck::Tick();
        const int t = twin[k];
        if (t == kNone)
            return false;
        out[written++] = cv[prev_corner(t)];
        if (written == n)
            break;
        const int t2 = twin[prev_corner(t)];
        if (t2 == kNone)
            return false;
        k = next_corner(t2);
        out[written++] = cv[next_corner(k)];
    }
    return true;
}

}  // namespace edgebreaker

using namespace edgebreaker;

int EdgebreakerSizeEstimate(int point_count, int face_list_length, const int* face_list,
                            const EdgebreakerConfig* config, int* size, int* vertex_map_length) {
    // Returns 1 on success and 0 on refusal. The face list holds a count followed by that many
    // indices per face.
    if (point_count < 0 || face_list_length < 0 || (face_list_length > 0 && face_list == nullptr))
        return 0;
    if (point_count != 0 && face_list_length / point_count > 8)
        return 0;
    int64_t triangles = 0;
    for (int pos = 0; pos < face_list_length;) {
        const int n = face_list[pos];
        if (n < 0 || int64_t(pos) + 1 + n > face_list_length)
            return 0;
        // Each face counts as a fan of n - 2 triangles, and faces with fewer than 3 entries add
        // none.
        triangles += n >= 2 ? n - 2 : 0;
        pos += 1 + n;
    }
    float factor = 1.5f;
    // A point_factor of -1 in the config means the default of 1.5.
    if (config != nullptr && config->point_factor != -1.0f)
        factor = config->point_factor;
    const float extra = static_cast<float>(point_count) * factor * 12.0f;
    if (!(extra >= 0.0f) || extra > 1.0e12f)
        return 0;
    // For example, 4 points and one quad [4, 0, 1, 2, 3]: extra = 4 * 1.5 * 12 = 72, triangles =
    // 2, so bytes = 2 * (18 + 72) + 82 = 262.
    const int64_t bytes = 2 * (9 * triangles + static_cast<int64_t>(extra)) + 82;
    if (bytes > INT_MAX)
        return 0;
    if (size != nullptr)
        *size = static_cast<int>(bytes);
    if (vertex_map_length != nullptr)
        *vertex_map_length = point_count;
    return 1;
}

namespace edgebreaker {

bool read_header(int block_length, const unsigned char* b, HeaderFields* h) {
    // Layout: byte 0 is the scheme, bytes 2 and 3 the point and normal schemes, and little-endian
    // ints follow from byte 4. Scheme 0 has no normals length, so its header is 4 bytes shorter.
    if (b == nullptr || block_length < kHeaderSizeScheme0 || b[0] > 2)
        return false;
    h->scheme = b[0];
    h->header_size = h->scheme == 0 ? kHeaderSizeScheme0 : kHeaderSize;
    if (block_length < h->header_size)
        return false;
    h->points_scheme = b[2];
    h->normals_scheme = b[3];
    h->opcode_count = get_int(b + 4);
    h->side_length = get_int(b + 8);
    h->points_length = get_int(b + 12);
    h->point_count = get_int(b + 16);
    h->normals_length = h->scheme == 0 ? 0 : get_int(b + 20);
    if (h->opcode_count < 0 || h->side_length < 0 || h->points_length < 0 || h->normals_length < 0 ||
        h->point_count < 0)
        return false;
    if (h->opcode_count == 0)
        return true;  // no faces and no points, whatever the rest says
    // Every section inside the block, each count within what its bytes can hold: one byte
    // per opcode; at most two vertices more than its opcodes per component (so three per
    // opcode); and, when the block carries values, at least 6 bits per vertex in each set.
    const int64_t side_offset = align4(h->header_size + int64_t(h->opcode_count));
    const int64_t stream_offset = side_offset + h->side_length;
    int64_t end = stream_offset + h->points_length;
    if (h->scheme == 1 && h->normals_length > 0)
        end = align4(end) + h->normals_length;
    if (end > block_length || int64_t(h->point_count) > 3 * int64_t(h->opcode_count))
        return false;
    const int64_t need = 6 * int64_t(h->point_count);
    // In scheme 2 only the sets coded with scheme 3 are counted, and all of them against the
    // points section.
    if (h->scheme == 2) {
        const int sets = (h->points_scheme == 3 ? 1 : 0) + (h->normals_scheme == 3 && h->normals_length > 0 ? 1 : 0);
        if (h->points_length > 0 && sets * need > 8 * int64_t(h->points_length))
            return false;
    } else {
        if (h->points_length > 0 && need > 8 * int64_t(h->points_length))
            return false;
        if (h->normals_length > 0 && need > 8 * int64_t(h->normals_length))
            return false;
    }
    return true;
}

}  // namespace edgebreaker

int EdgebreakerPeekHeader(int block_length, const void* block, int* point_count, int* normal_count,
                          int* face_list_bound) {
    HeaderFields h;
    if (!read_header(block_length, static_cast<const unsigned char*>(block), &h))
        return 0;
    if (point_count != nullptr)
        *point_count = h.opcode_count == 0 ? 0 : h.point_count;
    if (normal_count != nullptr)
        *normal_count =
            h.opcode_count != 0 && (h.scheme == 1 || h.scheme == 2) && h.normals_length != 0 ? h.point_count : 0;
    if (face_list_bound != nullptr)
        *face_list_bound = 4 * h.opcode_count;
    return 1;
}
