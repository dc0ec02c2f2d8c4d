#pragma once
// Pieces the Edgebreaker encoder and decoder share: the per-call allocator, the block header,
// the ladder-coded bit stream, the connectivity decoder, the clean-up of dummy and duplicated
// vertices, the prediction walk and the strip rebuild. The encoder runs the decoder's own
// connectivity code on its output, so both sides always see the same corner table.
#include <cstdint>
#include <new>
#include <vector>

#include "dwf/mirrax/shell/Edgebreaker.h"

namespace edgebreaker {

// The allocator of one call: the caller's callbacks, or malloc and free. Nothing is shared
// between calls.
struct AllocatorRecord {
    EdgebreakerConfig::Allocate allocate;
    EdgebreakerConfig::Free release;
    EdgebreakerConfig::Hook hook;
    void* user_data;
};

AllocatorRecord make_record(EdgebreakerConfig::Allocate allocate, EdgebreakerConfig::Free release,
                            EdgebreakerConfig::Hook hook, void* user_data);

template <class T>
struct CallAllocator {
    using value_type = T;
    const AllocatorRecord* record;
    explicit CallAllocator(const AllocatorRecord* r) : record(r) {}
    template <class U>
    CallAllocator(const CallAllocator<U>& other) : record(other.record) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void* p = record->allocate(n * sizeof(T), record->user_data);
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { record->release(p, record->user_data); }
    template <class U>
    bool operator==(const CallAllocator<U>& o) const { return record == o.record; }
    template <class U>
    bool operator!=(const CallAllocator<U>& o) const { return record != o.record; }
};

template <class T>
using Vec = std::vector<T, CallAllocator<T>>;

constexpr int kNone = -1;
constexpr int kDummy = static_cast<int>(0x80000003u);

// Header field offsets and sizes.
constexpr int kHeaderSizeScheme0 = 20;
constexpr int kHeaderSize = 24;

// Side-table flags.
enum {
    kHasLoopLengths = 0x01,
    kHasOffsets = 0x02,
    kHasGateOffsets = 0x04,
    kHasDummies = 0x08,
    kHasPatches = 0x10,
    kHasBox = 0x20,
    kHasPointBits = 0x40,
    kHasNormalBits = 0x80,
};

// Opcodes.
enum { kOpC = 0, kOpL = 1, kOpE = 2, kOpR = 3, kOpS = 4 };

inline int next_corner(int c) { return c - c % 3 + (c + 1) % 3; }
inline int prev_corner(int c) { return c - c % 3 + (c + 2) % 3; }
inline int64_t align4(int64_t n) { return (n + 3) & ~int64_t(3); }

inline void put_int(unsigned char* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}
inline int32_t get_int(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

// The header's fields. read_header refuses (false) a block too short for its header, a
// scheme above 2, a negative count or length and, when there are opcodes, sections that run
// past the block or counts its sections cannot hold; so anything sized by these fields is in
// proportion to the block's bytes.
struct HeaderFields {
    int scheme = 0, header_size = 0, points_scheme = 0, normals_scheme = 0;
    int32_t opcode_count = 0, side_length = 0, points_length = 0, point_count = 0, normals_length = 0;
};
bool read_header(int block_length, const unsigned char* block, HeaderFields* header);

// Growable most-significant-bit-first bit stream of 32-bit words.
class BitWriter {
public:
    explicit BitWriter(const AllocatorRecord* record) : m_words(CallAllocator<uint32_t>(record)) {}
    void put(uint32_t code, int bits);
    // Ladder coding: the first width whose range holds v, each refused width as all ones.
    // False when no width holds v.
    bool put_ladder(int64_t v, const int* widths, int count);
    bool put_long(int64_t v);
    bool put_short(int64_t v);
    const Vec<uint32_t>& words() const { return m_words; }

private:
    Vec<uint32_t> m_words;
    int m_used = 32;  // bits used in the last word
};

// Reader over a section of whole words; any read past its end fails the reader for good.
class BitReader {
public:
    BitReader(const unsigned char* bytes, int word_count)
        : m_bytes(bytes), m_words(word_count) {}
    uint32_t get(int bits);
    bool get_ladder(const int* widths, int count, int64_t* value);
    bool get_long(int64_t* value);
    bool get_short(int64_t* value);
    bool ok() const { return m_ok; }
    int64_t bits_left() const { return m_ok ? 32LL * (m_words - m_index) - m_used : 0; }

private:
    const unsigned char* m_bytes;
    int m_words;
    int m_index = 0;
    int m_used = 0;
    bool m_ok = true;
};

extern const int kLongLadder[9];
extern const int kShortLadder[3];
extern const int kLegacyLadder[8];

// The decoded triangles of an opcode run, in positions (vertex numbers before clean-up), three
// corners per triangle (gate start, gate end, tip) and the twin of each corner (or kNone).
struct Connectivity {
    explicit Connectivity(const AllocatorRecord* r)
        : corner_vertex(CallAllocator<int>(r)), twin(CallAllocator<int>(r)),
          association(CallAllocator<int>(r)), position_map(CallAllocator<int>(r)) {}
    Vec<int> corner_vertex;
    Vec<int> twin;
    // Per position, the three vertices its value is predicted from in the older layouts (or
    // kNone): an initial-loop vertex the one before it; a C tip the gate's ends and the vertex
    // across the gate. Positions until resolve_positions, vertex indices (or kNone) after.
    Vec<int> association;
    // After resolve_positions: the vertex index of every position, or kDummy.
    Vec<int> position_map;
    int positions = 0;  // vertex numbers used
};

// Decodes the opcodes into triangles. False for opcodes outside 0..4, loops that would grow or
// shrink past what the opcodes allow, split offsets outside their loop, a degenerate triangle,
// or opcodes ending inside a component.
bool decode_connectivity(const unsigned char* opcodes, int count, const AllocatorRecord* record,
                         Connectivity& out);

// Turns positions into vertex indices: dummy positions become kDummy (their triangles keep the
// marker on every corner and lose all twins, both ways), each patch position the index it
// names, every other position p the position minus the marked positions below it. dummies and
// patch_positions ascending. False when a position is out of range, marked twice, a patch
// target is not below point_count, or the vertices left do not number point_count.
bool resolve_positions(Connectivity& c, const Vec<int>& dummies, const Vec<int>& patch_positions,
                       const Vec<int>& patch_targets, int point_count,
                       const AllocatorRecord* record);

// The order in which vertices get values: roots and predicted vertices (from the triangle
// across an edge: prediction = V(a) + V(b) - V(opposite)). Both sides call it on the resolved
// corner table; the callbacks return false to stop.
template <class Root, class Predict>
bool prediction_walk(const Vec<int>& cv, const Vec<int>& twin, int point_count,
                     const AllocatorRecord* record, Root root, Predict predict) {
    Vec<unsigned char> has(static_cast<size_t>(point_count), 0, CallAllocator<unsigned char>(record));
    Vec<int> stack{CallAllocator<int>(record)};
    const int corners = static_cast<int>(cv.size());
    for (int c = 0; c < corners; ++c) {
        const int v = cv[c];
        if (v == kDummy || has[v])
            continue;
        const int base = c - c % 3;
        for (int k = 0; k < 3; ++k) {
            const int corner = base + (c % 3 + k) % 3;
            const int w = cv[corner];
            if (!has[w]) {
                has[w] = 1;
                if (!root(w))
                    return false;
            }
        }
        // The root triangle's corners go on the stack in the triangle's own order, 0, 1, 2,
        // not from the root corner on: stored blocks are written that way. It decides the
        // order of the predicted vertices when the root is not corner 0 (a component that
        // meets earlier ones at a fin or a bowtie).
        for (int k = 0; k < 3; ++k)
            if (twin[base + k] != kNone)
                stack.push_back(base + k);
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int t = twin[p];
            const int far = cv[prev_corner(t)];
            if (has[far])
                continue;
            has[far] = 1;
            if (!predict(far, cv[p], cv[next_corner(p)], cv[prev_corner(p)]))
                return false;
            if (twin[next_corner(t)] != kNone)
                stack.push_back(next_corner(t));
            if (twin[prev_corner(t)] != kNone)
                stack.push_back(prev_corner(t));
        }
    }
    return true;
}

// The older layouts give each vertex of the decoded shell, in order, the association of
// the next position that is not a dummy: entry i of the result is the position whose
// association serves vertex i. A duplicate position keeps its place in this list, so after
// the first duplicate a vertex is predicted from the association of an earlier position;
// encoder and decoder both follow it. Every vertex an association names is below i.
inline Vec<int> legacy_associations(const Connectivity& c, const AllocatorRecord* record) {
    Vec<int> out{CallAllocator<int>(record)};
    for (int p = 0; p < c.positions; ++p)
        if (c.position_map[p] != kDummy)
            out.push_back(p);
    return out;
}

// Prediction of the older layouts from an association (vertex indices or kNone): the
// parallelogram when all three are there, else the first one present.
inline int64_t association_prediction(const Vec<int64_t>& q, const int* assoc, int k) {
    const int a = assoc[0], b = assoc[1], c = assoc[2];
    if (a != kNone && b != kNone && c != kNone)
        return q[3 * static_cast<size_t>(b) + k] + q[3 * static_cast<size_t>(a) + k] -
               q[3 * static_cast<size_t>(c) + k];
    if (a != kNone)
        return q[3 * static_cast<size_t>(a) + k];
    if (b != kNone)
        return q[3 * static_cast<size_t>(b) + k];
    if (c != kNone)
        return q[3 * static_cast<size_t>(c) + k];
    return 0;
}

// Rebuilds one strip of length n from its start corner into out (n vertices). False when a
// twin is missing or a corner is out of range.
bool rebuild_strip(const Vec<int>& cv, const Vec<int>& twin, int start, int n, int* out);

// Quantisation of the block: q = trunc((x - min) (2^b - 1) / (max - min) + 0.5) in single
// precision, clamped into 0..2^b - 1 (NaN gives 0); the all-ones code decodes to max exactly.
uint32_t quantize(float x, float min, float max, int bits);
float dequantize(int64_t q, float min, float max, int bits);

}  // namespace edgebreaker
