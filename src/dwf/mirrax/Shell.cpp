/*
 * Reads and writes the stream's shell record: a header of subop bytes, index and level of detail,
 * then points, a face list and optional attributes, either plain or as one compressed block chosen
 * as TKSH_Edgebreaker. Read and Write run in steps: m_stage and m_shell_substage record how far a
 * call got, so a Pending return can be called again and resumes at the same field. Before a write
 * that may change points, vertex attributes or normals, save_data copies them into a SavedData,
 * and restore_data puts them back when the write ends or fails. check_faces vets every face list
 * before it is written and after it is read, while trivial_pack_faces and trivial_decompress_faces
 * hold the plain face encoding. When m_optimize is set, serialize first welds nearby vertices
 * through _optimizeThisShell.
 */
#include "dwf/mirrax/Shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/shell/VertexWelding.h"
#include "ostrel/Exception.h"

namespace {
constexpr StreamStatus Ok = StreamStatus::Ok;

// Width in bytes a signed value needs.
int signed_width(long long v) { return (v < -32768 || v > 32767) ? 4 : (v < -128 || v > 127) ? 2 : 1; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Face packing

int trivial_pack_faces(int count, const int* faces, bool is_signed, unsigned char*& buffer, int& capacity) {
    // Both bounds start at 0, so the range always includes zero. For faces {4, 0, 1, 2, 300},
    // lowest is 0 and highest is 300.
    int lowest = 0, highest = 0;
    for (int i = 0; i < count; ++i) {
        lowest = std::min(lowest, faces[i]);
        highest = std::max(highest, faces[i]);
    }
    int width;
    // For {-3, 200}, signed_width(-3) is 1 and signed_width(200) is 2, so every entry takes 2
    // bytes.
    if (is_signed) {
        // A hole or fan count below the range of the largest entry's width would be cut.
        width = std::max(signed_width(lowest), signed_width(highest));
    } else if (lowest < 0) {
        // Unsigned readers zero-extend: only 32 bits bring a negative count back.
        width = 4;
    } else {
        // For example, a highest entry of 300 gives 2 bytes per entry, and 70000 gives 4.
        width = highest > 0xFFFF ? 4 : highest > 0xFF ? 2 : 1;
    }
    // This is one header byte plus count entries, computed in 64 bits so that count*4 cannot
    // overflow before the check. For example, 5 entries at width 2 need 11 bytes.
    const long long needed = static_cast<long long>(count) * width + 1;
    // A return of 0 means failure, and write_trivial_faces turns it into a stream error.
    if (needed > 0x7FFFFFFF) return 0;
    // The buffer only ever grows, and a larger one already held is reused. The old buffer is freed
    // only after the new one exists, so a failed allocation leaves buffer and capacity as they
    // were.
    if (capacity < needed) {
        unsigned char* grown = new (std::nothrow) unsigned char[static_cast<size_t>(needed)];
        if (!grown) return 0;
        delete[] buffer;
        buffer = grown;
        capacity = static_cast<int>(needed);
    }
    // The header byte holds the bits per entry, which is always 8, 16 or 32.
    buffer[0] = static_cast<unsigned char>(8 * width);
    unsigned char* out = buffer + 1;
    for (int i = 0; i < count; ++i) {
        // The value is cast to unsigned so that a negative count is written as its
        // two's-complement bytes, low byte first. For example, -3 at width 2 becomes 0xFD, 0xFF.
        const unsigned int v = static_cast<unsigned int>(faces[i]);
        for (int b = 0; b < width; ++b) *out++ = static_cast<unsigned char>(v >> (8 * b));
    }
    // The result is the number of bytes used, header included.
    return static_cast<int>(needed);
}

// Decodes the layout written by trivial_pack_faces. On any error, count stays 0 and faces stays
// null, so the caller keeps its old list.
StreamStatus trivial_decompress_faces(BStreamFileToolkit& tk, int length, const unsigned char* bytes, bool is_signed,
                                      int& count, int*& faces) {
    count = 0;
    faces = nullptr;
    if (length < 1) return tk.Error("Invalid bits_per_sample detected in trivial_decompress_faces.");
    // The first byte is the entry width in bits.
    const int bits = bytes[0];
    if (bits < 8) return tk.Error("Invalid bits_per_sample detected in trivial_decompress_faces.");
    if (bits != 8 && bits != 16 && bits != 32) return tk.Error();
    const int width = bits / 8;
    // Trailing bytes that cannot fill a whole entry are ignored. With length 8 and width 2, the
    // list has (8-1)/2 = 3 entries and the last byte goes unused.
    const int n = (length - 1) / width;
    // At least one int is allocated, so an empty list still yields an array the caller owns and
    // frees.
    faces = new (std::nothrow) int[static_cast<size_t>(n > 0 ? n : 1)];
    if (!faces) return tk.Error();
    const unsigned char* in = bytes + 1;
    for (int i = 0; i < n; ++i, in += width) {
        unsigned int v = 0;
        for (int b = 0; b < width; ++b) v |= static_cast<unsigned int>(in[b]) << (8 * b);
        // A 4-byte entry is taken bit for bit, so negative values survive in either mode. Narrower
        // entries are sign-extended when is_signed is set and zero-extended otherwise: bytes 0xFD,
        // 0xFF give -3 when signed and 65533 when unsigned.
        if (width == 4)
            faces[i] = static_cast<int>(v);
        else if (is_signed)
            faces[i] = width == 1 ? static_cast<signed char>(v) : static_cast<short>(v);
        else
            faces[i] = static_cast<int>(v);
    }
    count = n;
    return Ok;
}

// ---------------------------------------------------------------------------------------
// Construction, faces, edges

TK_Shell::TK_Shell() : TK_Polyhedron(TKE_Shell) { TK_Shell::Reset(); }

// Frees any copy still kept aside from an unfinished write before the face list.
TK_Shell::~TK_Shell() {
    drop_saved_data();
    delete[] m_flist;
}

// ---------------------------------------------------------------------------------------
// The data as given, kept aside while a write changes it

struct TK_Shell::SavedData {
    // A copy of 3*point_count floats from m_points.
    float* points = nullptr;
    int point_count = 0;
    int vertex_slots = 0;
    // A copy of the vertex existence flags, with one entry for each vertex slot counted at save
    // time.
    unsigned int* exists = nullptr;
    // One attribute array: its values, the value of its count member, and one optional string per
    // vertex slot.
    struct Array {
        void* values = nullptr;
        int count = 0;
        char** strings = nullptr;
    };
    std::vector<Array> arrays;  // one per attribute array of the table, vertex arrays only
    std::vector<float> face_normals, edge_normals;  // converted in place, same size after
    // Only the TKSH_TRISTRIPS bit of m_subop is kept here.
    unsigned char strips = 0;
};

namespace {

// Returns null for a null source or a non-positive count, as well as when allocation fails.
// Otherwise it returns a bitwise copy that the caller frees with delete[].
template <typename T>
T* copy_of(const T* values, long long count) {
    if (!values || count <= 0) return nullptr;
    T* copy = new (std::nothrow) T[static_cast<size_t>(count)];
    if (copy) std::memcpy(copy, values, sizeof(T) * static_cast<size_t>(count));
    return copy;
}

}  // namespace

// Any earlier copy is dropped first, so at most one saved set exists. m_saved is set before the
// copies are made, so a partial copy left by a false return stays reachable for drop_saved_data.
bool TK_Shell::save_data() {
    drop_saved_data();
    SavedData* saved = new (std::nothrow) SavedData;
    if (!saved) return false;
    m_saved = saved;
    // The slot count fixes the size of the existence flags and of every per-vertex copy.
    const int slots_now = slots(Element::Vertex);
    saved->point_count = m_point_count;
    saved->vertex_slots = m_vertex_slots;
    saved->strips = m_subop & TKSH_TRISTRIPS;
    bool ok = true;
    // Once ok turns false, later copies are skipped.
    if (m_points) ok = ok && (saved->points = copy_of(m_points, 3LL * m_point_count)) != nullptr;
    if (m_exists) ok = ok && (saved->exists = copy_of(m_exists, slots_now)) != nullptr;
    int count = 0;
    const AttributeArray* arrays = attribute_arrays(count);
    // Vector growth may throw bad_alloc. The false return then leaves the partial copy attached to
    // m_saved, and write_steps drops it.
    try {
        saved->arrays.resize(static_cast<size_t>(count));
        if (m_fnormals && m_face_count > 0)
            saved->face_normals.assign(m_fnormals, m_fnormals + 3 * static_cast<size_t>(m_face_count));
        if (m_enormals && m_edge_count > 0)
            saved->edge_normals.assign(m_enormals, m_enormals + 3 * static_cast<size_t>(m_edge_count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Only vertex arrays are copied. Entries for other arrays stay empty, so entry k still matches
    // entry k of the attribute table.
    for (int k = 0; ok && k < count; ++k) {
        const AttributeArray& a = arrays[k];
        if (a.element != Element::Vertex) continue;
        SavedData::Array& keep = saved->arrays[k];
        // count is a member pointer, and it is null for arrays that have no count member.
        if (a.count) keep.count = this->*a.count;
        const void* values = array_of(a);
        if (values) {
            // This is one value per component per slot: 10 slots of 3 components copy 30 values.
            const long long n = static_cast<long long>(slots_now) * components(a);
            switch (a.storage) {
                case AttributeArray::Storage::Floats: keep.values = copy_of(static_cast<const float*>(values), n); break;
                case AttributeArray::Storage::Bytes: keep.values = copy_of(static_cast<const unsigned char*>(values), n); break;
                case AttributeArray::Storage::Ints: keep.values = copy_of(static_cast<const int*>(values), n); break;
            }
            // When there is nothing to copy (n <= 0), copy_of returns null and that is not counted
            // as a failure.
            ok = n <= 0 || keep.values != nullptr;
        }
        char** names = a.strings ? this->*a.strings : nullptr;
        if (ok && names) {
            // The pointer array is value-initialised, so slots without a string stay null and can
            // be deleted safely.
            keep.strings = new (std::nothrow) char*[static_cast<size_t>(slots_now > 0 ? slots_now : 1)]();
            ok = keep.strings != nullptr;
            for (int i = 0; ok && i < slots_now; ++i)
                if (names[i]) ok = (keep.strings[i] = copy_of(names[i], static_cast<long long>(std::strlen(names[i])) + 1)) != nullptr;
        }
    }
    return ok;
}

// Hands the saved arrays back to the members, frees whatever the write left in their place, and
// finally frees the SavedData itself. m_saved is detached while this runs.
void TK_Shell::restore_data() {
    SavedData* saved = m_saved;
    if (!saved) return;
    m_saved = nullptr;
    int count = 0;
    const AttributeArray* arrays = attribute_arrays(count);
    for (int k = 0; k < count; ++k) {
        const AttributeArray& a = arrays[k];
        if (a.element != Element::Vertex) continue;
        // Releases the member array that the write may have replaced.
        free_array(a);
        SavedData::Array& keep = saved->arrays[k];
        switch (a.storage) {
            case AttributeArray::Storage::Floats: this->*a.floats = static_cast<float*>(keep.values); break;
            case AttributeArray::Storage::Bytes: this->*a.bytes = static_cast<unsigned char*>(keep.values); break;
            case AttributeArray::Storage::Ints: this->*a.ints = static_cast<int*>(keep.values); break;
        }
        if (a.count) this->*a.count = keep.count;
        if (a.strings) this->*a.strings = keep.strings;
        // The entry is cleared so that the drop at the end does not free arrays the shell now
        // owns.
        keep = SavedData::Array();
    }
    delete[] m_points;
    m_points = saved->points;
    delete[] m_exists;
    m_exists = saved->exists;
    m_point_count = saved->point_count;
    m_vertex_slots = saved->vertex_slots;
    // The saved points and flags are now owned by the members, so they are detached from the copy.
    saved->points = nullptr;
    saved->exists = nullptr;
    // Normals are copied back into the arrays that still exist, not swapped in. This happens only
    // when the saved size still equals 3 per face or per edge; otherwise the current values stay.
    if (m_fnormals && !saved->face_normals.empty() && saved->face_normals.size() == 3 * static_cast<size_t>(m_face_count))
        std::memcpy(m_fnormals, saved->face_normals.data(), sizeof(float) * saved->face_normals.size());
    if (m_enormals && !saved->edge_normals.empty() && saved->edge_normals.size() == 3 * static_cast<size_t>(m_edge_count))
        std::memcpy(m_enormals, saved->edge_normals.data(), sizeof(float) * saved->edge_normals.size());
    // Only the strips bit is put back; any other subop bits the write set remain.
    m_subop = static_cast<unsigned char>((m_subop & ~TKSH_TRISTRIPS) | saved->strips);
    // The copy is reattached only so that drop_saved_data frees its vectors and the struct.
    m_saved = saved;
    drop_saved_data();
}

// Frees a saved copy, whether complete or partial, together with everything it still owns.
void TK_Shell::drop_saved_data() {
    SavedData* saved = m_saved;
    if (!saved) return;
    m_saved = nullptr;
    int count = 0;
    const AttributeArray* arrays = attribute_arrays(count);
    // The loop is bounded by both the saved entry count and the table size, so it never reads past
    // either.
    for (size_t k = 0; k < saved->arrays.size() && static_cast<int>(k) < count; ++k) {
        SavedData::Array& keep = saved->arrays[k];
        // Values are held as void*, so each array is deleted as the type its storage declares.
        // Entries already handed back are null.
        switch (arrays[k].storage) {
            case AttributeArray::Storage::Floats: delete[] static_cast<float*>(keep.values); break;
            case AttributeArray::Storage::Bytes: delete[] static_cast<unsigned char*>(keep.values); break;
            case AttributeArray::Storage::Ints: delete[] static_cast<int*>(keep.values); break;
        }
        if (keep.strings) {
            for (int i = 0; i < (saved->vertex_slots > saved->point_count ? saved->vertex_slots : saved->point_count); ++i)
                delete[] keep.strings[i];
            delete[] keep.strings;
        }
    }
    delete[] saved->points;
    delete[] saved->exists;
    delete saved;
}

// Drops any saved copy and the face list, returns the stage state and weld settings to their
// defaults, and then lets the base class reset its own data.
void TK_Shell::Reset() {
    drop_saved_data();
    m_optimize = 0;
    m_weld[0] = m_weld[1] = m_weld[2] = 0.0;
    m_shell_substage = 0;
    m_flist_length = 0;
    delete[] m_flist;
    m_flist = nullptr;
    m_lod = 0;
    m_form = Form::Full;
    m_index = 0;
    TK_Polyhedron::Reset();
}

// Walks the list as runs: a signed count n followed by |n| vertex indices. It fails when a run
// runs past the end, when any index lies outside [0, points), or when a strip has fewer than 3
// corners. With strips, a run of c corners counts c-2 triangles; otherwise only runs with n > 0
// count, so holes count none. For example, {3,0,1,2, -3,3,4,5} as polygons gives 1 face, and the
// strip {4,0,1,2,3} gives 2.
bool TK_Shell::check_faces(const int* list, int length, bool strips, int points, int& faces) {
    long long count = 0;
    for (int pos = 0; pos < length;) {
        const long long n = list[pos];
        const long long corners = n < 0 ? -n : n;
        // The count is held in 64 bits, so negating the most negative int cannot overflow.
        if (corners > length - pos - 1) return false;
        if (strips) {
            if (corners < 3) return false;
            count += corners - 2;
        } else if (n > 0) {
            ++count;
        }
        // A run with zero corners checks nothing and advances by one entry.
        for (long long k = 1; k <= corners; ++k)
            if (list[pos + k] < 0 || list[pos + k] >= points) return false;
        pos += static_cast<int>(corners) + 1;
    }
    // A total above the int range is refused rather than cut.
    if (count > 0x7FFFFFFF) return false;
    faces = static_cast<int>(count);
    return true;
}

// The clone is a new, empty shell; none of this shell's data is copied.
StreamStatus TK_Shell::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    *handler = new (std::nothrow) TK_Shell();
    if (!*handler) return tk.Error("memory allocation inTK_Shell::clone failed");
    return StreamStatus::Ok;
}

// Returns 0 on success and 1 when count is negative or allocation fails. Storage of the same
// length is reused.
int TK_Shell::set_faces(int count, const int* list) {
    if (count < 0) return 1;
    // A second face list of another length replaces the storage, so neither side is
    // over-read or cut.
    if (m_flist && count != m_flist_length) {
        delete[] m_flist;
        m_flist = nullptr;
    }
    if (!m_flist) {
        m_flist = new (std::nothrow) int[static_cast<size_t>(count > 0 ? count : 1)];
        if (!m_flist) {
            m_flist_length = 0;
            return 1;
        }
        m_flist_length = count;
    }
    // With a null list, only the storage is prepared; its contents and m_face_count are left as
    // they are.
    if (!list) return 0;
    if (count > 0) std::memcpy(m_flist, list, sizeof(int) * static_cast<size_t>(count));
    // The face count of a well-formed list; an ill-formed one counts its well-formed start
    // and is refused when written.
    const bool strips = (m_subop & TKSH_TRISTRIPS) != 0;
    long long faces = 0;
    // This is the same walk as check_faces, but without index checks. It stops at the first run
    // that overruns the list instead of failing, and strips of 2 or fewer corners count nothing.
    for (int pos = 0; pos < count;) {
        const long long n = m_flist[pos];
        const long long corners = n < 0 ? -n : n;
        if (corners > count - pos - 1) break;
        if (strips)
            faces += corners > 2 ? corners - 2 : 0;
        else if (n > 0)
            ++faces;
        pos += static_cast<int>(corners) + 1;
    }
    const int old = m_face_count;
    // grow_element_arrays receives both the old and the new face count, so it can resize the
    // per-face arrays.
    m_face_count = static_cast<int>(std::min<long long>(faces, 0x7FFFFFFF));
    return grow_element_arrays(Element::Face, old, m_face_count);
}

// Rebuilds m_edge_list as sorted, distinct (lower, higher) vertex pairs taken from m_flist, and
// sets m_edge_count. It returns 1 with no face list or on failed allocation, leaving the count at
// 0, and returns 0 otherwise.
int TK_Shell::enumerate_edges() {
    delete[] m_edge_list;
    m_edge_list = nullptr;
    m_edge_count = 0;
    if (!m_flist || m_flist_length <= 0) return 1;
    // Each pair is packed into 64 bits with the lower index on top. Sorting therefore orders pairs
    // by first vertex and then second, and unique removes edges shared by faces. For example,
    // (5,2) becomes 2<<32 | 5.
    std::vector<unsigned long long> pairs;
    pairs.reserve(static_cast<size_t>(m_flist_length) * 2);
    auto add = [&pairs](int a, int b) {
        if (a > b) std::swap(a, b);
        pairs.push_back(static_cast<unsigned long long>(static_cast<unsigned int>(a)) << 32 |
                        static_cast<unsigned int>(b));
    };
    const bool strips = (m_subop & TKSH_TRISTRIPS) != 0;
    for (int pos = 0; pos < m_flist_length;) {
        const int n = m_flist[pos];
        const int corners = n < 0 ? -n : n;
        if (corners > m_flist_length - pos - 1) break;
        const int* c = m_flist + pos + 1;
        // For a polygon or hole, the closing edge from last to first is added, then each pair of
        // neighbours. For {3, 7,8,9} this gives (7,9), (7,8) and (8,9).
        if (!strips) {
            if (corners > 0) add(c[corners - 1], c[0]);
            for (int k = 0; k + 1 < corners; ++k) add(c[k], c[k + 1]);
        } else if (n > 0) {
            for (int k = 0; k + 2 < corners; ++k) {
                add(c[k], c[k + 1]);
                add(c[k], c[k + 2]);
            }
            if (corners >= 2) add(c[corners - 2], c[corners - 1]);
        } else {
            const int hub = c[0];
            const int* rim = c + 1;
            const int m = corners - 1;
            for (int k = 0; k + 1 < m; ++k) {
                add(rim[k], rim[k + 1]);
                add(rim[k], hub);
            }
            if (m >= 1) add(rim[m - 1], hub);
        }
        pos += corners + 1;
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    // The extra slot keeps the allocation non-empty when there are no edges.
    m_edge_list = new (std::nothrow) int[2 * pairs.size() + 1];
    if (!m_edge_list) return 1;
    for (size_t i = 0; i < pairs.size(); ++i) {
        m_edge_list[2 * i] = static_cast<int>(pairs[i] >> 32);
        m_edge_list[2 * i + 1] = static_cast<int>(pairs[i] & 0xFFFFFFFFu);
    }
    m_edge_count = static_cast<int>(pairs.size());
    return 0;
}

// ---------------------------------------------------------------------------------------
// Writing

StreamStatus TK_Shell::write_advanced(BStreamFileToolkit& tk) {
    // Any result other than Ok makes write_steps fall back to the plain point scheme.
    const int target = tk.GetTargetVersion();
    // Targets older than 651 take the compressed block only when the points are quantized.
    if (target < 651 && !(m_subop & TKSH_COMPRESSED_POINTS)) return StreamStatus::NotApplicable;
    // Face lists shorter than 150 entries stay plain.
    if (m_flist_length < 150) return StreamStatus::NotApplicable;
    // The block carries triangles in its own order and count: per-face and per-edge
    // attributes given for the input faces would no longer match them.
    if (has_face_colors_or_regions() || m_fnormals || m_fvisibilities || m_fpatterns) return StreamStatus::NotApplicable;
    if (m_ecolors || m_eindices || m_enormals || m_evisibilities || m_epatterns || m_eweights)
        return StreamStatus::NotApplicable;
    return edgebreaker_write(tk);
}

// Writes the scheme byte, the byte count, the block itself, and then raw points unless the points
// are quantized or the target is 650 or older. The substage advances only after each PutData
// returns Ok, so a Pending return resumes at the same field. It is reset to 0 at the end, ready
// for the next routine.
StreamStatus TK_Shell::write_advanced_workspace(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return write_advanced_payload_ascii(tk);
    StreamStatus status;
    switch (m_shell_substage) {
        case 0:
            if ((status = PutData(tk, static_cast<unsigned char>(TKSH_Edgebreaker))) != Ok) return status;
            m_shell_substage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_workspace_used)) != Ok) return status;
            m_shell_substage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_workspace, m_workspace_used)) != Ok) return status;
            m_shell_substage++;
            [[fallthrough]];
        case 3:
            if (!(m_subop & TKSH_COMPRESSED_POINTS) && tk.GetTargetVersion() > 650 &&
                (status = PutData(tk, m_points, 3 * m_point_count)) != Ok)
                return status;
            break;
        default:
            return tk.Error();
    }
    m_shell_substage = 0;
    return Ok;
}

// Writes the point count and then 3*count floats, resuming by substage like the other writers.
StreamStatus TK_Shell::write_uncompressed_points(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return write_uncompressed_points_ascii(tk);
    StreamStatus status;
    switch (m_shell_substage) {
        case 0:
            if ((status = PutData(tk, m_point_count)) != Ok) return status;
            m_shell_substage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_points, 3 * m_point_count)) != Ok) return status;
            break;
        default:
            return tk.Error();
    }
    m_shell_substage = 0;
    return Ok;
}

StreamStatus TK_Shell::write_trivial_faces(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return write_trivial_faces_ascii(tk);
    StreamStatus status;
    switch (m_shell_substage) {
        // Packing happens only in substage 0, so a resumed call does not pack the list again.
        // Scheme byte 1, the length and the packed bytes then follow.
        case 0: {
            // Signed packing is used only for targets of 650 or later, and only when write_steps
            // found a negative run.
            const bool is_signed = tk.GetTargetVersion() >= 650 && (m_subop2 & TKSH2_HAS_NEGATIVE_FACES);
            const int used = trivial_pack_faces(m_flist_length, m_flist, is_signed, m_workspace, m_workspace_allocated);
            // A packing failure, from a size over the int range or a failed allocation, ends the
            // write with an error.
            if (used <= 0) return tk.Error();
            m_workspace_used = used;
            m_shell_substage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, static_cast<unsigned char>(1))) != Ok) return status;
            m_shell_substage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_workspace_used)) != Ok) return status;
            m_shell_substage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_workspace, m_workspace_used)) != Ok) return status;
            break;
        default:
            return tk.Error();
    }
    m_shell_substage = 0;
    return Ok;
}

StreamStatus TK_Shell::write_bounding_only(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return write_bounding_only_ascii(tk);
    // The box of the points when there are any, else the box the record holds.
    if (m_shell_substage == 0 && m_point_count > 0 && m_points) {
        for (int j = 0; j < 3; ++j) m_bbox[j] = m_bbox[3 + j] = m_points[j];
        for (int i = 1; i < m_point_count; ++i)
            for (int j = 0; j < 3; ++j) {
                m_bbox[j] = std::min(m_bbox[j], m_points[3 * i + j]);
                m_bbox[3 + j] = std::max(m_bbox[3 + j], m_points[3 * i + j]);
            }
    }
    m_shell_substage = 1;
    StreamStatus status = PutData(tk, m_bbox, 6);
    if (status != Ok) return status;
    m_shell_substage = 0;
    return Ok;
}

// subop, subop2, Index and LOD_Level, shared by reading and writing.
StreamStatus TK_Shell::header(BStreamFileToolkit& tk, bool writing) {
    StreamStatus status;
    // Each case that breaks advances to the next field, so fields are handled in the order 0 to 3.
    // Only field 3 resets the substage and returns Ok, and a Pending return leaves the substage
    // where it was for the next call.
    for (;;) {
        switch (m_shell_substage) {
            case 0: {
                // A null shell keeps only the no-index bit and always says that subop2 follows.
                unsigned char subop = m_form == Form::Null ? static_cast<unsigned char>((m_subop & 0x90) | TKSH_EXPANDED) : m_subop;
                if ((status = writing ? PutData(tk, subop) : GetData(tk, m_subop)) != Ok) return status;
                // When reading, the bounding bit switches the form, so the index field below is
                // skipped.
                if (!writing && (m_subop & TKSH_BOUNDING_ONLY)) m_form = Form::Bounding;
                break;
            }
            case 1:
                // subop2 travels for a null shell, or when subop carries TKSH_EXPANDED.
                if ((m_form == Form::Null || (m_subop & TKSH_EXPANDED)) &&
                    (status = writing ? PutData(tk, m_subop2) : GetData(tk, m_subop2)) != Ok)
                    return status;
                break;
            case 2:
                // Only full and nested shells that are not first-pass carry an index. On read, the
                // index is mapped to a key, and an index the toolkit does not know is an error.
                if (m_form != Form::Bounding && !(m_subop & TKSH_FIRSTPASS) && m_form != Form::Null) {
                    if ((status = writing ? PutData(tk, m_index) : GetData(tk, m_index)) != Ok) return status;
                    if (!writing) {
                        int key = -1;
                        if (tk.IndexToKey(m_index, key) != Ok) return tk.Error();
                        m_key = key;
                    }
                }
                break;
            case 3:
                if ((status = writing ? PutData(tk, m_lod) : GetData(tk, m_lod)) != Ok) return status;
                m_shell_substage = 0;
                return Ok;
            default:
                return tk.Error();
        }
        m_shell_substage++;
    }
}

StreamStatus TK_Shell::Write(BStreamFileToolkit& tk) {
    // HSX mode goes its own way; every other write runs the staged steps.
    if (tk.IsHSXMode()) return WriteHSX(tk);
    const StreamStatus status = write_steps(tk);
    // A failed write gives the data back as well.
    if (status != Ok && status != StreamStatus::Pending) restore_data();
    return status;
}

// Stage 0 settles the form, the scheme and the flags. Stages 1 to 6 emit the opcode, the header,
// the points, the faces and the optional attributes, then finish; stage 20 writes a nested
// handler. m_stage is set to -1 once the record is complete.
StreamStatus TK_Shell::write_steps(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            // A key with no index yet is written as first pass. A key that already has one loses
            // the null bit, so only first-pass shells can be null.
            const bool indexed = tk.KeyToIndex(m_key, m_index) == Ok;
            if (!indexed)
                m_subop |= TKSH_FIRSTPASS;
            else
                m_subop2 &= static_cast<unsigned short>(~TKSH2_NULL);
            // Stage 20 is reached directly, and the nested handler is written in place of this
            // record.
            if (m_nested) {
                m_form = Form::Nested;
                m_stage = 20;
                return write_steps(tk);
            }
            if (m_subop2 & TKSH2_NULL) {
                m_form = Form::Null;
            } else if (m_subop & TKSH_BOUNDING_ONLY) {
                m_form = Form::Bounding;
            } else {
                m_form = Form::Full;
                const bool strips = (m_subop & TKSH_TRISTRIPS) != 0;
                int faces = 0;
                // The encoder and every reader trust the list: refuse a bad one before any
                // byte is written.
                if (m_flist_length > 0 && (!m_flist || !check_faces(m_flist, m_flist_length, strips, m_point_count, faces)))
                    return tk.Error("invalid face list in TK_Shell::Write");
                // Streams before 1175 hold three parameters per vertex; fewer are padded with
                // zeros, more would be cut.
                if (m_params && m_param_count > 0 && m_param_width > 3 && tk.GetTargetVersion() < 1175)
                    return tk.Error("texture parameters of more than 3 values per vertex need a stream of version 1175 or later in TK_Shell::Write");
                if (has_optional_attributes()) m_subop |= TKSH_HAS_OPTIONALS;
                // Without points there is nothing to compress, so both compression bits are
                // cleared.
                if (m_point_count == 0) m_subop &= static_cast<unsigned char>(~(TKSH_CONNECTIVITY_COMPRESSION | TKSH_COMPRESSED_POINTS));
                // The fallback scheme follows the quantized-points bit.
                const unsigned char plain = (m_subop & TKSH_COMPRESSED_POINTS) ? TKSH_Quantized_Points : TKSH_Raw_Points;
                // Global quantization is dropped for targets older than 806, or when the toolkit
                // has no world bounding. If that empties subop2, TKSH_EXPANDED is cleared as well,
                // so no subop2 byte is written.
                if ((m_subop2 & TKSH2_GLOBAL_QUANTIZATION) && (tk.GetTargetVersion() < 806 || !tk.GetWorldBounding())) {
                    m_subop2 &= static_cast<unsigned short>(~TKSH2_GLOBAL_QUANTIZATION);
                    if (m_subop2 == 0) m_subop &= static_cast<unsigned char>(~TKSH_EXPANDED);
                }
                // What the write would change is kept aside first (see restore_data).
                if (((m_subop & TKSH_CONNECTIVITY_COMPRESSION) || m_normals || m_fnormals || m_enormals) &&
                    !save_data()) {
                    // A partial copy from a failed save is freed before the error is returned.
                    drop_saved_data();
                    return tk.Error();
                }
                if (m_subop & TKSH_CONNECTIVITY_COMPRESSION) {
                    m_compression_scheme = TKSH_Edgebreaker;
                    // Any failure of the compressed path clears the connectivity bit, so the
                    // header tells readers to expect the plain scheme.
                    if (write_advanced(tk) != Ok) {
                        m_subop &= static_cast<unsigned char>(~TKSH_CONNECTIVITY_COMPRESSION);
                        m_compression_scheme = plain;
                    }
                } else {
                    m_compression_scheme = plain;
                }
                if (m_compression_scheme != TKSH_Edgebreaker) {
                    // The walk relies on check_faces having accepted the list above. The first
                    // negative run sets the flag that chooses signed face packing.
                    for (int pos = 0; pos < m_flist_length; pos += std::abs(m_flist[pos]) + 1)
                        if (m_flist[pos] < 0) {
                            m_subop2 |= TKSH2_HAS_NEGATIVE_FACES;
                            break;
                        }
                }
            }
            // Any non-zero subop2 forces TKSH_EXPANDED, so that readers know the byte follows.
            if (m_subop2 != 0) m_subop |= TKSH_EXPANDED;
            m_stage = 1;
        }
            [[fallthrough]];
        case 1: {
            // Only a full shell passes this adjustment to WriteOpcode; every other form passes 0.
            const int adjust = (m_lod == 0 && (m_point_count > 0 || tk.GetPausesRead() != 0)) ? 1 : 0;
            if ((status = WriteOpcode(tk, m_form == Form::Full ? adjust : 0)) != Ok) return status;
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            if ((status = header(tk, true)) != Ok) return status;
            // A null shell consists of the opcode and header only.
            if (m_form == Form::Null) break;
            m_stage++;
            [[fallthrough]];
        case 3:
            if (m_form == Form::Bounding) {
                if ((status = write_bounding_only(tk)) != Ok) return status;
                break;
            }
            if (m_subop2 & TKSH2_COLLECTION) {
                if ((status = write_collection(tk, true, (m_subop & TKSH_FIRSTPASS) ? -1 : m_lod)) != Ok) return status;
                break;
            }
            switch (m_compression_scheme) {
                case TKSH_Quantized_Points: status = write_trivial_points(tk); break;
                case TKSH_Raw_Points: status = write_uncompressed_points(tk); break;
                case TKSH_Edgebreaker: status = write_advanced_workspace(tk); break;
                default: return tk.Error("internal error in TK_Shell::write");
            }
            if (status != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            // The compressed block already carries the faces, so stage 4 writes nothing for it.
            if (m_compression_scheme == TKSH_Quantized_Points || m_compression_scheme == TKSH_Raw_Points) {
                if ((status = write_trivial_faces(tk)) != Ok) return status;
            } else if (m_compression_scheme != TKSH_Edgebreaker) {
                return tk.Error("internal error(2) in TK_Shell::write");
            }
            m_stage++;
            [[fallthrough]];
        case 5:
            // Optional attributes go through the base class only when stage 0 set
            // TKSH_HAS_OPTIONALS.
            if ((m_subop & TKSH_HAS_OPTIONALS) && (status = TK_Polyhedron::Write(tk)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6: {
            // The variant is -1 for a first-pass shell and the level of detail otherwise.
            const int variant = (m_subop & TKSH_FIRSTPASS) ? -1 : m_lod;
            if ((status = tk.tag_pending_keys(variant)) != Ok) return status;
            if (is_instance_candidate(tk))
                remember_instance(tk, m_key, variant, m_point_count, m_flist_length, m_attribute_state[0]);
            // The log entry reads "[index:lod]", for example "[12:0]".
            if (tk.GetLogging() && tk.GetLoggingOptions(0x02) && !(m_subop & TKSH_FIRSTPASS)) {
                int index = 0;
                if ((status = tk.KeyToIndex(m_key, index)) != Ok) {
                    tk.write_log("[error: not first pass, but couldn't find key]");
                    return status;
                }
                char text[48];
                std::snprintf(text, sizeof text, "[%d:%d]", index, m_lod);
                tk.write_log(text);
            }
            // A successful write also gives back the data the write changed.
            restore_data();
            break;
        }
        case 20:
            // A nested handler is written in place of this record.
            if ((status = m_nested->Write(tk)) != Ok) return status;
            break;
        default:
            return tk.Error();
    }
    // -1 marks the record as finished.
    m_stage = -1;
    return Ok;
}

// ---------------------------------------------------------------------------------------
// Reading

StreamStatus TK_Shell::read_uncompressed_points(BStreamFileToolkit& tk) {
    // check_stream_count vets the point count before any points are read. m_progress2 is reset so
    // that read_raw_points starts at the first point and tracks progress across resumed calls.
    if (tk.IsHSXMode()) return read_uncompressed_points_ascii(tk);
    StreamStatus status;
    switch (m_shell_substage) {
        case 0:
            if ((status = GetData(tk, m_int)) != Ok) return status;
            if ((status = check_stream_count(tk, m_int, "bad Shell Point count")) != Ok) return status;
            m_progress2 = 0;
            m_shell_substage++;
            [[fallthrough]];
        case 1:
            if ((status = read_raw_points(tk, m_int)) != Ok) return status;
            break;
        default:
            return tk.Error();
    }
    m_shell_substage = 0;
    return Ok;
}

StreamStatus TK_Shell::read_trivial_faces(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return read_trivial_faces_ascii(tk);
    StreamStatus status;
    switch (m_shell_substage) {
        // The scheme byte is read and then discarded.
        case 0: {
            unsigned char scheme = 0;
            if ((status = GetData(tk, scheme)) != Ok) return status;
            m_shell_substage++;
        }
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, m_int)) != Ok) return status;
            // At most 4 bytes per int of a list no longer than 2^24 ints per point ... the
            // reader only needs the width byte to be there and the bytes to arrive.
            if (m_int < 1) return tk.Error("Invalid bits_per_sample detected in trivial_decompress_faces.");
            m_progress2 = 0;
            m_shell_substage++;
            [[fallthrough]];
        case 2: {
            // read_workspace gathers all m_int bytes before decoding. The decoded list then
            // replaces m_flist, and the shell owns it.
            if ((status = read_workspace(tk, m_int)) != Ok) return status;
            m_progress2 = 0;
            const bool is_signed = tk.GetFileVersion() >= 650 && (m_subop2 & TKSH2_HAS_NEGATIVE_FACES);
            int count = 0;
            int* faces = nullptr;
            if ((status = trivial_decompress_faces(tk, m_int, m_workspace, is_signed, count, faces)) != Ok) return status;
            delete[] m_flist;
            m_flist = faces;
            m_flist_length = count;
            break;
        }
        default:
            return tk.Error();
    }
    m_shell_substage = 0;
    return Ok;
}

// Reads the six floats of the box, minimum first, in the order write_bounding_only writes them.
StreamStatus TK_Shell::read_bounding_only(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return read_bounding_only_ascii(tk);
    StreamStatus status = GetData(tk, m_bbox, 6);
    if (status != Ok) return status;
    return Ok;
}

// Stage 0 reads the header. A bounding shell jumps to stage 10, and a null shell ends after the
// header; the other stages mirror write_steps and resume the same way.
StreamStatus TK_Shell::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = header(tk, false)) != Ok) return status;
            if (m_form == Form::Bounding) {
                m_stage = 10;
                return Read(tk);
            }
            if (m_subop2 & TKSH2_NULL) break;
            m_stage++;
            [[fallthrough]];
        case 1:
            if (m_subop2 & TKSH2_COLLECTION) {
                if ((status = read_collection(tk)) != Ok) return status;
                break;
            }
            // A scheme byte is present only when either compression bit is set; otherwise the
            // points are raw.
            if (m_subop & (TKSH_CONNECTIVITY_COMPRESSION | TKSH_COMPRESSED_POINTS)) {
                if ((status = GetData(tk, m_compression_scheme)) != Ok) return status;
            } else {
                m_compression_scheme = TKSH_Raw_Points;
            }
            m_stage++;
            [[fallthrough]];
        case 2:
            switch (m_compression_scheme) {
                case TKSH_Quantized_Points: status = read_trivial_points(tk); break;
                case TKSH_Raw_Points: status = read_uncompressed_points(tk); break;
                case TKSH_Edgebreaker: status = read_advanced(tk); break;
                default: return tk.Error();
            }
            if (status != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3: {
            // The face list is checked whichever scheme produced it, and the check also sets
            // m_face_count.
            if (m_compression_scheme != TKSH_Edgebreaker && (status = read_trivial_faces(tk)) != Ok) return status;
            int faces = 0;
            if (m_flist_length > 0 &&
                !check_faces(m_flist, m_flist_length, (m_subop & TKSH_TRISTRIPS) != 0, m_point_count, faces))
                return tk.Error("invalid face list in TK_Shell::Read");
            m_face_count = faces;
            m_stage++;
        }
            [[fallthrough]];
        case 4:
            if ((m_subop & TKSH_HAS_OPTIONALS) && (status = TK_Polyhedron::Read(tk)) != Ok) return status;
            // The log entry has the same "[index:lod]" form as in write_steps.
            if (tk.GetLogging() && tk.GetLoggingOptions(0x02) && !(m_subop & TKSH_FIRSTPASS)) {
                char text[48];
                std::snprintf(text, sizeof text, "[%d:%d]", m_index, m_lod);
                tk.write_log(text);
            }
            break;
        case 10:
            if ((status = read_bounding_only(tk)) != Ok) return status;
            break;
        default:
            return tk.Error();
    }
    m_stage = -1;
    return Ok;
}

// ---------------------------------------------------------------------------------------
// Welding before writing

void TK_Shell::_optimizeThisShell() {
    using Ostrel::DWFMemoryException;
    // Welds vertices that lie within the m_weld tolerances through WeldShellVertices, then
    // rebuilds the points, the face list and the attributes that follow the weld maps. The shell
    // is left unchanged when a precondition fails, when the weld fails, or when no vertex was
    // merged.
    const int n = m_point_count;
    if (n <= 0 || !m_points || m_flist_length <= 0 || !m_flist) return;
    // The weld merges corners of strips and fans as if they were polygons, and only
    // normals, parameters, vertex colours and face colours follow its maps: any other
    // attribute would be left on the wrong elements, so such shells are written as given.
    if (m_subop & TKSH_TRISTRIPS) return;
    if (m_vfindices || m_veindices || m_vmindices || m_vmvisibilities || m_vmsizes || m_vmsymbols) return;
    if (m_findices || m_fnormals || m_fvisibilities || m_fpatterns || m_fregions) return;
    if (m_ecolors || m_eindices || m_enormals || m_evisibilities || m_epatterns || m_eweights) return;
    int faces_unused = 0;
    // The weld needs a well-formed polygon list that indexes only existing points.
    if (!check_faces(m_flist, m_flist_length, false, n, faces_unused)) return;

    const int width = m_params ? m_param_width : 0;
    std::vector<float> points, normals, params;
    std::vector<int> flist, vertex_map, face_map;
    // Each temporary is freed by its owner when a later one cannot be had.
    auto allocate = [](auto& array, size_t count, const Ostrel::DWFWChar* message) {
        try {
            array.resize(count);
        } catch (const std::bad_alloc&) {
            // Only temporaries exist at this point, so the exception leaves the shell itself
            // unchanged.
            OSTREL_THROW(DWFMemoryException, message, "TK_Shell::_optimizeThisShell");
        }
    };
    allocate(points, 3 * static_cast<size_t>(n), u"Failed to allocate new point array");
    allocate(flist, static_cast<size_t>(m_flist_length), u"Failed to allocate new face list");
    allocate(vertex_map, static_cast<size_t>(n), u"Failed to allocate new vertex map");
    // One entry per face-list entry, holes included.
    allocate(face_map, static_cast<size_t>(m_flist_length), u"Failed to allocate new vertex map");
    if (m_normals) allocate(normals, 3 * static_cast<size_t>(n), u"Failed to allocate new normals array");
    if (m_params) allocate(params, static_cast<size_t>(width) * n, u"Failed to allocate new texture parameters array");
    int new_count = 0, new_length = 0;
    // The weld returns the new points and face list, vertex_map from old to new vertex (negative
    // for a vertex not kept), and face_map from old list entry to new list entry. A false return
    // leaves everything as it was.
    if (!WeldShellVertices(n, m_points, m_normals, width, m_params, m_flist_length, m_flist, nullptr, m_weld[0],
                           m_weld[1], m_weld[2], true, &new_count, points.data(), &new_length, flist.data(),
                           vertex_map.data(), face_map.data()))
        return;
    // With no vertex merged, nothing is replaced.
    if (new_count >= n) return;

    // Each old vertex's values are copied to its new slot; when several old vertices share a slot,
    // the highest index wins, and unfilled slots stay zero. With vertex_map {0,1,0}, slot 0 gets
    // vertex 2's values.
    auto move_vertex_floats = [&](float* source, int per) {
        std::vector<float> moved(static_cast<size_t>(per) * new_count, 0.0f);
        for (int i = 0; i < n; ++i)
            if (vertex_map[i] >= 0)
                std::memcpy(&moved[static_cast<size_t>(per) * vertex_map[i]], source + static_cast<size_t>(per) * i,
                            sizeof(float) * per);
        return moved;
    };
    std::vector<float> moved_normals, moved_params, moved_colours[3];
    if (m_normals) moved_normals = move_vertex_floats(m_normals, 3);
    if (m_params) moved_params = move_vertex_floats(m_params, width);
    float* colours[3] = {m_vfcolors, m_vecolors, m_vmcolors};
    for (int c = 0; c < 3; ++c)
        if (colours[c]) moved_colours[c] = move_vertex_floats(colours[c], 3);
    // Face colours follow the faces kept, numbered without holes on both sides.
    std::vector<float> moved_face_colours;
    if (m_fcolors) {
        std::vector<int> new_face_of_entry;
        // Numbers the positive runs of the new list, with -1 for holes. For runs polygon, hole,
        // polygon, the entries map to 0, -1 and 1.
        for (int pos = 0, face = 0; pos < new_length; pos += std::abs(flist[pos]) + 1)
            new_face_of_entry.push_back(flist[pos] > 0 ? face++ : -1);
        int new_faces = 0;
        // The result is ignored; new_faces stays 0 on failure, and the max keeps the colour buffer
        // non-empty.
        check_faces(flist.data(), new_length, false, new_count, new_faces);
        moved_face_colours.assign(3 * static_cast<size_t>(std::max(new_faces, 1)), 0.0f);
        // face counts only positive runs and so indexes m_fcolors; entry counts every run and so
        // indexes face_map.
        for (int pos = 0, entry = 0, face = 0; pos < m_flist_length; pos += std::abs(m_flist[pos]) + 1, ++entry) {
            if (m_flist[pos] <= 0) continue;
            const int to_entry = face_map[entry];
            // A face that maps outside the new list or onto a hole loses its colour, and new faces
            // with no source keep zeros.
            if (to_entry >= 0 && to_entry < static_cast<int>(new_face_of_entry.size()) && new_face_of_entry[to_entry] >= 0)
                std::memcpy(&moved_face_colours[3 * static_cast<size_t>(new_face_of_entry[to_entry])], m_fcolors + 3 * face,
                            3 * sizeof(float));
            ++face;
        }
    }

    // The presence flags and the parameter width are taken before free_array clears the members.
    const bool had_normals = m_normals != nullptr, had_params = m_params != nullptr, had_fcolors = m_fcolors != nullptr;
    const bool had_colours[3] = {m_vfcolors != nullptr, m_vecolors != nullptr, m_vmcolors != nullptr};
    const int param_width = m_param_width;
    // Drop the old vertex data, then give the welded shell.
    free_array(attribute(Attr::Normals));
    free_array(attribute(Attr::Params));
    free_array(attribute(Attr::VFColors));
    free_array(attribute(Attr::VEColors));
    free_array(attribute(Attr::VMColors));
    free_array(attribute(Attr::FColors));
    delete[] m_exists;
    m_exists = nullptr;
    delete[] m_face_exists;
    m_face_exists = nullptr;
    delete[] m_points;
    m_points = nullptr;
    // The counts are zeroed so that set_points and the setters below start from an empty shell.
    m_point_count = m_vertex_slots = 0;
    m_face_count = 0;
    set_points(new_count, points.data());
    if (had_normals) set_vertex_normals(moved_normals.data());
    if (had_params) set_vertex_parameters(moved_params.data(), param_width);
    if (had_colours[0]) set_vertex_face_colors(moved_colours[0].data());
    if (had_colours[1]) set_vertex_edge_colors(moved_colours[1].data());
    if (had_colours[2]) set_vertex_marker_colors(moved_colours[2].data());
    delete[] m_flist;
    m_flist = nullptr;
    m_flist_length = 0;
    // An empty welded list leaves the shell with no faces.
    if (new_length > 0) set_faces(new_length, flist.data());
    if (had_fcolors) set_face_colors(moved_face_colours.data());
    // The edge list refers to the old vertex numbers, so it is dropped.
    delete[] m_edge_list;
    m_edge_list = nullptr;
    m_edge_count = -1;
}

// Welding runs only when m_optimize is non-zero, and always before the base serialize. A
// DWFMemoryException from the weld propagates out of this call.
void TK_Shell::serialize(int tag) {
    if (m_optimize) _optimizeThisShell();
    BBaseOpcodeHandler::serialize(tag);
}
