// The shell record's connectivity-compressed form (scheme 5): the block of the edgebreaker
// codec, then (unless the points went into it) the raw points in the block's vertex order.
#include <cstring>
#include <new>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/mirrax/shell/Edgebreaker.h"
#include "dwf/mirrax/shell/FloatQuantization.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;
}  // namespace

// Each bit count starts at -1 and the point factor at -1.0; only points and normals that travel
// inside the block get real bit counts below. NotApplicable from this function lets the caller
// keep the plain form, while tk.Error marks a real failure.
StreamStatus TK_Shell::edgebreaker_write(BStreamFileToolkit& tk) {
    const int target = tk.GetTargetVersion();
    EdgebreakerConfig config;
    config.x_bits = config.y_bits = config.z_bits = -1;
    config.normal_x_bits = config.normal_y_bits = config.normal_z_bits = -1;
    config.point_factor = -1.0f;
    config.target_version = target;
    if (m_subop & TKSH_TRISTRIPS) config.flags |= EdgebreakerConfig::kStripMode;
    const bool points_inside = (m_subop & TKSH_COMPRESSED_POINTS) != 0;
    // The vertex bit budget is split evenly over the three axes. For example, 48 vertex bits give
    // 16 bits per axis before clamp_quantization_bits adjusts them.
    if (points_inside) config.x_bits = config.y_bits = config.z_bits = clamp_quantization_bits(tk.GetNumVertexBits() / 3);
    // Normals go into the block when every vertex has one and the stream may carry them there.
    const bool normals_inside = target >= 651 && !tk.GetWriteFlags(0x08) && m_normals && m_normal_count == m_point_count &&
                                (target >= 1000 || tk.GetNumNormalBits() <= 48);
    // The normal bit budget is split over three axes the same way as the point bits.
    if (normals_inside)
        config.normal_x_bits = config.normal_y_bits = config.normal_z_bits =
            clamp_quantization_bits(tk.GetNumNormalBits() / 3);
    // read_advanced makes the same test, so a reader of the same stream decodes against the same
    // world box.
    if ((m_subop2 & TKSH2_GLOBAL_QUANTIZATION) && tk.GetWorldBounding()) {
        config.has_world_box = true;
        std::memcpy(config.world_box, tk.GetWorldBounding(), sizeof config.world_box);
    }
    int size = 0, map_length = 0;
    // The estimate gives both the workspace size the block may need and the length of the vertex
    // map that EdgebreakerCompress fills.
    if (!EdgebreakerSizeEstimate(m_point_count, m_flist_length, m_flist, &config, &size, &map_length) || size <= 0)
        return StreamStatus::NotApplicable;
    if (!reserve_workspace(size)) return tk.Error();
    std::vector<int> map;
    try {
        // The map is sized by the larger of map_length and the point count, plus one. This lets it
        // cover every index either side may use. Allocation failure is turned into tk.Error
        // instead of escaping as an exception.
        map.resize(static_cast<size_t>(map_length > m_point_count ? map_length : m_point_count) + 1);
    } catch (const std::bad_alloc&) {
        return tk.Error();
    }
    // On entry, used is the workspace capacity; on return it is the number of bytes the block
    // actually takes.
    int used = m_workspace_allocated;
    int vertices = 0;
    if (!EdgebreakerCompress(m_point_count, points_inside ? m_points : nullptr, normals_inside ? m_normals : nullptr,
                             m_flist_length, m_flist, &used, m_workspace, &vertices, map.data(), &config)) {
        // Clearing the used count leaves no partial block in the workspace when the shell falls
        // back to its plain form.
        m_workspace_used = 0;
        return StreamStatus::NotApplicable;
    }
    m_workspace_used = used;
    if (normals_inside) {
        // They travel in the block now, not in the attribute list.
        free_array(attribute(Attr::Normals));
        for (int i = 0; m_exists && i < m_point_count; ++i) m_exists[i] &= ~Vertex_Normal;
    }
    // Points and per-vertex attributes are reordered with the same map, so each attribute stays
    // with its vertex in the block's order. Here vertices is the vertex count the compressor
    // reported.
    StreamStatus status = mangle_points(tk, vertices, map.data());
    if (status == Ok) status = mangle_point_attributes(tk, vertices, map.data());
    if (status != Ok) return status;
    // The block holds triangles in its own order.
    m_subop &= static_cast<unsigned char>(~TKSH_TRISTRIPS);
    return Ok;
}

// The read runs in resumable substages: 0 is the block length, 1 is the block and its header
// counts, 2 is decoding, and 3 is the raw points. A non-Ok status such as Pending returns before
// m_shell_substage advances, so the next call repeats only the unfinished step.
StreamStatus TK_Shell::read_advanced(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return read_advanced_ascii(tk);
    StreamStatus status;
    switch (m_shell_substage) {
        case 0:
            if ((status = GetData(tk, m_int)) != Ok) return status;
            // A negative length is rejected before it is used as the size of the workspace read.
            if (m_int < 0) return tk.Error("edgebreaker read failed, called from TK_Shell::read_advanced");
            m_progress2 = 0;
            m_shell_substage++;
            [[fallthrough]];
        case 1: {
            if ((status = read_workspace(tk, m_int)) != Ok) return status;
            m_progress2 = 0;
            int points = 0, normals = 0, bound = 0;
            // The counts of the header size what is allocated next: they must be in
            // proportion to the block (no vertex or opcode costs less than a bit).
            if (!EdgebreakerPeekHeader(m_int, m_workspace, &points, &normals, &bound) || points < 0 ||
                points > static_cast<int>(TK_Max_Stream_Count) || static_cast<long long>(points) > 8LL * m_int + 16 ||
                bound < 0 || static_cast<long long>(bound) > 32LL * m_int + 64)
                return tk.Error("edgebreaker read failed, called from TK_Shell::read_advanced");
            // The counts are kept in members because substage 2 may run in a later call than the
            // one that peeked them.
            m_regions_values[0] = points;
            m_regions_values[1] = normals;
            m_regions_values[2] = bound;
            m_shell_substage++;
        }
            [[fallthrough]];
        case 2: {
            const int points = m_regions_values[0];
            // Raw points follow the block only when the points were not compressed into it and the
            // file is version 651 or later. Older files always carry the points inside the block.
            const bool raw_points = !(m_subop & TKSH_COMPRESSED_POINTS) && tk.GetFileVersion() >= 651;
            std::vector<float> decoded_points, decoded_normals;
            std::vector<int> faces;
            try {
                // Each buffer gets spare room beyond the peeked counts for the decoder to write
                // into.
                if (!raw_points) decoded_points.resize(3 * static_cast<size_t>(points) + 3);
                if (m_regions_values[1] > 0) decoded_normals.resize(3 * static_cast<size_t>(points) + 3);
                faces.resize(static_cast<size_t>(m_regions_values[2]) + 1);
            } catch (const std::bad_alloc&) {
                return tk.Error();
            }
            EdgebreakerDecoderOptions options;
            if ((m_subop2 & TKSH2_GLOBAL_QUANTIZATION) && tk.GetWorldBounding()) {
                options.has_world_box = true;
                std::memcpy(options.world_box, tk.GetWorldBounding(), sizeof options.world_box);
            }
            // count goes in as the capacity and comes back as the decoded vertex count, which is
            // then checked against that capacity.
            int count = points;
            int face_length = m_regions_values[2];
            bool strips = false;
            if (!EdgebreakerDecompress(m_int, m_workspace, &count, raw_points ? nullptr : decoded_points.data(),
                                       decoded_normals.empty() ? nullptr : decoded_normals.data(), &strips, &face_length,
                                       faces.data(), &options) ||
                count < 0 || count > points || face_length < 0 || face_length > m_regions_values[2])
                return tk.Error("edgebreaker read failed, called from TK_Shell::read_advanced");
            // Raw points are made once their bytes have arrived (read_raw_points), unless
            // normals from the block need the vertices now; the block's own sections then
            // bound the count.
            if ((!raw_points || !decoded_normals.empty()) &&
                set_points(count, raw_points ? nullptr : decoded_points.data()) != 0)
                return tk.Error();
            if (!decoded_normals.empty() && set_vertex_normals(decoded_normals.data()) != 0) return tk.Error();
            // The strip bit is set before set_faces, because the face count is derived from it.
            if (strips) m_subop |= TKSH_TRISTRIPS;
            // The old list is dropped so that set_faces builds a fresh list from the decoded
            // entries.
            delete[] m_flist;
            m_flist = nullptr;
            m_flist_length = 0;
            if (set_faces(face_length, faces.data()) != 0) return tk.Error();
            // From here on, m_regions_values[0] holds the decoded count, which is the number of
            // raw points substage 3 reads.
            m_regions_values[0] = count;
            if (!raw_points) break;
            m_progress2 = 0;
            m_shell_substage++;
        }
            [[fallthrough]];
        case 3:
            // If read_raw_points returns Pending, the substage stays at 3, so the next call
            // resumes the raw point read.
            if ((status = read_raw_points(tk, m_regions_values[0])) != Ok) return status;
            break;
        default:
            return tk.Error("internal error: unrecognized case in TK_Shell::read_advanced");
    }
    // The substage is reset so that the next record read starts again at its length.
    m_shell_substage = 0;
    return Ok;
}
