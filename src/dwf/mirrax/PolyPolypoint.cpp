/*
 * Streams a record of several polylines over one point array: a point count, per-polyline lengths
 * that must add up to it, and the coordinates, raw or quantised. Before writing,
 * find_shared_coordinates marks axes that stay constant along each polyline. mangle then packs the
 * points into per-point values for the m_dimensions remaining axes followed by the shared,
 * leftover values, and the compressed paths encode the per-point part and the leftovers
 * separately. Reading reverses this, ending with unmangle rebuilding xyz triples. Read and Write
 * resume through m_stage, with m_substage and m_progress for nested steps, and the workspace
 * buffer is reused in turn for raw bytes, packed codes and leftovers.
 */
#include "dwf/mirrax/PolyPolypoint.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"
#include "dwf/mirrax/shell/FloatQuantization.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;

// Assembles the bytes least significant first and copies the bits into a float, so raw coordinates
// decode the same on any host byte order.
float float_from_le(const unsigned char* p) {
    const unsigned int bits = static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
                              static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Bytes for n*d residuals of b+1 bits each, rounded up to whole 32-bit words. For n 10, d 3, b 7
// that is 240 bits, 8 words, 32 bytes.
long long line_extend_size(long long n, int d, int b) { return 4 * ((static_cast<long long>(b + 1) * n * d + 31) / 32); }
}  // namespace

TK_PolyPolypoint::TK_PolyPolypoint(int opcode) : BBaseOpcodeHandler(opcode) { TK_PolyPolypoint::Reset(); }

TK_PolyPolypoint::~TK_PolyPolypoint() {
    delete[] m_points;
    delete[] m_lengths;
    delete[] m_workspace;
}

// Clears counts and coding state but keeps the point, length and workspace arrays with their
// recorded capacities for the next record.
void TK_PolyPolypoint::Reset() {
    m_point_count = 0;
    m_primitive_count = 0;
    m_suboptions = 0;
    m_points_num_floats = 0;
    m_bits_per_sample = 0;
    m_substage = 0;
    m_lengths_sum = 0;
    m_leftover_count = 0;
    m_workspace_used = 0;
    m_dimensions = 3;
    std::memset(m_bbox, 0, sizeof m_bbox);
    m_leftover_bbox[0] = m_leftover_bbox[1] = 0.0f;
    m_compression_scheme = Scheme_Raw;
    BBaseOpcodeHandler::Reset();
}

StreamStatus TK_PolyPolypoint::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_PolyPolypoint(m_opcode),
                                 "memory allocation inTK_PolyPolypoint::clone failed");
}

StreamStatus TK_PolyPolypoint::Execute(BStreamFileToolkit& tk) {
    for (int i = 0; i < m_primitive_count; ++i) {
        StreamStatus status = tk.append_last_key(-1);
        if (status != Ok) return status;
    }
    return Ok;
}

// Returns 0 on success, 1 on failure. The array is replaced only when count exceeds the recorded
// capacity, and the replacement does not copy old points; without points the contents stay as they
// are. A zero count still gets room for one point, so m_points is non-null afterwards.
int TK_PolyPolypoint::set_points(int count, const float* points) {
    if (count < 0) return 1;
    if (m_points_allocated < count || !m_points) {
        float* fresh = new (std::nothrow) float[3 * static_cast<size_t>(count > 0 ? count : 1)];
        if (!fresh) return 1;
        delete[] m_points;
        m_points = fresh;
        m_points_allocated = count;
    }
    m_point_count = count;
    if (points && count > 0) std::memcpy(m_points, points, sizeof(float) * 3 * static_cast<size_t>(count));
    return 0;
}

// Same contract as set_points, except that the array gets 16 spare slots beyond count and the
// capacity records them.
int TK_PolyPolypoint::set_lengths(int count, const int* lengths) {
    if (count < 0) return 1;
    if (m_lengths_allocated < count || !m_lengths) {
        int* fresh = new (std::nothrow) int[static_cast<size_t>(count) + 16];
        if (!fresh) return 1;
        delete[] m_lengths;
        m_lengths = fresh;
        m_lengths_allocated = count + 16;
    }
    m_primitive_count = count;
    if (lengths && count > 0) std::memcpy(m_lengths, lengths, sizeof(int) * static_cast<size_t>(count));
    return 0;
}

bool TK_PolyPolypoint::grow_lengths(int needed) {
    if (needed <= m_lengths_allocated && m_lengths) return true;
    // Grows by 16 while the capacity is at most 100, then doubles, never below needed: 0 becomes
    // 16, 96 becomes 112, 112 becomes 224. Only the first m_primitive_count lengths are copied, so
    // it must run before that count is raised.
    const int grown = m_lengths_allocated <= 100 ? m_lengths_allocated + 16 : 2 * m_lengths_allocated;
    const int size = grown > needed ? grown : needed;
    int* fresh = new (std::nothrow) int[static_cast<size_t>(size)];
    if (!fresh) return false;
    if (m_lengths && m_primitive_count > 0) std::memcpy(fresh, m_lengths, sizeof(int) * static_cast<size_t>(m_primitive_count));
    delete[] m_lengths;
    m_lengths = fresh;
    m_lengths_allocated = size;
    return true;
}

StreamStatus TK_PolyPolypoint::validate_lengths(BStreamFileToolkit& tk) {
    // Works only when no polyline count is set. It takes lengths from the start of m_lengths until
    // they reach the point count, so lengths 2, 3 with 5 points give 2 polylines. A negative
    // length fails, and so does a sum that overshoots or runs out of capacity short of the count.
    if (m_primitive_count > 0) return Ok;
    long long sum = 0;
    int count = 0;
    while (sum < m_point_count && count < m_lengths_allocated) {
        if (m_lengths[count] < 0) return tk.Error("invalid data in TK_PolyPolypoint: negative length");
        sum += m_lengths[count++];
    }
    if (sum != m_point_count) return tk.Error("invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count");
    m_primitive_count = count;
    return Ok;
}

// ---------------------------------------------------------------------------------------
// Shared coordinates

void TK_PolyPolypoint::find_shared_coordinates() {
    // An axis stays a candidate while every point of each polyline has that polyline's first value
    // on it; the scan stops once no axis is left.
    bool candidate[3] = {true, true, true};
    const float* p = m_points;
    int start = 0;
    for (int k = 0; k < m_primitive_count; ++k) {
        const int length = m_lengths[k];
        for (int i = start + 1; i < start + length; ++i)
            for (int a = 0; a < 3; ++a)
                if (candidate[a] && p[3 * i + a] != p[3 * start + a]) candidate[a] = false;
        if (!candidate[0] && !candidate[1] && !candidate[2]) break;
        start += length;
    }
    // Each surviving axis gets a two-bit code at bit 8 + 2a (x at 8, y at 10, z at 12). The code
    // is 1 when every non-empty polyline starts at point 0's value and that value is 0, 2 when the
    // common value is not 0, and 3 when it differs between polylines. m_dimensions ends as the
    // number of axes still stored per point, possibly 0.
    m_dimensions = 3;
    for (int a = 0; a < 3; ++a) {
        if (!candidate[a] || m_point_count == 0) continue;
        bool same = true;
        start = 0;
        for (int k = 0; k < m_primitive_count; ++k) {
            if (m_lengths[k] > 0 && p[3 * start + a] != p[a]) same = false;
            start += m_lengths[k];
        }
        const int code = same ? (p[a] == 0.0f ? 1 : 2) : 3;
        // The code is ORed in, which relies on Write clearing all three fields before the call.
        m_suboptions = static_cast<unsigned short>(m_suboptions | (code << (8 + 2 * a)));
        --m_dimensions;
    }
}

StreamStatus TK_PolyPolypoint::figure_m_points_num_floats(BStreamFileToolkit& tk) {
    // A record with no polylines fails here, on reading as on writing.
    if (m_primitive_count <= 0)
        return tk.Error("internal error: m_primitive count must be initialized prior to calling "
                        "TK_PolyPolypoint::figure_m_points_num_floats");
    long long total = 0;
    // Counts stored floats per axis: code 0 gives one per point, 1 none, 2 one, 3 one per
    // polyline. Ten points in two polylines with z code 3 and x, y unshared give 10 + 10 + 2 = 22.
    for (int a = 0; a < 3; ++a) {
        switch (axis_code(a)) {
            case 0: total += m_point_count; break;
            case 1: break;
            case 2: total += 1; break;
            case 3: total += m_primitive_count; break;
        }
    }
    if (total > 0x7FFFFFFF) return tk.Error("invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count");
    m_points_num_floats = static_cast<int>(total);
    return Ok;
}

StreamStatus TK_PolyPolypoint::check_unbacked_points(BStreamFileToolkit& tk) {
    // Only with all three axes shared do points have no coordinates in the record; one point per
    // polyline is backed by the stored codes. 1000 points in 2 polylines leave 998 unbacked, which
    // must stay within the per-record limit and be accepted by tk.take_unbacked_points.
    if (m_dimensions > 0) return Ok;
    const long long unbacked = static_cast<long long>(m_point_count) - m_primitive_count;
    if (unbacked <= 0) return Ok;
    if (unbacked > TK_Max_Unbacked_Points_Per_Record || !tk.take_unbacked_points(unbacked))
        return tk.Error("invalid data in TK_PolyPolypoint: too many points without coordinates of their own");
    return Ok;
}

void TK_PolyPolypoint::keep_points_readable(BStreamFileToolkit& tk) {
    // The writing side of check_unbacked_points: when those points would be refused, x is stored
    // per point again (m_dimensions 1) so the record stays readable, at one float per point.
    if (m_dimensions > 0) return;
    const long long unbacked = static_cast<long long>(m_point_count) - m_primitive_count;
    if (unbacked <= 0) return;
    if (unbacked <= TK_Max_Unbacked_Points_Per_Record && tk.take_unbacked_points(unbacked)) return;
    m_suboptions &= static_cast<unsigned short>(~TKPP_X_2D_MASK);
    m_dimensions = 1;
}

StreamStatus TK_PolyPolypoint::mangle(BStreamFileToolkit& tk) {
    // Without shared axes the points already are the stored form, all 3 * m_point_count floats.
    if ((m_suboptions & (TKPP_X_2D_MASK | TKPP_Y_2D_MASK | TKPP_Z_2D_MASK)) == 0) {
        m_points_num_floats = 3 * m_point_count;
        return Ok;
    }
    // The new array keeps room for the full capacity and for every stored float, since the stored
    // count can pass 3 * m_point_count when empty polylines each add a code-3 value.
    const size_t size = static_cast<size_t>(3) * (m_points_allocated > 0 ? m_points_allocated : 1);
    float* shared = new (std::nothrow) float[size > static_cast<size_t>(m_points_num_floats) ? size : m_points_num_floats + 1];
    if (!shared) {
        delete[] m_points;
        m_points = nullptr;
        m_points_allocated = m_point_count = 0;
        return tk.Error("memory allocation failed in TK_PolyPolypoint::Write");
    }
    // Per-point values come first, point by point, then the shared values axis by axis. Points
    // (0,0,5) (1,0,5) (2,0,7) (3,0,7) in two polylines of two give x per point, y code 1 and z
    // code 3, stored as 0 1 2 3 5 7.
    int out = 0;
    for (int i = 0; i < m_point_count; ++i)
        for (int a = 0; a < 3; ++a)
            if (axis_code(a) == 0) shared[out++] = m_points[3 * i + a];
    for (int a = 0; a < 3; ++a) {
        const int code = axis_code(a);
        if (code == 2) {
            shared[out++] = m_points[a];
        } else if (code == 3) {
            int start = 0;
            for (int k = 0; k < m_primitive_count; ++k) {
                // An empty polyline has no first point: it stores 0.
                shared[out++] = m_lengths[k] > 0 ? m_points[3 * start + a] : 0.0f;
                start += m_lengths[k];
            }
        }
    }
    // From here on m_points holds the stored form, not xyz triples; m_points_allocated is left as
    // it was.
    delete[] m_points;
    m_points = shared;
    return Ok;
}

StreamStatus TK_PolyPolypoint::unmangle(BStreamFileToolkit& tk) {
    if ((m_suboptions & (TKPP_X_2D_MASK | TKPP_Y_2D_MASK | TKPP_Z_2D_MASK)) == 0) return Ok;
    if (m_points_num_floats <= 0)
        return tk.Error("internal error: m_points_num_floats must be initialized prior to TK_PolyPolypoint::unmangle");
    // Rebuilds triples by consuming the stored form in the order mangle produced it: per-point
    // values first, then axis by axis one value for code 2, one per polyline for code 3, and none
    // for code 1, which fills 0.
    float* full = new (std::nothrow) float[3 * static_cast<size_t>(m_points_allocated > 0 ? m_points_allocated : 1)];
    if (!full) return tk.Error("memory allocation failed in TK_PolyPolypoint::Write");
    int in = 0;
    for (int i = 0; i < m_point_count; ++i)
        for (int a = 0; a < 3; ++a)
            if (axis_code(a) == 0) full[3 * i + a] = m_points[in++];
    for (int a = 0; a < 3; ++a) {
        const int code = axis_code(a);
        if (code == 0) continue;
        if (code == 1 || code == 2) {
            const float v = code == 1 ? 0.0f : m_points[in++];
            for (int i = 0; i < m_point_count; ++i) full[3 * i + a] = v;
        } else {
            int start = 0;
            for (int k = 0; k < m_primitive_count; ++k) {
                const float v = m_points[in++];
                for (int i = start; i < start + m_lengths[k]; ++i) full[3 * i + a] = v;
                start += m_lengths[k];
            }
        }
    }
    delete[] m_points;
    m_points = full;
    return Ok;
}

// ---------------------------------------------------------------------------------------
// Line-extend residuals

StreamStatus TK_PolyPolypoint::process_line_extend(BStreamFileToolkit& tk) {
    // Quantises each value to a b-bit code within the box and stores its difference from a
    // prediction in b+1 bits. A box left all zero is first filled from the points, with mins in
    // the first d entries and maxes in the next d.
    const int n = m_point_count, d = m_dimensions, b = m_bits_per_sample;
    if (b < 1 || b > 31) return tk.Error("internal error in bit packing for compute_line_extend_points");
    bool zero = true;
    for (int j = 0; j < 2 * d; ++j) zero = zero && m_bbox[j] == 0.0f;
    if (zero && n > 0) {
        for (int j = 0; j < d; ++j) m_bbox[j] = m_bbox[d + j] = m_points[j];
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < d; ++j) {
                const float v = m_points[d * i + j];
                if (v < m_bbox[j]) m_bbox[j] = v;
                if (v > m_bbox[d + j]) m_bbox[d + j] = v;
            }
    }
    const long long M = (1LL << b) - 1;
    float scale[3];
    for (int j = 0; j < d; ++j)
        scale[j] = m_bbox[d + j] == m_bbox[j] ? 0.0f : static_cast<float>(M) / (m_bbox[d + j] - m_bbox[j]);
    const long long needed = line_extend_size(n, d, b);
    if (!reserve_workspace(needed))
        return tk.Error("Out of memory.  Buffer allocation failed from function TK_PolyPolypoint::process_line_extend.");
    std::memset(m_workspace, 0, static_cast<size_t>(needed > 0 ? needed : 0));
    BitPackBuffer bits(m_workspace, static_cast<int>(needed / 4));
    // The prediction is 0 for the first point, the previous code for the second and 2 * previous
    // minus the one before for the rest, clamped to 0..M. The residual p - actual + M lies in
    // 0..2M and fits b+1 bits. With b 8 (M 255), codes 10, 20, 35 predict 0, 10, 30 and store 245,
    // 245, 250.
    long long prev[3] = {0, 0, 0}, prev2[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < d; ++j) {
            long long p = i == 0 ? 0 : i == 1 ? prev[j] : 2 * prev[j] - prev2[j];
            if (p < 0) p = 0;
            if (p > M) p = M;
            float scaled = (m_points[d * i + j] - m_bbox[j]) * scale[j] + 0.5f;
            // A value below the box, or NaN, which fails the > test, codes as 0; a value at or
            // above the top codes as M.
            long long actual = !(scaled > 0.0f) ? 0 : scaled >= static_cast<float>(M) ? M : static_cast<long long>(scaled);
            bits.put(static_cast<uint32_t>(p - actual + M), b + 1);
            prev2[j] = prev[j];
            prev[j] = actual;
        }
    }
    if (!bits.status) return tk.Error("internal error in bit packing for compute_line_extend_points");
    m_workspace_used = 4 * bits.used_words();
    return Ok;
}

StreamStatus TK_PolyPolypoint::decode_line_extend(BStreamFileToolkit& tk, float* out) {
    // Runs the encoder's prediction over the decoded codes, so both sides predict from the same
    // numbers and code = p + M - residual recovers each one.
    const int n = m_point_count, d = m_dimensions, b = m_bits_per_sample;
    const long long M = (1LL << b) - 1;
    float step[3];
    for (int j = 0; j < d; ++j) step[j] = (1.0f / static_cast<float>(M)) * (m_bbox[d + j] - m_bbox[j]);
    BitPackBuffer bits(m_workspace, m_workspace_used / 4);
    long long prev[3] = {0, 0, 0}, prev2[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < d; ++j) {
            long long p = i == 0 ? 0 : i == 1 ? prev[j] : 2 * prev[j] - prev2[j];
            if (p < 0) p = 0;
            if (p > M) p = M;
            const long long t = bits.get(b + 1);
            long long code = p + M - t;
            prev2[j] = prev[j];
            prev[j] = code;
            // Code M maps straight to the box maximum, so the top of the range comes back exactly
            // instead of through step arithmetic.
            out[d * i + j] = code == M ? m_bbox[d + j] : static_cast<float>(code) * step[j] + m_bbox[j];
        }
    if (!bits.status) return tk.Error("error in bit unpacking for process_line_extend_points");
    return Ok;
}

// ---------------------------------------------------------------------------------------
// Workspace

bool TK_PolyPolypoint::reserve_workspace(long long size) {
    // Only grows, copying the old bytes so a partly filled workspace survives. Negative sizes and
    // sizes past the int range are refused, and a size of 0 gets one byte.
    if (size <= m_workspace_allocated && m_workspace) return true;
    if (size > 0x7FFFFFFF || size < 0) return false;
    unsigned char* fresh = new (std::nothrow) unsigned char[static_cast<size_t>(size > 0 ? size : 1)];
    if (!fresh) return false;
    if (m_workspace && m_workspace_allocated > 0) std::memcpy(fresh, m_workspace, static_cast<size_t>(m_workspace_allocated));
    delete[] m_workspace;
    m_workspace = fresh;
    m_workspace_allocated = static_cast<int>(size > 0 ? size : 1);
    return true;
}

StreamStatus TK_PolyPolypoint::read_workspace(BStreamFileToolkit& tk, int length) {
    // Reads length bytes in pieces of at most 64 KiB. The workspace doubles from 64 KiB but never
    // past length, so memory follows the bytes that actually arrive, and m_progress lets a short
    // call resume. For 200,000 bytes the buffer goes 65,536, 131,072, then 200,000.
    constexpr int Piece = 1 << 16;
    while (m_progress < length) {
        const int n = length - m_progress < Piece ? length - m_progress : Piece;
        if (m_workspace_allocated < m_progress + n || !m_workspace) {
            long long want = m_workspace_allocated > 0 ? 2LL * m_workspace_allocated : Piece;
            if (want < m_progress + n) want = m_progress + n;
            if (want > length) want = length;
            if (!reserve_workspace(want)) return tk.Error("allocation failed in function TK_PolyPolypoint::read_trivial_points");
        }
        StreamStatus status = GetData(tk, m_workspace + m_progress, n);
        if (status != Ok) return status;
        m_progress += n;
    }
    m_workspace_used = length;
    return Ok;
}

// ---------------------------------------------------------------------------------------
// Writing

StreamStatus TK_PolyPolypoint::write_compressed_points(BStreamFileToolkit& tk) {
    // Emits the box (2 * m_dimensions floats, left out under global quantisation), the bits per
    // sample, the byte count and the packed bytes, resuming by m_substage and zeroing it when
    // done.
    StreamStatus status;
    switch (m_substage) {
        case 0:
            if (!(m_suboptions & TKPP_GLOBAL_QUANTIZATION) && (status = PutData(tk, m_bbox, 2 * m_dimensions)) != Ok)
                return status;
            m_substage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_bits_per_sample)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_workspace_used)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_workspace, m_workspace_used)) != Ok) return status;
            break;
        default:
            return tk.Error("internal error from TK_PolyPolypoint::write_compressed_points");
    }
    m_substage = 0;
    return Ok;
}

// The leftovers are the shared-axis values that follow the m_dimensions * m_point_count per-point
// ones. A single one goes out as a raw float; more are quantised as one-dimensional values with
// the main bits per sample and a box of their own.
StreamStatus TK_PolyPolypoint::write_trivial_leftovers(BStreamFileToolkit& tk) {
    StreamStatus status;
    const int first = m_dimensions * m_point_count;
    if (m_leftover_count == 0) return Ok;
    if (m_leftover_count == 1) return PutData(tk, m_points[first]);
    switch (m_substage) {
        case 0:
            // This overwrites the workspace, which is why leftovers are written only after stage 8
            // has sent the main packed points.
            if ((status = quantize_and_pack_floats(tk, m_leftover_count, 1, m_points + first, nullptr, m_bits_per_sample,
                                                   m_leftover_bbox, &m_workspace_allocated, &m_workspace_used,
                                                   &m_workspace)) != Ok)
                return status;
            tk.report_quantization_error(static_cast<int>((1LL << m_bits_per_sample) - 1), m_leftover_bbox, 1);
            m_substage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, static_cast<unsigned char>(1))) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_leftover_bbox, 2)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_workspace_used)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 4:
            if ((status = PutData(tk, m_workspace, m_workspace_used)) != Ok) return status;
            break;
        default:
            return tk.Error("internal error from TK_PolyPolypoint::write_trivial_leftovers");
    }
    m_substage = 0;
    return Ok;
}

StreamStatus TK_PolyPolypoint::Write(BStreamFileToolkit& tk) {
    // Below target 702 nothing is written, yet the record is reported as done.
    if (tk.GetTargetVersion() < 702) return Ok;
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            // Global quantisation needs a target from 806 and a world box; without them the record
            // carries its own box.
            if ((m_suboptions & TKPP_GLOBAL_QUANTIZATION) && (tk.GetTargetVersion() < 806 || !tk.GetWorldBounding()))
                m_suboptions &= static_cast<unsigned short>(~TKPP_GLOBAL_QUANTIZATION);
            // With a single polyline its one length is the point count, so the caller need set no
            // lengths.
            if (m_suboptions & TKPP_ONE_PRIMITIVE_ONLY) {
                if (set_lengths(1) != 0) return tk.Error("memory allocation failed in TK_PolyPolypoint::Write");
                m_lengths[0] = m_point_count;
            }
            // The walks below follow the lengths through the points: they must cover them exactly.
            long long sum = 0;
            for (int k = 0; k < m_primitive_count; ++k) {
                if (m_lengths[k] < 0) return tk.Error("invalid data in TK_PolyPolypoint: negative length");
                sum += m_lengths[k];
            }
            if (m_primitive_count > 0 && sum != m_point_count)
                return tk.Error("invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count");
            // Sharing codes are recomputed from the points each time, whatever the caller left in
            // these bits.
            m_suboptions &= static_cast<unsigned short>(~(TKPP_X_2D_MASK | TKPP_Y_2D_MASK | TKPP_Z_2D_MASK));
            if (m_primitive_count > 0) {
                find_shared_coordinates();
                keep_points_readable(tk);
            }
            // The world box is laid out for three axes and the leftovers need a box of
            // their own: with any sharing code both boxes go into the record.
            if (m_suboptions & (TKPP_X_2D_MASK | TKPP_Y_2D_MASK | TKPP_Z_2D_MASK))
                m_suboptions &= static_cast<unsigned short>(~TKPP_GLOBAL_QUANTIZATION);
            if ((status = figure_m_points_num_floats(tk)) != Ok) return status;
            m_compression_scheme = (m_suboptions & TKPP_COMPRESSED) ? Scheme_Quantized : Scheme_Raw;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = WriteOpcode(tk, m_primitive_count)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_suboptions)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_point_count)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((m_suboptions & TKPP_EXPLICIT_PRIMITIVE_COUNT) && (status = PutData(tk, m_primitive_count)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if (!(m_suboptions & TKPP_ONE_PRIMITIVE_ONLY) && (status = PutData(tk, m_lengths, m_primitive_count)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((m_suboptions & TKPP_COMPRESSED) && (status = PutData(tk, m_compression_scheme)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if ((status = mangle(tk)) != Ok) return status;
            // Leftovers are what the stored form holds beyond the per-point values: 2 in the
            // example at mangle, with 6 stored and 4 per point.
            m_leftover_count = m_points_num_floats - m_dimensions * m_point_count;
            if (m_compression_scheme != Scheme_Raw) {
                m_bits_per_sample = clamp_quantization_bits(tk.GetNumVertexBits() / 3);
                if (m_compression_scheme == Scheme_Quantized) {
                    if (m_suboptions & TKPP_GLOBAL_QUANTIZATION) std::memcpy(m_bbox, tk.GetWorldBounding(), 6 * sizeof(float));
                    const bool shared = (m_suboptions & (TKPP_X_2D_MASK | TKPP_Y_2D_MASK | TKPP_Z_2D_MASK)) != 0;
                    // Bytes are used only for eight bits with all three axes per point; any other
                    // combination is bit-packed over m_dimensions values per point. The byte
                    // path's used size is then set to three bytes per point.
                    if (m_bits_per_sample != 8 || shared) {
                        status = quantize_and_pack_floats(tk, m_point_count, m_dimensions, m_points, m_bbox, m_bits_per_sample,
                                                          m_bbox, &m_workspace_allocated, &m_workspace_used, &m_workspace);
                    } else {
                        status = quantize_floats_to_bytes(tk, m_point_count, m_points, m_bbox, nullptr, 0,
                                                          &m_workspace_allocated, &m_workspace_used, &m_workspace, m_bbox);
                        m_workspace_used = 3 * m_point_count;
                    }
                    if (status != Ok) return status;
                    tk.report_quantization_error(static_cast<int>((1LL << m_bits_per_sample) - 1), m_bbox, m_dimensions);
                } else if (m_compression_scheme == Scheme_Line_Extend) {
                    if ((status = process_line_extend(tk)) != Ok) return status;
                } else {
                    return tk.Error("unhandled compression scheme in TK_PolyPolypoint::Write");
                }
            }
            m_substage = 0;
            m_stage++;
            [[fallthrough]];
        case 8:
            // Raw output is m_points_num_floats floats of the stored form, not 3 * m_point_count.
            if (m_compression_scheme == Scheme_Raw) {
                if ((status = PutData(tk, m_points, m_points_num_floats)) != Ok) return status;
            } else if ((status = write_compressed_points(tk)) != Ok) {
                return status;
            }
            m_stage++;
            [[fallthrough]];
        case 9:
            // Raw output already carried the shared values in stage 8, so only compressed output
            // writes them separately.
            if (m_compression_scheme != Scheme_Raw && (status = write_trivial_leftovers(tk)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 10:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error("internal error in TK_Status TK_PolyPolypoint::Write");
    }
}

// ---------------------------------------------------------------------------------------
// Reading

StreamStatus TK_PolyPolypoint::read_compressed_points(BStreamFileToolkit& tk) {
    // Mirrors write_compressed_points. Under global quantisation the world box takes the place of
    // the record's own and must exist.
    StreamStatus status;
    switch (m_substage) {
        case 0:
            if (m_suboptions & TKPP_GLOBAL_QUANTIZATION) {
                const float* world = tk.GetWorldBounding();
                if (!world) return tk.Error("error in TK_PolyPolypoint::read_compressed_points: global quantization requested without bounding");
                std::memcpy(m_bbox, world, 6 * sizeof(float));
            } else if ((status = GetData(tk, m_bbox, 2 * m_dimensions)) != Ok) {
                return status;
            }
            m_substage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, m_bits_per_sample)) != Ok) return status;
            // Line-extend residuals take one bit more than the codes.
            if (m_bits_per_sample < 1 || m_bits_per_sample > (m_compression_scheme == Scheme_Line_Extend ? 31 : 32))
                return tk.Error("internal error from TK_PolyPolypoint::read_trivial_points");
            m_substage++;
            [[fallthrough]];
        case 2: {
            if ((status = GetData(tk, m_workspace_used)) != Ok) return status;
            // The declared byte count must at least cover what the codes need, so decoding stays
            // within the bytes read; a larger count is accepted.
            const long long needed = m_compression_scheme == Scheme_Line_Extend
                                         ? line_extend_size(m_point_count, m_dimensions, m_bits_per_sample)
                                         : quantized_size(m_point_count, m_dimensions, m_bits_per_sample);
            if (m_workspace_used < needed || m_workspace_used < 0)
                return tk.Error("internal error from TK_PolyPolypoint::read_trivial_points");
            m_progress = 0;
            m_substage++;
        }
            [[fallthrough]];
        case 3:
            if ((status = read_workspace(tk, m_workspace_used)) != Ok) return status;
            m_progress = 0;
            break;
        default:
            return tk.Error("internal error from TK_PolyPolypoint::read_trivial_points");
    }
    m_substage = 0;
    return Ok;
}

// The leftovers: one raw float, or a scheme byte, their box, a length and packed values.
StreamStatus TK_PolyPolypoint::read_trivial_points(BStreamFileToolkit& tk) {
    // The leftovers reuse the main bits per sample, and only their box comes from the record. The
    // workspace is refilled here, after stage 6 of Read has already decoded the main points from
    // it.
    StreamStatus status;
    const int first = m_dimensions * m_point_count;
    if (m_leftover_count == 0) return Ok;
    if (m_leftover_count == 1) return GetData(tk, m_points[first]);
    switch (m_substage) {
        case 0: {
            unsigned char scheme = 0;
            if ((status = GetData(tk, scheme)) != Ok) return status;
            // Their box is not in the record under global quantisation, and the world box
            // is not theirs: such a record cannot be decoded.
            if (m_suboptions & TKPP_GLOBAL_QUANTIZATION)
                return tk.Error("error in TK_PolyPolypoint::read_compressed_points: global quantization requested without bounding");
            m_substage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, m_leftover_bbox, 2)) != Ok) return status;
            m_substage++;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, m_workspace_used)) != Ok) return status;
            if (m_workspace_used < 0 || m_workspace_used < quantized_size(m_leftover_count, 1, m_bits_per_sample))
                return tk.Error("internal error from TK_PolyPolypoint::read_trivial_points");
            m_progress = 0;
            m_substage++;
            [[fallthrough]];
        case 3: {
            if ((status = read_workspace(tk, m_workspace_used)) != Ok) return status;
            m_progress = 0;
            // Decoded straight into m_points behind the per-point values, which is where unmangle
            // looks for them.
            float* out = m_points + first;
            if ((status = unpack_quantized_floats(tk, m_leftover_count, 1, m_bits_per_sample, m_leftover_bbox, m_workspace,
                                                  &out)) != Ok)
                return status;
            break;
        }
        default:
            return tk.Error("internal error from TK_PolyPolypoint::read_trivial_points");
    }
    m_substage = 0;
    return Ok;
}

StreamStatus TK_PolyPolypoint::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, m_suboptions)) != Ok) return status;
            // m_dimensions follows from the stored codes alone and sets how many values per point
            // are decoded.
            m_dimensions = 3;
            for (int a = 0; a < 3; ++a)
                if (axis_code(a) != 0) --m_dimensions;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, m_point_count)) != Ok) return status;
            if ((status = check_stream_count(tk, m_point_count,
                                             "invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count")) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            // Zeroed here, before stage 3, because stage 3 keeps appending to them across calls
            // that run short.
            m_primitive_count = 0;
            m_lengths_sum = 0;
            if (m_suboptions & TKPP_EXPLICIT_PRIMITIVE_COUNT) {
                if ((status = GetData(tk, m_int)) != Ok) return status;
                // Every polyline is a length field; the count is checked and the lengths
                // grow as they arrive.
                if ((status = check_stream_count(tk, m_int, "memory allocation failed in TK_PolyPolypoint::Read")) != Ok)
                    return status;
            } else if (m_suboptions & TKPP_ONE_PRIMITIVE_ONLY) {
                m_int = 1;
            }
            m_stage++;
            [[fallthrough]];
        case 3:
            if (m_suboptions & TKPP_ONE_PRIMITIVE_ONLY) {
                if (!grow_lengths(1)) return tk.Error("memory allocation failed in TK_PolyPolypoint::Read");
                m_lengths[0] = m_point_count;
                m_primitive_count = 1;
                m_lengths_sum = m_point_count;
            } else {
                const bool counted = (m_suboptions & TKPP_EXPLICIT_PRIMITIVE_COUNT) != 0;
                // Lengths are read up to the stated count, or else until they reach the point
                // count. A sum that overshoots ends the loop and fails the check below: 5 points
                // with lengths 2, 4 stop at 6.
                while (counted ? m_primitive_count < m_int : m_lengths_sum < m_point_count) {
                    int length = 0;
                    if ((status = GetData(tk, length)) != Ok) return status;
                    if (length < 0) return tk.Error("invalid data in TK_PolyPolypoint: negative length");
                    if (!grow_lengths(m_primitive_count + 1)) return tk.Error("memory allocation failed in TK_PolyPolypoint::Read");
                    m_lengths[m_primitive_count++] = length;
                    m_lengths_sum += length;
                    if (m_lengths_sum > m_point_count) break;
                }
            }
            // The walks over the points follow the lengths: they must cover the points exactly.
            if (m_lengths_sum != m_point_count)
                return tk.Error("invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count");
            if ((status = figure_m_points_num_floats(tk)) != Ok) return status;
            // The stored floats are placed in a 3 * m_point_count array. One point in five
            // polylines, four of them empty, with all axes code 3 would need 15 floats and is
            // refused.
            if (m_points_num_floats > 3LL * m_point_count)
                return tk.Error("invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count");
            if ((status = check_unbacked_points(tk)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            if (m_suboptions & TKPP_COMPRESSED) {
                if ((status = GetData(tk, m_compression_scheme)) != Ok) return status;
                if (m_compression_scheme != Scheme_Raw && m_compression_scheme != Scheme_Quantized &&
                    m_compression_scheme != Scheme_Line_Extend)
                    return tk.Error("unhandled compression scheme in TK_PolyPolypoint::Read");
                // A stored world box has three axes; with shared axes fewer are coded.
                if (m_compression_scheme != Scheme_Raw && (m_suboptions & TKPP_GLOBAL_QUANTIZATION) && m_dimensions != 3)
                    return tk.Error("error in TK_PolyPolypoint::read_compressed_points: global quantization requested without bounding");
            } else {
                m_compression_scheme = Scheme_Raw;
            }
            m_substage = 0;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 5:
            if (m_compression_scheme == Scheme_Raw) {
                // Raw floats arrive as bytes so a short read resumes by m_progress; they become
                // floats only in stage 6.
                if ((status = read_workspace(tk, 4 * m_points_num_floats)) != Ok) return status;
            } else if ((status = read_compressed_points(tk)) != Ok) {
                return status;
            }
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 6: {
            // set_points may replace m_points without copying. Everything read so far sits in the
            // workspace and is decoded only after this call.
            if (set_points(m_point_count) != 0) return tk.Error("memory allocation failed in TK_PolyPolypoint::Read");
            if (m_compression_scheme == Scheme_Raw) {
                for (int i = 0; i < m_points_num_floats; ++i) m_points[i] = float_from_le(m_workspace + 4 * i);
            } else if (m_point_count > 0) {
                const int values = m_dimensions * m_point_count;
                if (m_compression_scheme == Scheme_Quantized) {
                    float* decoded = nullptr;
                    const bool shared = m_dimensions != 3;
                    // Same choice as Write: bytes only for eight bits with all three axes per
                    // point.
                    status = (m_bits_per_sample != 8 || shared)
                                 ? unpack_quantized_floats(tk, m_point_count, m_dimensions, m_bits_per_sample, m_bbox,
                                                           m_workspace, &decoded)
                                 : dequantize_bytes_to_floats(tk, m_point_count, m_workspace, &decoded, m_bbox);
                    if (status != Ok) {
                        delete[] decoded;
                        return status;
                    }
                    if (values > 0) std::memcpy(m_points, decoded, sizeof(float) * static_cast<size_t>(values));
                    delete[] decoded;
                } else if ((status = decode_line_extend(tk, m_points)) != Ok) {
                    return status;
                }
            }
            // Raw input already held every stored float, leftovers included, so none are left to
            // read.
            m_leftover_count = m_compression_scheme == Scheme_Raw ? 0 : m_points_num_floats - m_dimensions * m_point_count;
            m_substage = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 7:
            if (m_compression_scheme != Scheme_Raw && (status = read_trivial_points(tk)) != Ok) return status;
            // unmangle expands the stored form into triples; without shared axes it leaves the
            // points as they are.
            if ((status = unmangle(tk)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error("internal error in TK_PolyPolypoint::Read");
    }
}
