/*
 * Streams a grid mesh record. The record holds the row and column counts, then rows × columns
 * points stored row by row, then the polyhedron's optional data. Faces and edges are derived from
 * the grid size instead of being stored. Write and Read are resumable stage machines: m_stage
 * names the next field to emit or parse, so a call that returns a non-Ok status can be called
 * again and picks up where it stopped, with m_progress counting rows already written. SetGrid and
 * Read share grid_fits and grid_faces, so sizes set locally and sizes parsed from a stream obey
 * the same limit and give the same face count.
 */
#include "dwf/mirrax/Mesh.h"

#include <algorithm>
#include <new>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;

// Grid sizes: negative sizes and products beyond the point limit are refused, the product
// taken in 64 bits so that it cannot wrap.
bool grid_fits(long long rows, long long columns) {
    return rows >= 0 && columns >= 0 && rows * columns <= static_cast<long long>(TK_Max_Stream_Count);
}
// Two triangles per cell over (rows - 1) × (columns - 1) cells, so a single row or column gives 0.
// For example, 3 rows and 4 columns give (8 - 2) × 2 = 12 faces.
int grid_faces(int rows, int columns) {
    if (rows <= 0 || columns <= 0) return 0;
    return (2 * columns - 2) * (rows - 1);
}
}  // namespace

void TK_Mesh::Reset() {
    m_rows = 0;
    m_columns = 0;
    TK_Polyhedron::Reset();
}

int TK_Mesh::SetGrid(int rows, int columns) {
    if (!grid_fits(rows, columns)) return 1;
    m_rows = rows;
    m_columns = columns;
    // The previous face count lets grow_element_arrays resize the per-face arrays from the old
    // count to the new one.
    const int old = m_face_count;
    m_face_count = grid_faces(rows, columns);
    // Rows and columns are already stored even when growing the face arrays fails.
    return grow_element_arrays(Element::Face, old, m_face_count);
}

// Rebuilds m_edge_list as (higher index, lower index) pairs: the diagonals, then the row edges,
// then the column edges. All are sorted together, so the list is ordered by first point and then
// by second.
int TK_Mesh::enumerate_edges() {
    delete[] m_edge_list;
    m_edge_list = nullptr;
    const int R = m_rows, C = m_columns;
    m_edge_count = 0;
    // A 2-int buffer is still allocated, so a successful call leaves m_edge_list non-null even
    // though the count stays 0.
    if (R <= 0 || C <= 0) {
        m_edge_list = new (std::nothrow) int[2];
        return m_edge_list ? 0 : 1;
    }
    // This is (R-1)(C-1) diagonals plus R(C-1) row edges plus (R-1)C column edges. For 3 rows and
    // 4 columns it gives 36 - 6 - 8 + 1 = 23 = 6 + 9 + 8; a single point gives 0.
    const long long count = 3LL * R * C - 2LL * R - 2LL * C + 1;
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(static_cast<size_t>(count));
    for (int r = 1; r < R; ++r)
        for (int c = 0; c + 1 < C; ++c) pairs.emplace_back(r * C + c, (r - 1) * C + c + 1);
    for (int r = 0; r < R; ++r)
        for (int c = 1; c < C; ++c) pairs.emplace_back(r * C + c, r * C + c - 1);
    for (int r = 1; r < R; ++r)
        for (int c = 0; c < C; ++c) pairs.emplace_back(r * C + c, (r - 1) * C + c);
    // Sorting the pairs orders them by first index, with ties broken by the second.
    std::sort(pairs.begin(), pairs.end());
    // Two spare ints follow the pairs, as in the empty case. If allocation fails, m_edge_count
    // stays 0 and the list stays null.
    m_edge_list = new (std::nothrow) int[2 * pairs.size() + 2];
    if (!m_edge_list) return 1;
    for (size_t i = 0; i < pairs.size(); ++i) {
        m_edge_list[2 * i] = pairs[i].first;
        m_edge_list[2 * i + 1] = pairs[i].second;
    }
    m_edge_count = static_cast<int>(pairs.size());
    return 0;
}

StreamStatus TK_Mesh::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // A nested handler writes in place of this record and ends it; none of the grid fields
            // follow.
            if (m_nested) {
                if ((status = m_nested->Write(tk)) != Ok) return status;
                m_stage = -1;
                return Ok;
            }
            // Global quantization is dropped when the target version is below 806 or the toolkit
            // has no world bounding. If no extended bit remains, TKSH_EXPANDED is dropped too, so
            // case 2 skips m_subop2, just as Read only reads m_subop2 under that bit.
            if ((m_subop2 & TKSH2_GLOBAL_QUANTIZATION) && (tk.GetTargetVersion() < 806 || !tk.GetWorldBounding())) {
                m_subop2 &= static_cast<unsigned short>(~TKSH2_GLOBAL_QUANTIZATION);
                if (m_subop2 == 0) m_subop &= static_cast<unsigned char>(~TKSH_EXPANDED);
            }
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_subop)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((m_subop & TKSH_EXPANDED) && (status = PutData(tk, m_subop2)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_rows)) != Ok) return status;
            // Cleared here so the row loop in case 5 starts at row 0, while a call resumed inside
            // case 5 keeps the rows already written.
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = PutData(tk, m_columns)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            // Compressed points go out through write_trivial_points with scheme 1 instead of row
            // by row.
            if (m_subop & TKSH_COMPRESSED_POINTS) {
                m_compression_scheme = 1;
                if ((status = write_trivial_points(tk)) != Ok) return status;
            } else {
                // One row per call, so a large grid goes out in pieces.
                while (m_progress < m_rows) {
                    // Row m_progress starts 3 × m_progress × columns floats in, with the offset
                    // taken in 64 bits. For example, with 4 columns, row 2 starts at float 24 and
                    // spans 12 floats.
                    if ((status = PutData(tk, m_points + 3LL * m_progress * m_columns, 3 * m_columns)) != Ok)
                        return status;
                    ++m_progress;
                }
            }
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((m_subop & TKSH_HAS_OPTIONALS) && (status = TK_Polyhedron::Write(tk)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            // Under write flag 0x200, keys are tagged only when needs_tag asks. Otherwise they are
            // tagged every time, and the instance is remembered with its rows, columns and first
            // attribute state.
            if (tk.GetWriteFlags(0x200)) {
                if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            } else {
                if ((status = tk.tag_pending_keys(-1)) != Ok) return status;
                remember_instance(tk, m_key, -1, m_rows, m_columns, m_attribute_state[0]);
            }
            break;
        default:
            return tk.Error();
    }
    m_stage = -1;
    return Ok;
}

// Follows Write's field order, but reads no opcode and tags nothing.
StreamStatus TK_Mesh::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Streams of version 100 or less carry no sub-op byte, so neither the expanded byte
            // nor compressed points can follow.
            if (tk.GetFileVersion() > 100) {
                if ((status = GetData(tk, m_subop)) != Ok) return status;
            } else {
                m_subop = 0;
            }
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((m_subop & TKSH_EXPANDED) && (status = GetData(tk, m_subop2)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = GetData(tk, m_rows)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = GetData(tk, m_columns)) != Ok) return status;
            // Checked once both sizes are in and before any point is read, so an out-of-range size
            // never leads to an allocation.
            if (!grid_fits(m_rows, m_columns)) return tk.Error("bad Mesh Point count");
            m_face_count = grid_faces(m_rows, m_columns);
            m_progress2 = 0;
            m_stage++;
            [[fallthrough]];
        case 4:
            if (m_subop & TKSH_COMPRESSED_POINTS) {
                // m_progress records that the scheme byte has been read, so a resumed call does
                // not read it twice. It is cleared once the points are complete.
                if (m_progress == 0) {
                    if ((status = GetData(tk, m_compression_scheme)) != Ok) return status;
                    m_progress = 1;
                }
                if ((status = read_trivial_points(tk)) != Ok) return status;
                // The decoded points must match the grid exactly, since faces and edges are
                // derived from rows and columns alone.
                if (m_point_count != m_rows * m_columns) return tk.Error("bad Mesh Point count");
                m_progress = 0;
            } else if ((status = read_raw_points(tk, m_rows * m_columns)) != Ok) {
                return status;
            }
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((m_subop & TKSH_HAS_OPTIONALS) && (status = TK_Polyhedron::Read(tk)) != Ok) return status;
            break;
        default:
            return tk.Error();
    }
    m_stage = -1;
    return Ok;
}
