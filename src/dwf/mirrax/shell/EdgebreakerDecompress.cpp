/*
 * Decodes one compressed shell block into quantized-then-dequantized point and normal arrays plus
 * a face list, returning 1 on success and 0 on any malformed field or allocation failure. The
 * public entry checks its required pointers, builds an allocator record from the options and calls
 * the internal decoder inside a bad_alloc guard. The decoder validates the header and section
 * layout, reads the side table (flags, counts, dummy and patch positions, optional box and bit
 * widths), then decodes connectivity and resolves dummy and duplicate positions. Values come from
 * association predictions for schemes below 2, or from a prediction walk over roots and residuals
 * for scheme 2. Output is strips when every one rebuilds and fits, else one entry per non-dummy
 * triangle.
 */
#include <climits>
#include <cstring>

#include "dwf/mirrax/shell/EdgebreakerInternal.h"

using namespace edgebreaker;

namespace {

// Largest point count a block may announce, as for the shell record itself.
constexpr int kMaxPoints = 1 << 24;

// Decoded codes of a valid block lie in 0..2^31; a corrupt block's chain of predictions could
// grow without bound, so values are held within a range whose sums cannot overflow.
inline int64_t bounded(int64_t v) {
    // Three such values summed, as in a + b - o, stay near 3 * 2^34, far inside the int64_t range.
    constexpr int64_t kLimit = int64_t(1) << 34;
    return v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v);
}

// Reads the side-table words in order, refusing to pass the table's end.
class WordReader {
public:
    // count is in 32-bit words, so p must span at least 4 * count bytes.
    WordReader(const unsigned char* p, int count) : m_p(p), m_count(count) {}
    // On failure *v is left untouched and the index does not move.
    bool get(int32_t* v) {
        if (m_index >= m_count)
            return false;
        *v = get_int(m_p + 4 * static_cast<size_t>(m_index++));
        return true;
    }
    // Words not yet read, used to check announced counts against the table's remaining size.
    int left() const { return m_count - m_index; }

private:
    const unsigned char* m_p;
    int m_count;
    int m_index = 0;
};

// points and normals may be null, in which case values are still decoded and checked but not
// stored; *face_list_length is the capacity on entry and the used length on exit.
int decompress(int block_length, const unsigned char* b, int* point_count_out, float* points,
               float* normals, bool* strips_out, int* face_list_length, int* face_list,
               const EdgebreakerDecoderOptions* options, const AllocatorRecord* record) {
    HeaderFields h;
    if (!read_header(block_length, b, &h))
        return 0;
    const int scheme = h.scheme;
    const int header_size = h.header_size;
    const int points_scheme = h.points_scheme, normals_scheme = h.normals_scheme;
    if (b[1] != 0)
        return 0;
    // Scheme 2 allows each value scheme to be 0 or 3; other schemes allow a points scheme of 0 or
    // 1 and a normals scheme of 0 only.
    if (scheme == 2 ? (points_scheme != 0 && points_scheme != 3) || (normals_scheme != 0 && normals_scheme != 3)
                    : points_scheme > 1 || normals_scheme != 0)
        return 0;
    const int32_t opcode_count = h.opcode_count;
    const int32_t side_length = h.side_length;
    const int32_t points_length = h.points_length;
    const int32_t point_count = h.point_count;
    const int32_t normals_length = h.normals_length;
    // Point residuals are then 16-bit values, so points_length need only be even and escapes the
    // multiple-of-4 check.
    const bool short_residuals = scheme < 2 && points_scheme == 0;
    if (opcode_count < 0 || side_length < 0 || points_length < 0 || normals_length < 0 ||
        point_count < 0 || point_count > kMaxPoints || side_length % 4 != 0 ||
        (!short_residuals && points_length % 4 != 0) || normals_length % 4 != 0)
        return 0;
    // An empty shell succeeds before the side table is read and without needing a face list
    // buffer.
    if (opcode_count == 0) {
        *point_count_out = 0;
        *strips_out = false;
        *face_list_length = 0;
        return 1;
    }
    // Sections follow one another: header, one byte per opcode, side table, point stream, then
    // normals, with align4 applied after the opcodes and after the point stream.
    const int64_t side_offset = align4(header_size + int64_t(opcode_count));
    const int64_t stream_offset = side_offset + side_length;
    const int64_t normals_offset = align4(stream_offset + points_length);
    // The normals section is bounded only for scheme 1; scheme 2 reads its normals from the point
    // stream.
    if (stream_offset + points_length > block_length ||
        (scheme == 1 && normals_offset + normals_length > block_length))
        return 0;
    if (scheme == 2 && normals_length != 0 && normals_length != points_length)
        return 0;
    const bool has_points = scheme == 2 ? points_scheme == 3 : points_length > 0;
    const bool has_normals = scheme == 2 ? normals_scheme == 3 && normals_length > 0 : normals_length > 0;
    // The triangle fallback writes four ints per triangle, so capacity is checked against four per
    // opcode before anything is decoded.
    if (face_list == nullptr || *face_list_length < 4 * int64_t(opcode_count))
        return 0;

    // Side table.
    WordReader side(b + side_offset, side_length / 4);
    // Each count stays 0 when its flag is absent.
    int32_t flags = 0, loops = 0, offsets = 0, dummy_count = 0, patch_words = 0;
    if (!side.get(&flags) || (flags & ~0xFF) != 0)
        return 0;
    if ((flags & kHasLoopLengths) && !side.get(&loops))
        return 0;
    if ((flags & kHasOffsets) && !side.get(&offsets))
        return 0;
    if ((flags & kHasDummies) && !side.get(&dummy_count))
        return 0;
    if ((flags & kHasPatches) && !side.get(&patch_words))
        return 0;
    // Patch words come in (delta, target) pairs; once every announced word fits in what is left,
    // the unchecked get calls below cannot fail.
    if (loops < 0 || offsets < 0 || dummy_count < 0 || patch_words < 0 || patch_words % 2 != 0 ||
        int64_t(loops) + 2 * int64_t(offsets) + dummy_count + patch_words > side.left())
        return 0;
    // Loop lengths and offsets serve only opcodes 5 and 6, which are refused below anyway.
    for (int64_t k = 0; k < int64_t(loops) + 2 * int64_t(offsets); ++k) {
        // Read only to step past these words.
        int32_t skip = 0;
        side.get(&skip);
    }
    Vec<int> dummies{CallAllocator<int>(record)};
    Vec<int> patch_positions{CallAllocator<int>(record)};
    Vec<int> patch_targets{CallAllocator<int>(record)};
    // Accumulated in 64 bits so that crossing INT_MAX is caught rather than wrapping.
    int64_t position = 0;
    for (int k = 0; k < dummy_count; ++k) {
        int32_t delta = 0;
        side.get(&delta);
        // Positions must strictly increase: only the first delta may be 0, so deltas 0, 3, 2 give
        // positions 0, 3, 5.
        if (delta < 0 || (k > 0 && delta == 0))
            return 0;
        position += delta;
        if (position > INT_MAX)
            return 0;
        dummies.push_back(static_cast<int>(position));
    }
    position = 0;
    for (int k = 0; k < patch_words / 2; ++k) {
        int32_t delta = 0, target = 0;
        side.get(&delta);
        side.get(&target);
        if (delta < 0 || (k > 0 && delta == 0))
            return 0;
        position += delta;
        if (position > INT_MAX)
            return 0;
        patch_positions.push_back(static_cast<int>(position));
        patch_targets.push_back(target);
    }
    // dequantize takes bx[k] and bx[3 + k] per axis, so the first three floats are the lower
    // corner and the last three the upper.
    float box[6];
    bool has_box = false;
    if (flags & kHasBox) {
        for (float& f : box) {
            int32_t w;
            if (!side.get(&w))
                return 0;
            // Reinterprets the word's bits as a float.
            std::memcpy(&f, &w, sizeof f);
        }
        has_box = true;
    } else if (options != nullptr && options->has_world_box) {
        std::memcpy(box, options->world_box, sizeof box);
        has_box = true;
    }
    // Eleven bits per axis unless the table gives widths; pass 0 reads point widths and pass 1
    // normal widths, each in 1..31.
    int point_bits[3] = {11, 11, 11}, normal_bits[3] = {11, 11, 11};
    for (int pass = 0; pass < 2; ++pass) {
        if (!(flags & (pass == 0 ? kHasPointBits : kHasNormalBits)))
            continue;
        for (int k = 0; k < 3; ++k) {
            int32_t bits;
            if (!side.get(&bits) || bits < 1 || bits > 31)
                return 0;
            (pass == 0 ? point_bits : normal_bits)[k] = bits;
        }
    }
    // Points cannot be dequantized without a box; normals fall back to the cube from -1 to 1.
    if (has_points && !has_box)
        return 0;

    // Connectivity, then dummy and duplicate positions resolved.
    Connectivity conn(record);
    if (!decode_connectivity(b + header_size, opcode_count, record, conn))
        return 0;
    if (!resolve_positions(conn, dummies, patch_positions, patch_targets, point_count, record))
        return 0;

    // Values and strips.
    bool strips = false;
    Vec<int> strip_starts{CallAllocator<int>(record)};
    Vec<int> strip_lengths{CallAllocator<int>(record)};
    if (scheme < 2) {
        // One residual triple per vertex of the decoded shell, in vertex order. Vertex i takes
        // the i-th association of the positions with the dummies left out (duplicate
        // positions keep theirs): every vertex it names is below i, so already decoded.
        const Vec<int> assoc_of = legacy_associations(conn, record);
        // Fixed range for normals, which have no box of their own.
        const float unit[6] = {-1, -1, -1, 1, 1, 1};
        for (int set = 0; set < 2; ++set) {
            const bool point_set = set == 0;
            if (point_set ? !has_points : !has_normals)
                continue;
            BitReader reader(b + (point_set ? stream_offset : normals_offset),
                             (point_set ? points_length : normals_length) / 4);
            const unsigned char* shorts = b + stream_offset;
            int64_t short_index = 0;
            // Zero-filled, so any entry not yet decoded reads as 0 in a prediction.
            Vec<int64_t> q(3 * static_cast<size_t>(point_count), 0, CallAllocator<int64_t>(record));
            for (int v = 0; v < point_count; ++v) {
                const int* assoc = &conn.association[3 * static_cast<size_t>(assoc_of[v])];
                for (int k = 0; k < 3; ++k) {
                    int64_t r;
                    if (point_set && short_residuals) {
                        // Two bytes per residual: with points_length 6, the fourth residual would
                        // need bytes 6 and 7 and is refused.
                        if (2 * (short_index + 1) > points_length)
                            return 0;
                        // Low byte first, then sign-extended through int16_t.
                        r = static_cast<int16_t>(shorts[2 * short_index] |
                                                 (shorts[2 * short_index + 1] << 8));
                        ++short_index;
                    } else if (!reader.get_ladder(kLegacyLadder, 8, &r)) {
                        return 0;
                    }
                    // The residual is added to the prediction, and the sum clamped before later
                    // vertices predict from it.
                    q[3 * static_cast<size_t>(v) + k] = bounded(association_prediction(q, assoc, k) + r);
                }
            }
            float* out = point_set ? points : normals;
            const float* bx = point_set ? box : unit;
            const int* bits = point_set ? point_bits : normal_bits;
            // Quantized values are mapped into the box per axis with that axis's bit width.
            if (out != nullptr)
                for (int i = 0; i < point_count; ++i)
                    for (int k = 0; k < 3; ++k)
                        out[3 * i + k] = dequantize(q[3 * i + k], bx[k], bx[3 + k], bits[k]);
        }
    } else if (points_length > 0) {
        BitReader stream(b + stream_offset, points_length / 4);
        // The stream opens with the strips flag as a long, then the root and predicted counts as
        // shorts.
        int64_t strips_flag, root_count, predicted_count;
        if (!stream.get_long(&strips_flag) || !stream.get_short(&root_count) ||
            !stream.get_short(&predicted_count) || strips_flag < 0 || strips_flag > 1 ||
            root_count < 0 || predicted_count < 0 || root_count + predicted_count > point_count)
            return 0;
        const int sets = (has_points ? 1 : 0) + (has_normals ? 1 : 0);
        // With any value set present, every point must be either a root or predicted.
        if (sets > 0 && root_count + predicted_count != point_count)
            return 0;
        // Every root takes 16 bits or more and every residual 2 or more: refuse counts the
        // stream cannot hold before sizing anything by them.
        if (sets * (48 * root_count + 6 * predicted_count) > stream.bits_left())
            return 0;
        // Both sets are stored back to back: set s's roots begin at 3 * root_count * s, and its
        // residuals likewise.
        Vec<int64_t> root_values{CallAllocator<int64_t>(record)};
        Vec<int64_t> residuals{CallAllocator<int64_t>(record)};
        for (int set = 0; set < sets; ++set) {
            for (int64_t k = 0; k < 3 * root_count; ++k) {
                int64_t v;
                if (!stream.get_short(&v))
                    return 0;
                root_values.push_back(v);
            }
            for (int64_t k = 0; k < 3 * predicted_count; ++k) {
                int64_t v;
                if (!stream.get_long(&v))
                    return 0;
                residuals.push_back(v);
            }
        }
        if (strips_flag == 1) {
            int64_t count;
            // At most one strip per opcode, and at least two bits per entry must remain.
            if (!stream.get_short(&count) || count < 0 || count > opcode_count ||
                2 * count > stream.bits_left())
                return 0;
            int64_t start = 0, total = 0;
            for (int64_t k = 0; k < count; ++k) {
                int64_t v;
                if (!stream.get_short(&v))
                    return 0;
                // The first start is absolute and the rest are deltas: 4, 6, 1 gives 4, 10, 11;
                // each must be a valid corner index.
                start = k == 0 ? v : start + v;
                if (start < 0 || start >= 3 * int64_t(opcode_count))
                    return 0;
                strip_starts.push_back(static_cast<int>(start));
            }
            for (int64_t k = 0; k < count; ++k) {
                int64_t v;
                if (!stream.get_long(&v) || v < 0 || v > opcode_count)
                    return 0;
                // Lengths are stored minus 3, so a stored 0 is a single triangle.
                strip_lengths.push_back(static_cast<int>(v + 3));
                // Adds the length word and the vertices: lengths 3 and 5 need 4 + 6 = 10 ints.
                total += 1 + v + 3;
            }
            // Strips that do not fit the caller's buffer are dropped for the triangle list rather
            // than failing the call.
            strips = total <= *face_list_length;
        }

        // Roots and residuals in walk order; each set decoded with its own box and bits. A
        // root triangle's corners are pushed in the order 0, 1, 2 whichever corner is the
        // root, as the encoder pushed them.
        for (int set = 0; set < sets; ++set) {
            // With no points but normals present, set 0 is the normals set.
            const bool point_set = set == 0 && has_points;
            float* out = point_set ? points : normals;
            const float* bx = point_set ? box : nullptr;
            const float unit[6] = {-1, -1, -1, 1, 1, 1};
            if (bx == nullptr)
                bx = unit;
            const int* bits = point_set ? point_bits : normal_bits;
            Vec<int64_t> q(3 * static_cast<size_t>(point_count), 0, CallAllocator<int64_t>(record));
            // Start of this set's share of the shared value vectors.
            size_t next_root = 3 * static_cast<size_t>(root_count) * set;
            size_t next_residual = 3 * static_cast<size_t>(predicted_count) * set;
            int roots_seen = 0, predicted_seen = 0;
            const bool ok = prediction_walk(
                conn.corner_vertex, conn.twin, point_count, record,
                [&](int v) {
                    // Returning false aborts the walk, so the stream counts bound every index into
                    // root_values and residuals.
                    if (++roots_seen > root_count)
                        return false;
                    for (int k = 0; k < 3; ++k)
                        q[3 * v + k] = root_values[next_root++];
                    return true;
                },
                [&](int v, int a, int bb, int o) {
                    if (++predicted_seen > predicted_count)
                        return false;
                    for (int k = 0; k < 3; ++k) {
                        // Parallelogram rule: with a = 10, b = 12, o = 8 the prediction is 14, and
                        // a residual of 1 gives 13.
                        const int64_t prediction = q[3 * a + k] + q[3 * bb + k] - q[3 * o + k];
                        q[3 * v + k] = bounded(prediction - residuals[next_residual++]);
                    }
                    return true;
                });
            // The walk must consume exactly the announced roots and residuals.
            if (!ok || roots_seen != root_count || predicted_seen != predicted_count)
                return 0;
            if (out != nullptr)
                for (int i = 0; i < point_count; ++i)
                    for (int k = 0; k < 3; ++k)
                        out[3 * i + k] = dequantize(q[3 * i + k], bx[k], bx[3 + k], bits[k]);
        }
    }

    // Face list: the strips when every one rebuilds, else the triangles that remain.
    if (strips) {
        int out = 0;
        // Stops at the first strip that fails; its partial output is then overwritten by the
        // triangle list.
        for (size_t k = 0; k < strip_starts.size() && strips; ++k) {
            const int n = strip_lengths[k];
            face_list[out] = n;
            // Space was reserved by the total checked against the capacity.
            if (!rebuild_strip(conn.corner_vertex, conn.twin, strip_starts[k], n, face_list + out + 1))
                strips = false;
            out += 1 + n;
        }
        if (strips)
            *face_list_length = out;
    }
    if (!strips) {
        int out = 0;
        // Three corners per triangle; a triangle whose first corner is kDummy is left out.
        const int corners = static_cast<int>(conn.corner_vertex.size());
        for (int t = 0; t < corners; t += 3) {
            if (conn.corner_vertex[t] == kDummy)
                continue;
            face_list[out++] = 3;
            face_list[out++] = conn.corner_vertex[t];
            face_list[out++] = conn.corner_vertex[t + 1];
            face_list[out++] = conn.corner_vertex[t + 2];
        }
        *face_list_length = out;
    }
    *point_count_out = point_count;
    *strips_out = strips;
    return 1;
}

}  // namespace

// points, normals, face_list and options may be null here; a null face_list is refused later
// unless the shell is empty.
int EdgebreakerDecompress(int block_length, const void* block, int* point_count, float* points,
                          float* normals, bool* strips, int* face_list_length, int* face_list,
                          const EdgebreakerDecoderOptions* options) {
    if (block == nullptr || block_length < 0 || point_count == nullptr || strips == nullptr ||
        face_list_length == nullptr)
        return 0;
    // Without options every callback in the record is null.
    const AllocatorRecord record =
        options ? make_record(options->allocate, options->release, options->hook, options->user_data)
                : make_record(nullptr, nullptr, nullptr, nullptr);
    // Allocation failure anywhere in decoding becomes a 0 return; other exceptions pass through.
    try {
        return decompress(block_length, static_cast<const unsigned char*>(block), point_count,
                          points, normals, strips, face_list_length, face_list, options, &record);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
