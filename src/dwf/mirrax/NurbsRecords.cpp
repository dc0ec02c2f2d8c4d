/*
 * Holds and streams NURBS curve, trim and surface records. Each handler keeps float arrays with a
 * held count beside each, managed through set_floats and free_floats. Write and Read are resumable
 * stage machines: m_stage names the next field, m_progress counts elements of the array in flight,
 * and each finished array resets m_progress to 0 for the next one. Writers first check that the
 * held counts cover what will be written, while readers bound each count, discard old arrays and
 * let read_growing enlarge them as values arrive. Trims form singly linked lists: a surface owns
 * one that the stream ends with a zero type byte, and collection trims own nested lists bounded by
 * Max_Depth.
 */
#include "dwf/mirrax/NurbsRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

using tk_record::read_growing;
using tk_record::write_batches;

// Replaces array by a zeroed one of n floats (none for 0) holding a copy of source when
// given; false when out of memory (the array is then empty).
bool set_floats(float*& array, int& held, long long n, const float* source) {
    delete[] array;
    array = nullptr;
    held = 0;
    // A negative n fails and leaves the array empty; n == 0 succeeds and leaves a null array.
    if (n <= 0) return n == 0;
    // The floats are value-initialised, so without a source all n of them are zero.
    array = new (std::nothrow) float[(size_t)n]();
    if (!array) return false;
    held = (int)n;
    if (source) std::memcpy(array, source, sizeof(float) * (size_t)n);
    return true;
}

void free_floats(float*& array, int& held) {
    delete[] array;
    array = nullptr;
    held = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_NURBS_Curve

TK_NURBS_Curve::TK_NURBS_Curve() : BBaseOpcodeHandler(TKE_NURBS_Curve) { Reset(); }

TK_NURBS_Curve::~TK_NURBS_Curve() { free_arrays(); }

void TK_NURBS_Curve::free_arrays() {
    free_floats(m_points, m_points_held);
    free_floats(m_weights, m_weights_held);
    free_floats(m_knots, m_knots_held);
}

// Start and end go back to 0 and 1, the values SetCurve treats as absent.
void TK_NURBS_Curve::Reset() {
    free_arrays();
    m_options = 0;
    m_degree = 0;
    m_count = 0;
    m_start = 0.0f;
    m_end = 1.0f;
    BBaseOpcodeHandler::Reset();
}

bool TK_NURBS_Curve::SetCurve(int degree, int count, const float* points, const float* weights,
                              const float* knots, float start, float end) {
    // The degree must fit m_degree's single byte.
    if (count < 0 || degree < 0 || degree > 255) return false;
    m_degree = (unsigned char)degree;
    m_count = count;
    // Computed in 64 bits. For example, degree 3 with 4 control points needs 8 knots and 12 point
    // floats.
    long long knot_count = (long long)degree + count + 1;
    if (!set_floats(m_points, m_points_held, 3LL * count, points) ||
        !set_floats(m_weights, m_weights_held, count, weights) ||
        !set_floats(m_knots, m_knots_held, knot_count, knots)) {
        // On failure all three arrays are freed and the count is zeroed, while m_degree keeps the
        // new value.
        free_arrays();
        m_count = 0;
        return false;
    }
    m_start = start;
    m_end = end;
    // Option bits are only added here, so bits from an earlier call stay until Reset. Start and
    // end are flagged only when they differ from 0 and 1.
    if (start != 0.0f) m_options |= Start_Present;
    if (end != 1.0f) m_options |= End_Present;
    if (weights) m_options |= Weights_Present;
    if (knots) m_options |= Knots_Present;
    return true;
}

TK_Status TK_NURBS_Curve::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_NURBS_Curve,
                                 "memory allocation inTK_NURBS_Curve::clone failed");
}

TK_Status TK_NURBS_Curve::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // A handler whose arrays fall short of its counts would be read past.
            if (m_count < 0 || m_points_held < 3LL * m_count ||
                ((m_options & Weights_Present) && m_weights_held < m_count) ||
                ((m_options & Knots_Present) && m_knots_held < GetKnotCount()))
                return tk.Error("TK_NURBS_Curve arrays do not match its counts");
            // The opcode goes out only after the check passes, so a failing handler writes
            // nothing.
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_degree)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_count)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 4:
            // write_batches advances m_progress through the 3 × count point floats, so a resumed
            // call continues in the middle of the array.
            if ((status = write_batches(*this, tk, m_points, m_progress, 3LL * m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((m_options & Weights_Present) &&
                (status = write_batches(*this, tk, m_weights, m_progress, m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((m_options & Knots_Present) &&
                (status = write_batches(*this, tk, m_knots, m_progress, GetKnotCount())) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 7:
            if ((m_options & Start_Present) && (status = PutData(tk, m_start)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 8:
            if ((m_options & End_Present) && (status = PutData(tk, m_end)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 9:
            // The record is finished before tagging, so a non-Ok tag result resumes here alone.
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_NURBS_Curve::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Reading starts at the options byte; the opcode that Write emits in case 0 is not
            // read here.
            if ((status = GetData(tk, m_options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, m_degree)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2: {
            int count = 0;
            if ((status = GetData(tk, count)) != Ok) return status;
            // The unsigned cast pushes a negative count above the limit, so one compare rejects
            // both cases.
            if ((unsigned int)count > TK_Max_Stream_Count) return tk.Error("bad NURBS Curve count");
            // The arrays grow as their values arrive.
            free_arrays();
            m_count = count;
            // Start and end are restored to their defaults because their fields appear only when
            // flagged.
            m_start = 0.0f;
            m_end = 1.0f;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 3:
            if ((status = read_growing(*this, tk, m_points, m_points_held, m_progress,
                                       3LL * m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((m_options & Weights_Present) &&
                (status = read_growing(*this, tk, m_weights, m_weights_held, m_progress,
                                       m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 5:
            // The knot count depends on m_degree, which was read in stage 1.
            if ((m_options & Knots_Present) &&
                (status = read_growing(*this, tk, m_knots, m_knots_held, m_progress,
                                       GetKnotCount())) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((m_options & Start_Present) && (status = GetData(tk, m_start)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 7:
            if ((m_options & End_Present) && (status = GetData(tk, m_end)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// HT_NURBS_Trim

HT_NURBS_Trim::HT_NURBS_Trim(unsigned char type, int depth)
    : BBaseOpcodeHandler(0), m_type(type), m_depth(depth) {}

HT_NURBS_Trim::~HT_NURBS_Trim() {
    // Lists are deleted link by link: a long list read from a stream must not recurse
    // once per trim.
    delete_list(m_next);
    delete_list(m_list);
    // m_pending is a child still being read and not yet linked into m_list, so it is freed apart
    // from the lists.
    delete m_pending;
    free_arrays();
}

// Each node's m_next is cleared before it is deleted, so that node's destructor finds no tail and
// this loop does all the walking.
void HT_NURBS_Trim::delete_list(HT_NURBS_Trim*& head) {
    while (head) {
        HT_NURBS_Trim* next = head->m_next;
        head->m_next = nullptr;
        delete head;
        head = next;
    }
}

void HT_NURBS_Trim::free_arrays() {
    free_floats(m_points, m_points_held);
    free_floats(m_weights, m_weights_held);
    free_floats(m_knots, m_knots_held);
}

// Points are 2 floats each; for example, 5 points take 10 floats. Children of an earlier
// collection are dropped, and m_options is left as it was.
bool HT_NURBS_Trim::SetPoly(int count, const float* points) {
    if (count < 0) return false;
    m_type = Poly_Type;
    m_degree = 0;
    free_arrays();
    delete_list(m_list);
    m_last = nullptr;
    m_count = count;
    if (!set_floats(m_points, m_points_held, 2LL * count, points)) {
        m_count = 0;
        return false;
    }
    return true;
}

bool HT_NURBS_Trim::SetCurve(int degree, int count, const float* points, const float* weights,
                             const float* knots, float start, float end) {
    if (count < 0 || degree < 0 || degree > 255) return false;
    m_type = Curve_Type;
    m_degree = (unsigned char)degree;
    delete_list(m_list);
    m_last = nullptr;
    m_count = count;
    if (!set_floats(m_points, m_points_held, 2LL * count, points) ||
        !set_floats(m_weights, m_weights_held, count, weights) ||
        !set_floats(m_knots, m_knots_held, (long long)count + degree + 1, knots)) {
        free_arrays();
        m_count = 0;
        return false;
    }
    m_start = start;
    m_end = end;
    // Start and end are stored without any option bit, and Write sends neither.
    if (weights) m_options |= Weights_Present;
    if (knots) m_options |= Knots_Present;
    return true;
}

// Turns the trim into an empty collection; children are then added through NewNestedTrim.
void HT_NURBS_Trim::SetCollection() {
    m_type = Collection_Type;
    m_count = 0;
    m_degree = 0;
    free_arrays();
    delete_list(m_list);
    m_last = nullptr;
}

// Appends at the tail through m_last, one level deeper than this trim. Max_Depth is checked only
// in read_collection.
HT_NURBS_Trim* HT_NURBS_Trim::NewNestedTrim(unsigned char type) {
    HT_NURBS_Trim* trim = new (std::nothrow) HT_NURBS_Trim(type, m_depth + 1);
    if (!trim) return nullptr;
    if (m_last)
        m_last->m_next = trim;
    else
        m_list = trim;
    m_last = trim;
    return trim;
}

// Collections carry no arrays, polys need 2 floats per point, and curves also need their flagged
// weights and knots.
bool HT_NURBS_Trim::arrays_hold_counts() const {
    if (m_type == Collection_Type) return true;
    if (m_count < 0 || m_points_held < 2LL * m_count) return false;
    if (m_type != Curve_Type) return true;
    if ((m_options & Weights_Present) && m_weights_held < m_count) return false;
    if ((m_options & Knots_Present) && m_knots_held < (long long)m_count + m_degree + 1)
        return false;
    return true;
}

TK_Status HT_NURBS_Trim::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if (m_type < Poly_Type || m_type > Collection_Type) return tk.Error("Unknown trim type");
            if (!arrays_hold_counts())
                return tk.Error("HT_NURBS_Trim arrays do not match its counts");
            // The type byte is read by the parent (read_collection or TK_NURBS_Surface::Read),
            // which needs it to construct the trim, so Read starts at the options byte.
            if ((status = PutData(tk, m_type)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if (m_type == Collection_Type) {
                if ((status = write_collection(tk)) != Ok) return status;
                m_stage = -1;
                return Ok;
            }
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_count)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = write_batches(*this, tk, m_points, m_progress, 2LL * m_count)) != Ok)
                return status;
            m_progress = 0;
            // A poly ends after its points, with no degree, weights or knots.
            if (m_type == Poly_Type) {
                m_stage = -1;
                return Ok;
            }
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((status = PutData(tk, m_degree)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((m_options & Weights_Present) &&
                (status = write_batches(*this, tk, m_weights, m_progress, m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 7:
            if ((m_options & Knots_Present) &&
                (status = write_batches(*this, tk, m_knots, m_progress,
                                        (long long)m_count + m_degree + 1)) != Ok)
                return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status HT_NURBS_Trim::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, m_options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            // m_type was fixed by the constructor from the type byte the parent read.
            if (m_type == Collection_Type) {
                if ((status = read_collection(tk)) != Ok) return status;
                m_stage = -1;
                return Ok;
            }
            m_stage++;
            [[fallthrough]];
        case 2: {
            int count = 0;
            if ((status = GetData(tk, count)) != Ok) return status;
            if ((unsigned int)count > TK_Max_Stream_Count) return tk.Error("bad NURBS Trim count");
            // Old arrays are dropped before read_growing rebuilds them to the new count.
            free_arrays();
            m_count = count;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 3:
            if ((status = read_growing(*this, tk, m_points, m_points_held, m_progress,
                                       2LL * m_count)) != Ok)
                return status;
            m_progress = 0;
            if (m_type == Poly_Type) {
                m_stage = -1;
                return Ok;
            }
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = GetData(tk, m_degree)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((m_options & Weights_Present) &&
                (status = read_growing(*this, tk, m_weights, m_weights_held, m_progress,
                                       m_count)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((m_options & Knots_Present) &&
                (status = read_growing(*this, tk, m_knots, m_knots_held, m_progress,
                                       (long long)m_count + m_degree + 1)) != Ok)
                return status;
            m_progress = 0;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status HT_NURBS_Trim::read_collection(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return read_collection_ascii(tk);
    for (;;) {
        // If m_pending is set, an earlier call stopped inside that child, so the child's Read
        // resumes instead of reading a new type byte.
        if (!m_pending) {
            unsigned char type = 0;
            StreamStatus status = GetData(tk, type);
            if (status != Ok) return status;
            // A zero type byte ends the list.
            if (type == 0) return Ok;
            if (type > Collection_Type) return tk.Error("Unknown trim type");
            // Each level of nesting recurses in the reader, so the depth a stream may ask
            // for is bounded.
            if (m_depth >= Max_Depth) return tk.Error("NURBS trims nested too deep");
            // Only after the checks is the child created; it stays in m_pending until its Read
            // completes.
            m_pending = new (std::nothrow) HT_NURBS_Trim(type, m_depth + 1);
            if (!m_pending) return tk.Error("memory allocation failed in HT_NURBS_Trim::Read");
        }
        StreamStatus status = m_pending->Read(tk);
        if (status != Ok) return status;
        // Only a fully read child is appended at the tail.
        if (m_last)
            m_last->m_next = m_pending;
        else
            m_list = m_pending;
        m_last = m_pending;
        // A trim that has been read must be writable again, as the surface that holds it is.
        m_pending->rewind();
        m_pending = nullptr;
    }
}

TK_Status HT_NURBS_Trim::write_collection(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return write_collection_ascii(tk);
    StreamStatus status;
    // A separate m_substage keeps Write's m_stage at 2 while children are being written.
    switch (m_substage) {
        case 0:
            // A null m_cursor with m_progress 0 marks a fresh start. Afterwards m_cursor walks the
            // list, so a call after a non-Ok return resumes at the same child.
            if (!m_cursor && m_progress == 0) m_cursor = m_list;
            while (m_cursor) {
                if ((status = m_cursor->Write(tk)) != Ok) return status;
                // Each child is rewound after writing so it can be written again later.
                m_cursor->rewind();
                m_cursor = m_cursor->m_next;
                m_progress++;
            }
            m_substage++;
            [[fallthrough]];
        case 1:
            // The zero type byte that ends read_collection's loop.
            if ((status = PutData(tk, (unsigned char)0)) != Ok) return status;
            // Cleared so the next write of this collection starts again at the head.
            m_substage = 0;
            m_progress = 0;
            m_cursor = nullptr;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------------------------------
// TK_NURBS_Surface

TK_NURBS_Surface::TK_NURBS_Surface() : BBaseOpcodeHandler(TKE_NURBS_Surface) { Reset(); }

TK_NURBS_Surface::~TK_NURBS_Surface() {
    free_arrays();
    delete_trims();
}

void TK_NURBS_Surface::free_arrays() {
    free_floats(m_points, m_points_held);
    free_floats(m_weights, m_weights_held);
    free_floats(m_u_knots, m_u_knots_held);
    free_floats(m_v_knots, m_v_knots_held);
}

// Deleted node by node without recursion. m_cursor and m_tail pointed into the freed list, so they
// are cleared with it.
void TK_NURBS_Surface::delete_trims() {
    while (m_trims) {
        HT_NURBS_Trim* next = m_trims->m_next;
        m_trims->m_next = nullptr;
        delete m_trims;
        m_trims = next;
    }
    m_cursor = nullptr;
    m_pending = nullptr;  // always in the list, so deleted with it
    m_tail = nullptr;
}

void TK_NURBS_Surface::Reset() {
    free_arrays();
    delete_trims();
    m_options = 0;
    m_degree[0] = m_degree[1] = 0;
    m_size[0] = m_size[1] = 0;
    BBaseOpcodeHandler::Reset();
}

bool TK_NURBS_Surface::SetSurface(int u_degree, int v_degree, int u_count, int v_count,
                                  const float* points, const float* weights,
                                  const float* u_knots, const float* v_knots) {
    // Both degrees must fit their single bytes in m_degree.
    if (u_count < 0 || v_count < 0 || u_degree < 0 || u_degree > 255 || v_degree < 0 ||
        v_degree > 255)
        return false;
    m_degree[0] = (unsigned char)u_degree;
    m_degree[1] = (unsigned char)v_degree;
    m_size[0] = u_count;
    m_size[1] = v_count;
    // Trims of an earlier surface are discarded with its arrays.
    delete_trims();
    // point_count() is taken in 64 bits; each point takes 3 floats.
    long long n = point_count();
    if (!set_floats(m_points, m_points_held, 3 * n, points) ||
        !set_floats(m_weights, m_weights_held, n, weights) ||
        !set_floats(m_u_knots, m_u_knots_held, (long long)u_degree + u_count + 1, u_knots) ||
        !set_floats(m_v_knots, m_v_knots_held, (long long)v_degree + v_count + 1, v_knots)) {
        free_arrays();
        m_size[0] = m_size[1] = 0;
        return false;
    }
    if (weights) m_options |= Weights_Present;
    // Knots_Present is set when either knot array is given, and the other array then holds the
    // zeros from set_floats.
    if (u_knots || v_knots) m_options |= Knots_Present;
    return true;
}

// The trim is pushed at the head with depth 1, so the list runs newest first. Trims_Present is not
// set here.
HT_NURBS_Trim* TK_NURBS_Surface::NewTrim(unsigned char type) {
    HT_NURBS_Trim* trim = new (std::nothrow) HT_NURBS_Trim(type, 1);
    if (!trim) return nullptr;
    trim->m_next = m_trims;
    m_trims = trim;
    return trim;
}

TK_Status TK_NURBS_Surface::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return tk_record::clone_into(tk, handler, new (std::nothrow) TK_NURBS_Surface,
                                 "memory allocation inTK_NURBS_Surface::clone failed");
}

TK_Status TK_NURBS_Surface::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    const long long n = point_count();
    switch (m_stage) {
        case 0:
            // Older readers do not know the record, so it is left out entirely.
            if (tk.GetTargetVersion() < 650) return Ok;
            if (m_size[0] < 0 || m_size[1] < 0 || m_points_held < 3 * n ||
                ((m_options & Weights_Present) && m_weights_held < n) ||
                ((m_options & Knots_Present) &&
                 (m_u_knots_held < (long long)m_degree[0] + m_size[0] + 1 ||
                  m_v_knots_held < (long long)m_degree[1] + m_size[1] + 1)))
                return tk.Error("TK_NURBS_Surface arrays do not match its counts");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, m_degree, 2)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if ((status = PutData(tk, m_size, 2)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((status = write_batches(*this, tk, m_points, m_progress, 3 * n)) != Ok) return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((m_options & Weights_Present) &&
                (status = write_batches(*this, tk, m_weights, m_progress, n)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((m_options & Knots_Present) &&
                (status = write_batches(*this, tk, m_u_knots, m_progress,
                                        (long long)m_degree[0] + m_size[0] + 1)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 7:
            if ((m_options & Knots_Present) &&
                (status = write_batches(*this, tk, m_v_knots, m_progress,
                                        (long long)m_degree[1] + m_size[1] + 1)) != Ok)
                return status;
            m_progress = 0;
            // The cursor is set at the head before stage 8, so a call resumed in stage 8 continues
            // from the trim where it stopped.
            m_cursor = m_trims;
            m_stage++;
            [[fallthrough]];
        case 8:
            // Trims are written only when Trims_Present is in m_options.
            if (m_options & Trims_Present) {
                while (m_cursor) {
                    if ((status = m_cursor->Write(tk)) != Ok) return status;
                    m_cursor->rewind();
                    m_cursor = m_cursor->m_next;
                }
            }
            m_stage++;
            [[fallthrough]];
        case 9:
            // The zero type byte that ends the reader's trim loop.
            if ((m_options & Trims_Present) && (status = PutData(tk, (unsigned char)0)) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 10:
            if (needs_tag(tk) && (status = tk.tag_pending_keys(-1)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_NURBS_Surface::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, m_options)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = GetData(tk, m_degree, 2)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2: {
            int size[2] = {0, 0};
            if ((status = GetData(tk, size, 2)) != Ok) return status;
            // Each count on its own too: with the other count 0 the product says nothing,
            // yet the knots of that direction are sized by it.
            if (size[0] < 0 || size[1] < 0 || (unsigned int)size[0] > TK_Max_Stream_Count ||
                (unsigned int)size[1] > TK_Max_Stream_Count ||
                (long long)size[0] * size[1] > (long long)TK_Max_Stream_Count)
                return tk.Error("bad NURBS Surface count");
            // Arrays and trims from before are discarded before anything is grown.
            free_arrays();
            delete_trims();
            m_size[0] = size[0];
            m_size[1] = size[1];
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 3:
            // point_count() now reflects the sizes just read.
            if ((status = read_growing(*this, tk, m_points, m_points_held, m_progress,
                                       3 * point_count())) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 4:
            if ((m_options & Weights_Present) &&
                (status = read_growing(*this, tk, m_weights, m_weights_held, m_progress,
                                       point_count())) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((m_options & Knots_Present) &&
                (status = read_growing(*this, tk, m_u_knots, m_u_knots_held, m_progress,
                                       (long long)m_degree[0] + m_size[0] + 1)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((m_options & Knots_Present) &&
                (status = read_growing(*this, tk, m_v_knots, m_v_knots_held, m_progress,
                                       (long long)m_degree[1] + m_size[1] + 1)) != Ok)
                return status;
            m_progress = 0;
            m_stage++;
            [[fallthrough]];
        case 7:
            // NewTrim links each trim into the list before it is read, so a partly read trim is
            // owned by the list, and m_pending lets the next call resume it. Since NewTrim pushes
            // at the head, the list ends up in reverse stream order.
            if (m_options & Trims_Present) {
                for (;;) {
                    if (!m_pending) {
                        unsigned char type = 0;
                        if ((status = GetData(tk, type)) != Ok) return status;
                        // A zero type byte ends the trims.
                        if (type == 0) break;
                        if (type > HT_NURBS_Trim::Collection_Type)
                            return tk.Error("Unknown trim type");
                        if (!(m_pending = NewTrim(type)))
                            return tk.Error("memory allocation failed in TK_NURBS_Surface::Read");
                    }
                    if ((status = m_pending->Read(tk)) != Ok) return status;
                    // Rewound so the trim can be written with the surface.
                    m_pending->rewind();
                    m_pending = nullptr;
                }
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
